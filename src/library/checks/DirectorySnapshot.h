#pragma once

#include "library/index/DirectoryInfo.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

class CacheIndexStore;

// One indexed folder as the quick refresh and the library check compare it with the disk.
struct DirectorySnapshot {
    QString path;
    QSet<QString> filePaths; // the indexed files directly in the folder
    QSet<QString> subdirectoryPaths; // the indexed subfolders
    std::optional<double> contentModified; // as last indexed, seconds since 2001-01-01
    std::optional<quint64> inode; // as last indexed
    // The device the folder was on when indexed. A file number means something only together
    // with its device; without one, a vanished folder is taken to have been on the device of
    // its nearest folder that is still there.
    std::optional<quint64> device;

    static DirectorySnapshot of(const DirectoryInfo &folder);
};

// One snapshot per folder record of the index (the record's lastModified is not carried).
QList<DirectorySnapshot> makeDirectorySnapshots(const CacheIndexStore &store);
