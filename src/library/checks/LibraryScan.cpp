#include "library/checks/LibraryScan.h"

#include "library/metadata/AudioFileTypes.h"
#include "platform/Bookmark.h"
#include "platform/FileReads.h"
#include "platform/FileThreads.h"
#include "library/scan/DiskProbe.h"
#include "library/scan/WalkBounds.h"
#include "library/index/IndexTokens.h"
#include "platform/MountTable.h"
#include "platform/TrueMount.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <sys/stat.h>

namespace {

using DiskProbe::Presence;

// One scan's view of the disk: the mount table read once, and each parent folder's presence
// and listing asked once however many of its files are missing.
class ScanState {
public:
    ScanState(std::span<const QString> filePaths, const QList<DirectorySnapshot> &snapshots,
              QList<QStringList> collectionRoots, bool checkDriveState, bool detectMissingItems)
        : mounts(MountTable::current())
        , silentMounts_(FileThreads::mountsNotAnswering())
        , filePaths_(filePaths)
        , snapshots_(snapshots)
        , collectionRoots_(std::move(collectionRoots))
        , bounds_(&indexed_)
        , checkDriveState_(checkDriveState)
        , detectMissingItems_(detectMissingItems)
    {
        snapshotPaths_.reserve(snapshots.size());
        for (const DirectorySnapshot &snapshot : snapshots) {
            snapshotPaths_.insert(snapshot.path);
            if (snapshot.inode)
                indexed_.add(*snapshot.inode, snapshot.path);
        }
    }

    // Looks, in their own lanes, at the mounts the index reached below the roots through a link
    // or a mount point, one folder of each, waiting
    // for each only while it answers: one that does not is passed by as the mounts already known
    // not to answer are.
    void lookAtOtherMounts();
    // The folders where the index's way below a root leaves the root's mount (a link to another
    // mount, a mount point), by the mount they lead to, one each: each folder is looked at on
    // its parent's mount (one lstat), none past such a way.
    QHash<QString, QString> waysOffTheRoots(const QStringList &roots) const;
    void unresolvedRoot(const QString &path);
    void resolvedRoot(const QString &path);
    // A root whose resolution did not answer is not looked at (the look would wait as long):
    // it is unreachable, as a drive that is not mounted.
    void unansweredRoot(const QString &path);
    // An empty root now on another device than the one it was indexed on: whatever was mounted
    // there (a network share, a drive outside the usual drive folders) is not mounted now.
    bool isDetachedMount(const QString &root) const;

    const MountTable mounts;
    LibraryCheckFindings findings;

private:
    bool isOnUnpluggedDrive(const QString &path) const
    {
        const std::optional<QString> drive = volumeMountPath(path, mounts);
        return drive && isDriveUnplugged(*drive, mounts);
    }
    void classify(const QString &path)
    {
        classifyMissingRoot(path, mounts, checkDriveState_, detectMissingItems_, findings, filePaths_);
    }
    Presence cachedPresence(const QString &path);
    // The names in the folder, or nothing when it cannot be listed.
    const std::optional<QSet<QString>> &cachedListing(const QString &path);
    // Whether the folder lies on a mount that does not answer, through a link or a mount point
    // on the way or as its root's own: what lies there is not looked at (the look would wait as
    // long as the mount) and keeps what the index knew of it.
    bool onSilentMount(const QString &folder);
    // Links in the folders listed are followed unless a mount does not answer: a link may lead
    // there, and is then taken as it was indexed.
    bool followLinks() const { return silentMounts_.isEmpty(); }
    void checkFiles(const QString &root);
    void compareFolders(const QString &root);
    // Whether the walk of a collection holding the folder would enter it: not when the index
    // holds the same real folder at another path that walk reaches.
    bool walkEnters(const QString &path) { return bounds_.anyWouldEnter(path, collectionRoots_); }

