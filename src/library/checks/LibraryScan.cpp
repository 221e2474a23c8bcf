#include "library/checks/LibraryScan.h"

#include "library/metadata/AudioFileTypes.h"
#include "platform/Bookmark.h"
#include "platform/FileThreads.h"
#include "platform/MountGate.h"
#include "library/scan/DiskProbe.h"
#include "library/scan/WalkBounds.h"
#include "library/index/IndexTokens.h"
#include "platform/MountTable.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <memory>

namespace {

using DiskProbe::Presence;

QString withSlash(const QString &path)
{
    return path.endsWith(u'/') ? path : path + u'/';
}

QString parentOf(const QString &path)
{
    return IndexTokens::deletingLastPathComponent(path).toString();
}

void merge(LibraryCheckFindings &into, const LibraryCheckFindings &part)
{
    into.removedFiles.unite(part.removedFiles);
    into.removedFolders.unite(part.removedFolders);
    into.newFiles.unite(part.newFiles);
    into.newFolders.unite(part.newFolders);
    // A root nested in another is compared in both walks.
    for (const FolderMove &move : part.folderMoves) {
        if (!into.folderMoves.contains(move))
            into.folderMoves.append(move);
    }
}

// The comparison of the part of a root that lies on one mount with its index: the root's own part
// on the thread of the root's walk, and each part reached through a link or a mount point below it
// as a job in that mount's lane (MountGate). A part calls on its own mount only; it steps past a way
// onto another mount through the gate, and what lies on a mount that does not answer keeps what the
// index knew of it. A part owns what it reads but `files` and `folders` (a gate job owns their
// storage), and each folder's presence and listing is asked once however many of its files are
// missing. On the thread that runs it.
class PartCheck {
public:
    PartCheck(QString top, bool isRoot, std::span<const QString> files, QList<DirectorySnapshot> folders,
              QList<QStringList> collectionRoots, std::shared_ptr<const IndexedFolders> indexed, MountTable mounts)
        : top_(std::move(top))
        , isRoot_(isRoot)
        , files_(files)
        , folders_(std::move(folders))
        , collectionRoots_(std::move(collectionRoots))
        , indexed_(std::move(indexed))
        , bounds_(indexed_.get())
        , mounts_(std::move(mounts))
    {
        for (const DirectorySnapshot &folder : std::as_const(folders_))
            folderPaths_.insert(folder.path);
    }

    // Compares the part, then walks the parts past its ways; what a part that does not answer
    // holds is left out.
    LibraryCheckFindings run();

private:
    struct Listing {
        std::optional<std::vector<DiskProbe::Entry>> entries;
        QSet<QString> names;
    };
    Presence cachedPresence(const QString &path);
    // The folder's entries, or nothing when it cannot be listed.
    const Listing &cachedListing(const QString &path);
    void checkFiles();
    void compareFolders();
    // Whether the walk of a collection holding the folder would enter it: not when the index
    // holds the same real folder at another path that walk reaches.
    bool walkEnters(const QString &path) { return bounds_.anyWouldEnter(path, collectionRoots_); }
    // A new entry leading to another mount, looked at there.
    void newcomer(const QString &path, const QString &name);
    LibraryCheckFindings walkWay(const QString &way) const;

