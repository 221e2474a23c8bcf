// Writes the chord bank's triads: for each of the 24 keys, one Standard MIDI file per diatonic
// triad (major keys: I ii iii IV V vi vii°; minor keys, natural minor: i ii° III iv v VI VII).
//
//   plim-make-chord-triads <resources folder>

#include "audition/ChordTriads.h"

#include <QDir>
#include <QFile>

#include <array>
#include <cstdio>
#include <vector>

namespace {

enum class Quality { Major, Minor, Diminished };

struct Degree {
    const char *numeral;
    Quality quality;
};

constexpr std::array<int, 7> majorScale = {0, 2, 4, 5, 7, 9, 11};
constexpr std::array<int, 7> minorScale = {0, 2, 3, 5, 7, 8, 10};
constexpr std::array<Degree, 7> majorDegrees = {{{"I", Quality::Major}, {"ii", Quality::Minor}, {"iii", Quality::Minor},
                                                 {"IV", Quality::Major}, {"V", Quality::Major}, {"vi", Quality::Minor},
                                                 {"vii\u00B0", Quality::Diminished}}};
constexpr std::array<Degree, 7> minorDegrees = {{{"i", Quality::Minor}, {"ii\u00B0", Quality::Diminished},
                                                 {"III", Quality::Major}, {"iv", Quality::Minor}, {"v", Quality::Minor},
                                                 {"VI", Quality::Major}, {"VII", Quality::Major}}};

// The note name of a scale degree, spelled from the key's letter so that every letter appears
// once in the scale (the sixth of E♭ minor is spelled "Cb", not "B").
QString spell(QChar keyLetter, int degree, int pitchClass)
{
    static const QString letters = QStringLiteral("CDEFGAB");
    static constexpr std::array<int, 7> naturals = {0, 2, 4, 5, 7, 9, 11};
    const int letterIndex = (int(letters.indexOf(keyLetter)) + degree) % 7;
    int accidental = ((pitchClass - naturals[size_t(letterIndex)]) % 12 + 12) % 12;
    if (accidental > 6)
        accidental -= 12;
    QString name(letters[letterIndex]);
    for (int i = 0; i < accidental; ++i)
        name += QLatin1Char('#');
    for (int i = 0; i > accidental; --i)
        name += QLatin1Char('b');
    return name;
}

void writeVariableLength(QByteArray &out, quint32 value)
{
    QByteArray bytes;
    bytes.prepend(char(value & 0x7F));
    while (value >>= 7)
        bytes.prepend(char((value & 0x7F) | 0x80));
    out += bytes;
}

void writeBigEndian(QByteArray &out, quint32 value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out += char((value >> (8 * i)) & 0xFF);
}

// One bar of 4/4 at 120 BPM: the three notes together for 1920 ticks of 480 per quarter note.
QByteArray triadFile(const std::array<int, 3> &pitches)
{
    QByteArray track;
    writeVariableLength(track, 0);
    track += QByteArray::fromHex("ff5103");
    writeBigEndian(track, 500000, 3);
    for (int pitch : pitches) {
        writeVariableLength(track, 0);
        track += char(0x90);
        track += char(pitch);
        track += char(96);
    }
    for (size_t i = 0; i < pitches.size(); ++i) {
        writeVariableLength(track, i == 0 ? 1920 : 0);
        track += char(0x80);
        track += char(pitches[i]);
        track += char(64);
    }
    writeVariableLength(track, 0);
    track += QByteArray::fromHex("ff2f00");

    QByteArray file("MThd");
    writeBigEndian(file, 6, 4);
    writeBigEndian(file, 0, 2); // format 0
    writeBigEndian(file, 1, 2); // one track
    writeBigEndian(file, 480, 2);
    file += "MTrk";
    writeBigEndian(file, quint32(track.size()), 4);
    file += track;
    return file;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <resources folder>\n", argv[0]);
        return 2;
    }
    const QString resources = QString::fromLocal8Bit(argv[1]);
    for (const bool minor : {false, true}) {
        const auto &scale = minor ? minorScale : majorScale;
        const auto &degrees = minor ? minorDegrees : majorDegrees;
        for (int key = 0; key < 12; ++key) {
            const QString keyFolder = ChordTriads::folderName(key, minor);
            const QString folder = resources + QStringLiteral("/ChordTriads/") + (minor ? "Minor/" : "Major/") + keyFolder;
            QDir(folder).removeRecursively();
            if (!QDir().mkpath(folder)) {
                std::fprintf(stderr, "cannot make %s\n", qPrintable(folder));
                return 1;
            }
            // Keys up to F sit from middle C upwards, the others from the F♯ below it.
            const int tonic = 48 + key + (key < 6 ? 12 : 0);
            for (int d = 0; d < 7; ++d) {
                std::array<int, 3> pitches{};
                for (int n = 0; n < 3; ++n) {
                    const int step = d + 2 * n;
                    pitches[size_t(n)] = tonic + scale[size_t(step % 7)] + 12 * (step / 7);
                }
                const Degree &degree = degrees[size_t(d)];
                const QString suffix = degree.quality == Quality::Minor ? QStringLiteral("m")
                    : degree.quality == Quality::Diminished           ? QStringLiteral("dim")
                                                                      : QString();
                const QString name = QString::fromUtf8(degree.numeral) + QStringLiteral(" - ")
                    + spell(keyFolder[0], d, (key + scale[size_t(d)]) % 12) + suffix + QStringLiteral(".mid");
                QFile out(folder + QLatin1Char('/') + name);
                if (!out.open(QIODevice::WriteOnly) || out.write(triadFile(pitches)) < 0) {
                    std::fprintf(stderr, "cannot write %s\n", qPrintable(out.fileName()));
                    return 1;
                }
            }
        }
    }
    return 0;
}
