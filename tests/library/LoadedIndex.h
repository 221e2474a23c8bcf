#pragma once

#include "library/store/CacheFileFormat.h"
#include "library/store/CacheIndexStore.h"
#include "TempDir.h"

#include <QFile>

// A store that loaded the cache file of an index made in memory, as at start-up.
struct LoadedIndex {
    TempDir dir;
    CacheIndexStore store{dir.filePath(QStringLiteral("SearchIndex.json"))};
    bool loaded = false;

    explicit LoadedIndex(const IndexData &index)
    {
        QFile file(dir.filePath(QStringLiteral("SearchIndex.json")));
        if (file.open(QIODevice::WriteOnly) && file.write(CacheFileFormat::encode(index, 1)) > 0) {
            file.close();
            loaded = store.loadCache().hasData;
        }
    }
};
