#include "platform/UnreadableData.h"

#include "platform/AppPaths.h"
#include "platform/PropertyList.h"
#include "platform/SafeFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <mutex>
#include <utility>

namespace {

bool writeToDisk(const QString &path, const QByteArray &bytes)
{
    if (!AppPaths::ensureDir(QFileInfo(path).absolutePath()))
        return false;
    return !SafeFile::write(path, bytes);
}

std::mutex writerMutex;
UnreadableData::Writer writer;

} // namespace

namespace UnreadableData {

std::optional<QString> keep(const QString &name, const QByteArray &bytes, const QString &extension)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const QString base = AppPaths::dataDir() + QLatin1Char('/') + name + QStringLiteral("-unreadable-") + stamp;
    // Two values kept within the same millisecond get a file each.
    QString path = base + QLatin1Char('.') + extension;
    for (int n = 2; QFile::exists(path); ++n)
        path = base + QLatin1Char('-') + QString::number(n) + QLatin1Char('.') + extension;
    Writer write;
    {
        std::lock_guard lock(writerMutex);
        write = writer;
    }
    const bool written = write ? write(path, bytes) : writeToDisk(path, bytes);
    return written ? std::optional<QString>(path) : std::nullopt;
}

std::optional<QString> keepValue(const QString &name, const QVariant &value)
{
    const QByteArray bytes = PropertyList::encodeBinary(value);
    if (bytes.isEmpty())
        return std::nullopt;
    return keep(name, bytes, QStringLiteral("plist"));
}

Writer setWriterForTesting(Writer replacement)
{
    std::lock_guard lock(writerMutex);
    return std::exchange(writer, std::move(replacement));
}

} // namespace UnreadableData
