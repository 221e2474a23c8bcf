#pragma once

#include "midifile/MIDIFileData.h"
#include "audition/MIDIInstrument.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Plays the notes of one MIDI file on the shared sampler. Its position runs on the media
// clock from an anchor while it plays; its notes go to the sampler through the engine's note
// scheduler. Main thread, except readFile.
class MIDISamplePlayer {
public:
    class Audition; // the shared sampler engine (MIDISamplePlayerAudition.h)

    // Any thread: reads and parses the file; nothing when it cannot be read or parsed, or is not
    // a regular file stored on a disk (StoredFile). `heard`, when set, runs after the open and
    // after each stretch read returned (FileReadWatch::heard).
    static std::optional<MIDIFileData> readFile(const QString &path, const std::function<void()> &heard = {});
    // A player for what readFile gave; nullptr (with a console line when it has no notes)
    // otherwise.
    static std::unique_ptr<MIDISamplePlayer> create(const QString &path, std::optional<MIDIFileData> data,
                                                    const MIDIInstrument &instrument, Audition &audition);
    // Reads the file here and now.
    static std::unique_ptr<MIDISamplePlayer> create(const QString &path, const MIDIInstrument &instrument);
    static std::unique_ptr<MIDISamplePlayer> create(const QString &path, const MIDIInstrument &instrument,
                                                    Audition &audition);
    ~MIDISamplePlayer();
    MIDISamplePlayer(const MIDISamplePlayer &) = delete;
    MIDISamplePlayer &operator=(const MIDISamplePlayer &) = delete;

    // Starts (or restarts) from the paused position; from 0 when that is the end.
    void play();
    void pause();

    bool isPlaying() const { return isPlaying_; }
    double duration() const { return duration_; }
    const std::vector<MIDINote> &notes() const { return notes_; }
    std::optional<double> anchor() const { return anchor_; }
    double pausedPosition() const { return pausedPosition_; }

    // The position: from the anchor while playing (limited to 0...duration), else the paused one.
    double currentTime() const;
    // Moves the position (limited to 0...duration); a playing player goes on from there.
    void setCurrentTime(double seconds);

    bool catchNotes = true;
    int octaveShift = 0;

    // Internal steps, public for the position setter and tests.
    void scheduleNotes(double position);
    void cancelScheduled();
    std::uint64_t owner() const { return owner_; }

private:
    MIDISamplePlayer(Audition &audition, std::vector<MIDINote> notes, double duration);

    Audition &audition_;
    const std::vector<MIDINote> notes_;
    const double duration_;
    const std::uint64_t owner_;
    bool isPlaying_ = false;
    std::optional<double> anchor_;
    double pausedPosition_ = 0;
};
