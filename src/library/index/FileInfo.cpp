/*
 * Builds a record from a path and a display name; duration stays empty, since a name is all that
 * is read.
 */
#include "library/index/FileInfo.h"

#include "library/metadata/AudioMetadataReader.h"
#include "library/index/StableFileID.h"

FileInfo fileInfoFromName(const QString &path, const QString &name)
{
    const AudioFileMetadata fromName = AudioMetadataReader::nameMetadata(name);
    FileInfo info;
    info.id = stableFileID(path);
    info.path = path;
    info.name = name;
    info.bpm = fromName.bpm;
    info.key = fromName.key;
    return info;
}
