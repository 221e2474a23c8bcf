/*
 * Turns the bytes of a MIDI file into notes timed in seconds. parse() checks the header, then
 * gives the bytes of each track chunk to readTrack(), which adds notes in ticks, tempo events and
 * the end tick to one shared TrackResults. Ticks become seconds only after the last chunk, because
 * a tempo event in one track also times the notes of the others. Reads that run out of data give
 * nothing, which ends the loop at hand but keeps what was gathered before it.
 */
#include "midifile/MIDIFileParser.h"

#include <algorithm>
#include <deque>
#include <map>

namespace MIDIFileParser {

namespace {

// A read position in the data. Every read checks the length first and gives nothing, rather
// than reading past the end.
class Cursor {
public:
    explicit Cursor(QByteArrayView data) : data_(data) {}

    qsizetype offset() const { return offset_; }
    qsizetype remaining() const { return data_.size() - offset_; }
    bool atEnd() const { return offset_ >= data_.size(); }

    std::optional<quint8> peekByte() const
    {
        if (atEnd())
            return std::nullopt;
        return quint8(data_[offset_]);
    }

    std::optional<quint8> readByte()
    {
        auto byte = peekByte();
        if (byte)
            ++offset_;
        return byte;
    }

    // Big-endian. With one byte left the cursor moves past it and still gives nothing.
    std::optional<quint16> readUInt16()
    {
        const auto high = readByte();
        const auto low = readByte();
        if (!high || !low)
            return std::nullopt;
        return quint16((*high << 8) | *low);
    }

    std::optional<quint32> readUInt32()
    {
        const auto high = readUInt16();
        if (!high)
            return std::nullopt;
        const auto low = readUInt16();
        if (!low)
            return std::nullopt;
        return (quint32(*high) << 16) | *low;
    }

    // Nothing, and no advance, when fewer than n bytes remain.
    std::optional<QByteArrayView> readBytes(qint64 n)
    {
        // The check is made in 64 bits, before n is narrowed to qsizetype, and compares with the
        // bytes left, so no sum of offset and length can overflow.
        if (n < 0 || n > remaining())
            return std::nullopt;
        const QByteArrayView bytes = data_.sliced(offset_, qsizetype(n));
        offset_ += qsizetype(n);
        return bytes;
    }

    void skip(qint64 n)
    {
        // A length beyond the data stops at its end, so the next read gives nothing and the
        // caller's loop ends there.
        offset_ += qsizetype(std::clamp<qint64>(n, 0, remaining()));
    }

