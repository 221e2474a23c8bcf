#include "platform/StoredFile.h"

#include "BlockingFiles.h"
#include "TempDir.h"

#include <QFile>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A socket bound at the path, open while the test runs.
class BoundSocket {
public:
    explicit BoundSocket(const QString &path)
        : fd_(::socket(AF_UNIX, SOCK_STREAM, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray encoded = QFile::encodeName(path);
        std::copy(encoded.begin(), encoded.end(), address.sun_path);
        bound_ = ::bind(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    }
    ~BoundSocket() { ::close(fd_); }
    bool bound() const { return bound_; }

private:
    int fd_;
    bool bound_ = false;
};

} // namespace

// Only a regular file kept on a disk passes, reached by its name or through a link; what may hold
// an open or a read forever (a FIFO, a socket, a device, a file the kernel makes up) is refused
// without being opened, with a reason that names the path.
TEST(StoredFile, PassesOnlyRegularFilesKeptOnADisk)
{
    TempDir dir;
    const QString fifo = dir.filePath("Block.wav");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    BoundSocket socket(dir.filePath("socket.wav"));
    ASSERT_TRUE(socket.bound());
    struct Case {
        const char *what;
        QString path;
        bool passes;
    };
    auto linkTo = [&](const QString &target, const QString &name) {
        const QString link = dir.filePath(name);
        EXPECT_TRUE(QFile::link(target, link));
        return link;
    };
    const QString regular = dir.writeFile("kick.wav", "RIFF");
    // Memory's file system has a device of major 0, as those the kernel makes up.
    QTemporaryFile inMemory(QStringLiteral("/dev/shm/XXXXXX.wav"));
    ASSERT_TRUE(inMemory.open());
    const Case cases[] = {
        {"regular file", regular, true},
        {"link to a regular file", linkTo(regular, "kick link.wav"), true},
        {"regular file in memory (tmpfs)", inMemory.fileName(), true},
        {"FIFO", fifo, false},
        {"link to a FIFO", linkTo(fifo, "fifo link.wav"), false},
        {"socket", dir.filePath("socket.wav"), false},
        {"device", "/dev/null", false},
        {"link to a device", linkTo("/dev/zero", "zero.wav"), false},
        {"folder", dir.makeDir("folder.wav"), false},
        {"file of /proc", "/proc/self/status", false},
        {"link into /proc", linkTo("/proc/self/status", "status.wav"), false},
        {"missing file", dir.filePath("gone.wav"), false},
        {"dangling link", linkTo(dir.filePath("gone.wav"), "dangling.wav"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        EXPECT_EQ(StoredFile::open(c.path, &error).isOpen(), c.passes);
        if (c.passes)
            EXPECT_TRUE(error.isEmpty());
        else
            EXPECT_TRUE(error.contains(c.path)) << error.toStdString();
    }
}

// What is opened is what is checked: a regular file whose path names something else by the time
// it is opened (replaced by a link to a FIFO, a device or a file of /proc) is refused, and the
// open returns at once even where a FIFO's would wait for a writer.
TEST(StoredFile, RefusesWhatThePathNamesOnceItIsOpened)
{
    TempDir dir;
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case {
        const char *what;
        QString target;
        const char *reason;
    };
    const Case cases[] = {
        {"FIFO", fifo, "is not a regular file"},
        {"device", "/dev/zero", "is not a regular file"},
        {"file of /proc", "/proc/self/status", "is made up by the system"},
    };
    struct EndHook {
        ~EndHook() { StoredFile::setBeforeOpenForTesting({}); }
    } endHook;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.writeFile("kick.wav", "RIFF");
        StoredFile::setBeforeOpenForTesting([&](const QString &opened) {
            QFile::remove(opened);
            QFile::link(c.target, opened);
        });
        bool open = true;
        QString error;
        EXPECT_TRUE(endsWithoutAWriter(fifo, [&] { open = StoredFile::open(path, &error).isOpen(); }));
        EXPECT_FALSE(open);
        EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
        QFile::remove(path);
    }
}

// The walk's way in: an entry its listing found a regular file is opened relative to the open
// folder and checked as opened.
TEST(StoredFile, OpensAListedEntryOnlyWhileItIsARegularFileStoredOnADisk)
{
    TempDir dir;
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    dir.writeFile("kick.wav", "RIFF");
    struct Case {
        const char *name;
        const char *target; // of a link of that name; none for the file itself
        bool passes;
    };
    const Case cases[] = {
        {"kick.wav", nullptr, true},
        {"kick link.wav", "kick.wav", true},
        {"fifo link.wav", "fifo", false},
        {"zero.wav", "/dev/zero", false},
        {"status.wav", "/proc/self/status", false},
    };
    const int folder = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.target) {
            ASSERT_EQ(::symlinkat(c.target, folder, c.name), 0);
        }
        bool open = !c.passes;
        EXPECT_TRUE(endsWithoutAWriter(fifo, [&] { open = StoredFile::openIn(folder, c.name).isOpen(); }));
        EXPECT_EQ(open, c.passes);
    }
    ::close(folder);
}
