#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>
#include <QUuid>

// One collection as a build or a sync of the index receives it.
struct ResolvedCollection {
    QUuid groupID;
    QList<QUrl> urls; // the root folders that resolved, in the collection's order
    QStringList unresolvedPaths; // roots that did not resolve; they stay roots but are not walked
    // Those of the unresolved roots whose resolution did not answer (a network share or a mount
    // whose server stopped): nothing may look at them, for a look would wait as long.
    QStringList unansweredPaths = {};
};
