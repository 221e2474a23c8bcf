#pragma once

#include <array>

// The sampler's own tone for when it has no sound bank (a sound font missing or unreadable): a
// plain voice per key, a sine with a little of its octave, struck and fading like a soft piano,
// so that notes still sound. Audio thread only: no locks, no allocation.
class DefaultTone {
public:
    explicit DefaultTone(int sampleRate);

    void startNote(int pitch, int velocity, int channel);
    void stopNote(int pitch, int channel);
    void stopAll();
    // The tuning of every voice, in cents (the notes sounding follow it).
    void setTuning(float cents) { tuningCents_ = cents; }

    // Adds `frames` frames of interleaved stereo into `stereo`.
    void render(float *stereo, int frames);

private:
    struct Voice {
        bool active = false;
        bool released = false;
        int pitch = 0;
        int channel = 0;
        double phase = 0;
        float level = 0;    // the strike's loudness
        float envelope = 0; // now
        unsigned age = 0;   // frames since the strike, for taking the oldest voice
    };
    static constexpr int voiceCount = 32;

    double frequency(int pitch) const;

    const int sampleRate_;
    float tuningCents_ = 0;
    float attackStep_;
    float decay_;
    float release_;
    std::array<Voice, voiceCount> voices_{};
};
