#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// A file or folder as handed to the player; equal and hashed by id alone. The player reads
// only the path.
struct FileNode {
    QUuid id;
    QString name;
    std::optional<QList<FileNode>> children; // absent for a file
    std::optional<QString> path;             // the file's absolute path

    friend bool operator==(const FileNode &a, const FileNode &b) { return a.id == b.id; }
};

inline size_t qHash(const FileNode &node, size_t seed = 0)
{
    return qHash(node.id, seed);
}
