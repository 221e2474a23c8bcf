/*
 * Auditions one file at a time, sound through an AudioPlayer or notes through a MIDISamplePlayer,
 * and publishes its path, progress and levels. A request goes through open(), which drops the old
 * player at once, records the wish in pending_ and leaves the disk work to a worker; the worker's
 * Opened comes back to install(), which makes a player of it only if the wish still stands. At
 * most one of midiPlayer_ and audioPlayer_ is set, and the transport methods look at midiPlayer_
 * first. One timer polls the position and another the levels, and each stops itself when it has
 * nothing left to show. The state behind link_ is shared with the worker's jobs, and its mutex
 * guards whether the manager still exists.
 */
#include "audition/AudioPlayerManager.h"

#include "platform/audio/AudioOutput.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/Logging.h"
#include "platform/QuitDeadline.h"
#include "platform/ThreadHandOver.h"
#include "audition/MIDISamplePlayerAudition.h"
#include "settings/UserSettings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace {

constexpr int progressIntervalMs = 20;
constexpr int meterIntervalMs = 33; // 1/30 s
constexpr int saveVolumeDelayMs = 250;
// Stands for silence: receiveMeterBatch() counts readings at or below it as silent, and
// currentLevels() uses it for a zero gain, whose logarithm would be minus infinity.
constexpr float silentDB = -160.0f;
// Far more than opens at once: each mount's lane runs a few.
constexpr int maxWorkerThreads = 256;

// Maps the 60 dB below fullScaleDB to 0..1 and squares the result, which keeps quiet sound low on
// the bar. With a full scale of -5, -35 dB gives (-35 + 5 + 60) / 60 = 0.5 and so 0.25; -65 dB and
// below give 0, -5 dB and above give 1.
float meterLevel(float decibels, float fullScaleDB)
{
    const float level = std::clamp((decibels - fullScaleDB + 60.0f) / 60.0f, 0.0f, 1.0f);
    return level * level;
}

// An octave is 1200 cents. The shift is held to two octaves either way, so 3 gives 2400, the same
// as 2.
float tuningCents(int octaveShift)
{
    return float(std::clamp(octaveShift, -2, 2) * 1200);
}

} // namespace

AudioPlayerManager::AudioPlayerManager(QObject *parent)
    : AudioPlayerManager(UserSettings::shared(), AudioOutput::shared(), MIDISamplePlayer::Audition::shared(), parent)
{
}

