#pragma once

#include "browser/screen/LightweightNode.h"
#include "library/index/FileRows.h"

#include <QList>
#include <QSet>
#include <QString>

// One collection's published search rows in display order: the files of a files-mode search
// held compactly (FileRows), each row made when asked for, or the folder rows of a folder-mode
// search. Immutable; copies are cheap and share the rows; any thread.
class SearchResultRows {
public:
    SearchResultRows() = default;
    explicit SearchResultRows(FileRows files)
        : files_(std::move(files))
    {
    }
    explicit SearchResultRows(QList<LightweightNode> nodes)
        : nodes_(std::move(nodes))
    {
    }

    qsizetype size() const { return nodes_.isEmpty() ? files_.size() : nodes_.size(); }
    bool isEmpty() const { return size() == 0; }
    // The row at a place (a file row is made now).
    LightweightNode at(qsizetype i) const
    {
        return nodes_.isEmpty() ? LightweightNode::file(files_.at(i)) : nodes_.at(i);
    }

    // The rows whose path is not in the set, in their order.
    SearchResultRows excludingPaths(const QSet<QString> &paths) const
    {
        if (!nodes_.isEmpty())
            return SearchResultRows(nodesExcludingPaths(nodes_, paths));
        return SearchResultRows(files_.excludingPaths(paths));
    }

private:
    FileRows files_;
    QList<LightweightNode> nodes_;
};
