// Writes a few small, valid inputs for each fuzzer into <out>/<fuzzer>/, so that fuzzing starts
// from files that reach deep into the readers.
#include "WAVBytes.h"
#include "platform/PropertyList.h"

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

    // A cache as this version writes it (escaped slashes, every file field, a keyword root) and
    // one in another key order with plain slashes, nulls, unknown keys and a dangling path.
    const QString cacheFolder = out + QStringLiteral("/cache_file_fuzz");
    ok &= writeSeed(cacheFolder, QStringLiteral("written.json"),
                    R"({"directoryIndex":{"\/S":{"path":"\/S","files":[{"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8",)"
                    R"("path":"\/S\/Kick 120.wav","name":"Kick 120.wav","bpm":120,"key":"C#m","duration":1.5,)"
                    R"("url":"file:\/\/\/S\/Kick%20120.wav"}],"subdirectories":["\/S\/Drums"],"lastModified":20.5,)"
                    R"("contentModified":10.25,"inode":42},"\/S\/Drums":{"path":"\/S\/Drums","files":[],)"
                    R"("subdirectories":[],"lastModified":3}},"searchIndex":["0F8FAD5B-D9CB-469F-A165-70867728950E",)"
                    R"({"120":["\/S\/Kick 120.wav"],"kick":["\/S\/Kick 120.wav"],"wav":["\/S\/Kick 120.wav"]}],)"
                    R"("groupRoots":["0F8FAD5B-D9CB-469F-A165-70867728950E",["\/S"]],"lastUpdate":1000.25,"version":"2.9"})");
    ok &= writeSeed(cacheFolder, QStringLiteral("foreign.json"),
                    R"({"version":"2.9","extra":{"a":[1,{"b":null}]},"lastUpdate":5,)"
                    R"("groupRoots":["0f8fad5b-d9cb-469f-a165-70867728950e",["/S"]],)"
                    R"("searchIndex":["0F8FAD5B-D9CB-469F-A165-70867728950E",{"hat":["/S/Hat.wav","/S/Gone.wav"]}],)"
                    R"("directoryIndex":{"/S":{"files":[{"path":"/S/Hat.wav","name":"Hat.wav","url":"file:///S/Hat.wav",)"
                    R"("key":null,"new":true}],"path":"/S","subdirectories":[],"lastModified":1}}})");

    // Settings as the application stores them, binary and XML, for both property-list fuzzers.
    const QVariantMap settings{
        {QStringLiteral("volume"), 0.5},
        {QStringLiteral("selectedGroup"), qint64(1)},
        {QStringLiteral("bookmarks"), QByteArray("bplist00")},
        {QStringLiteral("hiddenPaths"), QVariantList{QStringLiteral("/S/a.wav"), QStringLiteral("/S/b.wav")}},
        {QStringLiteral("tags"), QVariantMap{{QStringLiteral("/S/a.wav"), QVariantList{QStringLiteral("Drums")}}}},
        {QStringLiteral("on"), true},
    };
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>volume</key><real>0.75</real><key>shift</key><integer>-2</integer>
<key>names</key><array><string>A</string><dict/></array><key>when</key><date>2024-05-06T07:08:09Z</date>
<key>blob</key><data>AAEC</data></dict></plist>)";
    for (const char *fuzzer : {"property_list_fuzz", "defaults_load_fuzz"}) {
        const QString folder = out + u'/' + QLatin1String(fuzzer);
        ok &= writeSeed(folder, QStringLiteral("settings.bplist"), PropertyList::encodeBinary(settings));
        ok &= writeSeed(folder, QStringLiteral("settings.xml"), xml);
    }
    return ok ? 0 : 1;
}