AudioPlayerManager::AudioPlayerManager(UserSettings &settings, AudioOutput &output,
                                       MIDISamplePlayer::Audition &audition, QObject *parent)
    : QObject(parent)
    , settings_(settings)
    , output_(output)
    , audition_(audition)
    , opens_(
          // On the worker while the manager lives: what an open makes plays into the output, so
          // the manager's end waits for it.
          [link = link_, worker = worker_.get()](std::function<void()> job) {
              // The check and the count happen under one lock, the same one the destructor takes
              // to clear the manager: a job is either counted before that or refused.
              const std::lock_guard lock(link->mutex);
              if (!link->manager)
                  return false;
              // Counted before the job is queued, so waitForOpens() cannot see zero while a job
              // still waits for a thread.
              ++link->opensRunning;
              worker->start(handOver([link, job = std::move(job)] {
                  job();
                  const std::lock_guard done(link->mutex);
                  --link->opensRunning;
                  link->idle.notify_all();
              }));
              return true;
          },
          [this](std::shared_ptr<Opened> &&opened) { retire(std::move(opened->audio)); })
{
    link_->manager = this;
    worker_->setObjectName(QStringLiteral("PreviewFiles"));
    worker_->setMaxThreadCount(maxWorkerThreads);
    timer_.setInterval(progressIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &AudioPlayerManager::progressTick);
    meterTimer_.setInterval(meterIntervalMs);
    connect(&meterTimer_, &QTimer::timeout, this, &AudioPlayerManager::meterTick);

    // Set before positionChanged is connected, so loading the saved volume does not start the save
    // timer.
    volumeControl_.setPosition(settings_.volume());
    applyVolume();
    // The knob applies at once and is saved once, a quarter second after it stops moving.
    saveVolumeTimer_.setSingleShot(true);
    saveVolumeTimer_.setInterval(saveVolumeDelayMs);
    connect(&saveVolumeTimer_, &QTimer::timeout, this, [this] { settings_.setVolume(volumeControl_.position()); });
    connect(&volumeControl_, &VolumeControl::positionChanged, this, [this] {
        applyVolume();
        // Starting a running timer restarts it, so each move of the knob puts the save off by
        // another 250 ms.
        saveVolumeTimer_.start();
    });
    // A volume set elsewhere (a factory reset) moves the knob.
    connect(&settings_, &UserSettings::volumeChanged, this, [this] {
        // Equal values are left alone, so saving the knob's own position cannot come back as a
        // move and start another save.
        if (settings_.volume() != volumeControl_.position())
            volumeControl_.setPosition(settings_.volume());
    });

    // The instrument is given as a function, so the setting is read when the function is called,
    // not now.
    audition_.warmUp(this, [this] { return MIDIInstrument::at(settings_.midiInstrument()); });

    NotificationCenter &center = NotificationCenter::defaultCenter();
    observers_.push_back(center.observe(UserSettings::pathsSyncedNotification, [this](const Notification &) { resetPlayer(); }));
    observers_.push_back(center.observe(stopAudioNotification, [this](const Notification &) { stopAudioOnNotification(); }));
    // The cast gives null when the application has no GUI; focus changes are then not followed.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive)
                applicationDidResignActive();
        });
    }
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &AudioPlayerManager::flushPendingSettings);

    // These three handlers pass a changed setting to the MIDI player in use. With none there is
    // nothing to do, since prepareMIDI() reads the settings afresh for the next one.
    connect(&settings_, &UserSettings::midiCatchNotesChanged, this, [this] {
        if (midiPlayer_)
            midiPlayer_->catchNotes = settings_.midiCatchNotes();
    });
    connect(&settings_, &UserSettings::midiOctaveShiftChanged, this, [this] {
        if (midiPlayer_)
            applyTuning(settings_.midiOctaveShift());
    });
    connect(&settings_, &UserSettings::midiInstrumentChanged, this, [this] {
        if (midiPlayer_)
            audition_.loadInstrument(MIDIInstrument::at(settings_.midiInstrument()));
    });
}

AudioPlayerManager::~AudioPlayerManager()
{
    {
        // From here no task hands anything to the manager; what was handed before goes with the
        // manager's posted events, while the output it plays into is still there.
        const std::lock_guard lock(link_->mutex);
        link_->manager = nullptr;
    }
    // Must come before worker_ is given away: retire() queues the audio player's destruction on
    // it.
    releasePlayers();
    // At the quit, a worker stuck in a read that never returns is left to the process's end.
    QuitDeadline::release(std::move(worker_));
}

// Either handler may be left empty. For one opened file install() calls at most one of them,
// depending on whether the file was there.
void AudioPlayerManager::setMissingFileHandlers(std::function<void(const QString &)> reportMissing,
                                                std::function<void(const QString &)> markPresent)
{
    reportMissing_ = std::move(reportMissing);
    markPresent_ = std::move(markPresent);
}

// Turns the knob's position into a linear gain over a 30 dB range, with a curve that rises fast at
// the low end. Position 1 gives 0 dB, a gain of 1; 0.5 gives about -6 dB, a gain of 0.5; 0 gives
// -30 dB, about 0.03, which is quiet but not silent. A negative position counts as 0, because
// std::pow of a negative base with this exponent is not a number.
float AudioPlayerManager::gainForPosition(float position)
{
    const float shaped = std::pow(std::max(position, 0.0f), 0.32f);
    return std::pow(10.0f, (-30.0f * (1.0f - shaped)) / 20.0f);
}

// An audio player carries its own volume, while MIDI is set on the audition's output. Only a
// player that exists is reached; install() and prepareMIDI() set the gain for new ones.
void AudioPlayerManager::applyVolume()
{
    const float gain = gainForPosition(volumeControl_.position());
    if (audioPlayer_)
        audioPlayer_->setVolume(gain);
    if (midiPlayer_)
        audition_.setOutputVolume(gain);
}

// Needs midiPlayer_ to be set, which the caller checks. The player takes the shift as it is, the
// tuning takes it clamped by tuningCents().
void AudioPlayerManager::applyTuning(int octaveShift)
{
    midiPlayer_->octaveShift = octaveShift;
    audition_.setGlobalTuning(tuningCents(octaveShift));
}