    QStringList silentMounts_; // known not to answer as the scan began, or by its looks
    QHash<QString, bool> onSilentMount_; // by folder
    std::span<const QString> filePaths_;
    const QList<DirectorySnapshot> &snapshots_;
    const QList<QStringList> collectionRoots_; // the resolved roots of each collection
    QSet<QString> snapshotPaths_;
    IndexedFolders indexed_;
    WalkBoundsCache bounds_;
    const bool checkDriveState_;
    const bool detectMissingItems_;
    QHash<QString, Presence> presence_;
    QHash<QString, std::optional<QSet<QString>>> listings_;
};

// The path and every indexed file below it.
void recordMissingPaths(const QString &path, LibraryCheckFindings &findings, std::span<const QString> filePaths);

bool hasContent(const QString &path, bool followLinks)
{
    const auto entries = DiskProbe::list(path, followLinks);
    return entries && !entries->empty();
}

QString withSlash(const QString &path)
{
    return path.endsWith(u'/') ? path : path + u'/';
}

QString parentOf(const QString &path)
{
    return IndexTokens::deletingLastPathComponent(path).toString();
}

void ScanState::unresolvedRoot(const QString &path)
{
    if (hasContent(path, followLinks()))
        return;
    if (isOnUnpluggedDrive(path)) {
        classify(path);
        return;
    }
    // An empty or unreadable folder is there; only one the system says is gone is missing.
    if (DiskProbe::presence(path) == Presence::Gone)
        classify(path);
}

void ScanState::unansweredRoot(const QString &path)
{
    if (!checkDriveState_)
        return;
    findings.unreachableDrives.insert(path);
    recordMissingPaths(path, findings, filePaths_);
}

bool ScanState::isDetachedMount(const QString &root) const
{
    const auto snapshot = std::find_if(snapshots_.cbegin(), snapshots_.cend(),
                                       [&](const DirectorySnapshot &candidate) { return candidate.path == root; });
    if (snapshot == snapshots_.cend() || !snapshot->device)
        return false;
    const std::optional<DiskProbe::FolderStamp> stamp = DiskProbe::folderStamp(root);
    return stamp && quint64(stamp->device) != *snapshot->device;
}

void ScanState::resolvedRoot(const QString &path)
{
    if (onSilentMount(path))
        return;
    if (!hasContent(path, followLinks())) {
        if (isOnUnpluggedDrive(path) || DiskProbe::presence(path) == Presence::Gone) {
            classify(path);
            return;
        }
        if (isDetachedMount(path)) {
            if (checkDriveState_) {
                findings.unreachableDrives.insert(path);
                recordMissingPaths(path, findings, filePaths_);
            }
            return;
        }
    }
    checkFiles(path);
    compareFolders(path);
}

QHash<QString, QString> ScanState::waysOffTheRoots(const QStringList &roots) const
{
    // Parents sort before their folders; a folder past a way off is not looked at itself.
    QStringList folders;
    for (const DirectorySnapshot &snapshot : snapshots_) {
        if (!roots.contains(snapshot.path)
            && std::any_of(roots.cbegin(), roots.cend(),
                           [&](const QString &root) { return IndexTokens::isPathUnder(snapshot.path, root); }))
            folders.append(snapshot.path);
    }
    folders.sort();
    QHash<QString, QString> ways;
    QSet<QString> beyond;
    for (const QString &folder : std::as_const(folders)) {
        if (beyond.contains(parentOf(folder))) {
            beyond.insert(folder);
            continue;
        }
        QString mount;
        if (mounts.isMountPoint(folder)) {
            mount = folder;
        } else {
            struct stat status {};
            if (::lstat(QFile::encodeName(folder).constData(), &status) != 0 || !S_ISLNK(status.st_mode))
                continue;
            const QString here = TrueMount::textMount(mounts, folder);
            const TrueMount::Step step = TrueMount::walk(mounts, folder, here, {});
            if (step.mount == here)
                continue;
            mount = step.mount;
        }
        beyond.insert(folder);
        if (!ways.contains(mount))
            ways.insert(mount, folder);
    }
    return ways;
}

void ScanState::lookAtOtherMounts()
{
    struct Look {
        explicit Look(const QString &mount)
            : watch(mount)
        {
        }
        std::mutex mutex;
        std::condition_variable done;
        bool answered = false; // under mutex
        FileReadWatch watch;   // knows the mount it runs on
        std::atomic<bool> wanted{true};
    };
    QStringList roots;
    for (const QStringList &paths : collectionRoots_)
        roots.append(paths);
    std::vector<std::shared_ptr<Look>> looks;
    const QHash<QString, QString> ways = waysOffTheRoots(roots);
    for (auto way = ways.cbegin(); way != ways.cend(); ++way) {
        if (silentMounts_.contains(way.key()))
            continue;
        auto look = std::make_shared<Look>(way.key());
        FileThreads::startOn(
            way.value(),
            [look, path = way.value()] {
                DiskProbe::presence(path);
                look->watch.heard();
                {
                    const std::lock_guard lock(look->mutex);
                    look->answered = true;
                }
                look->done.notify_all();
            },
            [look] { return look->wanted.load(); }, {},
            [look](const QString &mount) { look->watch.placedOn(mount); });
        looks.push_back(std::move(look));
    }
    for (const std::shared_ptr<Look> &look : looks) {
        for (;;) {
            {
                std::unique_lock lock(look->mutex);
                if (look->done.wait_for(lock, std::chrono::milliseconds(50), [&] { return look->answered; }))
                    break;
            }
            if (look->watch.notAnswering()) {
                look->wanted = false;
                if (const QString mount = look->watch.mount(); !silentMounts_.contains(mount))
                    silentMounts_.append(mount);
                break;
            }
        }
    }
}

bool ScanState::onSilentMount(const QString &folder)
{
    if (silentMounts_.isEmpty())
        return false;
    if (const auto known = onSilentMount_.constFind(folder); known != onSilentMount_.cend())
        return *known;
    // The folder's names are looked at on the mounts that answer only, up to the first that
    // does not.
    TrueMount::Step step{folder, TrueMount::textMount(mounts, folder), false};
    while (!silentMounts_.contains(step.mount) && !step.settled)
        step = TrueMount::walk(mounts, step.path, step.mount, {});
    const bool silent = silentMounts_.contains(step.mount);
    onSilentMount_.insert(folder, silent);
    return silent;
}

Presence ScanState::cachedPresence(const QString &path)
{
    if (const auto known = presence_.constFind(path); known != presence_.cend())
        return *known;
    const Presence presence = DiskProbe::presence(path);
    presence_.insert(path, presence);
    return presence;
}

const std::optional<QSet<QString>> &ScanState::cachedListing(const QString &path)
{
    if (const auto known = listings_.constFind(path); known != listings_.cend())
        return *known;
    std::optional<QSet<QString>> names;
    if (const auto entries = DiskProbe::list(path, followLinks())) {
        names.emplace();
        for (const DiskProbe::Entry &entry : *entries)
            names->insert(entry.name);
    }
    return *listings_.insert(path, std::move(names));
}

void ScanState::checkFiles(const QString &root)
{
    const QString prefix = withSlash(root);
    for (const QString &file : filePaths_) {
        if (!file.startsWith(prefix))
            continue;
        const QString folder = parentOf(file);
        if (onSilentMount(folder) || DiskProbe::presence(file) != Presence::Gone)
            continue;
        const Presence folderPresence = cachedPresence(folder);
        if (folderPresence == Presence::Unknown)
            continue;
        if (folderPresence == Presence::Present) {
            const auto &names = cachedListing(folder);
            // Still listed: the file is there under a name the test above does not reach.
            if (names && !names->contains(IndexTokens::lastPathComponent(file).toString()))
                findings.removedFiles.insert(file);
            continue;
        }
        // The top-most vanished folder on the file's way up to the root.
        QString topMost = folder;
        bool certain = true;
        for (;;) {
            const QString parent = parentOf(topMost);
            if (parent.size() < root.size() || parent == topMost)
                break;
            const Presence parentPresence = cachedPresence(parent);
            if (parentPresence == Presence::Present)
                break;
            if (parentPresence == Presence::Unknown) {
                certain = false;
                break;
            }
            topMost = parent;
        }
        if (!certain)
            continue;
        const auto &names = cachedListing(parentOf(topMost));
        if (names && !names->contains(IndexTokens::lastPathComponent(topMost).toString()))
            findings.removedFolders.insert(topMost);
    }
}

void ScanState::compareFolders(const QString &root)
{
    for (const DirectorySnapshot &snapshot : snapshots_) {
        if (!IndexTokens::isPathUnder(snapshot.path, root) || onSilentMount(snapshot.path))
            continue;
        const auto entries = DiskProbe::listSayingInvalidNames(snapshot.path, followLinks());
        if (!entries)
            continue;
        for (const DiskProbe::Entry &entry : *entries) {
            const QString path = IndexTokens::appendingPathComponent(snapshot.path, entry.name);
            if (entry.kind == DiskProbe::Kind::Folder) {
                // New: not listed, or listed without a record of its own (it could not be read
                // when it was indexed), unless a walk would not enter it now either.
                const bool seen = snapshot.subdirectoryPaths.contains(path) && snapshotPaths_.contains(path);
                if (!seen && walkEnters(path))
                    findings.newFolders.insert(path);
            } else if (entry.kind == DiskProbe::Kind::File && AudioFileTypes::isIndexedName(entry.name)) {
                if (!snapshot.filePaths.contains(path))
                    findings.newFiles.insert(path);
            }
        }
    }
}

// Drops what the scan saw of drives that went away while it ran: an unplugging drive looks
// emptied, and nothing of it may be taken for removed.
void dropDrivesLostDuringScan(LibraryCheckFindings &findings, const MountTable &before, const QStringList &roots)
{
    const MountTable after = MountTable::current();
    QStringList lost;
    for (const QString &root : roots) {
        const std::optional<QString> drive = volumeMountPath(root, before);
        if (drive && before.isMountPoint(*drive) && !after.isMountPoint(*drive) && !lost.contains(*drive))
            lost.append(*drive);
    }
    if (lost.isEmpty())
        return;
    auto onLostDrive = [&](const QString &path) {
        return std::any_of(lost.cbegin(), lost.cend(), [&](const QString &drive) { return IndexTokens::isPathUnder(path, drive); });
    };
    for (QSet<QString> *paths : {&findings.newFiles, &findings.newFolders, &findings.removedFiles, &findings.removedFolders})
        paths->removeIf(onLostDrive);
}

void recordMissingPaths(const QString &path, LibraryCheckFindings &findings, std::span<const QString> filePaths)
{
    findings.missingPaths.insert(path);
    const QString prefix = withSlash(path);
    for (const QString &file : filePaths) {
        if (file.startsWith(prefix))
            findings.missingPaths.insert(file);
    }
}

} // namespace

