/*
 * Hands back metadata with every field unset; resolveFileMetadata gets its result through
 * readAudioMetadata.
 */
#include "AudioMetadataReader.h"

namespace AudioMetadataReader {

AudioFileMetadata readAudioMetadata(const QString &)
{
    return {};
}

AudioFileMetadata resolveFileMetadata(const QString &path, const QString &, const QString &)
{
    return readAudioMetadata(path);
}

} // namespace AudioMetadataReader
