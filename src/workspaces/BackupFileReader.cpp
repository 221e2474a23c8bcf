#include "workspaces/BackupFileReader.h"

#include "workspaces/AppBackup.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BackupFileReader {
namespace {

// Closes the descriptor on every way out.
struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

std::optional<QByteArray> read(const QString &path, qint64 maxBytes)
{
    if (path.isEmpty())
        return std::nullopt;
    // Opening without blocking: a FIFO without a writer would otherwise hold the open forever.
    const Descriptor file{::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxBytes)
        return std::nullopt;
    // The file may grow while it is read: one byte past the cap is enough to refuse it.
    QByteArray bytes;
    bytes.resize(qsizetype(info.st_size) + 1);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > maxBytes)
                return std::nullopt;
            bytes.resize(std::min<qsizetype>(qsizetype(maxBytes) + 1, filled * 2 + 4096));
        }
        const ssize_t got = ::read(file.fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            break;
        filled += got;
    }
    bytes.truncate(filled);
    if (!AppBackup::isValidBackup(bytes))
        return std::nullopt;
    return bytes;
}

} // namespace BackupFileReader