void classifyMissingRoot(const QString &path, const MountTable &mounts, bool checkDriveState, bool detectMissingItems,
                         LibraryCheckFindings &findings, std::span<const QString> filePaths)
{
    const std::optional<QString> drive = volumeMountPath(path, mounts);
    if (drive && isDriveUnplugged(*drive, mounts)) {
        if (!checkDriveState)
            return;
        findings.unreachableDrives.insert(*drive);
    } else {
        if (!detectMissingItems)
            return;
        findings.missingRoots.insert(path);
    }
    recordMissingPaths(path, findings, filePaths);
}

LibraryCheckFindings scanLibrary(std::span<const QString> filePaths, const QList<DirectorySnapshot> &snapshots,
                                 const QList<ResolvedCollection> &collections, bool checkDriveState,
                                 bool detectMissingItems)
{
    QList<QStringList> roots;
    for (const ResolvedCollection &collection : collections) {
        QStringList &paths = roots.emplace_back();
        for (const QUrl &url : collection.urls)
            paths.append(url.toLocalFile());
    }
    ScanState scan(filePaths, snapshots, std::move(roots), checkDriveState, detectMissingItems);
    scan.lookAtOtherMounts();
    QSet<QString> seen;
    QStringList examined;
    for (const ResolvedCollection &collection : collections) {
        for (const QString &path : collection.unresolvedPaths) {
            if (seen.contains(path))
                continue;
            seen.insert(path);
            if (collection.unansweredPaths.contains(path))
                scan.unansweredRoot(path);
            else
                scan.unresolvedRoot(path);
        }
        for (const QUrl &url : collection.urls) {
            const QString path = url.toLocalFile();
            if (seen.contains(path))
                continue;
            seen.insert(path);
            examined.append(path);
            const Bookmark::AccessScope access(path);
            // The share's other readers see it answer as the walk's calls return.
            const FileThreads::CallsOn calls(FileThreads::mountOf(path));
            scan.resolvedRoot(path);
        }
    }
    dropDrivesLostDuringScan(scan.findings, scan.mounts, examined);
    LibraryCheckFindings &findings = scan.findings;
    findings.folderMoves = matchMovedFolders(QStringList(findings.removedFolders.cbegin(), findings.removedFolders.cend()),
                                             QStringList(findings.newFolders.cbegin(), findings.newFolders.cend()),
                                             snapshots);
    return std::move(findings);
}
