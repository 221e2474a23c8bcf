#include "platform/audio/SamplerUnit.h"

#include <fluidsynth.h>

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int midiChannels = 16;

unsigned char midiByte(int value)
{
    return static_cast<unsigned char>(std::clamp(value, 0, 127));
}

} // namespace

SamplerUnit::SamplerUnit(int sampleRate)
    : chunker_(sampleRate)
{
    // FluidSynth reports through our own messages; its log would only repeat them.
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
        fluid_set_log_function(level, nullptr, nullptr);
    settings_ = new_fluid_settings();
    fluid_settings_setnum(settings_, "synth.sample-rate", double(sampleRate));
    // Only the audio thread touches the synth while it renders; no locking needed or wanted.
    fluid_settings_setint(settings_, "synth.threadsafe-api", 0);
    fluid_settings_setnum(settings_, "synth.gain", 0.6);
    fluid_settings_setint(settings_, "synth.midi-channels", midiChannels);
    synth_ = new_fluid_synth(settings_);
    // Every channel plays the instrument, the tenth as well (no General MIDI drum kit here).
    if (synth_)
        fluid_synth_set_channel_type(synth_, 9, CHANNEL_TYPE_MELODIC);
}

SamplerUnit::~SamplerUnit()
{
    if (synth_)
        delete_fluid_synth(synth_);
    if (settings_)
        delete_fluid_settings(settings_);
}

bool SamplerUnit::loadSoundBank(const QString &path, int program, QString *error)
{
    if (!synth_) {
        if (error)
            *error = QStringLiteral("the synthesizer could not be created");
        return false;
    }
    if (soundFontId_ >= 0) {
        fluid_synth_sfunload(synth_, soundFontId_, 1);
        soundFontId_ = -1;
    }
    if (!QFileInfo(path).isFile()) {
        if (error)
            *error = QStringLiteral("The file “%1” doesn’t exist.").arg(QFileInfo(path).fileName());
        return false;
    }
    const int id = fluid_synth_sfload(synth_, QFile::encodeName(path).constData(), 0);
    if (id == FLUID_FAILED) {
        if (error)
            *error = QStringLiteral("The file “%1” is not a readable sound font.").arg(QFileInfo(path).fileName());
        return false;
    }
    for (int channel = 0; channel < midiChannels; ++channel) {
        if (fluid_synth_program_select(synth_, channel, id, 0, std::clamp(program, 0, 127)) != FLUID_OK) {
            fluid_synth_sfunload(synth_, id, 1);
            if (error)
                *error = QStringLiteral("The sound font holds no instrument at program %1.").arg(program);
            return false;
        }
    }
    soundFontId_ = id;
    return true;
}

void SamplerUnit::startNote(int pitch, int velocity, int channel)
{
    // A key outside MIDI's range has no sound to play; it is dropped rather than folded onto
    // another key.
    if (pitch < 0 || pitch > 127)
        return;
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
    while (messages_.pop()) {
    }
    if (synth_)
        fluid_synth_all_sounds_off(synth_, -1);
}

void SamplerUnit::applyTuning()
{
    const float cents = tuningCents_.load(std::memory_order_relaxed);
    if (cents == appliedTuning_)
        return;
    appliedTuning_ = cents;
    const float semitones = std::trunc(cents / 100.0f);
    for (int channel = 0; channel < midiChannels; ++channel) {
        fluid_synth_set_gen(synth_, channel, GEN_COARSETUNE, semitones);
        fluid_synth_set_gen(synth_, channel, GEN_FINETUNE, cents - semitones * 100.0f);
    }
}

void SamplerUnit::render(float *mix, int frames)
{
    if (!synth_)
        return;
    while (auto message = messages_.pop()) {
        switch (message->kind) {
        case Message::NoteOn:
            fluid_synth_noteon(synth_, message->channel, message->data1, message->data2);
            break;
        case Message::NoteOff:
            fluid_synth_noteoff(synth_, message->channel, message->data1);
            break;
        case Message::Controller:
            fluid_synth_cc(synth_, message->channel, message->data1, message->data2);
            break;
        }
    }
    applyTuning();
    const float gain = outputVolume_.load(std::memory_order_relaxed);
    for (int done = 0; done < frames;) {
        const int count = std::min(frames - done, scratchFrames);
        fluid_synth_write_float(synth_, count, scratch_.data(), 0, 2, scratch_.data(), 1, 2);
        float *out = mix + size_t(done) * 2;
        for (int i = 0; i < count * 2; ++i) {
            scratch_[size_t(i)] *= gain;
            out[i] += scratch_[size_t(i)];
        }
        chunker_.feed(scratch_.data(), count, 2, [this](const LevelReading &reading) { levels_.push(reading); });
        done += count;
    }
}
