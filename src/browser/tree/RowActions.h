#pragma once

#include "browser/screen/LightweightNode.h"

#include <QList>
#include <QString>

#include <functional>

class MissingFileTracker;

// What a row menu's actions do beyond the tree itself. Main thread only.
namespace RowActions {

// How the index is asked to look at a path again.
struct Reindex {
    std::function<void(const QString &path)> files;
    std::function<void(const QString &path)> folders;
};

// "Remove" on missing rows: each file is forgotten by the tracker (its missing mark and any
// queued prompt), each folder has itself and everything below it cleared, so the rows lose
// their missing look at once; then each is indexed again, in list order, which drops what is
// really gone and keeps what came back.
void removeMissingItems(const QList<LightweightNode> &nodes, MissingFileTracker &tracker, const Reindex &reindex);

} // namespace RowActions
