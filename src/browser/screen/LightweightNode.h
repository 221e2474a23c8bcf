#pragma once

#include "library/index/DirectoryInfo.h"
#include "library/index/FileInfo.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <utility>

// What one row of the tree or the result list shows. Rows are built by the thousand on worker
// threads, so the URL is not stored: every row this browser builds stands for a local file or
// folder, and its URL is made from the path when asked for.
struct LightweightNode {
    QUuid id;
    QString name;
    QString path;
    bool hasURL = true;
    bool isDirectory = false;
    std::optional<qint64> bpm; // detected; overrides are resolved where they are shown
    std::optional<QString> key; // key string

    std::optional<QUrl> url() const
    {
        if (!hasURL)
            return std::nullopt;
        return QUrl::fromLocalFile(path);
    }

    bool operator==(const LightweightNode &) const = default;

    // A file row: the file's id, name, path, detected BPM and key.
    static LightweightNode file(const FileInfo &info)
    {
        return {info.id, info.name, info.path, true, false, info.bpm, info.key};
    }
    static LightweightNode file(FileInfo &&info)
    {
        return {info.id, std::move(info.name), std::move(info.path), true, false, info.bpm, std::move(info.key)};
    }
    // A folder row: the id the index gives the path, so it equals the folder's tree row.
    static LightweightNode folder(const FolderEntry &entry);
};

// The rows whose path is not in the set, in their order.
QList<LightweightNode> nodesExcludingPaths(const QList<LightweightNode> &nodes, const QSet<QString> &paths);
