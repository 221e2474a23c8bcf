/*
 * Runs the one sampler that the players share, adding it to the audio output when playback starts
 * and removing it after an idle period. An instrument request is recorded as wanted, then served
 * from the banks already read or passed to a worker, whose result returns to the main thread and
 * is installed only if it is still wanted. Failed reads are kept like good ones, so a font is not
 * tried again. The idle stop rests on a deadline on the media clock; the timer merely prompts a
 * check of it.
 */
#include "audition/MIDISamplePlayerAudition.h"

#include "platform/AppPaths.h"
#include "platform/FileThreads.h"
#include "platform/audio/AudioOutput.h"
#include "platform/Logging.h"
#include "platform/ThreadHandOver.h"
#include "platform/audio/MediaClock.h"
#include "platform/audio/SamplerUnit.h"
#include "platform/audio/SoundBank.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>

#include <cmath>
#include <utility>

MIDISamplePlayer::Audition &MIDISamplePlayer::Audition::shared()
{
    static Audition audition(AudioOutput::shared(), MediaClock::system(), NoteScheduler::Mode::Thread,
                             AppPaths::resourcesDir() + QStringLiteral("/SoundFonts"));
    return audition;
}

MIDISamplePlayer::Audition::Audition(AudioOutput &output, MediaClock &clock, NoteScheduler::Mode mode,
                                     QString soundFontsDir, NoteSink *noteSink, QObject *parent)
    : QObject(parent)
    , output_(output)
    , clock_(clock)
    , soundFontsDir_(std::move(soundFontsDir))
    , sampler_(std::make_unique<SamplerUnit>(output.sampleRate()))
    , scheduler_(std::make_unique<NoteScheduler>(noteSink ? *noteSink : *sampler_, clock, mode))
{
    idleTimer_.setSingleShot(true);
    connect(&idleTimer_, &QTimer::timeout, this, [this] { checkIdleStop(); });
}

MIDISamplePlayer::Audition::~Audition()
{
    // The output must let go of the sampler before the sampler is destroyed.
    output_.removeSource(sampler_.get());
    scheduler_.reset(); // before the sampler it sends to
}

bool MIDISamplePlayer::Audition::isRunning() const
{
    return output_.hasSource(sampler_.get());
}

void MIDISamplePlayer::Audition::loadInstrument(const MIDIInstrument &instrument)
{
    // Both must match: if this instrument is loaded but another is being read, the request has to
    // go on and replace the wanted one, or the other would be installed on arrival.
    if (loadedInstrument_ == instrument && wantedInstrument_ == instrument)
        return;
    wantedInstrument_ = instrument;
    if (soundFontsDir_.isEmpty()) {
        loadedInstrument_.reset();
        qCWarning(lcAudition).noquote() << QStringLiteral("MIDI: soundfont %1 not found, using default sampler tone").arg(instrument.fileName);
        return;
    }
    const BankKey key{instrument.fileName, instrument.program};
    if (banks_.count(key)) {
        installLoaded(instrument);
        return;
    }
    // A second request for a font being read starts no second worker; the wanted instrument set
    // above decides what happens when the read ends.
    if (!reading_.insert(key).second)
        return; // on its way; put in when it arrives, if still wanted
    // Reading a sound font takes a while (up to several megabytes): a worker reads it and the
    // main thread puts it in.
    const QString path = QDir(soundFontsDir_).filePath(instrument.fileName);
    const int rate = sampler_->sampleRate();
    // The worker only carries this pointer along; it is tested and used on the main thread, where
    // the engine may be gone by then.
    QPointer<Audition> guard(this);
    FileThreads::start([guard, instrument, key, path, rate] {
        Loaded loaded;
        loaded.bank = SoundBank::load(path, instrument.program, rate, &loaded.error);
        // Without an application object there is no main event loop to post to, so the result is
        // dropped.
        if (!QCoreApplication::instance())
            return;
        // The posted function holds the only reference to what was read: it is taken over, and
        // let go of, on the main thread alone.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            handOver([guard, instrument, key, loaded = std::move(loaded)]() mutable {
                if (!guard)
                    return;
                guard->reading_.erase(key);
                // Counts failed reads too.
                ++guard->soundFontLoads_;
                guard->banks_[key] = std::move(loaded);
                if (guard->wantedInstrument_ == instrument)
                    guard->installLoaded(instrument);
            }),
            Qt::QueuedConnection);
    });
}

