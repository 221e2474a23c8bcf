#pragma once

#include <QString>

// Posted by the index manager after re-indexing, refreshes, quick refreshes and handled folder
// moves, with "paths" (the paths that left the index), "reindexed" (whether they were read
// again) and "addedPaths" (the paths that came in). The browser and the hotkeys observe it by
// name. Defined here, below both the index manager and the audition.
inline const QString libraryFileRemovedNotification = QStringLiteral("LibraryFileRemoved");
