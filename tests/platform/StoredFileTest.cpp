#include "platform/StoredFile.h"

#include "BlockingFiles.h"
#include "CapturedConsole.h"
#include "TempDir.h"

#include <QFile>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <utility>

#include <fcntl.h>
#include <sys/inotify.h>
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

// Whether anything opened the file at the path since this object was made (inotify): a FIFO's
// open lets a writer waiting on it go on.
class OpenWatch {
public:
    explicit OpenWatch(const QString &path)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        watching_ = ::inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN) >= 0;
    }
    ~OpenWatch() { ::close(fd_); }
    bool watching() const { return watching_; }
    bool opened() const
    {
        alignas(inotify_event) char events[4096];
        return ::read(fd_, events, sizeof events) > 0;
    }

private:
    int fd_;
    bool watching_ = false;
};

// What is opened is the file looked at: a regular file whose path names something else by the
// time it is opened (replaced by a link to a FIFO, a device or a file of /proc) is still the file
// read, by its path or as an entry of its open folder, and the FIFO is never opened.
TEST(StoredFile, OpensOnlyTheFileItLookedAt)
{
    if (!QFile::exists(QStringLiteral("/proc/self/fd")))
        GTEST_SKIP() << "no /proc here: the test below stands for this system";
    TempDir dir;
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const std::pair<const char *, QString> targets[] = {
        {"FIFO", fifo},
        {"device", "/dev/zero"},
        {"file of /proc", "/proc/self/status"},
    };
    const int folder = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    const std::function<StoredFile::Descriptor(const QString &, QString *)> roads[] = {
        [](const QString &path, QString *error) { return StoredFile::open(path, error); },
        [folder](const QString &, QString *error) { return StoredFile::openIn(folder, "kick.wav", error); },
    };
    struct EndHook {
        ~EndHook() { StoredFile::setBeforeOpenForTesting({}); }
    } endHook;
    for (const auto &target : targets) {
        for (size_t road = 0; road < std::size(roads); ++road) {
            SCOPED_TRACE(testing::Message() << target.first << (road == 0 ? ", by its path" : ", in its folder"));
            const QString path = dir.writeFile("kick.wav", "RIFF");
            StoredFile::setBeforeOpenForTesting([&](const QString &opened) {
                QFile::remove(opened);
                QFile::link(target.second, opened);
            });
            OpenWatch watch(fifo);
            ASSERT_TRUE(watch.watching());
            StoredFile::Descriptor file;
            QString error;
            EXPECT_TRUE(endsWithoutAWriter(fifo, [&] { file = roads[road](path, &error); }));
            ASSERT_TRUE(file.isOpen()) << error.toStdString();
            char read[8] = {};
            EXPECT_EQ(::pread(file.get(), read, sizeof read, 0), 4);
            EXPECT_STREQ(read, "RIFF");
            EXPECT_FALSE(watch.opened());
            StoredFile::setBeforeOpenForTesting({});
            QFile::remove(path);
        }
    }
    ::close(folder);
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

// Without the process's links to its open files (no /proc, as in a chroot): a file is opened again
// by its name, by its path or as an entry of its open folder, and kept only when it is the file
// looked at. What was put at the name meanwhile is refused: a link to a FIFO without the FIFO
// being opened, a FIFO without waiting for a writer. A line on standard error says once that the
// links are missing.
TEST(StoredFile, WithoutProcOpensTheFileLookedAtByItsNameAndRefusesWhatReplacedIt)
{
    TempDir dir;
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString kick = dir.filePath("kick.wav");
    const QString other = dir.writeFile("other.wav", "MThd");
    ASSERT_TRUE(QFile::link(kick, dir.filePath("kick link.wav")));
    const int folder = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    CapturedConsole console;
    struct EndHooks {
        ~EndHooks()
        {
            StoredFile::setBeforeOpenForTesting({});
            StoredFile::setProcessLinksForTesting({});
        }
    } endHooks;
    StoredFile::setProcessLinksForTesting(dir.filePath("no proc/self/fd"));

    enum class Swap { Nothing, LinkToFIFO, FIFO, OtherFile };
    struct Case {
        const char *what;
        const char *name;
        Swap swap; // what kick.wav becomes after its look
        bool opens;
    };
    const Case cases[] = {
        {"regular file", "kick.wav", Swap::Nothing, true},
        {"link to a regular file", "kick link.wav", Swap::Nothing, true},
        {"replaced by a link to a FIFO", "kick.wav", Swap::LinkToFIFO, false},
        {"replaced by a FIFO", "kick.wav", Swap::FIFO, false},
        {"replaced by another regular file", "kick.wav", Swap::OtherFile, false},
        {"link whose file was replaced by a FIFO", "kick link.wav", Swap::FIFO, false},
    };
    for (const Case &c : cases) {
        for (const bool inFolder : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (inFolder ? ", in its folder" : ", by its path"));
            dir.writeFile("kick.wav", "RIFF");
            StoredFile::setBeforeOpenForTesting([&](const QString &) {
                if (c.swap == Swap::Nothing)
                    return;
                QFile::remove(kick);
                if (c.swap == Swap::LinkToFIFO)
                    QFile::link(fifo, kick);
                else if (c.swap == Swap::FIFO)
                    ::mkfifo(QFile::encodeName(kick).constData(), 0600);
                else
                    QFile::copy(other, kick);
            });
            OpenWatch watch(fifo);
            ASSERT_TRUE(watch.watching());
            StoredFile::Descriptor file;
            QString error;
            const QString path = dir.filePath(QString::fromUtf8(c.name));
            EXPECT_TRUE(endsWithoutAWriter(c.swap == Swap::FIFO ? kick : fifo, [&] {
                file = inFolder ? StoredFile::openIn(folder, c.name, &error) : StoredFile::open(path, &error);
            }));
            EXPECT_FALSE(watch.opened());
            EXPECT_EQ(file.isOpen(), c.opens) << error.toStdString();
            if (c.opens) {
                char read[8] = {};
                EXPECT_EQ(::pread(file.get(), read, sizeof read, 0), 4);
                EXPECT_STREQ(read, "RIFF");
                EXPECT_EQ(::fcntl(file.get(), F_GETFL) & O_NONBLOCK, 0);
            } else {
                EXPECT_TRUE(error.contains(QString::fromUtf8(c.name))) << error.toStdString();
            }
            StoredFile::setBeforeOpenForTesting({});
            QFile::remove(kick);
        }
    }
    ::close(folder);
    const QStringList printed = console.lines();
    EXPECT_EQ(printed.filter(QStringLiteral("no proc/self/fd cannot be opened")).size(), 1) << printed.join(u'\n').toStdString();
}
