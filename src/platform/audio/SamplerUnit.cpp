/*
 * Turns queued note and controller messages into stereo sound that is added to a mix buffer. The
 * sending methods only check their values and push a message; render() pops them all, passes them
 * to the synth of the current bank or to the built-in tone, and then produces the frames. A bank
 * change travels separately, as an atomic pointer that render() compares with the one it is
 * playing. Tuning and volume are atomics read once per buffer, so a change made during a buffer is
 * heard from the next one.
 */
#include "platform/audio/SamplerUnit.h"

#include "platform/audio/SoundBank.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr int midiChannels = SoundBank::midiChannels;

unsigned char midiByte(int value)
{
    return static_cast<unsigned char>(std::clamp(value, 0, 127));
}

} // namespace

SamplerUnit::SamplerUnit(int sampleRate)
    : sampleRate_(sampleRate)
    , chunker_(sampleRate)
    , defaultTone_(sampleRate)
{
}

SamplerUnit::~SamplerUnit() = default;

// Banks are added to banks_ and not removed, so the raw pointer the audio thread holds stays valid
// after a switch. A bank given twice is stored once.
void SamplerUnit::setSoundBank(std::shared_ptr<SoundBank> bank)
{
    // Taken before the move below, which leaves bank empty.
    SoundBank *raw = bank.get();
    if (bank && std::find(banks_.begin(), banks_.end(), bank) == banks_.end())
        banks_.push_back(std::move(bank));
    // Release pairs with the acquire load in render(), so the audio thread sees a fully loaded
    // bank behind the pointer.
    wanted_.store(raw, std::memory_order_release);
}

void SamplerUnit::startNote(int pitch, int velocity, int channel)
{
    // A key outside MIDI's range has no sound to play; it is dropped rather than folded onto
    // another key.
    if (pitch < 0 || pitch > 127)
        return;
    // Velocity starts at 1 because MIDI reads a note-on with velocity 0 as a note-off. The mask
    // keeps the channel in 0 to 15, so 16 becomes 0.
    messages_.push({Message::NoteOn, static_cast<unsigned char>(channel & 0x0F), midiByte(pitch),
                    static_cast<unsigned char>(std::clamp(velocity, 1, 127))});
}

void SamplerUnit::stopNote(int pitch, int channel)
{
    if (pitch < 0 || pitch > 127)
        return;
    messages_.push({Message::NoteOff, static_cast<unsigned char>(channel & 0x0F), midiByte(pitch), 0});
}

void SamplerUnit::sendController(int controller, int value, int channel)
{
    messages_.push({Message::Controller, static_cast<unsigned char>(channel & 0x0F), midiByte(controller),
                    midiByte(value)});
}

void SamplerUnit::reset()
{
    // Popping is the consumer's side of the queue, otherwise held by render(), so the two must not
    // run at the same time.
    while (messages_.pop()) {
    }
    if (playing_)
        fluid_synth_all_sounds_off(playing_->synth(), -1);
    defaultTone_.stopAll();
}

// Needs playing_ to be set; render() calls it only when there is a synth.
void SamplerUnit::applyTuning()
{
    const float cents = tuningCents_.load(std::memory_order_relaxed);
    if (cents == appliedTuning_)
        return;
    appliedTuning_ = cents;
    // Splits the cents into whole semitones and a rest of the same sign: 250 gives 2 and 50, -150
    // gives -1 and -50.
    const float semitones = std::trunc(cents / 100.0f);
    for (int channel = 0; channel < midiChannels; ++channel) {
        fluid_synth_set_gen(playing_->synth(), channel, GEN_COARSETUNE, semitones);
        fluid_synth_set_gen(playing_->synth(), channel, GEN_FINETUNE, cents - semitones * 100.0f);
    }
}

void SamplerUnit::playOnDefaultTone(const Message &message)
{
    constexpr unsigned char allSoundOff = 120;
    constexpr unsigned char allNotesOff = 123;
    switch (message.kind) {
    case Message::NoteOn:
        defaultTone_.startNote(message.data1, message.data2, message.channel);
        break;
    case Message::NoteOff:
        defaultTone_.stopNote(message.data1, message.channel);
        break;
    // Of the controllers only these two act on the built-in tone; the others are dropped.
    case Message::Controller:
        if (message.data1 == allSoundOff || message.data1 == allNotesOff)
            defaultTone_.stopAll();
        break;
    }
}

void SamplerUnit::render(float *mix, int frames)
{
    SoundBank *wanted = wanted_.load(std::memory_order_acquire);
    if (wanted != playing_) {
        // Silenced before the switch, or its voices would still be held in the synth and sound on
        // if this bank were chosen again.
        if (playing_)
            fluid_synth_all_sounds_off(playing_->synth(), -1);
        defaultTone_.stopAll();
        playing_ = wanted;
        // NaN equals no value, so the comparison in applyTuning() is sure to fail once and the new
        // synth gets the current tuning.
        appliedTuning_ = std::numeric_limits<float>::quiet_NaN(); // tune the bank now playing
    }
    fluid_synth_t *synth = playing_ ? playing_->synth() : nullptr;
    // The queue is emptied before any frame is made, so the messages take effect at the start of
    // this buffer.
    while (auto message = messages_.pop()) {
        if (!synth) {
            playOnDefaultTone(*message); // no sound bank: the sampler's own tone
            continue;
        }
        switch (message->kind) {
        case Message::NoteOn:
            fluid_synth_noteon(synth, message->channel, message->data1, message->data2);
            break;
        case Message::NoteOff:
            fluid_synth_noteoff(synth, message->channel, message->data1);
            break;
        case Message::Controller:
            fluid_synth_cc(synth, message->channel, message->data1, message->data2);
            break;
        }
    }
    if (synth)
        applyTuning();
    else
        defaultTone_.setTuning(tuningCents_.load(std::memory_order_relaxed));
    const float gain = outputVolume_.load(std::memory_order_relaxed);
    // Works in pieces that fit the scratch buffer: 1000 frames are rendered as 512 and then 488.
    for (int done = 0; done < frames;) {
        const int count = std::min(frames - done, scratchFrames);
        if (synth)
            fluid_synth_write_float(synth, count, scratch_.data(), 0, 2, scratch_.data(), 1, 2);
        else {
            // FluidSynth overwrites the scratch, but here it still holds the previous piece and is
            // cleared first.
            std::fill_n(scratch_.begin(), count * 2, 0.0f);
            defaultTone_.render(scratch_.data(), count);
        }
        float *out = mix + size_t(done) * 2;
        for (int i = 0; i < count * 2; ++i) {
            scratch_[size_t(i)] *= gain;
            out[i] += scratch_[size_t(i)];
        }
        // Measured after the gain and before mixing with other sources, so the levels follow this
        // unit's volume alone. A reading that finds the queue full is dropped.
        chunker_.feed(scratch_.data(), count, 2, [this](const LevelReading &reading) { levels_.push(reading); });
        done += count;
    }
}
