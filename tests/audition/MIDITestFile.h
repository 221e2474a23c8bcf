#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <vector>

// Writes a one-track Standard MIDI file at 480 ticks per quarter note and the default 120 BPM,
// so one second is 960 ticks. Keys are written as given, even those no standard file holds.
struct MIDITestNote {
    int pitch;
    double start; // seconds
    double end;
    int velocity = 100;
    int channel = 0;
};

inline bool writeMIDITestFile(const QString &path, const std::vector<MIDITestNote> &notes)
{
    struct Event {
        long tick;
        int order; // offs first at equal ticks
        QByteArray bytes;
    };
    std::vector<Event> events;
    for (const MIDITestNote &n : notes) {
        const char on[] = {char(0x90 | n.channel), char(n.pitch), char(n.velocity)};
        const char off[] = {char(0x80 | n.channel), char(n.pitch), char(0)};
        events.push_back({long(n.start * 960), 1, QByteArray(on, 3)});
        events.push_back({long(n.end * 960), 0, QByteArray(off, 3)});
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const Event &a, const Event &b) { return a.tick != b.tick ? a.tick < b.tick : a.order < b.order; });
    QByteArray track;
    long tick = 0;
    auto delta = [&](long value) {
        QByteArray bytes;
        bytes.prepend(char(value & 0x7F));
        while (value >>= 7)
            bytes.prepend(char((value & 0x7F) | 0x80));
        track += bytes;
    };
    for (const Event &e : events) {
        delta(e.tick - tick);
        tick = e.tick;
        track += e.bytes;
    }
    delta(0);
    track += QByteArray::fromHex("ff2f00");
    QByteArray file = QByteArray::fromHex("4d546864000000060000000101e0") + "MTrk";
    for (int i = 3; i >= 0; --i)
        file += char((track.size() >> (8 * i)) & 0xFF);
    file += track;
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(file) == file.size();
}