bool AudioPlayerManager::isPlaying() const
{
    if (midiPlayer_)
        return midiPlayer_->isPlaying();
    return audioPlayer_ && audioPlayer_->isPlaying();
}

double AudioPlayerManager::currentTime() const
{
    if (midiPlayer_)
        return midiPlayer_->currentTime();
    if (audioPlayer_)
        return audioPlayer_->currentTime();
    return 0;
}

void AudioPlayerManager::setCurrentTime(double seconds)
{
    if (midiPlayer_)
        midiPlayer_->setCurrentTime(seconds);
    else if (audioPlayer_)
        audioPlayer_->setCurrentTime(seconds);
}

// Zero also stands for no player. The seek and skip methods return on it before they divide by the
// duration.
double AudioPlayerManager::duration() const
{
    if (midiPlayer_)
        return midiPlayer_->duration();
    if (audioPlayer_)
        return audioPlayer_->duration();
    return 0;
}

// An open under way is not cancelled, only told not to start, so its file still arrives, paused.
// The meter timer keeps running so that the bars can fall to zero.
void AudioPlayerManager::stop()
{
    if (pending_)
        pending_->start = false;
    if (midiPlayer_) {
        if (midiPlayer_->isPlaying()) {
            midiPlayer_->pause();
            timer_.stop();
        }
    } else if (audioPlayer_ && audioPlayer_->isPlaying()) {
        audioPlayer_->stop();
        timer_.stop();
    }
}

// The audio player is destroyed on the worker, the MIDI player right here on the calling thread.
// Safe to call with neither set.
void AudioPlayerManager::releasePlayers()
{
    retire(std::move(audioPlayer_));
    midiPlayer_.reset();
}

std::shared_ptr<std::unique_ptr<AudioPlayer>> AudioPlayerManager::silence(std::unique_ptr<AudioPlayer> player)
{
    // Silent here, at once, and its decoder stops taking the processor from the next file;
    // the player leaves the mixer and its decoder thread is joined on the worker.
    if (player) {
        player->pause();
        player->stopDecoding();
    }
    // The shared pointer makes the move-only owner copyable, so the closure that retire() builds
    // around it can be copied too.
    return std::make_shared<std::unique_ptr<AudioPlayer>>(std::move(player));
}

void AudioPlayerManager::retire(std::unique_ptr<AudioPlayer> player)
{
    if (!player)
        return;
    // The reset destroys the player inside the job, whichever thread drops the last copy of the
    // closure.
    worker_->start(handOver([shared = silence(std::move(player))] { shared->reset(); }));
}

// Asks the running open to stop and forgets the wish. A result that arrives all the same finds no
// pending_ in install() and is retired there.
void AudioPlayerManager::cancelOpening()
{
    if (pending_)
        pending_->asking.request_stop();
    pending_.reset();
}

void AudioPlayerManager::waitForOpens()
{
    std::unique_lock lock(link_->mutex);
    // The predicate is tested before the first wait, so this returns at once when nothing runs,
    // and again after each wake-up, so a spurious one does no harm.
    link_->idle.wait(lock, [this] { return link_->opensRunning == 0; });
}

// Stop, make the file current, and have a worker check and open it; install() puts the player
// in when it is ready.
void AudioPlayerManager::open(const FileNode &node, bool play)
{
    // Comes before the path check: a node without a path silences what plays but keeps the player,
    // and an open under way then arrives paused.
    stop();
    if (!node.path)
        return;
    const QString path = *node.path;
    cancelOpening();
    // The file shown is the new one from the click on. Whether it is there is the worker's to
    // find out: a look at a share that stopped answering may never return.
    currentFile_.setPath(path);
    playback_.setProgress(0);
    // The previous preview goes now: until the new one is open there is nothing to resume.
    timer_.stop();
    releasePlayers();
    const QString extension = QFileInfo(path).suffix().toLower();
    // The kind is chosen by the lower-cased suffix alone: "Song.MID" and "song.midi" are MIDI, and
    // everything else, a name without a suffix included, is tried as audio.
    const Kind kind = extension == QLatin1String("mid") || extension == QLatin1String("midi") ? Kind::MIDI : Kind::Audio;
    // Both flags begin as play. The first can still be changed by stop() and togglePlayPause()
    // while the file opens; the second keeps what was first asked, for the wording of the log.
    pending_ = Pending{path, kind, play, play, {}};
    AudioOutput *output = &output_;
    // The read touches nothing of the manager: at the quit it may outlive it (see the destructor).
    opens_.ask(
        path, pending_->asking.get_token(), this,
        [path, kind, output](const std::function<void()> &heard) {
            auto opened = std::make_shared<Opened>();
            opened->kind = kind;
            opened->path = path;
            // Each call that returns tells that the share answers: the look, the open, each read
            // (the decoder's reads tell the mount's clock themselves, DescriptorInput).
            const bool exists = QFileInfo::exists(path);
            heard();
            // A missing file is told apart from one that fails to open: install() clears the
            // current file for the first and leaves it shown for the second.
            if (!exists)
                opened->missing = true;
            else if (kind == Kind::MIDI)
                opened->midi = MIDISamplePlayer::readFile(path, heard);
            else
                opened->audio = AudioPlayer::open(path, *output, &opened->error);
            heard();
            return opened;
        },
        [this](const std::shared_ptr<Opened> &opened) { install(opened); });
}

