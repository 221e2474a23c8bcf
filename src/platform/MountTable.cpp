/*
 * Answers which mounts exist and which one holds a path, from the kernel's mount list or from a
 * table set by tests. A request for the current table looks at the override first and only then at
 * the kept table, which each hand out copies, so callers search without a lock. The kept table is
 * parsed again when poll flags a change. If the list cannot be opened, it starts with "/" alone
 * and grows through learnMountPoint.
 */
#include "platform/MountTable.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

std::mutex overrideMutex;
std::optional<MountTable> overrideTable;

// The kernel writes a space in a mount point as "\040", since spaces separate the fields:
// "/mnt/My\040Disk" becomes "/mnt/My Disk". A backslash without three octal digits after it is
// kept as it stands.
QString decodeOctalEscapes(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = digits.size() == 3;
            for (char d : digits)
                ok = ok && d >= '0' && d <= '7';
            if (ok) {
                out.append(char(digits.toInt(nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.append(c);
    }
    // Decoded only once the bytes are complete, as a UTF-8 character may span several of them.
    return QString::fromUtf8(out);
}

} // namespace

// The set is filled from ordered_, as the argument has been moved from by then; this relies on
// ordered_ being declared before points_.
MountTable::MountTable(QStringList mountPoints)
    : ordered_(std::move(mountPoints))
    , points_(ordered_.cbegin(), ordered_.cend())
{
}

// A table that learnMountPoint may extend; one made by the constructor or by parse leaves learns_
// alone.
MountTable MountTable::learning(QStringList mountPoints)
{
    MountTable table(std::move(mountPoints));
    table.learns_ = true;
    return table;
}

void MountTable::add(const QString &point)
{
    // A walk may report the same mount point repeatedly; the list and the set must stay in step,
    // each holding it once.
    if (points_.contains(point))
        return;
    ordered_.append(point);
    points_.insert(point);
}

bool MountTable::isVirtualFileSystemType(QByteArrayView type)
{
    static constexpr const char *types[] = {"proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "debugfs",
                                            "tracefs", "securityfs", "pstore", "bpf", "configfs", "fusectl", "mqueue",
                                            "hugetlbfs", "binfmt_misc", "autofs", "efivarfs", "selinuxfs", "nsfs",
                                            "rpc_pipefs", "nfsd"};
    for (const char *known : types) {
        if (type == QByteArrayView(known))
            return true;
    }
    return false;
}

MountTable MountTable::parse(const QByteArray &mountinfo)
{
    QStringList points;
    std::vector<dev_t> virtualDevices;
    QSet<QString> virtualPoints;
    for (const QByteArray &line : mountinfo.split('\n')) {
        // mount-id parent-id major:minor root mount-point options [optional fields] - type source ...
        const QList<QByteArray> fields = line.split(' ');
        // Also skips the empty piece after the last newline.
        if (fields.size() < 5)
            continue;
        points.append(decodeOctalEscapes(fields[4]));
        // The number of optional fields varies, so the type is found through the "-" after them.
        // In "36 35 0:32 / /proc rw shared:5 - proc proc rw" it is field 7 and the type field 8.
        // Starting at 6 keeps a root or mount point from being taken for it.
        const qsizetype separator = fields.indexOf(QByteArray("-"), 6);
        const QList<QByteArray> device = fields[2].split(':');
        if (separator > 0 && separator + 1 < fields.size() && isVirtualFileSystemType(fields[separator + 1])) {
            virtualPoints.insert(points.constLast());
            if (device.size() == 2)
                virtualDevices.push_back(makedev(device[0].toUInt(), device[1].toUInt()));
        } else {
            virtualPoints.remove(points.constLast()); // a mount over it hides it
        }
    }
    MountTable table(points);
    table.virtualPoints_ = std::move(virtualPoints);
    for (const dev_t device : virtualDevices)
        table.addVirtualDevice(device);
    return table;
}

namespace {

// The running system's table, read again only once the kernel flags a change: the file is kept
// open, and poll() reports POLLPRI on it after every change of the table (once per change, for
// this open file). A read of it is a read of the kernel's memory, never of a disk.
class KeptTable {
public:
    MountTable current()
    {
        const std::lock_guard lock(mutex_);
        if (fd_ < 0 && !opened_) {
            // Set before the attempt, so that a failed open is neither retried nor reported again;
            // later calls then return the learnt table.
            opened_ = true;
            fd_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
            if (fd_ < 0) {
                // Without it the mounts are learnt as the walks to files meet them: the root of
                // each tells it is one without a call to it.
                std::fprintf(stderr, "The mount table /proc/self/mountinfo cannot be read (%s): drives and shares "
                                     "are told apart as they are reached.\n",
                             std::strerror(errno));
                table_ = MountTable::learning({QStringLiteral("/")});
                return table_;
            }
            table_ = readTable();
            return table_;
        }
        if (fd_ < 0)
            return table_;
        // A timeout of 0 makes this a mere look. The flag is taken before the read, so a change
        // that comes during the read is flagged again for the next call.
        pollfd flagged{fd_, POLLPRI, 0};
        if (::poll(&flagged, 1, 0) > 0 && (flagged.revents & (POLLPRI | POLLERR)))
            table_ = readTable();
        return table_;
    }

    void learn(const QString &point)
    {
        const std::lock_guard lock(mutex_);
        // A table read from the kernel ignores this, as it already lists the mounts.
        if (table_.learns())
            table_.add(point);
    }

private:
    MountTable readTable() const
    {
        QByteArray text;
        char buffer[16384];
        // Each read starts over from the beginning of the open file; if that fails, the previous
        // table stays in use.
        if (::lseek(fd_, 0, SEEK_SET) != 0)
            return table_;
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            text.append(buffer, got);
        }
        return MountTable::parse(text);
    }

    std::mutex mutex_;
    int fd_ = -1;        // under mutex_; never closed (the table is asked for until the end)
    bool opened_ = false; // under mutex_
    MountTable table_;   // under mutex_
};

KeptTable &keptTable()
{
    static KeptTable *const kept = new KeptTable; // never destroyed: asked for from any thread until the end
    return *kept;
}

} // namespace

MountTable MountTable::current()
{
    {
        std::lock_guard lock(overrideMutex);
        if (overrideTable)
            return *overrideTable;
    }
    return keptTable().current();
}

// Picks the longest mount point that holds the path, by text alone, so the path should be absolute
// and normalised. With "/" and "/mnt/a" mounted, "/mnt/a/x" gives "/mnt/a", but "/mnt/ab" gives
// "/", because the match must end at a "/" or at the path's end. Empty when no point holds it.
QString MountTable::mountPointOf(const QString &path) const
{
    QString innermost;
    bool found = false;
    for (const QString &point : ordered_) {
        if (found && point.size() <= innermost.size())
            continue;
        const bool holds = point == QLatin1String("/")
            || (path.startsWith(point) && (path.size() == point.size() || path.at(point.size()) == u'/'));
        if (holds) {
            innermost = point;
            found = true;
        }
    }
    return innermost;
}

bool VirtualDevices::holds(dev_t device)
{
    // File systems without a block device get major number 0, so an ordinary disk is answered here
    // without fetching the table.
    if (major(device) != 0)
        return false;
    // Fetched at the first need and reused by later calls, which saves a lock and a poll for each
    // file asked about.
    if (!mounts_)
        mounts_ = MountTable::current();
    return mounts_->isVirtualDevice(device);
}

void MountTable::learnMountPoint(const QString &path)
{
    {
        std::lock_guard lock(overrideMutex);
        if (overrideTable) {
            // While an override is set, the kept table learns nothing, so a test's mount points do
            // not leak into it.
            if (overrideTable->learns())
                overrideTable->add(path);
            return;
        }
    }
    keptTable().learn(path);
}

void MountTable::setOverrideForTesting(std::optional<MountTable> table)
{
    std::lock_guard lock(overrideMutex);
    // nullopt takes the override away, and current() goes back to the kept table.
    overrideTable = std::move(table);
}
