/*
 * Keeps the missing paths, the queue of issues and the skipped issue paths in step. A single
 * report marks its path at once, is classified on a file thread and returns through the mailbox to
 * classified, which drops answers that no longer apply. A library check replaces the missing paths
 * and rebuilds the queue. Changes to the first two go through setMissingPaths and setPromptQueue,
 * which emit the signals; the skipped paths have no signal of their own.
 */
#include "upkeep/MissingFileTracker.h"

#include "library/scan/DiskProbe.h"
#include "library/index/IndexTokens.h"
#include "library/checks/LibraryCheckFindings.h"
#include "platform/FileThreads.h"
#include "platform/MountTable.h"
#include "platform/OwnerLink.h"
#include "settings/NameCollation.h"
#include "library/checks/QuickRefreshDelta.h"

#include <algorithm>

namespace {

QString parentOf(const QString &path)
{
    return IndexTokens::deletingLastPathComponent(path).toString();
}

// Only a path the system says does not exist is gone; one that cannot be examined may be there.
bool existsOrUnknown(const QString &path)
{
    return DiskProbe::presence(path) != DiskProbe::Presence::Gone;
}

QList<SyncIssue> sortedIssues(const QSet<QString> &paths, SyncIssue::Kind kind)
{
    // A set has no useful order, so the issues are put in name order for the queue.
    QStringList sorted(paths.cbegin(), paths.cend());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const QString &a, const QString &b) { return NameCollation::compare(a, b) < 0; });
    QList<SyncIssue> issues;
    issues.reserve(sorted.size());
    for (const QString &path : std::as_const(sorted))
        issues.append(SyncIssue{kind, path, std::nullopt});
    return issues;
}

// The prefix must end in "/": "/music/" covers "/music/x.wav" but not "/music2/x.wav".
bool isAtOrBelow(const QString &path, const QString &folder, const QString &prefix)
{
    return path == folder || path.startsWith(prefix);
}

} // namespace

// How a file thread hands its answer back, while the tracker lives.
struct MissingFileTracker::Mailbox : OwnerLink<MissingFileTracker> {
    using OwnerLink::OwnerLink;
};

MissingFileTracker::MissingFileTracker(QObject *parent)
    : QObject(parent)
    , mailbox_(std::make_shared<Mailbox>(this, this))
{
}

MissingFileTracker::~MissingFileTracker()
{
    // Jobs on file threads share the mailbox, so it can outlive the tracker.
    mailbox_->cut();
}

MissingFileTracker &MissingFileTracker::shared()
{
    // Created on first use and never deleted, so its destructor does not run at exit.
    static MissingFileTracker *tracker = new MissingFileTracker;
    return *tracker;
}

void MissingFileTracker::setSyncedRootPaths(const QStringList &paths)
{
    syncedRootPaths_ = paths;
    syncedRootPaths_.removeDuplicates();
}

void MissingFileTracker::resetForWorkspaceSwitch()
{
    // Raised before the signals below go out, so a listener already reads the new number; answers
    // still under way carry the old one and are dropped in classified.
    ++generation_;
    setMissingPaths({});
    setPromptQueue({});
    skippedPromptPaths_.clear();
}

// The signal goes out even when the new set equals the old one; callers that want to avoid that
// compare first.
void MissingFileTracker::setMissingPaths(QSet<QString> paths)
{
    missingPaths_ = std::move(paths);
    emit missingPathsChanged();
}

void MissingFileTracker::setPromptQueue(QList<SyncIssue> queue)
{
    promptQueue_ = std::move(queue);
    emit promptQueueChanged();
}

void MissingFileTracker::reportMissing(const QUrl &url, bool isFolder)
{
    const QString path = url.toLocalFile();
    QSet<QString> missing = missingPaths_;
    missing.insert(path);
    setMissingPaths(std::move(missing));
    // All captures are copies, so the thread never touches the tracker's members, which belong to
    // the main thread.
    FileThreads::start([path, isFolder, roots = syncedRootPaths_, generation = generation_, mailbox = mailbox_] {
        // classify runs in the capture list, that is on the file thread before the post; only its
        // finished result crosses to the main thread.
        mailbox->post([path, generation, issue = classify(path, isFolder, roots, MountTable::current())](
                          MissingFileTracker &owner) { owner.classified(path, generation, issue); });
    });
}