void AudioPlayerManager::install(const std::shared_ptr<Opened> &opened)
{
    // The newest selection's file, though an earlier selection of it may have started the open.
    if (!pending_ || opened->path != pending_->path) {
        retire(std::move(opened->audio)); // a newer click won
        return;
    }
    // Emptied before anything else happens, so from here on togglePlayPause() acts on the player
    // and no longer on the start flag.
    const Pending pending = *std::exchange(pending_, std::nullopt);
    if (opened->missing) {
        // The players went with the click: what Space resumes must be the file shown, and none is.
        currentFile_.setPath(std::nullopt);
        playback_.setProgress(0);
        if (reportMissing_)
            reportMissing_(pending.path);
        return;
    }
    // Reports only that the file exists; it may still turn out to be unreadable below.
    if (markPresent_)
        markPresent_(pending.path);
    if (opened->kind == Kind::MIDI) {
        midiPlayer_ = prepareMIDI(opened->path, std::move(opened->midi));
        if (!midiPlayer_)
            return;
        if (!pending.start) {
            audition_.ensureRunning();
            return;
        }
        // Readings left over from the previous MIDI file are thrown away, both those queued here
        // and those the audition still holds, so the meters do not open with old levels.
        midiMeterQueue_.clear();
        audition_.takeLevels();
        midiPlayer_->play();
    } else {
        // A file that fails to open leaves no player: the one before it is not the file shown.
        if (!opened->audio) {
            qCWarning(lcAudition).noquote() << (QLatin1String(pending.fromPlay ? "Error playing audio: " : "Error loading audio: ")
                           + opened->error);
            return;
        }
        audioPlayer_ = std::move(opened->audio);
        // Set before play(), so the first sound already has the knob's gain.
        audioPlayer_->setVolume(gainForPosition(volumeControl_.position()));
        if (!pending.start)
            return;
        audioPlayer_->play();
    }
    startMeterTimer();
    startProgressTimer();
}

// Returns null when no player can be made from the data. Volume and tuning belong to the shared
// audition rather than to the player, so they are set again for each file.
std::unique_ptr<MIDISamplePlayer> AudioPlayerManager::prepareMIDI(const QString &path, std::optional<MIDIFileData> data)
{
    auto player = MIDISamplePlayer::create(path, std::move(data), MIDIInstrument::at(settings_.midiInstrument()), audition_);
    if (!player)
        return nullptr;
    audition_.setOutputVolume(gainForPosition(volumeControl_.position()));
    player->catchNotes = settings_.midiCatchNotes();
    player->octaveShift = settings_.midiOctaveShift();
    audition_.setGlobalTuning(tuningCents(player->octaveShift));
    return player;
}

void AudioPlayerManager::play(const FileNode &node)
{
    open(node, true);
}

// Opens the file without starting it; togglePlayPause() can start it afterwards, or ask for that
// while it is still opening.
void AudioPlayerManager::load(const FileNode &node)
{
    open(node, false);
}

// The timers start even without a player; progressTick() then stops its own on the first tick, and
// the meter timer ends once the bars are empty.
void AudioPlayerManager::resumePlayback()
{
    if (midiPlayer_)
        midiPlayer_->play();
    else if (audioPlayer_)
        audioPlayer_->play();
    startMeterTimer();
    startProgressTimer();
}

