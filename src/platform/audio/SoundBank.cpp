/*
 * Builds a FluidSynth synthesizer around one sound font file and owns it until destruction. load()
 * goes through settings, synth, font and program selection in that order, and any step that fails
 * ends it with a reason and an empty pointer. The half-built object is then freed by its shared
 * pointer, which is why the destructor accepts missing parts.
 */
#include "platform/audio/SoundBank.h"

#include <fluidsynth.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <mutex>

std::shared_ptr<SoundBank> SoundBank::load(const QString &path, int program, int sampleRate, QString *error)
{
    // The log handlers are global to FluidSynth while load() may run on several workers, so they
    // are set exactly once.
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        // FluidSynth reports through our own messages; its log would only repeat them.
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(level, nullptr, nullptr);
    });
    auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return std::shared_ptr<SoundBank>();
    };
    const QString fileName = QFileInfo(path).fileName();
    if (!QFileInfo(path).isFile())
        return fail(QStringLiteral("The file “%1” doesn’t exist.").arg(fileName));

    // The constructor is private, so std::make_shared could not reach it.
    std::shared_ptr<SoundBank> bank(new SoundBank);
    bank->settings_ = new_fluid_settings();
    if (!bank->settings_)
        return fail(QStringLiteral("the synthesizer could not be created"));
    // The settings are filled in before new_fluid_synth(), which reads them when it creates the
    // synth.
    fluid_settings_setnum(bank->settings_, "synth.sample-rate", double(sampleRate));
    // Only the audio thread touches the synth while it renders; no locking needed or wanted.
    fluid_settings_setint(bank->settings_, "synth.threadsafe-api", 0);
    fluid_settings_setnum(bank->settings_, "synth.gain", 0.6);
    fluid_settings_setint(bank->settings_, "synth.midi-channels", midiChannels);
    bank->synth_ = new_fluid_synth(bank->settings_);
    if (!bank->synth_)
        return fail(QStringLiteral("the synthesizer could not be created"));
    // Every channel plays the instrument, the tenth as well (no General MIDI drum kit here).
    fluid_synth_set_channel_type(bank->synth_, 9, CHANNEL_TYPE_MELODIC);

    // The last argument, 0, leaves the channels' presets alone; the loop below selects them
    // explicitly from this font's id.
    const int id = fluid_synth_sfload(bank->synth_, QFile::encodeName(path).constData(), 0);
    if (id == FLUID_FAILED)
        return fail(QStringLiteral("The file “%1” is not a readable sound font.").arg(fileName));
    for (int channel = 0; channel < midiChannels; ++channel) {
        // Looks in bank 0 of the font. One channel without the program fails the whole load.
        if (fluid_synth_program_select(bank->synth_, channel, id, 0, std::clamp(program, 0, 127)) != FLUID_OK)
            return fail(QStringLiteral("The sound font holds no instrument at program %1.").arg(program));
    }
    return bank;
}

SoundBank::~SoundBank()
{
    // The synth goes first because it uses the settings it was created with.
    if (synth_)
        delete_fluid_synth(synth_);
    if (settings_)
        delete_fluid_settings(settings_);
}
