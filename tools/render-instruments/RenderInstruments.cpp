// Renders a short phrase on each of the sampler's instruments into WAV files, to listen to them
// or to check them with other tools, without a sound card.
//
//   plim-render-instruments <sound fonts folder> <output folder>

#include "platform/audio/AudioOutput.h"
#include "audition/MIDIInstrument.h"
#include "audition/MIDISamplePlayerAudition.h"
#include "platform/audio/MediaClock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// For each instrument, main builds a new manual output, manual clock and audition, so nothing
// carries over between them, and queues the phrase. It then steps through the buffer block by
// block: the clock is set to the block's start, due messages run, and the block is rendered. Time
// therefore follows the frame count rather than the wall clock. writeWav stores the finished
// buffer as 16-bit stereo PCM. The first failure ends the run with code 1, and files already
// written stay.
constexpr int sampleRate = 48000;

// A C major arpeggio, then the chord held, at a few velocities: two notes soft, two loud.
std::vector<NoteScheduler::Message> phrase(double t0)
{
    using K = NoteScheduler::Kind;
    std::vector<NoteScheduler::Message> messages;
    const int keys[] = {48, 60, 64, 67, 72};
    for (int i = 0; i < 5; ++i) {
        // Notes start 0.4 s apart and last 0.35 s, so the fifth ends at t0 + 1.95, before the
        // chord enters at t0 + 2.2.
        const double start = t0 + 0.4 * i;
        const int velocity = i < 2 ? 50 : 110;
        messages.push_back({start, K::NoteOn, keys[i], velocity, 0, 1});
        messages.push_back({start + 0.35, K::NoteOff, keys[i], 0, 0, 1});
    }
    for (int key : {48, 60, 64, 67}) {
        messages.push_back({t0 + 2.2, K::NoteOn, key, 90, 0, 1});
        messages.push_back({t0 + 4.0, K::NoteOff, key, 0, 0, 1});
    }
    return messages;
}

bool writeWav(const QString &path, const std::vector<float> &stereo)
{
    QByteArray data;
    auto le = [&](quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            data += char((v >> (8 * i)) & 0xFF);
    };
    const quint32 pcmBytes = quint32(stereo.size() * 2);
    data += "RIFF";
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36.
    le(36 + pcmBytes, 4);
    data += "WAVEfmt ";
    le(16, 4);
    le(1, 2);
    le(2, 2);
    le(sampleRate, 4);
    le(sampleRate * 4, 4);
    le(4, 2);
    le(16, 2);
    data += "data";
    le(pcmBytes, 4);
    // Clamping comes before the narrowing: unclamped, 1.5 would become 49151 and wrap to -16385, a
    // loud click.
    for (float s : stereo)
        le(quint32(quint16(qint16(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f)))), 2);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <sound fonts folder> <output folder>\n", argv[0]);
        return 2;
    }
    const QString fonts = QString::fromLocal8Bit(argv[1]);
    const QDir out(QString::fromLocal8Bit(argv[2]));
    QDir().mkpath(out.path());
    for (const MIDIInstrument &instrument : MIDIInstrument::all()) {
        AudioOutput output(AudioOutput::Backend::Manual, sampleRate);
        ManualClock clock(0);
        MIDISamplePlayer::Audition audition(output, clock, NoteScheduler::Mode::Manual, fonts);
        audition.loadInstrument(instrument);
        if (!audition.loadedInstrument() || !audition.ensureRunning())
            return 1;
        audition.scheduler().schedule(phrase(0.1));
        constexpr int block = 256;
        // Five seconds of interleaved stereo; the phrase's last note-off falls at 4.1 s, which
        // leaves 0.9 s for the sound to die away.
        std::vector<float> stereo(size_t(sampleRate) * 5 * 2);
        const size_t frames = stereo.size() / 2;
        for (size_t frame = 0; frame < frames; frame += block) {
            clock.set(double(frame) / sampleRate);
            audition.scheduler().runDue();
            // The 240000 frames are not a multiple of 256, so the last block is cut to 128 to stay
            // inside the buffer.
            output.render(stereo.data() + frame * 2, int(std::min<size_t>(block, frames - frame)));
        }
        const QString path = out.filePath(instrument.name + QStringLiteral(".wav"));
        if (!writeWav(path, stereo))
            return 1;
        std::printf("%s\n", qPrintable(path));
    }
    return 0;
}