void AudioPlayerManager::togglePlayPause()
{
    // While a file opens there is no player to act on, so the wish itself is flipped: one press
    // after play() makes the file arrive paused, a second makes it play again.
    if (pending_) {
        pending_->start = !pending_->start;
        return;
    }
    if (midiPlayer_) {
        if (midiPlayer_->isPlaying()) {
            midiPlayer_->pause();
            timer_.stop();
        } else {
            resumePlayback();
        }
    } else if (audioPlayer_) {
        if (audioPlayer_->isPlaying()) {
            audioPlayer_->pause();
            timer_.stop();
        } else {
            resumePlayback();
        }
    }
}

void AudioPlayerManager::startProgressTimer()
{
    timer_.start();
}

void AudioPlayerManager::startMeterTimer()
{
    // A running timer is left alone, since starting it again would put off the next tick and hold
    // up the falling bars.
    if (!meterTimer_.isActive())
        meterTimer_.start();
}

void AudioPlayerManager::progressTick()
{
    // Stops polling when the player is idle or has no length, which also keeps the division below
    // from a zero duration.
    if (midiPlayer_) {
        if (!midiPlayer_->isPlaying() || midiPlayer_->duration() <= 0) {
            timer_.stop();
            return;
        }
    } else if (!audioPlayer_ || !audioPlayer_->isPlaying() || audioPlayer_->duration() <= 0) {
        timer_.stop();
        return;
    }
    playback_.setProgress(currentTime() / duration());
    if (playback_.progress() >= 1) {
        if (midiPlayer_)
            midiPlayer_->pause();
        timer_.stop();
    }
}

// A fraction of 0.25 in an 8 second file seeks to 2 seconds. The progress is read back from the
// player, so it shows where the player really went.
void AudioPlayerManager::seekToProgress(double fraction)
{
    const double total = duration();
    if (total <= 0)
        return;
    setCurrentTime(total * fraction);
    playback_.setProgress(currentTime() / total);
}

// A jump past the end lands on the end and stops there: 5 seconds on from 58 in a 60 second file
// gives 60 and a progress of 1. A paused file that is moved stays paused, unlike in
// skipBackward().
void AudioPlayerManager::skipForward(double seconds)
{
    const double total = duration();
    if (total <= 0)
        return;
    // A file that already rests at its end has nowhere to go.
    if (!isPlaying() && currentTime() >= total)
        return;
    const double target = currentTime() + seconds;
    if (target >= total) {
        setCurrentTime(total);
        playback_.setProgress(1);
        if (midiPlayer_)
            midiPlayer_->pause();
        else if (audioPlayer_)
            audioPlayer_->stop();
        timer_.stop();
        return;
    }
    setCurrentTime(target);
    playback_.setProgress(currentTime() / total);
}

// Goes back and always leaves the file playing, even if it was paused.
void AudioPlayerManager::skipBackward(double seconds)
{
    const double total = duration();
    if (total <= 0)
        return;
    const double now = currentTime();
    // At the end the step is counted from the full length: in a 60 second file a skip of 5 goes to
    // 55. The progress is tested too, for a player whose clock no longer stands at the end while
    // the bar still does.
    if (now >= total - 0.1 || playback_.progress() >= 0.99) {
        setCurrentTime(total <= seconds ? 0 : total - seconds);
        playback_.setProgress(currentTime() / total);
        resumePlayback();
        return;
    }
    // Within the first 1.1 seconds the file restarts from zero, however short the step. Later a
    // step that would pass the start is held at zero: from 3 seconds, a skip of 5 gives 0 and not
    // -2.
    if (now <= 1.1) {
        setCurrentTime(0);
        playback_.setProgress(0);
    } else {
        const double target = now - seconds;
        setCurrentTime(target <= 0 ? 0 : target);
        playback_.setProgress(currentTime() / total);
    }
    if (!isPlaying())
        resumePlayback();
}

void AudioPlayerManager::meterTick()
{
    if (midiPlayer_)
        receiveMeterBatch(audition_.takeLevels());
    const auto [left, right] = currentLevels();
    // A bar rises at once but falls by at most 0.1 a tick, so a full one takes about ten ticks, a
    // third of a second, to empty.
    const float newLeft = std::max(left, outputLevels_.left() - 0.1f);
    const float newRight = std::max(right, outputLevels_.right() - 0.1f);
    outputLevels_.setLeft(newLeft);
    outputLevels_.setRight(newRight);
    if (isPlaying())
        return;
    // After playback ends the timer runs on until both bars are empty; stopping it earlier would
    // freeze them partway.
    if (newLeft <= 0 && newRight <= 0)
        meterTimer_.stop();
}

