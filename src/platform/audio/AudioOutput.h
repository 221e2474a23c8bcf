#pragma once

#include "platform/audio/AudioSource.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

// The application's one audio output: a mixer of the sources that play (the audio player, the
// sampler), rendered by one of three back ends:
// - PortAudio, the sound card;
// - Null, a thread that keeps time when there is no sound card, so that everything behaves as
//   if it played, silently;
// - Manual, for tests: nothing renders until render() is called.
class AudioOutput {
public:
    enum class Backend { PortAudio, Null, Manual };

    static constexpr int channelCount = 2;
    static constexpr int maxSources = 8;

    // PortAudio when a sound card can be opened, else Null (with one console line).
    static AudioOutput &shared();

    explicit AudioOutput(Backend backend, int sampleRate = 48000, int blockFrames = 512);
    ~AudioOutput();
    AudioOutput(const AudioOutput &) = delete;
    AudioOutput &operator=(const AudioOutput &) = delete;

    Backend backend() const { return backend_; }
    int sampleRate() const { return sampleRate_; }

    // Sources are added and removed on any thread but the audio thread. Once removeSource
    // returns, the source is not being rendered and will not be again.
    bool addSource(AudioSource *source);
    void removeSource(AudioSource *source);
    bool hasSource(const AudioSource *source) const;

    // Manual back end: mixes `frames` interleaved stereo frames into `out` (which it clears).
    void render(float *out, int frames);

private:
    void mix(float *out, int frames);
    bool startPortAudio();
    void startNullThread();
    static int portAudioCallback(const void *input, void *output, unsigned long frames, const void *timeInfo,
                                 unsigned long statusFlags, void *userData);

    Backend backend_;
    int sampleRate_;
    int blockFrames_;
    std::array<std::atomic<AudioSource *>, maxSources> sources_{};
    std::atomic<int> rendering_{0};
    std::atomic<std::uint64_t> renderPasses_{0};
    void *stream_ = nullptr;
    std::atomic<bool> stopNull_{false};
    std::thread nullThread_;
};
