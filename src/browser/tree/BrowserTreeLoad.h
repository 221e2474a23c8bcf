#pragma once

// Internal to BrowserTree: what one folder load carries between the main thread and its worker.

#include "browser/tree/BrowserTree.h"

#include "platform/OwnerLink.h"

// Which load a result belongs to: it is applied only while it is still the newest load of the
// folder, begun in the tree run and the collection still shown.
struct BrowserTree::LoadTicket {
    QUuid folderId;
    quint64 serial = 0;
    quint64 treeRun = 0;
    std::optional<QUuid> collection;
    bool expand = false;
};

// One finished listing, not yet in display order (the display order reads the settings on the
// main thread).
struct BrowserTree::LoadResult {
    QList<LightweightNode> children;                             // the first batch, the rest, or everything
    QList<std::pair<QUuid, QList<LightweightNode>>> preloaded;   // lists listed ahead, in order
    std::optional<ListingOptions> filesListedBy;                 // the file rows come in the index's order under these
    bool moreFollow = false;                                     // first batch: the full list follows
    qsizetype restFrom = 0;                                      // full list: where the rows after the first batch begin
                                                                 // (before the display order is applied)
};

// How a worker reaches the tree: the tree cuts the link when it goes.
struct BrowserTree::Mailbox : OwnerLink<BrowserTree> {
    using OwnerLink::OwnerLink;
};
