#include "platform/MountTable.h"

#include <QFile>

#include <mutex>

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

MountTable MountTable::parse(const QByteArray &mountinfo)
{
    QStringList points;
    for (const QByteArray &line : mountinfo.split('\n')) {
        // mount-id parent-id major:minor root mount-point options ...
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        points.append(decodeOctalEscapes(fields[4]));
    }
    return MountTable(points);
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

void MountTable::setOverrideForTesting(std::optional<MountTable> table)
{
    std::lock_guard lock(overrideMutex);
    overrideTable = std::move(table);
}
