#pragma once

#include "library/checks/LibraryCheckFindings.h"
#include "library/index/ResolvedCollection.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThreadPool>

class CacheIndexStore;
class UserSettings;

// The library checks: which root folders moved, which drives are unplugged, what is gone, new
// or moved below the roots. The caller (the index manager) gathers what a check looks at and
// decides what to do with what it finds; the checks only scan and report. The disk scan runs
// on a worker thread of its own; the calls and every signal are on the main thread.
class LibraryChecks : public QObject {
    Q_OBJECT
public:
    struct MovedRoots {
        QList<MovedFolder> moved; // root folders found at a new place
        QStringList stillMissing; // missing root folders not found elsewhere
    };

    // What one check looks at, gathered on the main thread.
    struct Request {
        QList<ResolvedCollection> roots; // the collections' roots, resolved
        MovedRoots movedRoots; // the caller's moved-root detection
        quint64 generation = 0; // the missing-items tracker's generation at the start
        bool checkDriveState = true;
        bool detectMissingItems = true;
        bool notifyPathUpdates = true;
    };

    // The store must outlive this object.
    explicit LibraryChecks(CacheIndexStore &store, QObject *parent = nullptr);
    ~LibraryChecks() override;

    // Scans the index against the disk and answers with findingsReady, or with checkDropped
    // when the index is empty, the settings are gone, or a check begun later has already
    // answered (checks run side by side, and one held by a slow share may end last: what it
    // found is older than what was handed over). The findings carry the moved-root notices (the queued ones first,
    // the first per old path wins) when path updates are watched, and the roots still missing
    // when missing items are detected. The settings only ride along to the answer.
    void checkLibrary(const Request &request, UserSettings &settings);
    // Asks the store, off the main thread (a build may hold it for a moment), whether every
    // root path is indexed; answers with rootsIndexed.
    void checkRootsIndexed(const QStringList &rootPaths, UserSettings &settings);

    // Moved root folders waiting for the next check (first found, first shown).
    const QList<MovedFolder> &pendingMovedNotices() const { return pendingMovedNotices_; }
    void appendPendingMovedNotices(const QList<MovedFolder> &moved) { pendingMovedNotices_.append(moved); }

    // Blocks until every scan started so far has finished, or for at most `msecs` (-1: no
    // bound); whether they had (tests, shutdown). A scan held by a file that never answers keeps
    // its thread; at quit this object is left to the process's end rather than destroyed, as
    // the destructor waits for its scans.
    bool waitForScans(int msecs = -1) { return scans_.waitForDone(msecs); }

signals:
    // The findings of a check begun at `generation`, for the settings it was asked with; not
    // emitted when those settings are gone.
    void findingsReady(const LibraryCheckFindings &findings, quint64 generation, UserSettings *settings);
    // A check ended with nothing to hand over: the index was empty or the settings are gone.
    void checkDropped();
    void rootsIndexed(bool allIndexed, UserSettings *settings);

private:
    CacheIndexStore &store_;
    QList<MovedFolder> pendingMovedNotices_;
    quint64 checksBegun_ = 0;
    quint64 latestHandedOver_ = 0; // the last check begun of those that answered
    QThreadPool scans_;
};
