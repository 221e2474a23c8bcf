#pragma once

#include "FuseConnection.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

// A folder of files on a file system whose server stops answering the opens of some of them, as
// a network share that stopped does: those opens wait whatever their flags (a lease lets an
// open with O_NONBLOCK fail at once; this does not), and, when asked, the look-ups of some names
// (so that any stat of them waits). Everything else answers: the folder lists, its files stat,
// and the others open and read. A new file is refused, or the share stops answering as it is
// written (NewFiles). The server runs on a thread of this process; the mount needs the right to
// mount (root) and /dev/fuse. At the end of this object the server goes, whatever happened: a
// waiting call fails then, as does any later one (the connection is aborted), and the folder is
// unmounted. One object per folder.
class StuckMount {
public:
    // What becomes of a new file: refused (no writes here), its creation never answered, or
    // made (listed, empty) and every write never answered.
    enum class NewFiles { Refused, StuckAtCreate, StuckAtWrite };

    // Mounts at `folder` (an empty folder) a file system holding the named files, each with the
    // given bytes; the opens of those named in `stuck` are never answered, nor the look-ups of
    // the names in `stuckLookups` (files or not).
    StuckMount(const QString &folder, const QList<std::pair<QString, QByteArray>> &files, const QStringList &stuck,
               NewFiles newFiles = NewFiles::Refused, const QStringList &stuckLookups = {})
        : folder_(QFile::encodeName(folder))
        , newFiles_(newFiles)
    {
        for (const QString &name : stuckLookups)
            stuckLookups_.push_back(name.toUtf8());
        for (const auto &[name, bytes] : files)
            files_.push_back({name.toUtf8(), bytes, stuck.contains(name)});
        connection_.mount(folder_, "stuck", MS_NOSUID | MS_NODEV, [this](const fuse_in_header &in, const char *arg) { handle(in, arg); });
    }
    ~StuckMount()
    {
        // The waiting calls fail; then the connection is aborted, so those asked since fail too.
        failWaiting();
        connection_.stop();
    }
    StuckMount(const StuckMount &) = delete;
    StuckMount &operator=(const StuckMount &) = delete;

    bool mounted() const { return connection_.mounted(); }

    // The calls waiting now fail, as at the end of this object; those asked later wait again.
    void failWaiting()
    {
        std::lock_guard lock(mutex_);
        for (const uint64_t unique : waiting_)
            reply(unique, EIO);
        waiting_.clear();
    }

    // Whether the process has ended, all of it but for a thread the kernel keeps until the file
    // system it waits on answers: it does not give up a request that a FUSE server has taken,
    // even for a process that ends (a hard NFS mount lets it go).
    static bool hasEnded(const QProcess &process)
    {
        if (process.state() == QProcess::NotRunning)
            return true;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(process.processId()));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        const qsizetype name = line.lastIndexOf(')');
        return name >= 0 && line.size() > name + 2 && line[name + 2] == 'Z';
    }
    // Whether an open of a stuck file, a stuck look-up, or a new file's creation or write, waits.
    bool waitedOn() const { return waited_.load(); }

    // From now on what the calling thread asks of the file system is noted (what was noted
    // before goes), and its opens are answered at once, a stuck file's too: a test that finds one
    // fails rather than hangs. The kernel keeps what it learnt of names and files for long, so
    // what it already knows reaches the server no more (an access check does).
    void watchThisThread() { watched_.watchThisThread(); }
    // What the watched thread asked for, in order: "<request> <file>" ("/" for the folder).
    QStringList seenOfWatched() const { return watched_.seen(); }
    void clearSeen() { watched_.clear(); }

