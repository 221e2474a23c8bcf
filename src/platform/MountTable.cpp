#include "platform/MountTable.h"

#include <QFile>

#include <mutex>
#include <vector>

#include <sys/sysmacros.h>

namespace {

std::mutex overrideMutex;
std::optional<MountTable> overrideTable;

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
    return QString::fromUtf8(out);
}

} // namespace

MountTable::MountTable(QStringList mountPoints)
    : ordered_(std::move(mountPoints))
    , points_(ordered_.cbegin(), ordered_.cend())
{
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
    for (const QByteArray &line : mountinfo.split('\n')) {
        // mount-id parent-id major:minor root mount-point options [optional fields] - type source ...
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        points.append(decodeOctalEscapes(fields[4]));
        const qsizetype separator = fields.indexOf(QByteArray("-"), 6);
        const QList<QByteArray> device = fields[2].split(':');
        if (separator > 0 && separator + 1 < fields.size() && device.size() == 2
            && isVirtualFileSystemType(fields[separator + 1]))
            virtualDevices.push_back(makedev(device[0].toUInt(), device[1].toUInt()));
    }
    MountTable table(points);
    for (const dev_t device : virtualDevices)
        table.addVirtualDevice(device);
    return table;
}

MountTable MountTable::current()
{
    {
        std::lock_guard lock(overrideMutex);
        if (overrideTable)
            return *overrideTable;
    }
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parse(file.readAll());
}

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
    if (major(device) != 0)
        return false;
    if (!mounts_)
        mounts_ = MountTable::current();
    return mounts_->isVirtualDevice(device);
}

void MountTable::setOverrideForTesting(std::optional<MountTable> table)
{
    std::lock_guard lock(overrideMutex);
    overrideTable = std::move(table);
}
