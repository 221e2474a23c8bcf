#pragma once

#include "audition/FileNode.h"
#include "platform/audio/LevelChunker.h"
#include "audition/MIDISamplePlayer.h"
#include "platform/FileReads.h"
#include "platform/NotificationCenter.h"
#include "audition/PlaybackModels.h"

#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class AudioOutput;
class AudioPlayer;
class UserSettings;

// Any part that needs silence posts this; the preview stops.
inline const QString stopAudioNotification = QStringLiteral("stopAudioNotification");

// Previews one file at a time: MIDI files on the shared sampler, everything else through an
// audio player with metering. Publishes the current file, the progress, the output levels and
// the volume knob; follows the knob, the MIDI settings, application focus and two
// notifications. One per browser screen; main thread. A file is checked, opened and decoded on a
// worker and its player is put in on the main thread when ready; the newest play or load wins,
// and an older one that finishes later is dropped. Opens run in the lane of their file's mount
// (FileReads): a share that stopped answering holds a few of them, and neither the next file's
// open on another mount nor the window; an open waiting for its turn is dropped once another
// file is chosen; a file whose open is out is not opened a second time, its open serves the
// newest selection of it.
class AudioPlayerManager : public QObject {
    Q_OBJECT
public:
    using Levels = std::pair<float, float>;

    // The shared settings, output and sampler.
    explicit AudioPlayerManager(QObject *parent = nullptr);
    AudioPlayerManager(UserSettings &settings, AudioOutput &output, MIDISamplePlayer::Audition &audition,
                       QObject *parent = nullptr);
    ~AudioPlayerManager() override;

    // The missing-items tracker's two calls; unset, nothing is reported.
    void setMissingFileHandlers(std::function<void(const QString &)> reportMissing,
                                std::function<void(const QString &)> markPresent);

    CurrentFile &currentFile() { return currentFile_; }
    PlaybackProgress &playback() { return playback_; }
    StereoLevels &outputLevels() { return outputLevels_; }
    VolumeControl &volumeControl() { return volumeControl_; }
    AudioPlayer *audioPlayer() const { return audioPlayer_.get(); }
    MIDISamplePlayer *midiPlayer() const { return midiPlayer_.get(); }
    bool isProgressTimerActive() const { return timer_.isActive(); }
    bool isMeterTimerActive() const { return meterTimer_.isActive(); }
    bool isPlaying() const;
    // A play or load whose file is still being checked or opened on a worker.
    bool isOpening() const { return pending_.has_value(); }
    // Blocks until every open started so far has come back; what an open found still waits in
    // the event queue. For tests: the window's thread never waits on the workers.
    void waitForOpens();

    double currentTime() const;
    void setCurrentTime(double seconds);
    double duration() const;

    void play(const FileNode &node);
    void load(const FileNode &node);
    void stop();
    void togglePlayPause();
    void resumePlayback();
    void seekToProgress(double fraction);
    void skipForward(double seconds);
    void skipBackward(double seconds);

    // The timers' actions, public for tests.
    void progressTick();
    void meterTick();
    Levels currentLevels();
    // Readings of the sampler's output level, (left, right) dBFS.
    void receiveMeterBatch(const std::vector<LevelReading> &batch);
    void pushMIDIMeter(const std::vector<LevelReading> &batch);
    const std::vector<LevelReading> &midiMeterQueue() const { return midiMeterQueue_; }

    // Knob position 0...1 to linear gain: -30 dB at 0, 0 dB at 1.
    static float gainForPosition(float position);

    // Application and notification handlers.
    void applicationDidResignActive();
    void flushPendingSettings();
    void resetPlayer();
    void stopAudioOnNotification();

private:
    enum class Kind { Audio, MIDI };
    // What the worker made of a file.
    struct Opened {
        Kind kind = Kind::Audio;
        QString path;
        bool missing = false; // no file at the path
        std::unique_ptr<AudioPlayer> audio;
        std::optional<MIDIFileData> midi;
        QString error;
    };
    // The play or load waiting for its file.
    struct Pending {
        QString path;
        Kind kind = Kind::Audio;
        bool fromPlay = false; // which of the two asked, for its console line
        bool start = false;    // whether it plays once open (a pause meanwhile clears it)
        std::stop_source asking; // stopped when the open is no longer wanted
    };
    void open(const FileNode &node, bool play);
    void install(const std::shared_ptr<Opened> &opened);
    void cancelOpening();
    std::unique_ptr<MIDISamplePlayer> prepareMIDI(const QString &path, std::optional<MIDIFileData> data);
    // Pauses a player on its way out and stops its decoder; the worker lets go of it.
    static std::shared_ptr<std::unique_ptr<AudioPlayer>> silence(std::unique_ptr<AudioPlayer> player);
    void retire(std::unique_ptr<AudioPlayer> player);
    void applyVolume();
    void applyTuning(int octaveShift);
    void startProgressTimer();
    void startMeterTimer();
    void releasePlayers();

    UserSettings &settings_;
    AudioOutput &output_;
    MIDISamplePlayer::Audition &audition_;
    std::unique_ptr<AudioPlayer> audioPlayer_;
    std::unique_ptr<MIDISamplePlayer> midiPlayer_;
    CurrentFile currentFile_;
    PlaybackProgress playback_;
    StereoLevels outputLevels_;
    VolumeControl volumeControl_;
    QTimer timer_;
    QTimer meterTimer_;
    QTimer saveVolumeTimer_;
    std::vector<LevelReading> midiMeterQueue_;
    LevelReading midiMeterDB_;
    bool lastBatchSilent_ = false;
    std::optional<Pending> pending_;
    // What the worker's tasks share with the manager, which they may outlive at the quit
    // (QuitDeadline): the manager while it lives, to which a task hands what it opened, and the
    // count of opens not yet done.
    struct WorkerLink {
        std::mutex mutex;
        std::condition_variable idle;
        AudioPlayerManager *manager = nullptr; // under mutex
        int opensRunning = 0;                  // under mutex
    };
    std::shared_ptr<WorkerLink> link_ = std::make_shared<WorkerLink>();
    // Checks and opens files, and lets go of audio players (which may wait on their decoder
    // thread) off the main thread. Each task has a thread no other waits for: an open stuck on a
    // file that does not answer holds its own thread only. The manager's own, not the file
    // threads' pool: what the tasks open plays into the output, so the manager's end waits for
    // them (until the quit's deadline).
    std::unique_ptr<QThreadPool> worker_ = std::make_unique<QThreadPool>();
    // The opens, one out per file, each on a thread of the worker once its mount's lane gives it
    // one. What a lingering open brings once it is no longer wanted is let go of on the worker.
    FileReads<std::shared_ptr<Opened>> opens_;
    std::function<void(const QString &)> reportMissing_;
    std::function<void(const QString &)> markPresent_;
    std::vector<ObserverToken> observers_;
};