void MissingFileTracker::classified(const QString &path, quint64 generation, const SyncIssue &issue)
{
    // Both tests are needed: after a workspace switch the same path may have been reported again,
    // and within one generation it may have been found again.
    if (generation != generation_ || !missingPaths_.contains(path))
        return;
    // Rows test their paths with their ancestors: everything below the folder counts as missing.
    if (issue.kind == SyncIssue::Kind::missingFolder && !missingPaths_.contains(issue.path)) {
        QSet<QString> missing = missingPaths_;
        missing.insert(issue.path);
        setMissingPaths(std::move(missing));
    }
    // Compared by the issue's path, not the reported one: two files lost with "/m/a" both raise
    // the issue "/m/a", which is queued once. Skipped paths are not consulted here, only in
    // filterSkipped.
    const bool queued = std::any_of(promptQueue_.cbegin(), promptQueue_.cend(),
                                    [&](const SyncIssue &queuedIssue) { return queuedIssue.path == issue.path; });
    if (queued)
        return;
    QList<SyncIssue> queue = promptQueue_;
    queue.append(issue);
    setPromptQueue(std::move(queue));
}

QStringList MissingFileTracker::rootsContaining(const QStringList &roots, const QString &path)
{
    QStringList containing;
    for (const QString &root : roots) {
        if (IndexTokens::isPathUnder(path, root))
            containing.append(root);
    }
    return containing;
}

SyncIssue MissingFileTracker::classify(const QString &path, bool isFolder, const QStringList &roots,
                                       const MountTable &mounts)
{
    using Kind = SyncIssue::Kind;
    // Tested first, because on an unplugged drive the folders would look gone too and the climb
    // below would blame one of them.
    if (const std::optional<QString> drive = volumeMountPath(path, mounts); drive && isDriveUnplugged(*drive, mounts))
        return {Kind::unreachableDrive, *drive, std::nullopt};

    // Roots that hold the same path lie inside one another, so the longest is the innermost: of
    // "/m" and "/m/live", "/m/live" is taken for "/m/live/a.wav".
    std::optional<QString> innermostRoot;
    for (const QString &root : rootsContaining(roots, path)) {
        if (!innermostRoot || root.size() > innermostRoot->size())
            innermostRoot = root;
    }
    // Settled here even when isFolder is false; otherwise the steps below would start from the
    // root's parent.
    if (innermostRoot && *innermostRoot == path)
        return {Kind::missingFolder, path, std::nullopt};

    // A lone file is named only when its folder is there or cannot be examined; with the folder
    // gone too, the folder is the issue.
    if (!isFolder) {
        const QString folder = parentOf(path);
        if (folder.isEmpty() || folder == QLatin1String("/") || existsOrUnknown(folder))
            return {Kind::missingFile, path, std::nullopt};
    }

    QString topMost = isFolder ? path : parentOf(path);
    // Climbs while the parent is gone too, but never above the innermost root. With root "/m" and
    // "/m/a" gone, "/m/a/b/c.wav" starts at "/m/a/b", moves to "/m/a" and stops because "/m"
    // exists. The test for a parent equal to its child ends the climb where no higher folder is
    // left.
    while (!(innermostRoot && topMost == *innermostRoot)) {
        const QString parent = parentOf(topMost);
        if (parent == topMost || parent == QLatin1String("/") || parent.isEmpty() || existsOrUnknown(parent))
            break;
        topMost = parent;
    }
    // The whole drive is gone: its mount point itself is missing.
    if (volumeMountPath(topMost, mounts) == topMost)
        return {Kind::unreachableDrive, topMost, std::nullopt};
    return {Kind::missingFolder, topMost, std::nullopt};
}

void MissingFileTracker::updateFromScan(const LibraryCheckFindings &findings)
{
    // Paths from single reports go as well unless the check found them; an answer still under way
    // for such a path then fails the test in classified.
    setMissingPaths(findings.missingPaths);

    QList<SyncIssue> issues = sortedIssues(findings.unreachableDrives, SyncIssue::Kind::unreachableDrive);
    issues.append(sortedIssues(findings.missingRoots, SyncIssue::Kind::missingFolder));

    QList<SyncIssue> moved;
    QSet<QString> movedPaths;
    // Of the old queue only moved folders are carried over. Their old paths are noted so that a
    // folder the check finds again is not queued twice; the entry already queued stays, with its
    // new path.
    for (const SyncIssue &issue : std::as_const(promptQueue_)) {
        if (issue.kind == SyncIssue::Kind::movedFolder) {
            moved.append(issue);
            movedPaths.insert(issue.path);
        }
    }
    for (const MovedFolder &folder : findings.movedFolders) {
        if (movedPaths.contains(folder.oldPath))
            continue;
        movedPaths.insert(folder.oldPath);
        moved.append(SyncIssue{SyncIssue::Kind::movedFolder, folder.oldPath, folder.newPath});
    }
    issues.append(moved);
    // Filtering comes last, so it covers the carried-over issues as well as the new ones.
    setPromptQueue(filterSkipped(issues));
}

