#pragma once

#include "platform/AppPaths.h"
#include "platform/UnreadableData.h"
#include "platform/UnreadableKeys.h"

#include <QDir>
#include <QFile>
#include <QStringList>

// The copies of unreadable stored values kept under the name (see UnreadableData), oldest first,
// once the copies queued by the stores are written.
inline QStringList asideCopies(const QString &name)
{
    UnreadableKeys::waitForEveryCopy();
    const QDir data(AppPaths::dataDir());
    QStringList paths;
    for (const QString &file : data.entryList({name + QStringLiteral("-unreadable-*")}, QDir::Files, QDir::Name))
        paths.append(data.filePath(file));
    return paths;
}

inline void removeAsideCopies(const QString &name)
{
    for (const QString &path : asideCopies(name))
        QFile::remove(path);
}

// While it lives, no copy of an unreadable value can be written, as with a data folder that is
// read-only (tests run as root, for whom permissions do not stop a write).
class FailingAsideWrites {
public:
    FailingAsideWrites()
        : previous_(UnreadableData::setWriterForTesting([](const QString &, const QByteArray &) { return false; }))
    {
    }
    ~FailingAsideWrites() { UnreadableData::setWriterForTesting(previous_); }
    FailingAsideWrites(const FailingAsideWrites &) = delete;
    FailingAsideWrites &operator=(const FailingAsideWrites &) = delete;

private:
    UnreadableData::Writer previous_;
};
