#pragma once

#include "platform/audio/AudioSource.h"
#include "platform/audio/SpscQueue.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

class AudioDecoder;
class AudioOutput;

// Plays one audio file through the output mixer, with metering. Short files are decoded whole
// into memory: open() decodes their first block and a thread of their own the rest, while
// the audio thread already plays what is there. Long ones are decoded on a thread of their own,
// a little ahead of the audio thread, through a lock-free ring of blocks.
// open() may run on any thread but the audio thread (a worker: it reads the file); the player
// then belongs to one thread (the main thread, once handed there), which calls every other
// method but render(), the audio thread's.
class AudioPlayer : public AudioSource {
public:
    // Files up to this long (seconds) are decoded whole.
    static constexpr double defaultWholeFileLimit = 10.0;

    // Nullptr, with a readable reason in *error, when the file cannot be played.
    static std::unique_ptr<AudioPlayer> open(const QString &path, AudioOutput &output, QString *error,
                                             double wholeFileLimit = defaultWholeFileLimit);
    ~AudioPlayer() override;

    // Starts or resumes; at the end it starts again from the beginning.
    void play();
    void pause();
    // Like pause: playback stops and the position stays.
    void stop() { pause(); }
    // False once the end has been played.
    bool isPlaying() const { return playing_.load(); }
    // For a player on its way out: its decoder thread stops soon, without a wait here (the
    // destructor joins it). What was not decoded by then does not play.
    void stopDecoding() { stopDecoder_.store(true); }

    double currentTime() const;
    void setCurrentTime(double seconds);
    double duration() const;
    // Linear gain applied after metering.
    float volume() const { return volume_.load(); }
    void setVolume(float gain) { volume_.store(gain); }
    // Channels of the file as decoded for playing: 1 (mono) or 2.
    int numberOfChannels() const { return channels_; }
    bool isStreaming() const { return streaming_; }
    // Decoded whole: every frame of the file is in memory (for tests and benchmarks).
    bool isDecodedWhole() const { return !streaming_ && decodedWhole_.load(); }

    // Takes the levels played since the last call; the powers then read them, in dBFS (-160
    // when nothing played), measured before the volume.
    void updateMeters();
    float averagePower(int channel) const;
    float peakPower(int channel) const;

    void render(float *mix, int frames) override;

    // Streaming only: frames decoded ahead of the audio thread (for tests).
    int bufferedBlocks() const;

private:
    static constexpr int blockFrames = 2048;
    static constexpr int chunkFrames = 16384; // whole file: memory is taken a chunk at a time
    static constexpr int blockCount = 64; // about 2.7 s at 48 kHz
    struct Block {
        std::uint64_t generation = 0;
        std::int64_t startFrame = 0;
        int frames = 0;
        bool end = false;
    };
    struct MeterChunk {
        float sumSquares[2] = {0, 0};
        float peak[2] = {0, 0};
        int frames = 0;
    };

    AudioPlayer(AudioOutput &output, int sampleRate, int channels);
    void decodeLoop();
    bool decodeWholeStep();
    void decodeWholeLoop();
    int renderWhole(float *mix, int frames, MeterChunk &meter);
    int renderStream(float *mix, int frames, MeterChunk &meter);
    void dropStaleBlocks();
    void mixFrames(const float *source, int frames, float *mix, MeterChunk &meter) const;
    void clearMeterQueue();

    AudioOutput &output_;
    const int sampleRate_;
    const int channels_;
    bool streaming_ = false;
    std::unique_ptr<AudioDecoder> decoder_;

    // Whole file: chunks filled in order by the decoder thread; the audio thread reads the
    // frames below decodedFrames_.
    std::vector<std::unique_ptr<float[]>> chunks_;
    std::atomic<std::int64_t> decodedFrames_{0};
    std::atomic<bool> decodedWhole_{false};

    // Streaming: the block ring, filled by the decoder thread and read by the audio thread.
    std::vector<float> blockData_;
    std::vector<Block> blocks_;
    alignas(64) std::atomic<std::uint64_t> blockHead_{0};
    alignas(64) std::atomic<std::uint64_t> blockTail_{0};
    int blockOffset_ = 0; // frames already played of the block at the tail (audio thread)
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<std::int64_t> generationStart_{0};
    std::atomic<bool> stopDecoder_{false};
    std::thread decoderThread_;

    std::atomic<std::int64_t> totalFrames_{0};
    std::atomic<std::int64_t> position_{0};
    std::atomic<std::int64_t> pendingSeek_{-1};
    std::atomic<bool> playing_{false};
    std::atomic<float> volume_{1.0f};

    SpscQueue<MeterChunk, 256> meterQueue_;
    float averagePower_[2] = {-160, -160};
    float peakPower_[2] = {-160, -160};
};
