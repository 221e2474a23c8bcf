#pragma once

#include "library/scan/IndexProgress.h"

#include <algorithm>

// The progress counters of a scan and the reports they give: one while counting every 50th
// folder, and about 200 while indexing (one every `progStep` files).
class ScanProgress {
public:
    explicit ScanProgress(IndexProgressHandler handler = {})
        : handler_(std::move(handler))
    {
    }

    qint64 progIndexed = 0;
    qint64 progTotal = 0;
    qint64 progFolders = 0;
    qint64 progStep = 1;
    qint64 progNextReport = 0;

    // The start of a full scan.
    void reset()
    {
        progIndexed = progTotal = progFolders = progNextReport = 0;
        progStep = 1;
    }

    void send(const IndexProgress &progress) const
    {
        if (handler_)
            handler_(progress);
    }

    // A report of the counters now. With no file counted the fraction is 0 while counting
    // and 1 afterwards.
    IndexProgress current(bool scanning) const
    {
        double fraction = scanning ? 0.0 : 1.0;
        if (progTotal >= 1)
            fraction = std::min(1.0, double(progIndexed) / double(progTotal));
        return {fraction, progIndexed, progTotal, progFolders, scanning};
    }

    // The counting pass met a folder.
    void folderCounted()
    {
        ++progFolders;
        if (progFolders % 50 == 0)
            send(current(true));
    }

    // The counting pass is over: reports every max(1, total / 200) files from now on.
    void countingFinished()
    {
        progStep = std::max<qint64>(1, progTotal / 200);
        progNextReport = progStep;
    }

    // The walk indexed one file. Without a handler nothing is counted.
    void fileIndexed()
    {
        if (!handler_)
            return;
        ++progIndexed;
        if (progIndexed >= progNextReport) {
            progNextReport += progStep;
            send(current(false));
        }
    }

private:
    IndexProgressHandler handler_;
};
