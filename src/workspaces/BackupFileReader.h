#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Reads a workspace file the user picked for import. Only a regular file is read: a FIFO, a
// socket or a device is refused without waiting for it, and a file larger than the cap is no
// workspace. Reading may still wait on a slow disk, so the window's thread hands it to a worker.
// Any thread.
namespace BackupFileReader {

// The file's bytes when it is a regular file of at most maxBytes holding a valid backup.
std::optional<QByteArray> read(const QString &path, qint64 maxBytes);

} // namespace BackupFileReader
