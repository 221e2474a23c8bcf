#pragma once

#include "platform/audio/AudioSource.h"
#include "platform/audio/DefaultTone.h"
#include "platform/audio/LevelChunker.h"
#include "platform/audio/NoteSink.h"
#include "platform/audio/SpscQueue.h"

#include <QString>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class SoundBank;

// A General MIDI sampler: the sound bank it is given (FluidSynth), rendered by the output mixer
// on the audio thread. Note and controller messages come from one thread (the MIDI schedule
// thread) and reach the synth through a lock-free queue, so rendering never waits; the output
// level of every 1/30 s of sound goes the other way through another. Sound banks are set from
// the main thread and switched by the audio thread at the start of its next buffer.
class SamplerUnit : public AudioSource, public NoteSink {
public:
    explicit SamplerUnit(int sampleRate);
    ~SamplerUnit() override;
    SamplerUnit(const SamplerUnit &) = delete;
    SamplerUnit &operator=(const SamplerUnit &) = delete;

    int sampleRate() const { return sampleRate_; }

    // Main thread, at any time, in or out of the mixer. The unit plays the bank from its next
    // buffer on (what the previous bank sounded stops) and keeps every bank it was given for
    // as long as it lives; without one (nullptr) it plays its own default tone.
    void setSoundBank(std::shared_ptr<SoundBank> bank);
    bool hasSoundBank() const { return wanted_.load() != nullptr; }

    // From the schedule thread only. Values outside MIDI's ranges are ignored (keys) or
    // clamped (velocities, controllers).
    void startNote(int pitch, int velocity, int channel) override;
    void stopNote(int pitch, int channel) override;
    void sendController(int controller, int value, int channel) override;

    // Only while the unit is not in the mixer: drops queued messages and silences every voice
    // at once, so that a restart begins in silence.
    void reset();

    // From any thread.
    void setGlobalTuning(float cents) { tuningCents_.store(cents); }
    float globalTuning() const { return tuningCents_.load(); }
    void setOutputVolume(float gain) { outputVolume_.store(gain); }
    float outputVolume() const { return outputVolume_.load(); }

    // From one consumer thread (the main thread): the next level reading, oldest first.
    std::optional<LevelReading> takeLevel() { return levels_.pop(); }

    void render(float *mix, int frames) override;

private:
    struct Message {
        enum Kind : unsigned char { NoteOn, NoteOff, Controller } kind = NoteOn;
        unsigned char channel = 0;
        unsigned char data1 = 0;
        unsigned char data2 = 0;
    };
    static constexpr int scratchFrames = 512;

    void applyTuning();
    void playOnDefaultTone(const Message &message);

    const int sampleRate_;
    std::vector<std::shared_ptr<SoundBank>> banks_; // main thread
    std::atomic<SoundBank *> wanted_{nullptr};
    SoundBank *playing_ = nullptr; // audio thread
    SpscQueue<Message, 4096> messages_;
    SpscQueue<LevelReading, 256> levels_;
    LevelChunker chunker_;
    std::atomic<float> tuningCents_{0};
    float appliedTuning_ = 0; // audio thread, for the bank playing
    std::atomic<float> outputVolume_{1.0f};
    std::array<float, scratchFrames * 2> scratch_{};
    DefaultTone defaultTone_; // audio thread; plays while there is no bank
};
