// Feeds arbitrary bytes to the property-list reader; whatever it reads must encode again.
#include "platform/PropertyList.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto value = PropertyList::decode(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (value && value->isValid() && PropertyList::encodeBinary(*value).isEmpty())
        std::abort();
    return 0;
}