    // A variable-length quantity of at most four bytes, seven bits each, high bits first.
    std::optional<quint32> readVariableLength()
    {
        quint32 value = 0;
        for (int i = 0; i < 4; ++i) {
            const auto byte = readByte();
            if (!byte)
                return std::nullopt;
            // The bytes 0x81 0x48 give 1, then 1 × 128 + 72 = 200; the clear top bit of 0x48 ends
            // the number. A fourth byte with its top bit still set gives nothing.
            value = (value << 7) | (*byte & 0x7F);
            if (*byte < 0x80)
                return value;
        }
        return std::nullopt;
    }

private:
    QByteArrayView data_;
    qsizetype offset_ = 0;
};

// Four bytes of 7-bit text, compared with an identifier; nothing when a byte is above 127.
std::optional<bool> readIdentifier(Cursor &cursor, const char (&expected)[5])
{
    const auto bytes = cursor.readBytes(4);
    if (!bytes)
        return std::nullopt;
    for (char c : *bytes) {
        if (quint8(c) > 127)
            return std::nullopt;
    }
    return *bytes == QByteArrayView(expected, 4);
}

struct TempoEvent {
    qint64 tick = 0;
    double tempo = 0; // microseconds per quarter note
};

// A note-on that waits for its note-off. Channel and key are not held here, as they form the key
// of the map it is stored in.
struct OpenNote {
    qint64 startTick = 0;
    int velocity = 0;
};

// What all tracks of a file add up to.
struct TrackResults {
    std::vector<RawNote> notes; // in the order they were closed, track by track
    std::vector<TempoEvent> tempos; // in file order
    qint64 maxEndTick = 0;
};

// Reads one track's events, counting ticks from 0, and adds what it finds to the results. Each
// break leaves the event loop but not the function, so the notes still open and the end tick are
// recorded for a damaged track too.
void readTrack(QByteArrayView data, TrackResults &results)
{
    Cursor cursor(data);
    qint64 tick = 0;
    quint8 runningStatus = 0;
    // Keyed by channel × 256 + key; notes of one key pair first-in-first-out.
    std::map<int, std::deque<OpenNote>> open;

    auto closeNote = [&](int channel, int key) {
        // Channel 2, key 60 is slot 572, and 572 / 256 and 572 % 256 give both back. The factor is
        // 256 rather than 128 because a key byte is taken as it stands, up to 255. A note-off
        // without an open note is ignored.
        const auto found = open.find(channel * 256 + key);
        if (found == open.end() || found->second.empty())
            return;
        const OpenNote note = found->second.front();
        found->second.pop_front();
        results.notes.push_back({key, note.startTick, tick, note.velocity, channel});
    };

    for (;;) {
        const auto delta = cursor.readVariableLength();
        if (!delta)
            break;
        tick += *delta;

        const auto next = cursor.peekByte();
        if (!next)
            break;
        quint8 status;
        if (*next >= 0x80) {
            status = *next;
            cursor.skip(1);
            // Only channel messages set the running status; system and meta events leave the
            // earlier one in force.
            if (status < 0xF0)
                runningStatus = status;
        } else {
            // Zero means that no channel message came yet, since a status byte is at least 0x80.
            // Without one the length of this event is unknown, so the track ends here.
            if (runningStatus == 0)
                break;
            // The byte was only peeked at, so it is still there to be read below as the first data
            // byte.
            status = runningStatus;
        }

        const int kind = status & 0xF0;
        const int channel = status & 0x0F;
        if (kind == 0x80 || kind == 0x90) {
            const auto key = cursor.readByte();
            const auto velocity = cursor.readByte();
            if (!key || !velocity)
                break;
            // A note-on with velocity 0 counts as a note-off, as MIDI defines it.
            if (kind == 0x90 && *velocity > 0)
                open[channel * 256 + *key].push_back({tick, *velocity});
            else
                closeNote(channel, *key);
        } else if (kind == 0xA0 || kind == 0xB0 || kind == 0xE0) {
            if (!cursor.readBytes(2))
                break;
        } else if (kind == 0xC0 || kind == 0xD0) {
            if (!cursor.readByte())
                break;
        } else if (status == 0xF0 || status == 0xF7) {
            const auto length = cursor.readVariableLength();
            if (!length)
                break;
            cursor.skip(*length);
        } else if (status == 0xFF) {
            const auto type = cursor.readByte();
            if (!type)
                break;
            const auto length = cursor.readVariableLength();
            if (!length)
                break;
            if (*type == 0x51 && *length == 3) {
                const auto bytes = cursor.readBytes(3);
                if (!bytes)
                    break;
                // The bytes 07 A1 20 give 500000 microseconds per quarter note, which is 120 BPM.
                const quint32 tempo = (quint32(quint8((*bytes)[0])) << 16) | (quint32(quint8((*bytes)[1])) << 8)
                                      | quint8((*bytes)[2]);
                // A tempo of zero would stop time from there on and make parse() divide by zero
                // for the BPM.
                if (tempo != 0)
                    results.tempos.push_back({tick, double(tempo)});
            } else {
                cursor.skip(*length);
            }
        }
        // Other system messages (0xF1...0xFE) carry no data here.
    }

    // Notes still open run to the end of the track; those starting there have no length.
    for (auto &[slot, notes] : open) {
        for (const OpenNote &note : notes) {
            if (note.startTick < tick)
                results.notes.push_back({slot % 256, note.startTick, tick, note.velocity, slot / 256});
        }
    }
    results.maxEndTick = std::max(results.maxEndTick, tick);
}

// Builds the table that secondsForTick() searches. Each segment starts at the time the ones before
// it add up to: with 480 ticks per quarter, a tempo of 1000000 at tick 960 gives the segment {960,
// 1.0, 1/480}.
std::vector<TempoSegment> tempoSegments(std::vector<TempoEvent> tempos, int ticksPerQuarter)
{
    // Events arrive track by track, so their ticks can go back. The sort must be stable: of
    // several events at one tick, the last in the file has to stay last, as that is the one
    // secondsForTick() picks.
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const TempoEvent &a, const TempoEvent &b) { return a.tick < b.tick; });
    std::vector<TempoSegment> segments;
    segments.reserve(tempos.size() + 1);
    // Until the first tempo event a quarter note lasts half a second. An event at tick 0 adds a
    // second segment there, which then wins.
    segments.push_back({0, 0, 0.5 / ticksPerQuarter});
    double seconds = 0;
    qint64 previousTick = 0;
    double previousTempo = 500000;
    for (const TempoEvent &event : tempos) {
        seconds += previousTempo / 1000000.0 / ticksPerQuarter * double(event.tick - previousTick);
        segments.push_back({event.tick, seconds, event.tempo / 1000000.0 / ticksPerQuarter});
        previousTick = event.tick;
        previousTempo = event.tempo;
    }
    return segments;
}

} // namespace

std::vector<MIDINote> makeNotes(const std::vector<RawNote> &raw, const std::function<double(qint64)> &seconds)
{
    std::vector<MIDINote> notes;
    notes.reserve(raw.size());
    for (const RawNote &note : raw) {
        const double start = seconds(note.startTick);
        // The duration is the difference of two converted times, so a tempo change inside the note
        // is counted. With the segments {0, 0, 0.5/480} and {960, 1.0, 1/480}, ticks 480 to 1440
        // run from 0.5 to 2.0 seconds.
        notes.push_back({note.pitch, start, seconds(note.endTick) - start, note.velocity, note.channel});
    }
    return notes;
}

