#pragma once

#include <QList>
#include <QString>

// The diatonic triads of a key, shipped as Standard MIDI files in the resources:
// ChordTriads/Major/<key>/<numeral> - <name>.mid and ChordTriads/Minor/<key>m/...
namespace ChordTriads {

struct Triad {
    QString roman; // the numeral as written in the file name (vii°, IV); empty without a file
    QString path;  // the file; empty for a degree without one
    bool hasFile() const { return !path.isEmpty(); }
    bool operator==(const Triad &) const = default;
};

// The key's folder name: C, Db, ... for a major key; Cm, C#m, ... for a minor one. Any pitch is
// taken modulo 12.
QString folderName(int pitch, bool minor);
// D♭ Major, C♯ Min, ...
QString displayName(int pitch, bool minor, bool shortForm);
// The seven triads of the key, degree I first; a degree without a file gives an empty triad.
// Empty when the resources or the key folder cannot be listed.
QList<Triad> loadTriads(int pitch, bool minor, const QString &resourcesDir);
QList<Triad> loadTriads(int pitch, bool minor);
// The triad at a slot, or an empty one when the list has no such slot (for instance because
// the resources are missing and the list is empty).
Triad triadAt(const QList<Triad> &triads, int index);

} // namespace ChordTriads
