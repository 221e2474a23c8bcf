#pragma once

#include "library/index/FileInfo.h"
#include "library/store/CacheIndexStore.h"

#include <QList>
#include <QStringList>

// Path lists in a fixed order, so that tests compare what an index holds whatever order it
// answers in.
inline QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

inline QStringList paths(const QList<FileInfo> &files)
{
    QStringList result;
    for (const FileInfo &file : files)
        result.append(file.path);
    return sorted(result);
}

// The paths of the files the store indexes, in its order.
inline QStringList indexedFilePaths(const CacheIndexStore &store)
{
    const BuildTable<QString> table = store.indexedFilePathTable();
    return QStringList(table.begin(), table.end());
}
