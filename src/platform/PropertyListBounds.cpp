/*
 * Judges from the raw bytes whether a property list may go on to the parser, with loops and an
 * explicit stack so that deep nesting cannot exhaust the call stack here. For binary data the
 * trailer comes first, since the later reads rely on its widths, object count and table position;
 * the walk then follows references from the top object and works out height and expanded size from
 * the leaves up. XML is scanned for NUL characters, then for the depth of its container tags.
 */
#include "platform/PropertyListBounds.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace PropertyListBounds {
namespace {

// Needs size readable bytes at p, and 8 at most, or the high bytes are shifted out. The cast keeps
// a byte such as 0xFF from being sign-extended: 01 FF gives 511.
uint64_t readBigEndian(const char *p, int size)
{
    uint64_t v = 0;
    for (int i = 0; i < size; ++i)
        v = (v << 8) | uint8_t(p[i]);
    return v;
}

// Holds the data by reference, so the array must outlive the table. children() may be called only
// after readTrailer() has returned true, and with an object below objectCount.
struct BinaryTable {
    const QByteArray &data;
    int offsetSize = 0;
    int refSize = 0;
    uint64_t objectCount = 0;
    uint64_t topObject = 0;
    uint64_t tableOffset = 0;

    bool readTrailer()
    {
        const qsizetype n = data.size();
        if (n < 8 + binaryTrailerSize)
            return false;
        const std::optional<BinaryTrailer> trailer =
            binaryTrailer(QByteArrayView(data).last(binaryTrailerSize), uint64_t(n));
        if (!trailer)
            return false;
        offsetSize = trailer->offsetSize;
        refSize = trailer->refSize;
        objectCount = trailer->objectCount;
        topObject = trailer->topObject;
        tableOffset = trailer->tableOffset;
        return true;
    }

    // The references an object holds (none for scalars); false when the object runs off the data.
    bool children(uint64_t object, std::vector<uint64_t> &refs) const
    {
        refs.clear();
        // The trailer check has shown that the table has room for objectCount entries, so this
        // read stays inside the data.
        const uint64_t offset = readBigEndian(data.constData() + tableOffset + object * uint64_t(offsetSize), offsetSize);
        const uint64_t end = tableOffset;
        if (offset < 8 || offset >= end)
            return false;
        const uint8_t marker = uint8_t(data[qsizetype(offset)]);
        const int type = marker >> 4;
        if (type != 0xA && type != 0xC && type != 0xD && type != 0x5 && type != 0x6)
            return true;
        const std::optional<BinaryObjectHeader> header =
            binaryObjectHeader(QByteArrayView(data.constData() + offset, qsizetype(end - offset)));
        if (!header)
            return false;
        const uint64_t count = header->count;
        const uint64_t pos = offset + uint64_t(header->length);
        if (type == 0x5 || type == 0x6) {
            // The parser's string reader stops (and its checks abort) at a NUL character.
            const uint64_t unit = type == 0x6 ? 2 : 1;
            // Dividing the space left, rather than multiplying the count, keeps a count near 2^64
            // from wrapping to a small number and passing.
            if (count > (end - pos) / unit)
                return false;
            for (uint64_t i = 0; i < count; ++i) {
                const char *c = data.constData() + pos + i * unit;
                // In two-byte text a single zero byte is ordinary (the letter A is 00 41); only a
                // pair of zeros is a NUL.
                if (c[0] == 0 && (unit == 1 || c[1] == 0))
                    return false;
            }
            return true;
        }
        // A dictionary stores its key references first, then as many value references. The
        // doubling can wrap for a huge count, which the test of count against end then refuses.
        const uint64_t refCount = type == 0xD ? count * 2 : count;
        if (count > end || refCount > (end - pos) / uint64_t(refSize))
            return false;
        // A dictionary's keys are visited too, for the NUL check of their text.
        refs.reserve(size_t(refCount));
        for (uint64_t i = 0; i < refCount; ++i) {
            const uint64_t ref = readBigEndian(data.constData() + pos + i * uint64_t(refSize), refSize);
            // A reference indexes the offset table and the walk's vectors, so one out of range
            // must stop here.
            if (ref >= objectCount)
                return false;
            refs.push_back(ref);
        }
        return true;
    }
};

} // namespace

