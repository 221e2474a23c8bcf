/*
 * Synthesises notes without samples from a fixed set of voices. startNote() resets a voice and
 * strikes it, stopNote() only marks it released, and render() moves each active voice's envelope
 * and phase frame by frame and frees the voice once it has faded. Pitch is turned into a frequency
 * at each render(), so a new tuning reaches notes already sounding.
 */
#include "platform/audio/DefaultTone.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float silent = 1e-4f;
constexpr float voiceGain = 0.2f;

// The factor per frame that takes a level to a thousandth of itself in `seconds`.
float fallPerFrame(double seconds, int sampleRate)
{
    return float(std::pow(1e-3, 1.0 / (seconds * sampleRate)));
}

} // namespace

// At 48 kHz the attack climbs 1/240 per frame for 5 ms; the level then falls to a thousandth in 4
// s while held, or in 0.3 s once released.
DefaultTone::DefaultTone(int sampleRate)
    : sampleRate_(std::max(sampleRate, 1))
    , attackStep_(float(1.0 / (0.005 * sampleRate_)))
    , decay_(fallPerFrame(4.0, sampleRate_))
    , release_(fallPerFrame(0.3, sampleRate_))
{
}

double DefaultTone::frequency(int pitch) const
{
    return 440.0 * std::pow(2.0, (pitch - 69 + tuningCents_ / 100.0) / 12.0);
}

void DefaultTone::startNote(int pitch, int velocity, int channel)
{
    // A free voice, else the one this key already sounds on, else the oldest.
    Voice *voice = nullptr;
    // A voice already on this key and channel wins over a free one found earlier, so a repeated
    // note does not take a second voice.
    for (Voice &candidate : voices_) {
        if (candidate.active && candidate.pitch == pitch && candidate.channel == channel) {
            voice = &candidate;
            break;
        }
        if (!voice && !candidate.active)
            voice = &candidate;
    }
    if (!voice)
        voice = &*std::max_element(voices_.begin(), voices_.end(),
                                   [](const Voice &a, const Voice &b) { return a.age < b.age; });
    *voice = Voice{};
    voice->active = true;
    voice->pitch = pitch;
    voice->channel = channel;
    const float v = std::clamp(velocity, 1, 127) / 127.0f;
    // Squared, so velocity 64 gives about a quarter of the full level.
    voice->level = v * v;
}

void DefaultTone::stopNote(int pitch, int channel)
{
    for (Voice &voice : voices_) {
        if (voice.active && voice.pitch == pitch && voice.channel == channel)
            voice.released = true;
    }
}

void DefaultTone::stopAll()
{
    for (Voice &voice : voices_)
        voice = Voice{};
}

void DefaultTone::render(float *stereo, int frames)
{
    constexpr double twoPi = 2 * std::numbers::pi;
    for (Voice &voice : voices_) {
        if (!voice.active)
            continue;
        const double step = twoPi * frequency(voice.pitch) / sampleRate_;
        for (int i = 0; i < frames; ++i) {
            if (voice.age < unsigned(0.005 * sampleRate_))
                voice.envelope = std::min(1.0f, voice.envelope + attackStep_);
            else
                voice.envelope *= voice.released ? release_ : decay_;
            const float sample = voiceGain * voice.level * voice.envelope
                * float(std::sin(voice.phase) + 0.25 * std::sin(2 * voice.phase));
            stereo[2 * i] += sample;
            stereo[2 * i + 1] += sample;
            voice.phase = std::fmod(voice.phase + step, twoPi);
            ++voice.age;
            // A held voice falls from 1 to this threshold in about 5.3 s, a released one in 0.4 s.
            if (voice.age > unsigned(0.005 * sampleRate_) && voice.envelope < silent) {
                voice = Voice{};
                break;
            }
        }
    }
}
