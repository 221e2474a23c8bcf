/*
 * Runs the slow index and disk work of a library check on pool threads and brings the answer back
 * to the main thread as a signal. checkLibrary settles the moved-root notices and numbers the
 * check before it starts a job; the job reads the store, has scanLibrary compare it with the disk
 * and posts the result back as a queued call. Jobs never touch the pending notices or the check
 * numbers, only the main thread does, so these need no lock.
 */
#include "library/checks/LibraryChecks.h"

#include "library/checks/DirectorySnapshot.h"
#include "library/checks/LibraryScan.h"
#include "library/store/CacheIndexStore.h"
#include "platform/FreedMemory.h"
#include "platform/ThreadHandOver.h"
#include "settings/UserSettings.h"

#include <QSet>

#include <algorithm>

namespace {

// The collections with their unresolved roots only; none when every root resolved.
QList<ResolvedCollection> unresolvedRootsOf(const QList<ResolvedCollection> &collections)
{
    QList<ResolvedCollection> unresolved;
    for (const ResolvedCollection &collection : collections) {
        // The resolved roots are left empty, so a scan given this list walks no folder tree; the
        // unanswered paths go along so that it can tell which roots not to look at.
        if (!collection.unresolvedPaths.isEmpty())
            unresolved.append({collection.groupID, {}, collection.unresolvedPaths, collection.unansweredPaths});
    }
    return unresolved;
}

} // namespace

LibraryChecks::LibraryChecks(CacheIndexStore &store, QObject *parent)
    : QObject(parent)
    , store_(store)
{
}

LibraryChecks::~LibraryChecks()
{
    // Jobs use the store by reference and post to this object, so both must live until the last
    // job has ended; the wait has no time limit.
    scans_.waitForDone();
    handOverAcquire(&scans_); // the scans' ends
}

void LibraryChecks::checkRootsIndexed(const QStringList &rootPaths, UserSettings &settings)
{
    // Either object may be destroyed while the job runs, so the pointers are tested in the queued
    // call, on the main thread.
    QPointer<LibraryChecks> self(this);
    QPointer<UserSettings> target(&settings);
    scans_.start(handOver([self, target, &store = store_, rootPaths] {
        // Stops at the first root without a record; an empty list of roots counts as all indexed.
        const bool allIndexed = std::all_of(rootPaths.cbegin(), rootPaths.cend(),
                                            [&](const QString &root) { return store.directoryInfo(root).has_value(); });
        QMetaObject::invokeMethod(
            self.data(),
            handOver([self, target, allIndexed] {
                if (self && target)
                    emit self->rootsIndexed(allIndexed, target.data());
            }),
            Qt::QueuedConnection);
    }, &scans_));
}

void LibraryChecks::checkLibrary(const Request &request, UserSettings &settings)
{
    QList<MovedFolder> notices;
    // The queue is emptied even when path updates are not watched; its notices are then discarded.
    const QList<MovedFolder> taken = std::exchange(pendingMovedNotices_, {});
    if (request.notifyPathUpdates) {
        QList<MovedFolder> found = taken;
        found.append(request.movedRoots.moved);
        // With A to B queued and A to C in the request, only A to B is kept.
        QSet<QString> oldPaths;
        for (const MovedFolder &move : std::as_const(found)) {
            if (oldPaths.contains(move.oldPath))
                continue;
            oldPaths.insert(move.oldPath);
            notices.append(move);
        }
    }
    const QStringList stillMissing = request.detectMissingItems ? request.movedRoots.stillMissing : QStringList();

    QPointer<LibraryChecks> self(this);
    QPointer<UserSettings> target(&settings);
    // Numbered here rather than in the job, so that the numbers follow the order of the calls and
    // not the order in which jobs get a thread.
    const quint64 check = ++checksBegun_;
    scans_.start(handOver([self, target, &store = store_, request, notices, stillMissing, check] {
        // The pass's path lists and snapshots hold a copy of every indexed path: their pages go
        // back to the system once they are freed.
        LibraryCheckFindings findings;
        {
            const BuildTable<QString> filePaths = store.indexedFilePathTable();
            if (filePaths.empty()) {
                // Nothing indexed to compare: only roots that could not be reached are looked
                // at, so that roots on a drive that is not mounted are reported even when no
                // other root was ever indexed.
                const QList<ResolvedCollection> unreached = unresolvedRootsOf(request.roots);
                if (unreached.isEmpty()) {
                    QMetaObject::invokeMethod(self.data(), handOver([self] { if (self) emit self->checkDropped(); }),
                                              Qt::QueuedConnection);
                    return;
                }
                findings = scanLibrary({}, {}, unreached, request.checkDriveState, request.detectMissingItems);
            } else {
                const QList<DirectorySnapshot> snapshots = makeDirectorySnapshots(store);
                findings = scanLibrary(filePaths, snapshots, request.roots, request.checkDriveState,
                                       request.detectMissingItems);
            }
        }
        // Must stay after the inner block, whose end destroys the path table and the snapshots.
        releaseFreedMemory();
        findings.movedFolders = notices;
        for (const QString &root : stillMissing) {
            findings.missingPaths.insert(root);
            findings.missingRoots.insert(root);
        }
        QMetaObject::invokeMethod(
            self.data(),
            handOver([self, target, findings = std::move(findings), generation = request.generation, check] {
                if (!self)
                    return;
                // If check 2 answers before check 1, the latest is 2 and check 1 is dropped; if
                // they end in order, both are handed over.
                if (check < self->latestHandedOver_) {
                    emit self->checkDropped();
                    return;
                }
                // Set before the settings are tested, so a check whose settings are gone still
                // outdates the older ones.
                self->latestHandedOver_ = check;
                if (target)
                    emit self->findingsReady(findings, generation, target.data());
                else
                    emit self->checkDropped();
            }),
            Qt::QueuedConnection);
    }, &scans_));
}