std::optional<BinaryTrailer> binaryTrailer(QByteArrayView last, quint64 size)
{
    if (last.size() != binaryTrailerSize || size < 8 + quint64(binaryTrailerSize))
        return std::nullopt;
    const char *t = last.data();
    BinaryTrailer trailer;
    trailer.offsetSize = uint8_t(t[6]);
    trailer.refSize = uint8_t(t[7]);
    trailer.objectCount = readBigEndian(t + 8, 8);
    trailer.topObject = readBigEndian(t + 16, 8);
    trailer.tableOffset = readBigEndian(t + 24, 8);
    if (trailer.offsetSize < 1 || trailer.offsetSize > 8 || trailer.refSize < 1 || trailer.refSize > 8)
        return std::nullopt;
    const uint64_t tableEnd = size - uint64_t(binaryTrailerSize);
    // An object takes at least one byte of the table, so a count above tableEnd is impossible.
    // Keeping tableOffset within tableEnd also stops the subtraction below from wrapping.
    if (trailer.objectCount == 0 || trailer.objectCount > tableEnd || trailer.topObject >= trailer.objectCount
        || trailer.tableOffset < 8 || trailer.tableOffset > tableEnd)
        return std::nullopt;
    // Counts the whole entries that fit: for 100 bytes with the table at 60 and 2-byte offsets,
    // (68 - 60) / 2 allows 4 objects.
    if ((tableEnd - trailer.tableOffset) / uint64_t(trailer.offsetSize) < trailer.objectCount)
        return std::nullopt;
    return trailer;
}

std::optional<BinaryObjectHeader> binaryObjectHeader(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    const uint8_t marker = uint8_t(bytes[0]);
    BinaryObjectHeader header;
    header.type = marker >> 4;
    header.count = marker & 0x0F;
    header.length = 1;
    // A lower half below 15 is the count itself: 0x53 has type 5, count 3 and a 1-byte header.
    // With 15 an integer follows that holds the count.
    if (header.count != 0x0F)
        return header;
    if (bytes.size() < 2)
        return std::nullopt;
    const uint8_t intMarker = uint8_t(bytes[1]);
    if ((intMarker >> 4) != 0x1 || (intMarker & 0x0F) > 3)
        return std::nullopt;
    // The lower half is a power of two: 5F 10 14 gives size 1, count 20 and length 3. As it is at
    // most 3, a header takes no more than 10 bytes.
    const int size = 1 << (intMarker & 0x0F);
    if (bytes.size() < 2 + size)
        return std::nullopt;
    header.count = readBigEndian(bytes.data() + 2, size);
    header.length = 2 + size;
    return header;
}

bool binaryWithinBounds(const QByteArray &data, int depthLimit, qint64 nodeLimit)
{
    BinaryTable table{data};
    if (!data.startsWith("bplist00") || !table.readTrailer())
        return false;

    // Height and expanded size of every object reached from the top, computed once each in an
    // explicit post-order walk; an object met again while it is still open is a cycle.
    enum : uint8_t { Unseen, Open, Done };
    // The trailer check keeps the count below the size of the data, so these vectors stay in
    // proportion to it.
    const size_t count = size_t(table.objectCount);
    std::vector<uint8_t> state(count, Unseen);
    std::vector<int> height(count, 0);
    std::vector<qint64> nodes(count, 0);
    struct Frame {
        uint64_t object;
        std::vector<uint64_t> refs;
        size_t next = 0;
    };
    std::vector<Frame> stack;
    std::vector<uint64_t> refs;
    auto open = [&](uint64_t object) {
        if (!table.children(object, refs))
            return false;
        state[object] = Open;
        stack.push_back(Frame{object, refs});
        // The top object is at depth 0, hence one frame more than depthLimit. This stops a long
        // chain before its heights are known.
        return int(stack.size()) <= depthLimit + 1;
    };
    if (!open(table.topObject))
        return false;
    while (!stack.empty()) {
        Frame &frame = stack.back();
        if (frame.next < frame.refs.size()) {
            // The index moves on before open() is called, because its push_back may move the
            // frames and leave this reference dangling; the next round takes it anew.
            const uint64_t child = frame.refs[frame.next++];
            if (state[child] == Open)
                return false;
            if (state[child] == Unseen && !open(child))
                return false;
            continue;
        }
        // The children are all done by now. A shared child counts once for each reference, as it
        // would be copied: arrays that each hold the previous one twice grow 1, 3, 7, 15 and pass
        // 16,000,000 at the 23rd level.
        int h = 0;
        qint64 n = 1;
        for (uint64_t child : frame.refs) {
            h = std::max(h, height[child] + 1);
            n += nodes[child];
            if (n > nodeLimit)
                return false;
        }
        // The stack misses a finished object met again further down. With a limit of 3, an object
        // of height 2 first met directly under the top and then two levels lower gives heights 3
        // and 4, though few frames are open.
        if (h > depthLimit)
            return false;
        height[frame.object] = h;
        nodes[frame.object] = n;
        state[frame.object] = Done;
        stack.pop_back();
    }
    return true;
}

