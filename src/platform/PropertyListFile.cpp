/*
 * Answers questions about a property-list file from a few positioned reads on one descriptor. The
 * first bytes tell binary from XML; for a binary list the trailer is read once and kept, and leads
 * through the offset table to the top dictionary, its references and then its texts. Each step
 * checks its range against the trailer or the size taken at opening, and a failed step gives an
 * empty result or skips that key.
 */
#include "platform/PropertyListFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Far above the keys of any dictionary this application writes at the top of a file.
constexpr quint64 maxTopKeys = 4096;
// The longest text read: a name, a folder's path.
constexpr quint64 maxStringLength = 65536;

// The callers pass at most 8 bytes; with more, the first ones would be shifted out.
quint64 bigEndian(QByteArrayView bytes)
{
    quint64 value = 0;
    for (const char c : bytes)
        value = (value << 8) | quint8(c);
    return value;
}

} // namespace

PropertyListFile::PropertyListFile(const QString &path)
{
    // Opening without blocking: a pipe without a writer would hold the open forever.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat info {};
    // Asking the descriptor rather than the path makes the answer hold for the very file that was
    // opened. On failure fd_ stays -1, which the other methods take as no file.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return;
    }
    fd_ = fd;
    size_ = quint64(info.st_size);
}

PropertyListFile::~PropertyListFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

QByteArray PropertyListFile::bytesAt(quint64 offset, qsizetype count) const
{
    // Past this test offset is below size_, so the subtraction in the next step cannot wrap.
    if (fd_ < 0 || offset >= size_ || count <= 0)
        return {};
    QByteArray bytes(qsizetype(std::min<quint64>(quint64(count), size_ - offset)), Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::pread(fd_, bytes.data() + filled, size_t(bytes.size() - filled), off_t(offset + quint64(filled)));
        if (got < 0 && errno == EINTR)
            continue;
        // An error, or a file that has shrunk since it was opened, leaves a short result with the
        // bytes read so far, so callers must compare sizes.
        if (got <= 0)
            break;
        filled += got;
    }
    bytes.truncate(filled);
    return bytes;
}

bool PropertyListFile::looksWhole()
{
    const QByteArray head = bytesAt(0, 8);
    if (head == "bplist00") {
        // The flag is set even when no valid trailer is found, so a failure is remembered and not
        // read again.
        if (!trailerRead_) {
            trailerRead_ = true;
            // In a shorter file the subtraction of unsigned sizes would wrap.
            if (size_ >= quint64(PropertyListBounds::binaryTrailerSize))
                trailer_ = PropertyListBounds::binaryTrailer(bytesAt(size_ - PropertyListBounds::binaryTrailerSize,
                                                                     PropertyListBounds::binaryTrailerSize),
                                                             size_);
        }
        return trailer_.has_value();
    }
    if (!head.trimmed().startsWith('<'))
        return false;
    constexpr qsizetype tailSize = 64;
    // The closing tag takes 8 of the 64 bytes, so up to 56 bytes of white space may follow it.
    return bytesAt(size_ > quint64(tailSize) ? size_ - tailSize : 0, tailSize).trimmed().endsWith("</plist>");
}

std::optional<quint64> PropertyListFile::objectOffset(quint64 index) const
{
    if (!trailer_ || index >= trailer_->objectCount)
        return std::nullopt;
    // The product cannot overflow, as the whole table is known to fit the file. With the table at
    // 200 and 3-byte offsets, object 5 has its entry at 215.
    const QByteArray entry = bytesAt(trailer_->tableOffset + index * quint64(trailer_->offsetSize), trailer_->offsetSize);
    if (entry.size() != trailer_->offsetSize)
        return std::nullopt;
    const quint64 offset = bigEndian(entry);
    if (offset < 8 || offset >= trailer_->tableOffset)
        return std::nullopt;
    return offset;
}

