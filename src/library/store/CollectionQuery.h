#pragma once

#include "library/index/FileInfo.h"
#include "library/index/FileRows.h"
#include "library/index/IndexOrder.h"
#include "library/metadata/SearchFilters.h"

#include <QList>
#include <QString>

// One collection's search as the browser asks it: a text (blank: a listing by filters alone),
// the filters (mode, BPM, key, tags) and the listing preferences. Plain values; any thread.
struct CollectionQuery {
    QString text; // trimmed, as typed
    SearchFilters filters;
    ListingOptions options;
};

// Its answer, filtered and in display order: files in files mode (compact rows, each made when
// asked for), the top-most matching folders in folder mode.
struct CollectionRows {
    FileRows files;
    QList<FolderEntry> folders;
};