    const QString top_;
    const bool isRoot_;
    std::span<const QString> files_;
    const QList<DirectorySnapshot> folders_; // the indexed folders at or below the top
    const QList<QStringList> collectionRoots_; // the resolved roots of each collection
    const std::shared_ptr<const IndexedFolders> indexed_;
    WalkBoundsCache bounds_;
    const MountTable mounts_;
    QSet<QString> folderPaths_;
    QSet<QString> elsewhere_; // the new entries leading to another mount
    DiskProbe::MountSplit split_;
    LibraryCheckFindings findings_;
    QHash<QString, Presence> presence_;
    QHash<QString, Listing> listings_;
};

Presence PartCheck::cachedPresence(const QString &path)
{
    if (const auto known = presence_.constFind(path); known != presence_.cend())
        return *known;
    const Presence presence = DiskProbe::presence(path);
    presence_.insert(path, presence);
    return presence;
}

const PartCheck::Listing &PartCheck::cachedListing(const QString &path)
{
    if (const auto known = listings_.constFind(path); known != listings_.cend())
        return *known;
    Listing listing;
    listing.entries = DiskProbe::listSayingInvalidNames(path);
    if (listing.entries) {
        for (const DiskProbe::Entry &entry : *listing.entries)
            listing.names.insert(entry.name);
    }
    return *listings_.insert(path, std::move(listing));
}

LibraryCheckFindings PartCheck::run()
{
    split_ = DiskProbe::splitByMount(top_, QStringList(folderPaths_.cbegin(), folderPaths_.cend()), mounts_);
    checkFiles();
    compareFolders();
    // A folder moved within this mount; what leads to another one is no moved folder.
    QSet<QString> candidates = findings_.newFolders;
    candidates.subtract(elsewhere_);
    findings_.folderMoves =
        matchMovedFolders(QStringList(findings_.removedFolders.cbegin(), findings_.removedFolders.cend()),
                          QStringList(candidates.cbegin(), candidates.cend()), folders_);
    for (auto way = split_.ways.cbegin(); way != split_.ways.cend(); ++way)
        merge(findings_, walkWay(way.key()));
    return std::move(findings_);
}

LibraryCheckFindings PartCheck::walkWay(const QString &way) const
{
    // The job owns what it reads: it may end long after this walk passed it by.
    QStringList files;
    const QString prefix = withSlash(way);
    for (const QString &file : files_) {
        if (file.startsWith(prefix))
            files.append(file);
    }
    QList<DirectorySnapshot> folders;
    for (const DirectorySnapshot &folder : folders_) {
        if (IndexTokens::isPathUnder(folder.path, way))
            folders.append(folder);
    }
    std::optional<LibraryCheckFindings> found = MountGate::call<LibraryCheckFindings>(
        way, [way, files = std::move(files), folders = std::move(folders), roots = collectionRoots_, indexed = indexed_,
              mounts = mounts_] {
            return PartCheck(way, false, files, folders, roots, indexed, mounts).run();
        });
    return found ? std::move(*found) : LibraryCheckFindings{};
}

void PartCheck::checkFiles()
{
    const QString prefix = withSlash(top_);
    for (const QString &file : files_) {
        if (!file.startsWith(prefix))
            continue;
        const QString folder = parentOf(file);
        if (!split_.wayOf(folder).isEmpty())
            continue; // its part's
        if (const Listing &listing = cachedListing(folder); listing.entries) {
            // Still listed: there, whatever it leads to. Not listed, yet there under a name the
            // listing does not spell: not gone either.
            if (!listing.names.contains(IndexTokens::lastPathComponent(file).toString())
                && DiskProbe::presence(file) == Presence::Gone)
                findings_.removedFiles.insert(file);
            continue;
        }
        if (cachedPresence(folder) != Presence::Gone)
            continue;
        // The top-most vanished folder on the file's way up to the top.
        QString topMost = folder;
        bool certain = true;
        for (;;) {
            const QString parent = parentOf(topMost);
            if (parent.size() < top_.size() || parent == topMost)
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
        if (topMost == top_ && !isRoot_) {
            // The way here leads nowhere now (a link whose target is gone): its folder is gone.
            findings_.removedFolders.insert(topMost);
            continue;
        }
        const Listing &names = cachedListing(parentOf(topMost));
        if (names.entries && !names.names.contains(IndexTokens::lastPathComponent(topMost).toString()))
            findings_.removedFolders.insert(topMost);
    }
}

void PartCheck::compareFolders()
{
    for (const DirectorySnapshot &snapshot : folders_) {
        if (snapshot.path != top_ && !split_.here.contains(snapshot.path))
            continue;
        const Listing &listing = cachedListing(snapshot.path);
        if (!listing.entries)
            continue;
        for (const DiskProbe::Entry &entry : *listing.entries) {
            const QString path = IndexTokens::appendingPathComponent(snapshot.path, entry.name);
            // New: not listed, or listed without a record of its own (it could not be read
            // when it was indexed), unless a walk would not enter it now either.
            const bool seen = snapshot.subdirectoryPaths.contains(path) && folderPaths_.contains(path);
            if (!entry.elsewhere.isEmpty()) {
                if (!seen && !snapshot.filePaths.contains(path))
                    newcomer(path, entry.name);
            } else if (entry.kind == DiskProbe::Kind::Folder) {
                if (!seen && walkEnters(path))
                    findings_.newFolders.insert(path);
            } else if (entry.kind == DiskProbe::Kind::File && AudioFileTypes::isIndexedName(entry.name)) {
                if (!snapshot.filePaths.contains(path))
                    findings_.newFiles.insert(path);
            }
        }
    }
}

void PartCheck::newcomer(const QString &path, const QString &name)
{
    elsewhere_.insert(path);
    const std::optional<DiskProbe::Kind> kind = examineNewcomer(path, collectionRoots_, indexed_);
    if (kind == DiskProbe::Kind::Folder)
        findings_.newFolders.insert(path);
    else if (kind == DiskProbe::Kind::File && AudioFileTypes::isIndexedName(name))
        findings_.newFiles.insert(path);
}

// One scan's view of the roots: the mount table read once, each root walked on the mount it truly
// lies on.
class ScanState {
public:
    ScanState(std::span<const QString> filePaths, const QList<DirectorySnapshot> &snapshots,
              QList<QStringList> collectionRoots, bool checkDriveState, bool detectMissingItems)
        : mounts(MountTable::current())
        , filePaths_(filePaths)
        , snapshots_(snapshots)
        , collectionRoots_(std::move(collectionRoots))
        , checkDriveState_(checkDriveState)
        , detectMissingItems_(detectMissingItems)
    {
        auto indexed = std::make_shared<IndexedFolders>();
        for (const DirectorySnapshot &snapshot : snapshots) {
            if (snapshot.inode)
                indexed->add(*snapshot.inode, snapshot.path);
        }
        indexed_ = std::move(indexed);
    }

    // A root that did not resolve, looked at in the lane of its mount.
    void unresolvedRoot(const QString &path);
    // A resolved root, on the thread of a walk on its own mount.
    void resolvedRoot(const QString &path, bool hasContent);
    // A root whose resolution did not answer, or that lies on a mount that does not answer, is not
    // looked at (the look would wait as long): it is unreachable, as a drive that is not mounted.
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

    std::span<const QString> filePaths_;
    const QList<DirectorySnapshot> &snapshots_;
    const QList<QStringList> collectionRoots_; // the resolved roots of each collection
    std::shared_ptr<const IndexedFolders> indexed_;
    const bool checkDriveState_;
    const bool detectMissingItems_;
};

// The path and every indexed file below it.
void recordMissingPaths(const QString &path, LibraryCheckFindings &findings, std::span<const QString> filePaths);

bool hasContent(const QString &path)
{
    const auto entries = DiskProbe::list(path);
    return entries && !entries->empty();
}

void ScanState::unresolvedRoot(const QString &path)
{
    // Whether it is gone: not when it has content or cannot be told gone; on an unplugged drive
    // when it has none.
    const std::optional<bool> gone = MountGate::call<bool>(path, [path, mounts = mounts] {
        if (hasContent(path))
            return false;
        const std::optional<QString> drive = volumeMountPath(path, mounts);
        if (drive && isDriveUnplugged(*drive, mounts))
            return true;
        // An empty or unreadable folder is there; only one the system says is gone is missing.
        return DiskProbe::presence(path) == Presence::Gone;
    });
    if (!gone)
        unansweredRoot(path);
    else if (*gone)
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

void ScanState::resolvedRoot(const QString &path, bool hasContent)
{
    if (!hasContent) {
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
    QList<DirectorySnapshot> folders;
    for (const DirectorySnapshot &snapshot : snapshots_) {
        if (IndexTokens::isPathUnder(snapshot.path, path))
            folders.append(snapshot);
    }
    merge(findings, PartCheck(path, true, filePaths_, std::move(folders), collectionRoots_, indexed_, mounts).run());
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
    findings.folderMoves.removeIf([&](const FolderMove &move) { return onLostDrive(move.from) || onLostDrive(move.to); });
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
            // The walk works on the mount the root truly lies on, its calls counted there; a
            // root on a mount that does not answer is passed by.
            // Its first look (whether it has content) runs in that mount's lane: a share mounted
            // at the root is found there at once, before any call waits on it.
            const auto first = MountGate::call<std::pair<QString, bool>>(
                path, [path] { return std::pair(FileThreads::currentMount(), hasContent(path)); });
            if (!first) {
                scan.unansweredRoot(path);
                continue;
            }
            const FileThreads::CallsOn calls(first->first);
            scan.resolvedRoot(path, first->second);
        }
    }
    dropDrivesLostDuringScan(scan.findings, scan.mounts, examined);
    return std::move(scan.findings);
}
