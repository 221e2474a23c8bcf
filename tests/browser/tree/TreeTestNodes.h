#pragma once

#include "browser/screen/LightweightNode.h"
#include "library/index/StableFileID.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <optional>

// Rows made from paths, with the ids the browser gives them.
inline LightweightNode folderNode(const QString &path)
{
    return {stableFileID(path), path.section(u'/', -1), path, true, true, std::nullopt, std::nullopt};
}

inline LightweightNode fileNode(const QString &path, std::optional<qint64> bpm = std::nullopt)
{
    return {stableFileID(path), path.section(u'/', -1), path, true, false, bpm, std::nullopt};
}

// "Name/" makes a folder below the parent, any other name a file.
inline QList<LightweightNode> childNodes(const QString &parent, const QStringList &names)
{
    QList<LightweightNode> nodes;
    for (const QString &name : names) {
        if (name.endsWith(u'/'))
            nodes.append(folderNode(parent + u'/' + name.chopped(1)));
        else
            nodes.append(fileNode(parent + u'/' + name));
    }
    return nodes;
}

inline QStringList namesOf(const QList<LightweightNode> &nodes)
{
    QStringList names;
    for (const LightweightNode &node : nodes)
        names.append(node.name);
    return names;
}
