// The audio thread's cost per buffer, what the main thread pays to start a preview, and a
// click's way to sound (scripts/bench --audio).

#include "BenchApplication.h"
#include "BenchFigures.h"

#include "audition/AudioPlayerManager.h"
#include "platform/AppPaths.h"
#include "platform/Defaults.h"
#include "platform/audio/AudioOutput.h"
#include "platform/audio/AudioPlayer.h"
#include "audition/MIDISamplePlayerAudition.h"
#include "platform/audio/MediaClock.h"
#include "platform/audio/SamplerUnit.h"
#include "platform/audio/WaveformRenderer.h"
#include "settings/UserSettings.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QUuid>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int blockFrames = 512;

QString sineWav(const QTemporaryDir &dir, const char *name, double seconds, int rate = 44100)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    const auto frames = qint64(seconds * rate);
    QByteArray data("RIFF");
    auto le = [&](quint32 v, int n) {
        for (int i = 0; i < n; ++i)
            data += char((v >> (8 * i)) & 0xFF);
    };
    le(quint32(36 + frames * 4), 4);
    data += "WAVEfmt ";
    le(16, 4), le(1, 2), le(2, 2), le(quint32(rate), 4), le(quint32(rate * 4), 4), le(4, 2), le(16, 2);
    data += "data";
    le(quint32(frames * 4), 4);
    for (qint64 i = 0; i < frames; ++i) {
        const auto v = quint16(qint16(16000 * std::sin(2 * M_PI * 440 * double(i) / rate)));
        le(v, 2), le(v, 2);
    }
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(data);
    return path;
}

void BM_MixAudioPlayerBlock(benchmark::State &state)
{
    QTemporaryDir dir;
    AudioOutput output(AudioOutput::Backend::Manual);
    auto player = AudioPlayer::open(sineWav(dir, "tone.wav", 8), output, nullptr);
    std::vector<float> buffer(blockFrames * 2);
    player->play();
    for (auto _ : state) {
        output.render(buffer.data(), blockFrames);
        if (!player->isPlaying()) {
            player->setCurrentTime(0);
            player->play();
        }
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_MixAudioPlayerBlock);

void BM_MixSamplerChordBlock(benchmark::State &state)
{
    AudioOutput output(AudioOutput::Backend::Manual);
    ManualClock clock;
    MIDISamplePlayer::Audition audition(output, clock, NoteScheduler::Mode::Manual,
                                        AppPaths::resourcesDir() + QStringLiteral("/SoundFonts"));
    audition.loadInstrument(MIDIInstrument::at(int(state.range(0))));
    audition.ensureRunning();
    std::vector<float> buffer(blockFrames * 2);
    // Eight keys held down for the whole run.
    for (int key : {48, 52, 55, 60, 64, 67, 71, 72})
        audition.scheduler().sendNow({0, NoteScheduler::Kind::NoteOn, key, 90, 0, 0});
    audition.scheduler().runDue();
    for (auto _ : state) {
        output.render(buffer.data(), blockFrames);
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_MixSamplerChordBlock)->Arg(0)->Arg(3);

void BM_OpenShortSample(benchmark::State &state)
{
    QTemporaryDir dir;
    AudioOutput output(AudioOutput::Backend::Manual);
    const QString path = sineWav(dir, "short.wav", double(state.range(0)));
    for (auto _ : state) {
        // Opened and decoded whole, on the worker that opens previews.
        auto player = AudioPlayer::open(path, output, nullptr);
        while (!player->isDecodedWhole())
            std::this_thread::yield();
        benchmark::DoNotOptimize(player.get());
    }
}
BENCHMARK(BM_OpenShortSample)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond);

// A click on a 10 s WAV in the window to the first buffer of the mixer (manual back end) that
// holds its sound: the window's thread runs its event loop and the mixer renders a buffer per
// turn until the sound is there. Beside it, as the baseline, the way a click went before
// previews were opened on a worker: the file opened and decoded whole on the window's thread,
// then played. Figures:
//   p50_ms, p95_ms               click to the first buffer with sound
//   click_p50_ms, click_p95_ms   what the click itself holds the window's thread
template <bool decodeFirst>
void BM_ClickToFirstBuffer(benchmark::State &state)
{
    using namespace BenchFigures;
    ensureWidgetsApplication();
    QTemporaryDir dir;
    const QString path = sineWav(dir, "click.wav", 10, 48000);
    Defaults defaults(dir.filePath(QStringLiteral("defaults.plist")));
    UserSettings settings(defaults);
    AudioOutput output(AudioOutput::Backend::Manual, 48000);
    ManualClock clock;
    MIDISamplePlayer::Audition audition(output, clock, NoteScheduler::Mode::Manual,
                                        AppPaths::resourcesDir() + QStringLiteral("/SoundFonts"));
    AudioPlayerManager manager(settings, output, audition);
    const FileNode node{QUuid::createUuid(), QStringLiteral("click.wav"), std::nullopt, path};
    std::vector<float> buffer(blockFrames * 2);
    const auto sounds = [&] {
        return std::any_of(buffer.begin(), buffer.end(), [](float v) { return v != 0.0f; });
    };
    std::vector<double> latencies, clicks;
    std::unique_ptr<AudioPlayer> baseline;
    for (auto _ : state) {
        const auto start = Clock::now();
        if constexpr (decodeFirst) {
            baseline.reset();
            baseline = AudioPlayer::open(path, output, nullptr);
            while (!baseline->isDecodedWhole())
                std::this_thread::yield();
            baseline->setVolume(1.0f);
            baseline->play();
        } else {
            manager.play(node);
        }
        const auto clicked = Clock::now();
        do {
            QCoreApplication::processEvents();
            output.render(buffer.data(), blockFrames);
        } while (!sounds());
        const auto sounded = Clock::now();
        latencies.push_back(millisecondsBetween(start, sounded));
        clicks.push_back(millisecondsBetween(start, clicked));
        manager.stop();
        if (baseline)
            baseline->stop();
    }
    state.counters["p50_ms"] = percentile(latencies, 50);
    state.counters["p95_ms"] = percentile(latencies, 95);
    state.counters["click_p50_ms"] = percentile(clicks, 50);
    state.counters["click_p95_ms"] = percentile(clicks, 95);
}
BENCHMARK(BM_ClickToFirstBuffer<false>)->Name("BM_ClickToFirstBuffer")->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClickToFirstBuffer<true>)
    ->Name("BM_ClickToFirstBuffer_DecodeFirstBaseline")
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

void BM_WaveformImage(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = sineWav(dir, "long.wav", double(state.range(0)));
    for (auto _ : state) {
        auto image = WaveformRenderer::render({path, QSize(400, 30), 2.0}, {}, nullptr);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_WaveformImage)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond);

} // namespace
