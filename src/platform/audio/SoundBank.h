#pragma once

#include <QString>

#include <memory>

struct _fluid_synth_t;
struct _fluid_hashtable_t;

// One sound font loaded into a synthesizer of its own, every MIDI channel set to one program.
// load() reads the whole file (several megabytes): call it on a worker. Once handed to a
// SamplerUnit, only the unit's audio thread (or the unit while it is out of the mixer) plays it.
class SoundBank {
public:
    // Nullptr, with a readable reason in *error, when the file is missing, is not a sound font
    // or holds nothing at the program. Any thread.
    static std::shared_ptr<SoundBank> load(const QString &path, int program, int sampleRate, QString *error);
    ~SoundBank();
    SoundBank(const SoundBank &) = delete;
    SoundBank &operator=(const SoundBank &) = delete;

    _fluid_synth_t *synth() const { return synth_; }

    static constexpr int midiChannels = 16;

private:
    SoundBank() = default;

    _fluid_hashtable_t *settings_ = nullptr;
    _fluid_synth_t *synth_ = nullptr;
};
