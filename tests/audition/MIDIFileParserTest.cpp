#include "midifile/MIDIFileParser.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

QByteArray bigEndian32(quint32 v)
{
    return bytes({int(v >> 24) & 0xFF, int(v >> 16) & 0xFF, int(v >> 8) & 0xFF, int(v) & 0xFF});
}

QByteArray header(int tracks, int division = 480, int format = 1)
{
    return "MThd" + bigEndian32(6) + bytes({format >> 8, format & 0xFF, tracks >> 8, tracks & 0xFF, division >> 8, division & 0xFF});
}

QByteArray chunk(const char *id, const QByteArray &body)
{
    return QByteArray(id, 4) + bigEndian32(quint32(body.size())) + body;
}

QByteArray track(const QByteArray &events)
{
    return chunk("MTrk", events);
}

QByteArray file(std::initializer_list<QByteArray> events, int division = 480)
{
    QByteArray out = header(int(events.size()), division);
    for (const QByteArray &e : events)
        out += track(e);
    return out;
}

// Delta 0: a tempo meta event of `microseconds` per quarter note.
QByteArray tempo(quint32 microseconds, int delta = 0)
{
    QByteArray out;
    if (delta >= 0x80)
        out += bytes({0x80 | (delta >> 7), delta & 0x7F});
    else
        out += bytes({delta});
    return out + bytes({0xFF, 0x51, 0x03, int(microseconds >> 16) & 0xFF, int(microseconds >> 8) & 0xFF, int(microseconds) & 0xFF});
}

// Key 60 on at tick 0, off at tick 480 (delta 0x83 0x60).
const QByteArray quarterNote = bytes({0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0});

MIDIFileData parsed(const QByteArray &data)
{
    auto result = MIDIFileParser::parse(data);
    EXPECT_TRUE(result.has_value());
    return result.value_or(MIDIFileData{});
}

struct Span {
    int pitch;
    double start;
    double duration;
};

void expectNotes(const MIDIFileData &data, std::initializer_list<Span> expected)
{
    ASSERT_EQ(data.notes.size(), expected.size());
    size_t i = 0;
    for (const Span &span : expected) {
        SCOPED_TRACE(i);
        EXPECT_EQ(data.notes[i].pitch, span.pitch);
        EXPECT_DOUBLE_EQ(data.notes[i].start, span.start);
        EXPECT_DOUBLE_EQ(data.notes[i].duration, span.duration);
        ++i;
    }
}

} // namespace

TEST(MIDIFileParser, RejectsBadHeadersAndFilesWithoutTime)
{
    QByteArray longerHeader = header(1);
    longerHeader[7] = 5; // header length 5
    const struct {
        const char *name;
        QByteArray data;
    } cases[] = {
        {"empty", {}},
        {"magic only", "MThd"},
        {"other magic", "MTrk" + header(1).mid(4) + track(quarterNote)},
        {"non-ASCII magic", bytes({'M', 'T', 'h', 0xE4}) + header(1).mid(4) + track(quarterNote)},
        {"header length 5", longerHeader + track(quarterNote)},
        {"header cut inside the division", header(1).left(13)},
        {"no tracks", header(0)},
        {"only empty tracks", file({bytes({0x00, 0xFF, 0x2F, 0x00})})},
        {"one track counted, foreign chunk first", header(1) + chunk("XFIH", "abc") + track(quarterNote)},
    };
    for (const auto &c : cases)
        EXPECT_FALSE(MIDIFileParser::parse(c.data).has_value()) << c.name;
}