// For audio the knob's gain is added in decibels, so the bars follow the volume: -6 dB of gain on
// a power of -29 dB is metered as -35. A mono file shows its one channel on both sides.
AudioPlayerManager::Levels AudioPlayerManager::currentLevels()
{
    if (audioPlayer_ && audioPlayer_->isPlaying()) {
        audioPlayer_->updateMeters();
        const float gain = gainForPosition(volumeControl_.position());
        const float gainDB = gain > 0 ? 20.0f * std::log10(gain) : silentDB;
        const float left = meterLevel(gainDB + audioPlayer_->averagePower(0), -5.0f);
        const float right = audioPlayer_->numberOfChannels() < 2
            ? left
            : meterLevel(gainDB + audioPlayer_->averagePower(1), -5.0f);
        return {left, right};
    }
    if (midiPlayer_ && midiPlayer_->isPlaying()) {
        // One queued reading is used up per tick; when the queue is empty the last one is held, so
        // a late batch does not make the bars drop.
        if (!midiMeterQueue_.empty()) {
            midiMeterDB_ = midiMeterQueue_.front();
            midiMeterQueue_.erase(midiMeterQueue_.begin());
        }
        return {meterLevel(midiMeterDB_.left, -10.0f), meterLevel(midiMeterDB_.right, -10.0f)};
    }
    return {0.0f, 0.0f};
}

void AudioPlayerManager::receiveMeterBatch(const std::vector<LevelReading> &batch)
{
    // Without this an empty batch would count as silent, because std::all_of is true for an empty
    // range.
    if (batch.empty())
        return;
    const bool silent = std::all_of(batch.begin(), batch.end(), [](const LevelReading &r) {
        return r.left <= silentDB && r.right <= silentDB;
    });
    // The first silent batch after sound is let through, so that the held reading falls to
    // silence; the repeats after it add nothing.
    if (silent && lastBatchSilent_)
        return;
    lastBatchSilent_ = silent;
    pushMIDIMeter(batch);
}

// Caps the queue at three readings, so the meter lags by about a tenth of a second at most. Left
// readings of -20, -5, -12, -30 and -18 become -5, -30 and -18: the last three stay, and the peak
// of -5 is folded into the first of them instead of being lost.
void AudioPlayerManager::pushMIDIMeter(const std::vector<LevelReading> &batch)
{
    midiMeterQueue_.insert(midiMeterQueue_.end(), batch.begin(), batch.end());
    const size_t count = midiMeterQueue_.size();
    if (count < 4)
        return;
    // Keep the newest three; the oldest kept takes the loudest of what is dropped.
    LevelReading folded = midiMeterQueue_[count - 3];
    for (size_t i = 0; i < count - 3; ++i) {
        folded.left = std::max(folded.left, midiMeterQueue_[i].left);
        folded.right = std::max(folded.right, midiMeterQueue_[i].right);
    }
    midiMeterQueue_.erase(midiMeterQueue_.begin(), midiMeterQueue_.begin() + std::ptrdiff_t(count - 3));
    // Written after the erase, when the oldest reading kept has become the front.
    midiMeterQueue_.front() = folded;
}

// Only stops; gaining focus again does not resume playback.
void AudioPlayerManager::applicationDidResignActive()
{
    if (settings_.autoPauseWhenUnfocused())
        stop();
}

// Saves the volume at once, as a knob moved within the last 250 ms before the quit would otherwise
// not be stored.
void AudioPlayerManager::flushPendingSettings()
{
    saveVolumeTimer_.stop();
    settings_.setVolume(volumeControl_.position());
}

void AudioPlayerManager::stopAudioOnNotification()
{
    stop();
}

// Unlike stop(), this forgets the file altogether: the open under way is cancelled, so that no
// late result brings a player back, and nothing is left to resume.
void AudioPlayerManager::resetPlayer()
{
    stop();
    cancelOpening();
    releasePlayers();
    currentFile_.setPath(std::nullopt);
    playback_.setProgress(0);
}
