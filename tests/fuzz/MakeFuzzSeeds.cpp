// Writes a few small, valid inputs for each fuzzer into <out>/<fuzzer>/, so that fuzzing starts
// from files that reach deep into the readers.
#include "WAVBytes.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

bool writeSeed(const QString &folder, const QString &name, const QByteArray &bytes)
{
    QDir().mkpath(folder);
    QFile file(folder + u'/' + name);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray midiTrack(const QByteArray &events)
{
    return "MTrk" + QByteArray::fromHex(QByteArray::number(qint64(events.size()), 16).rightJustified(8, '0')) + events;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    bool ok = true;

    using namespace WAVBytes;
    const QString wavFolder = out + QStringLiteral("/wav_chunk_fuzz");
    ok &= writeSeed(wavFolder, QStringLiteral("acid.wav"), wav({fmt(88200), data(16), acid(2, 69, 127.5f)}));
    ok &= writeSeed(wavFolder, QStringLiteral("odd.wav"), wav({chunk("LIST", "abc"), fmt(882), data(3)}));
    ok &= writeSeed(wavFolder, QStringLiteral("plain.wav"), wav({fmt(176400, 2), data(8)}));

    // A conductor track with two tempos, and a track of notes with running status, a note-off
    // by velocity 0, system exclusive and a pitch bend.
    const QString midiFolder = out + QStringLiteral("/midi_file_fuzz");
    const QByteArray conductor = QByteArray::fromHex("00ff510307a120" "8340ff51030f4240" "00ff2f00");
    const QByteArray notes = QByteArray::fromHex("00903c64" "003e64" "83603c00" "00803e00" "00f0034312f7" "00e00040"
                                                 "00c105" "10913c50" "0a913c50" "0a813c00" "00ff2f00");
    ok &= writeSeed(midiFolder, QStringLiteral("format1.mid"), QByteArray::fromHex("4d54686400000006000100020060") + midiTrack(conductor) + midiTrack(notes));
    ok &= writeSeed(midiFolder, QStringLiteral("smpte.mid"), QByteArray::fromHex("4d5468640000000600000001e728") + midiTrack(notes));
    return ok ? 0 : 1;
}