double secondsForTick(qint64 tick, const std::vector<TempoSegment> &segments)
{
    if (segments.empty())
        return 0;
    auto after = std::upper_bound(segments.begin(), segments.end(), tick,
                                  [](qint64 t, const TempoSegment &segment) { return t < segment.tick; });
    // The segment before the first one that starts later is the last with a tick at or below the
    // one asked for. A tick before all segments is reckoned back from the first.
    const TempoSegment &segment = after == segments.begin() ? segments.front() : *(after - 1);
    return segment.seconds + segment.secondsPerTick * double(tick - segment.tick);
}

std::optional<MIDIFileData> parse(QByteArrayView bytes)
{
    Cursor cursor(bytes);
    // Comparing the optional with true rejects a wrong identifier as well as one that could not be
    // read.
    if (readIdentifier(cursor, "MThd") != true)
        return std::nullopt;
    const auto headerLength = cursor.readUInt32();
    if (!headerLength || *headerLength < 6)
        return std::nullopt;
    const auto format = cursor.readUInt16();
    const auto trackCount = cursor.readUInt16();
    const auto division = cursor.readUInt16();
    if (!format || !trackCount || !division)
        return std::nullopt;
    // The three fields took six bytes; a longer header is passed over so that the first chunk is
    // found.
    cursor.skip(qint64(*headerLength) - 6);

    // The time base. Frame-based timing gives a fixed tick length that tempo events leave alone.
    int ticksPerQuarter = 480;
    std::optional<double> frameSecondsPerTick;
    if ((*division & 0x8000) == 0) {
        // At least 1, because the tick length is found by dividing by this.
        ticksPerQuarter = std::max(*division & 0x7FFF, 1);
    } else {
        const int framesNegative = *division >> 8;
        const int ticksPerFrame = *division & 0xFF;
        if (ticksPerFrame != 0)
            frameSecondsPerTick = 1.0 / (((256 - framesNegative) * ticksPerFrame) & 0xFFFF);
    }

    TrackResults results;
    for (int chunk = 0; chunk < *trackCount; ++chunk) {
        if (cursor.remaining() < 4)
            break;
        const auto isTrack = readIdentifier(cursor, "MTrk");
        // An unreadable identifier ends the search for chunks, while a readable one other than
        // MTrk is skipped by its length.
        if (!isTrack)
            break;
        const auto length = cursor.readUInt32();
        if (!length)
            break;
        if (*isTrack) {
            // A track longer than the data reads as empty, and the next chunk header is
            // looked for right where its data would have begun.
            const auto data = cursor.readBytes(*length);
            if (data)
                readTrack(*data, results);
        } else {
            cursor.skip(*length);
        }
    }

    if (results.notes.empty() && results.maxEndTick < 1)
        return std::nullopt;

    std::function<double(qint64)> seconds;
    std::optional<double> initialBPM;
    if (frameSecondsPerTick) {
        const double perTick = *frameSecondsPerTick;
        seconds = [perTick](qint64 tick) { return double(tick) * perTick; };
    } else {
        if (!results.tempos.empty()) {
            // The list is in file order, so its first entry need not be the earliest. This has to
            // run before the tempos are moved into the segments below.
            const auto first = std::min_element(results.tempos.begin(), results.tempos.end(),
                                                [](const TempoEvent &a, const TempoEvent &b) { return a.tick < b.tick; });
            initialBPM = 60000000.0 / first->tempo;
        }
        seconds = [segments = tempoSegments(std::move(results.tempos), ticksPerQuarter)](qint64 tick) {
            return secondsForTick(tick, segments);
        };
    }

    // A note closed at the tick it began has no length; dropping it here keeps the promise that
    // durations are above zero.
    std::erase_if(results.notes, [](const RawNote &note) { return note.startTick >= note.endTick; });
    MIDIFileData data;
    data.notes = makeNotes(results.notes, seconds);
    std::stable_sort(data.notes.begin(), data.notes.end(),
                     [](const MIDINote &a, const MIDINote &b) { return a.start < b.start; });
    data.initialBPM = initialBPM;

    if (data.notes.empty()) {
        // Without notes the longest track gives the duration, so a file with only tempo events can
        // still have one.
        data.duration = seconds(results.maxEndTick);
    } else {
        // Notes are sorted by start, so an early long note may end last and all of them have to be
        // looked at.
        for (const MIDINote &note : data.notes)
            data.duration = std::max(data.duration, note.start + note.duration);
    }
    if (!(data.duration > 0))
        return std::nullopt;
    return data;
}

} // namespace MIDIFileParser