void MIDISamplePlayer::Audition::installLoaded(const MIDIInstrument &instrument)
{
    // The key must already be in banks_, since at() throws otherwise; both callers make sure of
    // it.
    const Loaded &loaded = banks_.at({instrument.fileName, instrument.program});
    // A failed load passes a null bank, which replaces the previous instrument instead of leaving
    // it sounding under the new choice.
    sampler_->setSoundBank(loaded.bank);
    if (loaded.bank) {
        loadedInstrument_ = instrument;
        return;
    }
    loadedInstrument_.reset();
    qCWarning(lcAudition).noquote() << (QStringLiteral("MIDI: could not load soundfont %1, using default sampler tone: %2")
                       .arg(instrument.fileName, loaded.error));
}

bool MIDISamplePlayer::Audition::ensureRunning(QString *error)
{
    // Withdraws a pending idle stop even when the engine is already running, so that it cannot
    // fall into the new playback.
    idleDeadline_.reset();
    idleTimer_.stop();
    if (isRunning())
        return true;
    // The instrument stays loaded through a stop: the sampler keeps its sound bank.
    sampler_->reset();
    if (!output_.addSource(sampler_.get())) {
        if (error)
            *error = QStringLiteral("The audio output has no room for the sampler.");
        return false;
    }
    return true;
}

void MIDISamplePlayer::Audition::stopEngine()
{
    output_.removeSource(sampler_.get());
}

void MIDISamplePlayer::Audition::scheduleIdleStop()
{
    // Each call starts the wait afresh, and with keepWarm_ set an earlier pending stop is dropped
    // as well.
    idleDeadline_.reset();
    idleTimer_.stop();
    if (keepWarm_)
        return;
    idleDeadline_ = clock_.now() + idleStopDelay;
    idleTimer_.start(int(idleStopDelay * 1000));
}

void MIDISamplePlayer::Audition::checkIdleStop()
{
    if (!idleDeadline_)
        return;
    const double remaining = *idleDeadline_ - clock_.now();
    if (remaining > 0) {
        // The timer can fire before the media clock reaches the deadline. The rest is rounded up,
        // so 0.4 ms left waits 1 ms rather than 0.
        idleTimer_.start(int(std::ceil(remaining * 1000)));
        return;
    }
    idleDeadline_.reset();
    // No new deadline is needed here, as pausing or destroying the owner arranges the next one.
    if (owner_ && owner_->isPlaying())
        return;
    stopEngine();
}

void MIDISamplePlayer::Audition::silenceAll()
{
    if (!isRunning())
        return;
    // Owner 0 keeps these messages apart from any player's, so a player cancelling its own does
    // not address them.
    for (int channel = 0; channel < 16; ++channel)
        scheduler_->sendNow({0, NoteScheduler::Kind::Controller, 123, 0, channel, 0});
}

void MIDISamplePlayer::Audition::warmUp(const QObject *context, std::function<MIDIInstrument()> instrument)
{
    // The callback is called when the timer fires, not now, and Qt drops the shot if context is
    // destroyed first.
    QTimer::singleShot(warmUpDelayMs, context, [guard = QPointer<Audition>(this), instrument = std::move(instrument)] {
        if (guard)
            guard->loadInstrument(instrument());
    });
}

std::vector<LevelReading> MIDISamplePlayer::Audition::takeLevels()
{
    std::vector<LevelReading> readings;
    // Empties the sampler's waiting readings, in the order it gives them; the result is empty when
    // none are waiting.
    while (const auto reading = sampler_->takeLevel())
        readings.push_back(*reading);
    return readings;
}

void MIDISamplePlayer::Audition::setGlobalTuning(float cents)
{
    sampler_->setGlobalTuning(cents);
}

void MIDISamplePlayer::Audition::setOutputVolume(float gain)
{
    sampler_->setOutputVolume(gain);
}