// Needs trailer_ to be set, as the table's start is the limit for the text.
std::optional<QString> PropertyListFile::stringAt(quint64 offset, const QSet<qsizetype> *lengths) const
{
    // One read takes a short text with its marker; a longer one needs a second.
    constexpr qsizetype firstRead = 128;
    const QByteArray start = bytesAt(offset, firstRead);
    const std::optional<PropertyListBounds::BinaryObjectHeader> header = PropertyListBounds::binaryObjectHeader(start);
    // The cap on the count also keeps the length computed below small enough for its type.
    if (!header || (header->type != 0x5 && header->type != 0x6) || header->count > maxStringLength)
        return std::nullopt;
    // The count is in UTF-16 units or single bytes, which equals the size of the resulting
    // QString, so a key of another length is dropped before its text is read.
    if (lengths && !lengths->contains(qsizetype(header->count)))
        return std::nullopt;
    const qsizetype unit = header->type == 0x6 ? 2 : 1;
    const quint64 from = offset + quint64(header->length);
    const qsizetype length = qsizetype(header->count) * unit;
    if (from + quint64(length) > trailer_->tableOffset)
        return std::nullopt;
    // A 100-character text has a 3-byte header: in single bytes it needs 103 and is already here,
    // in two-byte units it needs 203 and is read again.
    const QByteArray text = header->length + length <= start.size() ? start.sliced(header->length, length)
                                                                    : bytesAt(from, length);
    if (text.size() != length)
        return std::nullopt;
    if (unit == 1)
        return QString::fromLatin1(text);
    QString decoded(qsizetype(header->count), Qt::Uninitialized);
    // Units are copied one by one, so a surrogate pair stays two units, as QString holds it.
    for (qsizetype i = 0; i < decoded.size(); ++i)
        decoded[i] = QChar(char16_t(bigEndian(QByteArrayView(text).sliced(i * 2, 2))));
    return decoded;
}

QHash<QString, QString> PropertyListFile::topLevelStrings(const QStringList &keys)
{
    QHash<QString, QString> found;
    // Callers need not call looksWhole() first. For an XML file trailer_ stays empty and the
    // result is empty.
    if (!trailerRead_)
        looksWhole();
    if (!trailer_ || keys.isEmpty())
        return found;
    const std::optional<quint64> top = objectOffset(trailer_->topObject);
    if (!top)
        return found;
    constexpr qsizetype longestHeader = 10;
    const std::optional<PropertyListBounds::BinaryObjectHeader> header =
        PropertyListBounds::binaryObjectHeader(bytesAt(*top, longestHeader));
    if (!header || header->type != 0xD || header->count > maxTopKeys)
        return found;
    const qsizetype refSize = trailer_->refSize;
    const qsizetype count = qsizetype(header->count);
    // With the cap on keys this is at most 4096 * 2 * 8 = 65536 bytes.
    const QByteArray refs = bytesAt(*top + quint64(header->length), count * 2 * refSize);
    if (refs.size() != count * 2 * refSize)
        return found;
    const auto ref = [&](qsizetype i) { return bigEndian(QByteArrayView(refs).sliced(i * refSize, refSize)); };
    // Only the keys as long as one asked for are read whole.
    QSet<qsizetype> lengths;
    for (const QString &key : keys)
        lengths.insert(key.size());
    for (qsizetype i = 0; i < count && found.size() < keys.size(); ++i) {
        const std::optional<quint64> at = objectOffset(ref(i));
        const std::optional<QString> key = at ? stringAt(*at, &lengths) : std::nullopt;
        // Of equal keys the first that holds a text wins; one whose value is no text leaves room
        // for a later one.
        if (!key || !keys.contains(*key) || found.contains(*key))
            continue;
        // Values follow all the keys in the same order: with 3 entries, the key at reference 1 has
        // its value at reference 4.
        const std::optional<quint64> value = objectOffset(ref(count + i));
        if (const std::optional<QString> text = value ? stringAt(*value) : std::nullopt)
            found.insert(*key, *text);
    }
    return found;
}
