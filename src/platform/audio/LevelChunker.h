#pragma once

#include <algorithm>
#include <cmath>

// One level reading: the RMS of each side over a stretch of output, in dBFS (-160 for silence).
struct LevelReading {
    float left = -160;
    float right = -160;
};

// Cuts a stream of rendered frames into stretches of 1/30 s and measures each; a stretch may
// span several render calls. Used on the audio thread: no allocation.
class LevelChunker {
public:
    explicit LevelChunker(int sampleRate)
        : chunkFrames_(std::max(int(std::lround(sampleRate / 30.0)), 1))
    {
    }

    int chunkFrames() const { return chunkFrames_; }

    // Feeds interleaved frames of `channels` channels; onReading(LevelReading) for each
    // full stretch.
    // One channel counts for both sides; no channels measure as silence.
    template <typename OnReading>
    void feed(const float *samples, int frames, int channels, OnReading &&onReading)
    {
        for (int i = 0; i < frames; ++i) {
            if (channels > 0) {
                const float left = samples[i * channels];
                const float right = channels >= 2 ? samples[i * channels + 1] : left;
                sum_[0] += double(left) * left;
                sum_[1] += double(right) * right;
            }
            if (++count_ == chunkFrames_) {
                onReading(LevelReading{decibels(sum_[0] / count_), decibels(sum_[1] / count_)});
                sum_[0] = sum_[1] = 0;
                count_ = 0;
            }
        }
    }

    static float decibels(double meanSquare);

private:
    int chunkFrames_;
    int count_ = 0;
    double sum_[2] = {0, 0};
};
