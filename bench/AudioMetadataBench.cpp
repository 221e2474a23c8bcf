#include "library/metadata/AudioMetadataReader.h"
#include "midifile/MIDIFileParser.h"
#include "platform/StoredFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <bit>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

QByteArray le32(quint32 v)
{
    const char bytes[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    return QByteArray(bytes, 4);
}

QByteArray chunk(const char *id, const QByteArray &body)
{
    return QByteArray(id, 4) + le32(quint32(body.size())) + body + (body.size() % 2 ? QByteArray(1, '\0') : QByteArray());
}

// A one-second stereo loop as sample packs ship it: LIST, fmt, data, then acid after the
// audio, so the reader has to seek past the samples.
QByteArray loopWAV()
{
    const QByteArray fmt = QByteArray::fromHex("0100020044ac000010b1020004001000");
    QByteArray acid = le32(2) + QByteArray::fromHex("4500008000000000") + le32(8) + QByteArray::fromHex("04000400")
                      + le32(std::bit_cast<quint32>(128.0f));
    const QByteArray body = "WAVE" + chunk("LIST", QByteArray(90, 'i')) + chunk("fmt ", fmt)
                            + chunk("data", QByteArray(176400, '\0')) + chunk("acid", acid);
    return "RIFF" + le32(quint32(body.size())) + body;
}

QByteArray variableLength(quint32 value)
{
    QByteArray out(1, char(value & 0x7F));
    while (value >>= 7)
        out.prepend(char(0x80 | (value & 0x7F)));
    return out;
}

// Four tracks of `notesPerTrack` eighth notes each, with running status and tempo changes.
QByteArray arrangementMIDI(int notesPerTrack)
{
    QByteArray file = QByteArray::fromHex("4d546864000000060001000401e0");
    for (int track = 0; track < 4; ++track) {
        QByteArray events = QByteArray::fromHex("00ff510307a120");
        events += QByteArray::fromHex("00") + char(0x90 | track) + char(60) + char(100);
        for (int i = 1; i < notesPerTrack; ++i) {
            events += variableLength(240) + char(60 + i % 12) + char(0);
            events += QByteArray(1, '\0') + char(60 + (i + 1) % 12) + char(90);
            if (i % 512 == 0)
                events += QByteArray::fromHex("00ff5103") + QByteArray::fromHex("07a120");
        }
        events += QByteArray::fromHex("00ff2f00");
        file += "MTrk" + QByteArray::fromHex(QByteArray::number(qint64(events.size()), 16).rightJustified(8, '0')) + events;
    }
    return file;
}

void BM_ParseMIDI(benchmark::State &state)
{
    const QByteArray file = arrangementMIDI(int(state.range(0)));
    for (auto _ : state) {
        auto data = MIDIFileParser::parse(file);
        benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(state.iterations() * file.size());
}
BENCHMARK(BM_ParseMIDI)->Arg(256)->Arg(16384);

// The per-file cost of the chunk walk on a file in the page cache: open, a few positional
// reads, close.
void BM_ReadWAVChunksFromFile(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Loop 128bpm Am.wav"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(loopWAV()) < 0) {
        state.SkipWithError("cannot write the sample file");
        return;
    }
    file.close();
    for (auto _ : state) {
        auto found = AudioMetadataReader::readWAVChunks(path);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_ReadWAVChunksFromFile);

// What the directory walk pays per WAV file whose chunks say nothing: contents, name, folders.
void BM_ResolveWAVFromNames(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Packs/Trap 140 BPM/F minor/Drums"));
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/Hat Closed 07.wav");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::fromHex("52494646240000005741564566")) < 0) {
        state.SkipWithError("cannot write the sample file");
        return;
    }
    file.close();
    const QString root = dir.filePath(QStringLiteral("Packs"));
    for (auto _ : state) {
        auto found = AudioMetadataReader::resolveFileMetadata(path, QStringLiteral("Hat Closed 07.wav"), root);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_ResolveWAVFromNames);

} // namespace

namespace {

// Processor time (user and system) of the calling thread, in seconds: the opens are system
// calls, and the clock on a busy machine counts other processes' time too.
double threadCPUSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_THREAD, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

// The walk's open of each file its listing found (StoredFile::openIn: found without being opened,
// checked, then that same file opened), per file of a folder of 1,000, beside a bare open and
// close of the same names. open_us and bare_us are processor microseconds per file.
void BM_OpenListedFiles(benchmark::State &state)
{
    QTemporaryDir dir;
    std::vector<std::string> names;
    for (int i = 0; i < 1000; ++i) {
        names.push_back("Kick " + std::to_string(i) + ".wav");
        QFile file(dir.filePath(QString::fromStdString(names.back())));
        if (!file.open(QIODevice::WriteOnly) || file.write("RIFF") < 0) {
            state.SkipWithError("cannot write the sample files");
            return;
        }
    }
    const int folder = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    double checked = 0;
    double bare = 0;
    for (auto _ : state) {
        double start = threadCPUSeconds();
        for (const std::string &name : names) {
            const StoredFile::Descriptor file = StoredFile::openIn(folder, name.c_str());
            benchmark::DoNotOptimize(file.get());
        }
        checked += threadCPUSeconds() - start;
        start = threadCPUSeconds();
        for (const std::string &name : names) {
            const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC);
            benchmark::DoNotOptimize(fd);
            ::close(fd);
        }
        bare += threadCPUSeconds() - start;
    }
    ::close(folder);
    const double opens = double(state.iterations()) * double(names.size());
    state.counters["open_us"] = checked / opens * 1e6;
    state.counters["bare_us"] = bare / opens * 1e6;
    state.counters["open_x"] = checked / bare;
}
BENCHMARK(BM_OpenListedFiles)->Iterations(50)->Unit(benchmark::kMillisecond);
