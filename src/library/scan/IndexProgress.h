#pragma once

#include <QtGlobal>

#include <functional>

// One progress report of an index run.
struct IndexProgress {
    double fraction = 0; // 0 to 1
    qint64 processed = 0; // files indexed
    qint64 total = 0; // files counted
    qint64 folders = 0; // subfolders met while counting
    bool scanning = false; // true while counting

    friend bool operator==(const IndexProgress &, const IndexProgress &) = default;
};

// Receives the reports of a scan on the scanning thread, in order. A handler that drives a
// view posts them on to the main thread (see queuedProgressHandler in CacheIndexStore.h).
using IndexProgressHandler = std::function<void(const IndexProgress &)>;
