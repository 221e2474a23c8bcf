#pragma once

#include "library/index/FileInfo.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

#include <optional>

// One indexed folder, handed out by value.
struct DirectoryInfo {
    QString path;
    QList<FileInfo> files; // the indexed files directly in the folder, in the order found
    QStringList subdirectories; // full paths of the direct subfolders, in the order found
    QDateTime lastModified; // when the walk finished the folder
    std::optional<QDateTime> contentModified; // the folder's modification time during the walk
    std::optional<quint64> inode;
};
