// Feeds arbitrary bytes to the RIFF/WAVE chunk reader and checks the ranges of what it finds.
#include "library/metadata/AudioMetadataReader.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const AudioFileMetadata found =
        AudioMetadataReader::readWAVChunks(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (found.bpm && (*found.bpm < 40 || *found.bpm > 400))
        std::abort();
    if (found.key && (found.key->isEmpty() || found.key->size() > 2))
        std::abort();
    if (found.duration && !(std::isfinite(*found.duration) && *found.duration > 0))
        std::abort();
    return 0;
}
