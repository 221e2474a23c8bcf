/*
 * Reads a MIDI file into notes and plays them by handing timed messages to the shared engine's
 * scheduler. Playback state is an anchor, the clock time at which position 0 would have sounded,
 * so the position is the clock minus the anchor and a stored position takes over while paused.
 * Starting or seeking sets a new anchor and schedules the remaining notes in one batch. The
 * scheduler and sampler are shared between players, so each marks its pending messages with its
 * own owner number.
 */
#include "audition/MIDISamplePlayer.h"

#include "platform/Logging.h"
#include "midifile/MIDIFileParser.h"
#include "audition/MIDISamplePlayerAudition.h"
#include "platform/audio/MediaClock.h"
#include "platform/StoredFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

std::unique_ptr<MIDISamplePlayer> MIDISamplePlayer::create(const QString &path, const MIDIInstrument &instrument)
{
    return create(path, instrument, Audition::shared());
}

std::unique_ptr<MIDISamplePlayer> MIDISamplePlayer::create(const QString &path, const MIDIInstrument &instrument,
                                                           Audition &audition)
{
    return create(path, readFile(path), instrument, audition);
}

std::optional<MIDIFileData> MIDISamplePlayer::readFile(const QString &path, const std::function<void()> &heard)
{
    // Read through the one open StoredFile checked: the path may name something else by now.
    const StoredFile::Descriptor stored = StoredFile::open(path, nullptr);
    if (heard)
        heard();
    QFile file;
    // The descriptor belongs to stored, so QFile must not close it, and stored has to outlive the
    // reads below.
    if (!stored.isOpen() || !file.open(stored.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return std::nullopt;
    // A stretch at a time, each one telling that the file answered: on a share that answers
    // slowly a file of many stretches is still answering.
    constexpr qint64 stretchBytes = 64 * 1024;
    QByteArray data;
    for (;;) {
        const QByteArray stretch = file.read(stretchBytes);
        if (heard)
            heard();
        // An empty stretch means the end or a failed read; either way the parser gets what arrived
        // until then.
        if (stretch.isEmpty())
            break;
        data.append(stretch);
    }
    return MIDIFileParser::parse(data);
}

std::unique_ptr<MIDISamplePlayer> MIDISamplePlayer::create(const QString &path, std::optional<MIDIFileData> data,
                                                           const MIDIInstrument &instrument, Audition &audition)
{
    if (!data || data->notes.empty()) {
        qCWarning(lcAudition).noquote() << QStringLiteral("Error loading MIDI file: no readable notes in ") + QFileInfo(path).fileName();
        return nullptr;
    }
    if (!(data->duration > 0))
        return nullptr;
    std::unique_ptr<MIDISamplePlayer> player(new MIDISamplePlayer(audition, std::move(data->notes), data->duration));
    audition.loadInstrument(instrument);
    // The newest player takes the engine over from the one before, which can still exist.
    audition.setOwner(player.get());
    return player;
}

MIDISamplePlayer::MIDISamplePlayer(Audition &audition, std::vector<MIDINote> notes, double duration)
    : audition_(audition)
    , notes_(std::move(notes))
    , duration_(duration)
    , owner_(NoteScheduler::newOwner())
{
}

MIDISamplePlayer::~MIDISamplePlayer()
{
    audition_.scheduler().cancel(owner_);
    // If a newer player owns the engine by now, silencing it or arranging its stop here would cut
    // into that player's sound, so only this player's pending messages are withdrawn.
    if (audition_.owner() == this) {
        audition_.setOwner(nullptr);
        audition_.silenceAll();
        audition_.scheduleIdleStop();
    }
}

void MIDISamplePlayer::play()
{
    QString error;
    // On failure nothing has changed yet: the player stays as it was and keeps its paused
    // position.
    if (!audition_.ensureRunning(&error)) {
        qCWarning(lcAudition).noquote() << QStringLiteral("Error starting MIDI playback: ") + error;
        return;
    }
    const double start = pausedPosition_ >= duration_ ? 0.0 : pausedPosition_;
    // Resuming at 3 s when the clock reads 100 gives anchor 97, so at clock time 105 the position
    // is 8 s.
    anchor_ = audition_.clock().now() - start;
    isPlaying_ = true;
    scheduleNotes(start);
}

void MIDISamplePlayer::pause()
{
    // Must come first: currentTime() needs isPlaying_ and the anchor, which the next lines clear.
    pausedPosition_ = currentTime();
    isPlaying_ = false;
    anchor_.reset();
    cancelScheduled();
    audition_.scheduleIdleStop();
}

double MIDISamplePlayer::currentTime() const
{
    if (isPlaying_ && anchor_)
        return std::clamp(audition_.clock().now() - *anchor_, 0.0, duration_);
    return pausedPosition_;
}

void MIDISamplePlayer::setCurrentTime(double seconds)
{
    const double position = std::clamp(seconds, 0.0, duration_);
    // Stored while playing as well, though currentTime() then reads the anchor; pause() overwrites
    // it.
    pausedPosition_ = position;
    cancelScheduled();
    if (isPlaying_) {
        anchor_ = audition_.clock().now() - position;
        scheduleNotes(position);
    }
}

void MIDISamplePlayer::cancelScheduled()
{
    // Cancelling withdraws only what is still pending, including the note-offs of notes already
    // sounding, so the silencing must follow or those notes would hang.
    audition_.scheduler().cancel(owner_);
    audition_.silenceAll();
}

void MIDISamplePlayer::scheduleNotes(double position)
{
    NoteScheduler &scheduler = audition_.scheduler();
    // Drops this player's earlier batch, so that scheduling again does not play notes twice.
    scheduler.cancel(owner_);
    if (notes_.empty())
        return;
    // Times on the clock: the note at `start` plays at anchor + start.
    const double now = audition_.clock().now();
    const double anchor = now - position;
    std::vector<NoteScheduler::Message> messages;
    messages.reserve(notes_.size() * 2);
    for (const MIDINote &note : notes_) {
        const double start = note.start;
        const double end = note.start + note.duration;
        // Keys beyond MIDI's 0...127 have no sound; they never reach the sampler.
        if (end <= position || !note.hasStandardPitch())
            continue;
        const int velocity = std::clamp(note.velocity, 1, 127);
        // From position 2, a note lasting from 1 to 3 s is struck now and ends in 1 s; with
        // catchNotes off it gets neither message. A note starting exactly at the position is
        // scheduled normally.
        if (start >= position) {
            messages.push_back({anchor + start, NoteScheduler::Kind::NoteOn, note.pitch, velocity, note.channel, owner_});
        } else {
            if (!catchNotes)
                continue;
            // Sounding at the position: struck at once, and not cancelled with the rest.
            scheduler.sendNow({0, NoteScheduler::Kind::NoteOn, note.pitch, velocity, note.channel, 0});
        }
        messages.push_back({anchor + end, NoteScheduler::Kind::NoteOff, note.pitch, 0, note.channel, owner_});
    }
    scheduler.schedule(messages);
}
