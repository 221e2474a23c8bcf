// Feeds arbitrary bytes to the index cache reader. Whatever it accepts must write back to a file
// that reads again into the same index: encoding the second reading gives the same bytes.
#include "library/store/CacheFileFormat.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const CacheFileFormat::DecodeResult first =
        CacheFileFormat::decode(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!first.decoded) {
        if (first.error.isEmpty())
            std::abort();
        return 0;
    }
    first.decoded->index->rebuildKeywordIndex();
    const QByteArray written = CacheFileFormat::encode(*first.decoded->index, first.decoded->lastUpdate);
    if (written.isEmpty())
        std::abort();
    const CacheFileFormat::DecodeResult second = CacheFileFormat::decode(written);
    if (!second.decoded)
        std::abort();
    if (CacheFileFormat::encode(*second.decoded->index, second.decoded->lastUpdate) != written)
        std::abort();
    return 0;
}
