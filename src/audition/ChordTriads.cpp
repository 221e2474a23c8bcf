/*
 * Finds the chord files of a key on disk and puts each in the place of its scale degree. A pitch
 * is reduced to 0 to 11, spelled by the major or minor name table, and that spelling is both the
 * folder name and the base of the display name. The numeral at the start of a file's name, not the
 * order of the listing, decides its place.
 */
#include "audition/ChordTriads.h"

#include "platform/AppPaths.h"

#include <QDir>
#include <QFileInfo>

#include <array>
#include <map>

namespace ChordTriads {
namespace {

// Indexed by pitch class, C = 0. The tables differ where the usual key differs: class 1 is Db
// major but C# minor, class 8 Ab major but G# minor. The entries are folder names too, so a
// respelled entry needs its folder renamed.
constexpr std::array<const char *, 12> majorNames = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
constexpr std::array<const char *, 12> minorNames = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "G#", "A", "Bb", "B"};

int pitchClass(int pitch)
{
    // In C++ the remainder of a negative number is negative, so -1 gives -1, then 11; 14 gives 2,
    // then 14, then 2.
    return ((pitch % 12) + 12) % 12;
}

QString keyName(int pitch, bool minor)
{
    return QString::fromLatin1((minor ? minorNames : majorNames)[size_t(pitchClass(pitch))]);
}

int degreeOfNumeral(const QString &numeral)
{
    static const std::map<QString, int> degrees = {{"I", 1}, {"II", 2}, {"III", 3}, {"IV", 4},
                                                   {"V", 5}, {"VI", 6}, {"VII", 7}};
    // 0 stands for "no numeral", which makes loadTriads pass over files with other names.
    const auto it = degrees.find(numeral);
    return it == degrees.end() ? 0 : it->second;
}

} // namespace

QString folderName(int pitch, bool minor)
{
    return keyName(pitch, minor) + (minor ? QStringLiteral("m") : QString());
}

QString displayName(int pitch, bool minor, bool shortForm)
{
    QString name = keyName(pitch, minor);
    // Only flats are hit by the second replacement, as the match is case-sensitive and the note B
    // is a capital: Bb becomes B♭.
    name.replace(QLatin1Char('#'), QChar(0x266F)).replace(QLatin1Char('b'), QChar(0x266D));
    const char *mode = minor ? (shortForm ? "Min" : "Minor") : (shortForm ? "Maj" : "Major");
    return name + QLatin1Char(' ') + QLatin1String(mode);
}

QList<Triad> loadTriads(int pitch, bool minor, const QString &resourcesDir)
{
    if (resourcesDir.isEmpty())
        return {};
    const QDir folder(resourcesDir + QStringLiteral("/ChordTriads/") + (minor ? "Minor/" : "Major/")
                      + folderName(pitch, minor));
    if (!folder.exists())
        return {};
    std::array<Triad, 7> byDegree;
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        if (entry.suffix().toLower() != QLatin1String("mid"))
            continue;
        // "vii° - Bdim.mid" gives the numeral "vii°"; without the degree sign and in capitals it
        // is VII, degree 7, index 6. The triad keeps the numeral as written, so its case still
        // tells major from minor.
        const QString numeral = entry.completeBaseName().split(QStringLiteral(" - ")).first();
        const int degree = degreeOfNumeral(QString(numeral).remove(QChar(0x00B0)).toUpper());
        if (degree > 0)
            byDegree[size_t(degree - 1)] = Triad{numeral, entry.absoluteFilePath()};
    }
    // An existing folder gives seven entries even when no file matched, so an index in the list is
    // the degree less one.
    return QList<Triad>(byDegree.begin(), byDegree.end());
}

QList<Triad> loadTriads(int pitch, bool minor)
{
    return loadTriads(pitch, minor, AppPaths::resourcesDir());
}

Triad triadAt(const QList<Triad> &triads, int index)
{
    return index >= 0 && index < triads.size() ? triads[index] : Triad{};
}

} // namespace ChordTriads
