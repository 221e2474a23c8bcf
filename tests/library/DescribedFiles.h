#pragma once
// Every field of listed files as text, for tests that compare rows (FileInfo compares paths
// alone).
#include "library/index/FileRows.h"

#include <QStringList>

// One line per file: path, id, name, tempo, key and duration, "-" for what it lacks.
inline QStringList described(const QList<FileInfo> &files)
{
    QStringList lines;
    for (const FileInfo &info : files) {
        lines.append(QStringList{info.path, info.id.toString(), info.name, info.bpm ? QString::number(*info.bpm) : "-",
                                 info.key.value_or("-"), info.duration ? QString::number(*info.duration) : "-"}
                         .join(" | "));
    }
    return lines;
}

inline QStringList described(const FileRows &rows)
{
    return described(rows.toList());
}