TEST(MIDIFileParser, TimeBases)
{
    struct Case {
        const char *name;
        QByteArray data;
        double noteDuration;
        std::optional<double> bpm;
    };
    const Case cases[] = {
        {"480 tpq, default 120 BPM", file({quarterNote}), 0.5, std::nullopt},
        {"tempo 1 s per quarter", file({tempo(1000000) + quarterNote}), 1.0, 60.0},
        // Division 0 counts as one tick per quarter note: 480 ticks are 240 s.
        {"division 0", file({quarterNote}, 0), 240.0, std::nullopt},
        // 25 frames per second, 40 ticks per frame: 480 ticks are 0.48 s whatever the tempo.
        {"frame-based 0xE728", file({tempo(1000000) + quarterNote}, 0xE728), 0.48, std::nullopt},
        {"frame-based with 0 ticks per frame", file({tempo(1000000) + quarterNote}, 0xE700), 1.0, 60.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MIDIFileData data = parsed(c.data);
        expectNotes(data, {{60, 0, c.noteDuration}});
        EXPECT_DOUBLE_EQ(data.duration, c.noteDuration);
        EXPECT_EQ(data.initialBPM, c.bpm);
    }
}

TEST(MIDIFileParser, LongerHeaderIsSkipped)
{
    QByteArray data = "MThd" + bigEndian32(10) + bytes({0, 1, 0, 1, 0x01, 0xE0, 9, 9, 9, 9}) + track(quarterNote);
    expectNotes(parsed(data), {{60, 0, 0.5}});
}

TEST(MIDIFileParser, TempoChangesSplitTime)
{
    // 120 BPM for the first quarter, then 60 BPM: a note over two quarters lasts 1.5 s, and a
    // note starting on the third quarter starts at 1.5 s.
    const QByteArray conductor = tempo(500000) + tempo(1000000, 480);
    const QByteArray notes = bytes({0x00, 0x90, 60, 100, 0x87, 0x40, 0x80, 60, 0, 0x00, 0x90, 62, 90, 0x83, 0x60, 0x80, 62, 0});
    const MIDIFileData data = parsed(file({conductor, notes}));
    expectNotes(data, {{60, 0, 1.5}, {62, 1.5, 1.0}});
    EXPECT_DOUBLE_EQ(data.duration, 2.5);
    EXPECT_EQ(data.initialBPM, 120.0);
}

TEST(MIDIFileParser, InitialTempoIsTheEarliestThenFirstInFile)
{
    // Track 2 has a tempo at tick 960, track 3 one at tick 0.
    const QByteArray late = bytes({0x87, 0x40, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}); // 60 BPM at 960
    EXPECT_EQ(parsed(file({quarterNote, late, tempo(400000)})).initialBPM, 150.0);
    // Two at tick 0: the one of the earlier track.
    EXPECT_EQ(parsed(file({tempo(400000) + quarterNote, tempo(1000000)})).initialBPM, 150.0);
    // A tempo event of another length, or of 0, does not count.
    const QByteArray fourBytes = bytes({0x00, 0xFF, 0x51, 0x04, 0x0F, 0x42, 0x40, 0x00});
    const MIDIFileData skipped = parsed(file({fourBytes + tempo(0) + quarterNote}));
    EXPECT_EQ(skipped.initialBPM, std::nullopt);
    expectNotes(skipped, {{60, 0, 0.5}});
}

TEST(MIDIFileParser, NotePairing)
{
    // Two note-ons of key 60 at 0 and 10, offs at 20 and 30 (the second as velocity-0 note-on):
    // paired first in, first out. 480 tpq at 120 BPM: one tick is 1/960 s.
    const double tick = 1.0 / 960;
    const QByteArray fifo = bytes({0x00, 0x90, 60, 100, 10, 0x90, 60, 90, 10, 0x80, 60, 0, 10, 0x90, 60, 0});
    const MIDIFileData data = parsed(file({fifo}));
    expectNotes(data, {{60, 0, 20 * tick}, {60, 10 * tick, 20 * tick}});
    EXPECT_EQ(data.notes[0].velocity, 100);
    EXPECT_EQ(data.notes[1].velocity, 90);

    // A note-off with nothing open is ignored; a note never closed runs to the end of its
    // track; one opened on the last tick is dropped.
    const QByteArray loose = bytes({0x00, 0x81, 64, 0, 0x00, 0x91, 64, 80, 0x83, 0x60, 0x91, 67, 80});
    const MIDIFileData open = parsed(file({loose}));
    expectNotes(open, {{64, 0, 0.5}});
    EXPECT_EQ(open.notes[0].channel, 1);
}

TEST(MIDIFileParser, RunningStatus)
{
    // Status 0x90 once, then a second note-on by its two data bytes alone.
    const QByteArray running = bytes({0x00, 0x90, 60, 100, 0x00, 62, 100, 0x83, 0x60, 0x80, 60, 0, 0x00, 62, 0});
    const MIDIFileData data = parsed(file({running}));
    expectNotes(data, {{60, 0, 0.5}, {62, 0, 0.5}});
    EXPECT_EQ(data.notes[1].channel, 0);
    // Meta events in between leave the running status alone.
    const QByteArray withMeta = bytes({0x00, 0x90, 60, 100, 0x00, 0xFF, 0x01, 0x01, 'x', 0x83, 0x60, 60, 0});
    expectNotes(parsed(file({withMeta})), {{60, 0, 0.5}});
    // A data byte where a track's first status belongs ends that track.
    EXPECT_FALSE(MIDIFileParser::parse(file({bytes({0x00, 60, 100, 0x83, 0x60, 60, 0})})).has_value());
}

TEST(MIDIFileParser, DamagedTracksEndEarly)
{
    // A system exclusive event whose length runs past the track: the note before it still
    // counts and runs to the tick where the track ended.
    const QByteArray sysex = bytes({0x00, 0x90, 60, 100, 0x83, 0x60, 0xF0, 0x7F, 0x01, 0x02});
    expectNotes(parsed(file({sysex})), {{60, 0, 0.5}});

    // Three tracks announced, one present.
    expectNotes(parsed(header(3) + track(quarterNote)), {{60, 0, 0.5}});

    // A foreign chunk counts as one of the announced chunks and is skipped.
    expectNotes(parsed(header(2) + chunk("XFIH", "abc") + track(quarterNote)), {{60, 0, 0.5}});

    // A track length beyond the data makes that track empty; the next chunk header is then
    // read from where its data began.
    QByteArray overlong = header(2) + "MTrk" + bigEndian32(1000) + track(quarterNote);
    expectNotes(parsed(overlong), {{60, 0, 0.5}});
}

TEST(MIDIFileParser, ZeroLengthNotesLeaveOnlyTime)
{
    const QByteArray zero = bytes({0x00, 0x90, 60, 100, 0x00, 0x80, 60, 0, 0x83, 0x60, 0xFF, 0x2F, 0x00});
    const MIDIFileData data = parsed(file({zero}));
    EXPECT_TRUE(data.notes.empty());
    EXPECT_DOUBLE_EQ(data.duration, 0.5);
}

TEST(MIDIFileParser, NotesSortByStartStably)
{
    // Track 1 holds a later note, track 2 two notes at 0 closed as 64 then 62.
    const QByteArray later = bytes({0x83, 0x60, 0x90, 70, 100, 0x83, 0x60, 0x80, 70, 0});
    const QByteArray chord = bytes({0x00, 0x90, 62, 100, 0x00, 0x90, 64, 100, 0x83, 0x60, 0x80, 64, 0, 0x00, 0x80, 62, 0});
    expectNotes(parsed(file({later, chord})), {{64, 0, 0.5}, {62, 0, 0.5}, {70, 0.5, 0.5}});
}

TEST(MIDIFileParser, KeepsOutOfRangePitchesAsRead)
{
    // An explicit status lets a key byte above 127 through; the note keeps it.
    const QByteArray high = bytes({0x00, 0x90, 200, 255, 0x83, 0x60, 0x80, 200, 0});
    const MIDIFileData data = parsed(file({high}));
    ASSERT_EQ(data.notes.size(), 1u);
    EXPECT_EQ(data.notes[0].pitch, 200);
    EXPECT_EQ(data.notes[0].velocity, 255);
    EXPECT_FALSE(data.notes[0].hasStandardPitch());
}

TEST(MIDIFileParser, EveryPrefixOfAFileIsSafe)
{
    const QByteArray full = file({tempo(600000) + quarterNote, bytes({0x00, 0xF0, 0x02, 1, 2}) + quarterNote});
    for (qsizetype n = 0; n <= full.size(); ++n) {
        // Copies, so that a read past the prefix would leave its buffer.
        const QByteArray prefix(full.constData(), n);
        const auto result = MIDIFileParser::parse(prefix);
        if (result) {
            EXPECT_GT(result->duration, 0) << n;
        }
    }
    EXPECT_TRUE(MIDIFileParser::parse(full).has_value());
}

TEST(MIDIFileParser, SecondsForTickTakesTheLastSegmentAtATick)
{
    const std::vector<MIDIFileParser::TempoSegment> segments = {{0, 0, 0.001}, {0, 0, 0.002}, {100, 0.2, 0.01}};
    EXPECT_DOUBLE_EQ(MIDIFileParser::secondsForTick(50, segments), 0.1);
    EXPECT_DOUBLE_EQ(MIDIFileParser::secondsForTick(150, segments), 0.7);
}
