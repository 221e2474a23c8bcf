#pragma once

#include <QString>
#include <QStringView>

// The file types the library indexes: six audio types and two MIDI types, by extension.
namespace AudioFileTypes {

// "wav", "mp3", "aiff", "flac", "aac", "m4a", "mid", "midi".
const QStringList &extensions();

// True when the lower-cased extension of the name (the part after its last ".") is indexed.
bool isIndexedName(QStringView fileName);

// True for ".mid" and ".midi" names, in any case.
bool isMIDIName(QStringView fileName);

} // namespace AudioFileTypes
