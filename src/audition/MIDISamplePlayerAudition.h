#pragma once

#include "platform/audio/LevelChunker.h"
#include "audition/MIDIInstrument.h"
#include "audition/MIDISamplePlayer.h"
#include "audition/NoteScheduler.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class AudioOutput;
class MediaClock;
class NoteSink;
class SamplerUnit;
class SoundBank;

// The one sampler engine every MIDI preview plays on: a sampler unit in the output mixer
// ("running" while it is there), the instrument loaded into it, the note scheduler, and the
// idle stop 30 s after the last pause. Main thread; sound fonts are read on a worker, each
// once, and kept for the engine's life, through idle stops and restarts.
class MIDISamplePlayer::Audition : public QObject {
public:
    static constexpr double idleStopDelay = 30.0;
    static constexpr int warmUpDelayMs = 1000;

    static Audition &shared();

    // soundFontsDir holds the instruments' files; empty means there are no resources. Notes go
    // to the sampler, or to noteSink when one is given (tests listen there).
    Audition(AudioOutput &output, MediaClock &clock, NoteScheduler::Mode mode, QString soundFontsDir,
             NoteSink *noteSink = nullptr, QObject *parent = nullptr);
    ~Audition() override;

    SamplerUnit &sampler() { return *sampler_; }
    NoteScheduler &scheduler() { return *scheduler_; }
    MediaClock &clock() { return clock_; }

    // Puts the instrument into the sampler: at once when its sound font was read before, else
    // once a worker has read it (unless another instrument was asked for meanwhile).
    void loadInstrument(const MIDIInstrument &instrument);
    // The instrument in the sampler; absent when the last one asked for could not be loaded.
    std::optional<MIDIInstrument> loadedInstrument() const { return loadedInstrument_; }
    // True while a sound font is being read.
    bool isLoadingInstrument() const { return !reading_.empty(); }
    // Sound font files read so far (each file is read once).
    int soundFontLoads() const { return soundFontLoads_; }

    // Starts the engine when it is stopped; false (and the reason) when it cannot start.
    bool ensureRunning(QString *error = nullptr);
    bool isRunning() const;
    // Arranges the idle stop, unless kept warm.
    void scheduleIdleStop();
    bool isIdleStopPending() const { return idleDeadline_.has_value(); }
    // Runs the idle stop when its time has come by the clock (its timer calls this).
    void checkIdleStop();
    // All Notes Off on every channel, after the messages already on their way.
    void silenceAll();
    // Loads, a second later, the instrument `instrument` names then: one chosen meanwhile, never
    // the one chosen before it. Nothing when `context` (what `instrument` reads) has gone by
    // then. Does not start the engine.
    void warmUp(const QObject *context, std::function<MIDIInstrument()> instrument);

    bool keepWarm() const { return keepWarm_; }
    void setKeepWarm(bool value) { keepWarm_ = value; }

    MIDISamplePlayer *owner() const { return owner_; }
    void setOwner(MIDISamplePlayer *player) { owner_ = player; }

    // The output level since the last call, one reading per 1/30 s of sound (main thread).
    std::vector<LevelReading> takeLevels();

    void setGlobalTuning(float cents);
    void setOutputVolume(float gain);

private:
    void stopEngine();
    void installLoaded(const MIDIInstrument &instrument);

    AudioOutput &output_;
    MediaClock &clock_;
    QString soundFontsDir_;
    std::unique_ptr<SamplerUnit> sampler_;
    std::unique_ptr<NoteScheduler> scheduler_;
    MIDISamplePlayer *owner_ = nullptr;
    std::optional<MIDIInstrument> loadedInstrument_;
    std::optional<MIDIInstrument> wantedInstrument_;
    // Every sound font read, by file and program; no bank for one that failed (with its reason).
    using BankKey = std::pair<QString, int>;
    struct Loaded {
        std::shared_ptr<SoundBank> bank;
        QString error;
    };
    std::map<BankKey, Loaded> banks_;
    std::set<BankKey> reading_;
    int soundFontLoads_ = 0;
    std::optional<double> idleDeadline_;
    QTimer idleTimer_;
    bool keepWarm_ = false;
};