bool xmlWithinBounds(const QByteArray &data, int depthLimit)
{
    const char *p = data.constData();
    const char *end = p + data.size();
    auto skipPast = [&](const char *from, const char *marker) {
        const size_t len = std::strlen(marker);
        for (const char *q = from; q + len <= end; ++q) {
            if (std::memcmp(q, marker, len) == 0)
                return q + len;
        }
        return end;
    };
    auto startsWith = [&](const char *q, const char *text) {
        const size_t len = std::strlen(text);
        return size_t(end - q) >= len && std::memcmp(q, text, len) == 0;
    };
    auto isNameEnd = [&](const char *q) {
        return q >= end || *q == '>' || *q == '/' || *q == ' ' || *q == '\t' || *q == '\n' || *q == '\r';
    };
    // A NUL character, raw or as a character reference, stops the parser's strings (and its
    // checks abort).
    if (std::memchr(p, 0, size_t(end - p)))
        return false;
    for (const char *q = p; (q = static_cast<const char *>(std::memchr(q, '&', size_t(end - q)))); ++q) {
        if (end - q < 3 || q[1] != '#')
            continue;
        const char *digits = q + 2;
        const bool hex = digits < end && (*digits == 'x' || *digits == 'X');
        if (hex)
            ++digits;
        // Only a value made of zeros alone is a NUL: &#0; and &#x00; are refused, while &#x0A;
        // stops at the A and passes.
        const char *r = digits;
        while (r < end && *r == '0')
            ++r;
        if (r > digits && r < end && *r == ';')
            return false;
    }
    int depth = 0;
    while (p < end) {
        p = static_cast<const char *>(std::memchr(p, '<', size_t(end - p)));
        if (!p)
            break;
        // Comments and CDATA may hold text that looks like tags, which must not change the depth.
        // One without an end takes the scan to the end of the data.
        if (startsWith(p, "<!--")) {
            p = skipPast(p + 4, "-->");
            continue;
        }
        if (startsWith(p, "<![CDATA[")) {
            p = skipPast(p + 9, "]]>");
            continue;
        }
        const bool closing = startsWith(p, "</");
        const char *name = p + (closing ? 2 : 1);
        // The name must end here, or a longer one that merely begins with array or dict would
        // count as a container.
        const bool container = (startsWith(name, "array") && isNameEnd(name + 5))
            || (startsWith(name, "dict") && isNameEnd(name + 4));
        const char *close = static_cast<const char *>(std::memchr(name, '>', size_t(end - name)));
        if (!close)
            break;
        if (container) {
            // Stopping at zero keeps surplus closing tags from making room for deeper nesting
            // later. A self-closing <array/> opens no level.
            if (closing)
                depth = std::max(0, depth - 1);
            else if (close[-1] != '/' && ++depth > depthLimit)
                return false;
        }
        p = close + 1;
    }
    return true;
}

} // namespace PropertyListBounds