private:
    struct File {
        QByteArray name;
        QByteArray bytes;
        bool stuck;
    };

    void fillAttributes(uint64_t node, fuse_attr &attr) const
    {
        attr = {};
        attr.ino = node;
        attr.mtime = attr.ctime = attr.atime = 1700000000;
        attr.nlink = 1;
        attr.blksize = 4096;
        if (node == FUSE_ROOT_ID) {
            // A folder that gained a file was changed later.
            attr.mtime = attr.ctime = attr.atime = 1700000000 + uint64_t(files_.size());
            attr.mode = S_IFDIR | 0755;
            attr.nlink = 2;
            return;
        }
        attr.mode = S_IFREG | 0644;
        attr.size = uint64_t(files_[node - 2].bytes.size());
        attr.blocks = (attr.size + 511) / 512;
    }

    // Answered only at the end.
    void hold(uint64_t unique)
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(unique);
        waited_.store(true);
    }

    void reply(uint64_t unique, int error, const void *payload = nullptr, size_t size = 0) const
    {
        connection_.reply(unique, error, payload, size);
    }

    static const char *requestName(uint32_t opcode)
    {
        switch (opcode) {
        case FUSE_LOOKUP: return "lookup";
        case FUSE_GETATTR: return "stat";
        case FUSE_OPEN: return "open";
        case FUSE_READ: return "read";
        case FUSE_OPENDIR: return "opendir";
        case FUSE_READDIR: return "readdir";
        case FUSE_ACCESS: return "access";
        case FUSE_CREATE: return "create";
        default: return nullptr;
        }
    }

    void note(const fuse_in_header &in, const char *arg)
    {
        const char *request = requestName(in.opcode);
        if (!request || !watched_.isWatched(in.pid))
            return;
        const QString name = in.opcode == FUSE_LOOKUP ? QString::fromUtf8(arg)
            : in.nodeid == FUSE_ROOT_ID || in.nodeid < 2 || in.nodeid - 2 >= files_.size() ? QStringLiteral("/")
                                                                                            : QString::fromUtf8(files_[in.nodeid - 2].name);
        watched_.note(QString::fromLatin1(request) + u' ' + name);
    }

    void handle(const fuse_in_header &in, const char *arg)
    {
        note(in, arg);
        switch (in.opcode) {
        case FUSE_LOOKUP: {
            if (in.nodeid != FUSE_ROOT_ID)
                return reply(in.unique, ENOENT);
            if (std::find(stuckLookups_.cbegin(), stuckLookups_.cend(), QByteArray(arg)) != stuckLookups_.cend()) {
                return hold(in.unique);
            }
            for (size_t i = 0; i < files_.size(); ++i) {
                if (files_[i].name == arg) {
                    fuse_entry_out out{};
                    out.nodeid = i + 2;
                    out.entry_valid = out.attr_valid = 3600;
                    fillAttributes(out.nodeid, out.attr);
                    return reply(in.unique, 0, &out, sizeof out);
                }
            }
            return reply(in.unique, ENOENT);
        }
        case FUSE_GETATTR: {
            fuse_attr_out out{};
            out.attr_valid = 3600;
            fillAttributes(in.nodeid, out.attr);
            return reply(in.unique, 0, &out, sizeof out);
        }
        case FUSE_OPEN: {
            if (files_[in.nodeid - 2].stuck && !watched_.isWatched(in.pid))
                return hold(in.unique);
            fuse_open_out out{};
            return reply(in.unique, 0, &out, sizeof out);
        }
        case FUSE_CREATE: {
            if (newFiles_ == NewFiles::Refused)
                return reply(in.unique, ENOSYS);
            if (newFiles_ == NewFiles::StuckAtCreate)
                return hold(in.unique);
            files_.push_back({QByteArray(arg + sizeof(fuse_create_in)), QByteArray(), false});
            struct {
                fuse_entry_out entry;
                fuse_open_out open;
            } out{};
            out.entry.nodeid = files_.size() + 1;
            fillAttributes(out.entry.nodeid, out.entry.attr);
            return reply(in.unique, 0, &out, sizeof out);
        }
        case FUSE_STATFS:
            // A server that holds a request holds the look at the share itself too, as one that
            // stopped does; before, it answers at once.
            if (waited_.load())
                return hold(in.unique);
            return connection_.answerOthers(in);
        case FUSE_ACCESS:
            // Granted, and so asked again each time (a refusal of the request would end them).
            return reply(in.unique, 0);
        case FUSE_WRITE:
            return newFiles_ == NewFiles::StuckAtWrite ? hold(in.unique) : reply(in.unique, ENOSYS);
        case FUSE_READ: {
            fuse_read_in read;
            std::memcpy(&read, arg, sizeof read);
            const QByteArray &bytes = files_[in.nodeid - 2].bytes;
            const qsizetype from = std::min<qsizetype>(qsizetype(read.offset), bytes.size());
            const qsizetype size = std::min<qsizetype>(qsizetype(read.size), bytes.size() - from);
            return reply(in.unique, 0, bytes.constData() + from, size_t(size));
        }
        case FUSE_READDIR: {
            fuse_read_in read;
            std::memcpy(&read, arg, sizeof read);
            std::vector<char> out;
            for (size_t i = size_t(read.offset); i < files_.size() + 2; ++i) {
                const QByteArray name = i == 0 ? "." : i == 1 ? ".." : files_[i - 2].name;
                if (!FuseConnection::appendEntry(out, read.size, name, i < 2 ? FUSE_ROOT_ID : i, i + 1, i < 2 ? DT_DIR : DT_REG))
                    break;
            }
            return reply(in.unique, 0, out.data(), out.size());
        }
        default:
            return connection_.answerOthers(in);
        }
    }

    QByteArray folder_;
    NewFiles newFiles_;
    std::vector<File> files_;
    std::vector<QByteArray> stuckLookups_;
    std::atomic<bool> waited_ = false;
    WatchedThread watched_;
    mutable std::mutex mutex_;
    std::vector<uint64_t> waiting_; // the stuck requests
    FuseConnection connection_; // last: stopped before the members its server reads
};
