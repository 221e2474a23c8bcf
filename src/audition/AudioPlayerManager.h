#pragma once

#include "audition/FileNode.h"
#include "platform/audio/LevelChunker.h"
#include "audition/MIDISamplePlayer.h"
#include "platform/NotificationCenter.h"
#include "audition/PlaybackModels.h"

#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <optional>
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
// notifications. One per browser screen; main thread. A file is opened and decoded on a worker
// of its own and its player is put in on the main thread when ready; the newest play or load
// wins, and an older one that finishes later is dropped.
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
    // A play or load whose file is still being opened on the worker.
    bool isOpening() const { return pending_.has_value(); }
    // Blocks until the worker has done every open asked of it so far; what an open found still
    // waits in the event queue. For tests: the window's thread never waits on the worker.
    void waitForWorker() { worker_->waitForDone(); }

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
        std::uint64_t generation = 0;
        Kind kind = Kind::Audio;
        QString path;
        std::unique_ptr<AudioPlayer> audio;
        std::optional<MIDIFileData> midi;
        QString error;
    };
    // The play or load waiting for its file.
    struct Pending {
        std::uint64_t generation = 0;
        bool fromPlay = false; // which of the two asked, for its console line
        bool start = false;    // whether it plays once open (a pause meanwhile clears it)
    };
    void open(const FileNode &node, bool play);
    void install(std::shared_ptr<Opened> opened);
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
    // (QuitDeadline): the newest open's generation, written on the main thread only, and the
    // manager while it lives, to which a task hands what it opened.
    struct WorkerLink {
        std::atomic<std::uint64_t> generation{0};
        std::mutex mutex;
        AudioPlayerManager *manager = nullptr; // under mutex
    };
    std::shared_ptr<WorkerLink> link_ = std::make_shared<WorkerLink>();
    // Opens files one at a time, and lets go of audio players (which may wait on their decoder
    // thread) off the main thread: the player before a click once the new file is open and on
    // its way, so that the click waits for nothing but the open.
    std::unique_ptr<QThreadPool> worker_ = std::make_unique<QThreadPool>();
    std::function<void(const QString &)> reportMissing_;
    std::function<void(const QString &)> markPresent_;
    std::vector<ObserverToken> observers_;
};
