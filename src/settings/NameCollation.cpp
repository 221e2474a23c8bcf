/*
 * Puts names in order through an ICU collator and turns that order into byte keys. compare() and
 * writeSortKey() both fetch the calling thread's collator from threadCollator(), so on one thread
 * they follow the same attributes, and both have a plain Qt substitute when it could not be
 * opened. sortKey() and appendSortKey() guess a buffer size, let writeSortKey() try, and enlarge
 * the buffer to the reported length when the guess was short.
 */
#include "settings/NameCollation.h"

#include "platform/Logging.h"

#include <QString>

#include <unicode/ucol.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace NameCollation {

namespace {

struct CollatorCloser {
    void operator()(UCollator *collator) const { ucol_close(collator); }
};
using CollatorHandle = std::unique_ptr<UCollator, CollatorCloser>;

CollatorHandle openCollator()
{
    UErrorCode status = U_ZERO_ERROR;
    CollatorHandle collator(ucol_open("", &status));
    if (U_SUCCESS(status))
        ucol_setAttribute(collator.get(), UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    // Secondary strength ignores case but keeps accents: "Loop" equals "loop", while "e" and "é"
    // still differ.
    if (U_SUCCESS(status))
        ucol_setAttribute(collator.get(), UCOL_STRENGTH, UCOL_SECONDARY, &status);
    // ICU leaves the first failure in `status`, so one test covers all three calls. Returning null
    // lets the handle close a collator that opened but refused an attribute.
    if (U_FAILURE(status)) {
        qCWarning(lcSettings).noquote() << QStringLiteral("Error opening the name collator: %1").arg(QString::fromLatin1(u_errorName(status)));
        return nullptr;
    }
    return collator;
}

// A collator may not be used by two threads at once, so every thread opens its own.
UCollator *threadCollator()
{
    // Initialised once per thread, even when the result is null: a thread whose collator failed to
    // open logs once and stays on the substitutes.
    thread_local CollatorHandle collator = openCollator();
    return collator.get();
}

const UChar *units(QStringView text)
{
    return reinterpret_cast<const UChar *>(text.utf16());
}

// ICU counts in int32_t, so a text beyond 2147483647 units is collated by its first 2147483647
// only.
int32_t length(QStringView text)
{
    return int32_t(std::min<qsizetype>(text.size(), std::numeric_limits<int32_t>::max()));
}

// Room that holds the key of most names at the first try.
std::size_t keyRoom(QStringView name)
{
    return std::max<std::size_t>(32, std::size_t(name.size()) * 3);
}

} // namespace

int compare(QStringView a, QStringView b)
{
    if (UCollator *collator = threadCollator()) {
        switch (ucol_strcoll(collator, units(a), length(a), units(b), length(b))) {
        case UCOL_LESS:
            return -1;
        case UCOL_GREATER:
            return 1;
        default:
            return 0;
        }
    }
    // Without a collator digits compare as characters, so "Loops 10" comes before "Loops 9".
    return a.compare(b, Qt::CaseInsensitive);
}

QByteArray sortKey(QStringView name)
{
    QByteArray key(qsizetype(keyRoom(name)), Qt::Uninitialized);
    const std::size_t size = writeSortKey(name, key.data(), std::size_t(key.size()));
    // A length equal to the room means the terminating zero did not fit. A 20-unit name gets 60
    // bytes; if its key takes 70, the buffer grows to 71, is written again and is cut to 70.
    if (size >= std::size_t(key.size())) {
        key.resize(qsizetype(size + 1));
        writeSortKey(name, key.data(), std::size_t(key.size()));
    }
    key.resize(qsizetype(size));
    return key;
}

std::size_t appendSortKey(QStringView name, std::string &keys)
{
    const std::size_t start = keys.size();
    std::size_t room = keyRoom(name);
    for (;;) {
        // The bytes before `start` stay as they are. data() is read again after each resize
        // because growing may move the string.
        keys.resize(start + room);
        const std::size_t size = writeSortKey(name, keys.data() + start, room);
        if (size < room) {
            keys.resize(start + size);
            return size;
        }
        room = size + 1;
    }
}

std::size_t writeSortKey(QStringView name, char *into, std::size_t room)
{
    UCollator *collator = threadCollator();
    if (!collator) {
        const QByteArray key = name.toString().toCaseFolded().toUtf8();
        // A key that does not fit leaves `into` untouched, but its full length is still returned,
        // which is what the callers size their retry by.
        if (std::size_t(key.size()) < room)
            std::memcpy(into, key.constData(), std::size_t(key.size()));
        return std::size_t(key.size());
    }
    const int32_t needed = ucol_getSortKey(collator, units(name), length(name), reinterpret_cast<uint8_t *>(into),
                                           int32_t(std::min<std::size_t>(room, std::numeric_limits<int32_t>::max())));
    // The count includes the terminating zero, which byte-wise comparison does not need.
    return std::size_t(std::max(0, needed - 1));
}

} // namespace NameCollation