QList<SyncIssue> MissingFileTracker::filterSkipped(const QList<SyncIssue> &issues) const
{
    QList<SyncIssue> kept;
    for (const SyncIssue &issue : issues) {
        if (!skippedPromptPaths_.contains(issue.path))
            kept.append(issue);
    }
    return kept;
}

void MissingFileTracker::forget(const QString &path)
{
    // Tested first so that no signal goes out when the path was not missing.
    if (missingPaths_.contains(path)) {
        QSet<QString> missing = missingPaths_;
        missing.remove(path);
        setMissingPaths(std::move(missing));
    }
    QList<SyncIssue> queue = promptQueue_;
    // The matching issues are only moved to the end, and tail is the number kept. For the paths A,
    // B, A and a call with A, the order becomes B, A, A with tail 1, and the resize cuts the rest.
    const qsizetype tail = removeIssuesWithPath(queue, path);
    if (tail < queue.size()) {
        queue.resize(tail);
        setPromptQueue(std::move(queue));
    }
    // A later check may queue the path again.
    skippedPromptPaths_.remove(path);
}

void MissingFileTracker::forgetPath(const QString &path)
{
    forget(path);
}

void MissingFileTracker::markPresent(const QUrl &url)
{
    forget(url.toLocalFile());
}

void MissingFileTracker::markUnreachable(const QStringList &paths)
{
    QSet<QString> missing = missingPaths_;
    for (const QString &path : paths)
        missing.insert(path);
    // Paths were only added, so an equal size means nothing new and no signal is due.
    if (missing.size() != missingPaths_.size())
        setMissingPaths(std::move(missing));
}

void MissingFileTracker::clearMissing(const QString &path)
{
    // The root "/" keeps its single slash; "//" would match nothing below it.
    const QString prefix = path.endsWith(u'/') ? path : path + u'/';
    auto covered = [&](const QString &candidate) { return isAtOrBelow(candidate, path, prefix); };

    QSet<QString> missing = missingPaths_;
    missing.removeIf(covered);
    setMissingPaths(std::move(missing));

    QList<SyncIssue> queue = promptQueue_;
    if (queue.removeIf([&](const SyncIssue &issue) { return covered(issue.path); }) > 0)
        setPromptQueue(std::move(queue));
    skippedPromptPaths_.removeIf(covered);
}

void MissingFileTracker::skipCurrentIssue()
{
    if (promptQueue_.isEmpty())
        return;
    QList<SyncIssue> queue = promptQueue_;
    // Noted as skipped before the queue changes, so a listener to the signal already finds the
    // path among the skipped ones.
    skippedPromptPaths_.insert(queue.takeFirst().path);
    setPromptQueue(std::move(queue));
}

void MissingFileTracker::skipIssuesLikeCurrent()
{
    if (promptQueue_.isEmpty())
        return;
    // Copied before the queue is replaced. The first issue matches its own category, so at least
    // that one leaves.
    const SyncIssue::Category category = promptQueue_.first().category();
    QList<SyncIssue> kept;
    for (const SyncIssue &issue : std::as_const(promptQueue_)) {
        if (issue.category() == category)
            skippedPromptPaths_.insert(issue.path);
        else
            kept.append(issue);
    }
    setPromptQueue(std::move(kept));
}

qsizetype MissingFileTracker::removeIssuesWithPath(QList<SyncIssue> &queue, const QString &path)
{
    // Stable, so the remaining issues keep their order; without a match the result equals the
    // queue's size.
    const auto tail = std::stable_partition(queue.begin(), queue.end(),
                                            [&](const SyncIssue &issue) { return issue.path != path; });
    return tail - queue.begin();
}
