#include "library/checks/QuickRefreshDelta.h"

#include "library/metadata/AudioFileTypes.h"
#include "library/scan/DiskProbe.h"
#include "library/scan/WalkBounds.h"
#include "platform/FileThreads.h"
#include "platform/FolderRules.h"
#include "platform/MountGate.h"
#include "library/index/IndexTokens.h"
#include "platform/MountTable.h"

#include <QMap>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace {

// A folder made this long after the vanished folder's recorded modification time cannot be it.
// Generous, for file systems that keep times to a second or two.
constexpr double creationSlackSeconds = 2.0;

bool isUnderAny(const QString &path, const QStringList &roots)
{
    return std::any_of(roots.cbegin(), roots.cend(), [&](const QString &root) { return IndexTokens::isPathUnder(path, root); });
}

// The device of the nearest folder at or above the path that is still there.
std::optional<quint64> deviceOfNearestFolder(const QString &path)
{
    QString level = path;
    while (!level.isEmpty()) {
        if (const auto stamp = DiskProbe::folderStamp(level))
            return quint64(stamp->device);
        const QString parent = IndexTokens::deletingLastPathComponent(level).toString();
        if (parent == level)
            break;
        level = parent;
    }
    return std::nullopt;
}

QString lastComponent(const QString &path)
{
    return IndexTokens::lastPathComponent(path).toString();
}

// Whether the new folder can be the vanished one: it was not created after the vanished folder
// was last indexed; where the file system keeps no creation time, it still holds something the
// vanished folder held.
bool isSameFolder(const DirectorySnapshot &old, const QString &candidate, const DiskProbe::FolderStamp &stamp)
{
    if (stamp.created && old.contentModified)
        return *stamp.created <= *old.contentModified + creationSlackSeconds;
    if (old.filePaths.isEmpty() && old.subdirectoryPaths.isEmpty())
        return true;
    const auto entries = DiskProbe::list(candidate);
    if (!entries)
        return false;
    QSet<QString> names;
    for (const DiskProbe::Entry &entry : *entries)
        names.insert(entry.name);
    for (const QSet<QString> *paths : {&old.filePaths, &old.subdirectoryPaths}) {
        for (const QString &path : *paths) {
            if (names.contains(lastComponent(path)))
                return true;
        }
    }
    return false;
}

struct FolderKey {
    quint64 device;
    quint64 inode;
    friend bool operator<(const FolderKey &a, const FolderKey &b)
    {
        return a.device != b.device ? a.device < b.device : a.inode < b.inode;
    }
    friend bool operator==(const FolderKey &, const FolderKey &) = default;
};

// The drives holding compared roots that were mounted when the comparison began.
QStringList mountedDrivesOf(const QStringList &roots, const MountTable &mounts)
{
    QStringList drives;
    for (const QString &root : roots) {
        const std::optional<QString> drive = volumeMountPath(root, mounts);
        if (drive && mounts.isMountPoint(*drive) && !drives.contains(*drive))
            drives.append(*drive);
    }
    return drives;
}

QString parentPath(const QString &path)
{
    return IndexTokens::deletingLastPathComponent(path).toString();
}

// Whether the path or a folder above it is in the set.
bool isAtOrBelowAny(const QString &path, const QSet<QString> &folders)
{
    QString level = path;
    for (;;) {
        if (folders.contains(level))
            return true;
        QString parent = parentPath(level);
        if (parent.isEmpty() || parent == level)
            return false;
        level = std::move(parent);
    }
}

// How many leading path components the two paths share.
qsizetype sharedComponents(const QString &a, const QString &b)
{
    const QStringList left = a.split(u'/');
    const QStringList right = b.split(u'/');
    qsizetype shared = 0;
    while (shared < left.size() && shared < right.size() && left[shared] == right[shared])
        ++shared;
    return shared;
}

// The new path paired with a vanished one among the paths of one folder: the only one when the
// folder was indexed and is found at one path each. One folder indexed through several roots or
// links is found through as many: each vanished path pairs with the new path sharing the most of
// its beginning (the same root or link), when that is a different one for each. Otherwise
// ambiguous: nothing.
std::optional<QString> pairedPath(const QString &vanished, const QStringList &claimants, const QStringList &found)
{
    if (claimants.size() != found.size() || found.isEmpty())
        return std::nullopt;
    if (found.size() == 1)
        return found.first();
    const auto closest = [&](const QString &path) -> std::optional<QString> {
        std::optional<QString> best;
        qsizetype bestShared = -1;
        bool tied = false;
        for (const QString &candidate : found) {
            const qsizetype shared = sharedComponents(path, candidate);
            if (shared > bestShared) {
                bestShared = shared;
                best = candidate;
                tied = false;
            } else if (shared == bestShared) {
                tied = true;
            }
        }
        return tied ? std::nullopt : best;
    };
    QSet<QString> taken;
    std::optional<QString> paired;
    for (const QString &claimant : claimants) {
        const std::optional<QString> best = closest(claimant);
        if (!best || taken.contains(*best))
            return std::nullopt;
        taken.insert(*best);
        if (claimant == vanished)
            paired = best;
    }
    return paired;
}

void removeUnder(QStringList &paths, const QStringList &lost)
{
    paths.removeIf([&](const QString &path) { return isUnderAny(path, lost); });
}

} // namespace

std::optional<QString> volumeMountPath(const QString &path, const MountTable &mounts)
{
    return FolderRules::removableDriveRoot(path, mounts);
}

bool isDriveUnplugged(const QString &mountPoint, const MountTable &mounts)
{
    if (mounts.isMountPoint(mountPoint))
        return false;
    const auto entries = DiskProbe::list(mountPoint);
    return !entries || entries->empty();
}

namespace {

void merge(QuickRefreshDelta &into, QuickRefreshDelta part)
{
    into.newFiles.append(part.newFiles);
    into.newFolders.append(part.newFolders);
    into.removedFiles.append(part.removedFiles);
    into.removedFolders.append(part.removedFolders);
    into.movedFolders.append(part.movedFolders);
    into.freshMTimes.insert(part.freshMTimes);
    into.freshInodes.insert(part.freshInodes);
}

// The comparison of the part of a root that lies on one mount with its index: the root's own part
// on the thread of the refresh's walk, and each part reached through a link or a mount point below
// it as a job in that mount's lane (MountGate). A part calls on its own mount only; it steps past a
// way onto another mount through the gate, and what lies on a mount that does not answer is left
// as the index knew it (its times are not refreshed, so a later refresh compares it). A part owns
// what it reads. On the thread that runs it.
class RefreshPart {
public:
    RefreshPart(QString top, QList<DirectorySnapshot> folders, QList<QStringList> collections,
                std::shared_ptr<const IndexedFolders> indexed, MountTable mounts)
        : top_(std::move(top))
        , folders_(std::move(folders))
        , collections_(std::move(collections))
        , indexed_(std::move(indexed))
        , bounds_(indexed_.get())
        , mounts_(std::move(mounts))
    {
        for (const DirectorySnapshot &folder : std::as_const(folders_))
            folderPaths_.insert(folder.path);
    }

    QuickRefreshDelta run();

private:
    void compare(const DirectorySnapshot &snapshot);
    bool walkEnters(const QString &path) { return bounds_.anyWouldEnter(path, collections_); }
    QuickRefreshDelta walkWay(const QString &way) const;

    const QString top_;
    const QList<DirectorySnapshot> folders_; // the indexed folders at or below the top
    const QList<QStringList> collections_;
    const std::shared_ptr<const IndexedFolders> indexed_;
    WalkBoundsCache bounds_;
    const MountTable mounts_;
    QSet<QString> folderPaths_;
    QSet<QString> elsewhere_; // the new entries leading to another mount
    QuickRefreshDelta delta_;
};

QuickRefreshDelta RefreshPart::run()
{
    const DiskProbe::MountSplit split =
        DiskProbe::splitByMount(top_, QStringList(folderPaths_.cbegin(), folderPaths_.cend()), mounts_);
    for (const DirectorySnapshot &snapshot : folders_) {
        if (snapshot.path == top_ || split.here.contains(snapshot.path))
            compare(snapshot);
    }
    // A folder moved within this mount; what leads to another one is no moved folder.
    QStringList candidates = delta_.newFolders;
    candidates.removeIf([&](const QString &path) { return elsewhere_.contains(path); });
    delta_.movedFolders = matchMovedFolders(delta_.removedFolders, candidates, folders_);
    for (auto way = split.ways.cbegin(); way != split.ways.cend(); ++way)
        merge(delta_, walkWay(way.key()));
    return std::move(delta_);
}

QuickRefreshDelta RefreshPart::walkWay(const QString &way) const
{
    // The job owns what it reads: it may end long after this walk passed it by.
    QList<DirectorySnapshot> folders;
    for (const DirectorySnapshot &folder : folders_) {
        if (IndexTokens::isPathUnder(folder.path, way))
            folders.append(folder);
    }
    std::optional<QuickRefreshDelta> found = MountGate::call<QuickRefreshDelta>(
        way, [way, folders = std::move(folders), collections = collections_, indexed = indexed_, mounts = mounts_] {
            return RefreshPart(way, folders, collections, indexed, mounts).run();
        });
    return found ? std::move(*found) : QuickRefreshDelta{};
}

void RefreshPart::compare(const DirectorySnapshot &snapshot)
{
    // A subfolder listed without a record of its own could not be read when it was indexed:
    // new once a walk can enter it, whether or not its parent changed.
    for (const QString &folder : snapshot.subdirectoryPaths) {
        if (!folderPaths_.contains(folder) && walkEnters(folder))
            delta_.newFolders.append(folder);
    }
    const std::optional<DiskProbe::FolderStamp> stamp = DiskProbe::folderStamp(snapshot.path);
    if (!stamp)
        return; // gone or unreadable: a vanished folder shows as a removed subfolder of its parent
    if (snapshot.contentModified && snapshot.inode && std::abs(stamp->contentModified - *snapshot.contentModified) < 0.001)
        return;
    const auto entries = DiskProbe::listSayingInvalidNames(snapshot.path);
    if (!entries)
        return;

    QSet<QString> files;
    QSet<QString> folders;
    QSet<QString> unexamined; // listed, but what they are could not be read, or lie elsewhere: not gone
    for (const DiskProbe::Entry &entry : *entries) {
        const QString path = IndexTokens::appendingPathComponent(snapshot.path, entry.name);
        if (!entry.elsewhere.isEmpty()) {
            unexamined.insert(path);
            const bool known = snapshot.filePaths.contains(path)
                || (snapshot.subdirectoryPaths.contains(path) && folderPaths_.contains(path));
            if (known)
                continue;
            // New, and leading to another mount: looked at there.
            elsewhere_.insert(path);
            const std::optional<DiskProbe::Kind> kind = examineNewcomer(path, collections_, indexed_);
            if (kind == DiskProbe::Kind::Folder && !snapshot.subdirectoryPaths.contains(path))
                delta_.newFolders.append(path);
            else if (kind == DiskProbe::Kind::File && AudioFileTypes::isIndexedName(entry.name))
                delta_.newFiles.append(path);
            continue;
        }
        switch (entry.kind) {
        case DiskProbe::Kind::Folder: folders.insert(path); break;
        case DiskProbe::Kind::File:
            if (AudioFileTypes::isIndexedName(entry.name))
                files.insert(path);
            break;
        case DiskProbe::Kind::Unknown: unexamined.insert(path); break;
        case DiskProbe::Kind::Other: break;
        }
    }
    for (const QString &file : std::as_const(files)) {
        if (!snapshot.filePaths.contains(file))
            delta_.newFiles.append(file);
    }
    for (const QString &file : snapshot.filePaths) {
        if (!files.contains(file) && !unexamined.contains(file))
            delta_.removedFiles.append(file);
    }
    for (const QString &folder : std::as_const(folders)) {
        if (!snapshot.subdirectoryPaths.contains(folder) && walkEnters(folder))
            delta_.newFolders.append(folder);
    }
    for (const QString &folder : snapshot.subdirectoryPaths) {
        if (!folders.contains(folder) && !unexamined.contains(folder))
            delta_.removedFolders.append(folder);
    }
    delta_.freshMTimes.insert(snapshot.path, stamp->contentModified);
    if (!snapshot.inode)
        delta_.freshInodes.insert(snapshot.path, quint64(stamp->inode));
}

} // namespace

QuickRefreshDelta computeQuickRefreshDelta(const QList<DirectorySnapshot> &snapshots, const QStringList &rootPaths,
                                           const QSet<QString> &unresolvedRootPaths,
                                           const QList<QStringList> &collectionRoots)
{
    const MountTable mounts = MountTable::current();
    QHash<QString, const DirectorySnapshot *> snapshotsByPath;
    for (const DirectorySnapshot &snapshot : snapshots)
        snapshotsByPath.insert(snapshot.path, &snapshot);
    QStringList compared;
    QHash<QString, QString> mountOf; // each compared root's true mount
    for (const QString &root : rootPaths) {
        if (unresolvedRootPaths.contains(root))
            continue;
        // The walk works on the mount the root truly lies on, its calls counted there; a root on a
        // mount that does not answer is passed by.
        // Its first look (its listing) runs in that mount's lane: a share mounted at the root is
        // found there at once, before any call waits on it.
        using Look = std::pair<QString, std::optional<std::vector<DiskProbe::Entry>>>;
        const std::optional<Look> first =
            MountGate::call<Look>(root, [root] { return Look(FileThreads::currentMount(), DiskProbe::list(root)); });
        if (!first)
            continue;
        const std::optional<QString> mount = first->first;
        const FileThreads::CallsOn calls(*mount);
        const auto &entries = first->second;
        if (!entries)
            continue;
        if (entries->empty()) {
            // An empty folder where a drive is not mounted is the place of an unplugged drive;
            // one on another device than it was indexed on is the place of something unmounted.
            const std::optional<QString> drive = volumeMountPath(root, mounts);
            if (drive && isDriveUnplugged(*drive, mounts))
                continue;
            const DirectorySnapshot *indexed = snapshotsByPath.value(root);
            const std::optional<DiskProbe::FolderStamp> stamp = DiskProbe::folderStamp(root);
            if (indexed && indexed->device && stamp && quint64(stamp->device) != *indexed->device)
                continue;
        }
        compared.append(root);
        mountOf.insert(root, *mount);
    }

    QuickRefreshDelta delta;
    if (compared.isEmpty())
        return delta;

    // Whether the walk of a collection holding the folder would enter it: not when the index
    // holds the same real folder at another path that walk reaches.
    const QList<QStringList> collections = collectionRoots.isEmpty() ? QList<QStringList>{compared} : collectionRoots;
    auto indexed = std::make_shared<IndexedFolders>();
    for (const DirectorySnapshot &snapshot : snapshots) {
        if (snapshot.inode)
            indexed->add(*snapshot.inode, snapshot.path);
    }
    const std::shared_ptr<const IndexedFolders> sharedIndexed = std::move(indexed);

    // Each folder is compared once, in the walk of the outermost compared root holding it.
    QStringList outermost = compared;
    outermost.sort();
    QSet<QString> taken;
    for (const QString &root : std::as_const(outermost)) {
        QList<DirectorySnapshot> folders;
        for (const DirectorySnapshot &snapshot : snapshots) {
            if (IndexTokens::isPathUnder(snapshot.path, root) && !taken.contains(snapshot.path)) {
                folders.append(snapshot);
                taken.insert(snapshot.path);
            }
        }
        if (folders.isEmpty())
            continue;
        const FileThreads::CallsOn calls(mountOf.value(root));
        merge(delta, RefreshPart(root, std::move(folders), collections, sharedIndexed, mounts).run());
    }

    // A drive unplugged while it was being compared looks emptied: drop all of it.
    const MountTable mountsAfter = MountTable::current();
    QStringList lost;
    for (const QString &drive : mountedDrivesOf(compared, mounts)) {
        if (!mountsAfter.isMountPoint(drive))
            lost.append(drive);
    }
    if (!lost.isEmpty()) {
        for (QStringList *paths : {&delta.newFiles, &delta.newFolders, &delta.removedFiles, &delta.removedFolders})
            removeUnder(*paths, lost);
        delta.freshMTimes.removeIf([&](const auto &entry) { return isUnderAny(entry.key(), lost); });
        delta.freshInodes.removeIf([&](const auto &entry) { return isUnderAny(entry.key(), lost); });
        delta.movedFolders.removeIf(
            [&](const FolderMove &move) { return isUnderAny(move.from, lost) || isUnderAny(move.to, lost); });
    }
    return delta;
}

QList<FolderMove> matchMovedFolders(const QStringList &missing, const QStringList &candidates,
                                    const QList<DirectorySnapshot> &snapshots)
{
    if (missing.isEmpty() || candidates.isEmpty())
        return {};

    // The vanished folders and every indexed folder below them, a folder before those inside it.
    const QSet<QString> missingSet(missing.cbegin(), missing.cend());
    QMap<QString, const DirectorySnapshot *> gone;
    for (const DirectorySnapshot &snapshot : snapshots) {
        if (isAtOrBelowAny(snapshot.path, missingSet))
            gone.insert(snapshot.path, &snapshot);
    }

    // Each one's identity, and the vanished paths claiming each identity.
    QHash<QString, FolderKey> oldKeys;
    std::map<FolderKey, QStringList> claims;
    for (auto folder = gone.cbegin(); folder != gone.cend(); ++folder) {
        const DirectorySnapshot &old = **folder;
        if (!old.inode)
            continue;
        std::optional<quint64> device = old.device;
        if (!device) {
            const auto parent = oldKeys.constFind(parentPath(folder.key()));
            device = parent != oldKeys.cend() ? std::optional<quint64>(parent->device) : deviceOfNearestFolder(folder.key());
        }
        if (!device)
            continue;
        const FolderKey key{*device, *old.inode};
        oldKeys.insert(folder.key(), key);
        claims[key].append(folder.key());
    }
    if (oldKeys.isEmpty())
        return {};

    // Where each identity is now: the new folders holding it, and their stamps.
    std::map<FolderKey, QStringList> found;
    QHash<QString, DiskProbe::FolderStamp> stamps;
    for (const QString &path : candidates) {
        if (stamps.contains(path))
            continue;
        const std::optional<DiskProbe::FolderStamp> stamp = DiskProbe::folderStamp(path);
        if (!stamp)
            continue;
        stamps.insert(path, *stamp);
        found[FolderKey{quint64(stamp->device), quint64(stamp->inode)}].append(path);
    }

    // A folder below a vanished one that is still below its parent's new place went along with it.
    // Every other one is sought inside the new folders, at any depth: moved into a folder made
    // since the index (mkdir New; mv Kicks New/), or out of its parent before the parent was
    // deleted or renamed.
    const auto followed = [](const QHash<QString, QString> &places, const QString &path) {
        const QString parentPlace = places.value(parentPath(path));
        return parentPlace.isEmpty() ? QString() : IndexTokens::appendingPathComponent(parentPlace, lastComponent(path));
    };
    QHash<QString, QString> expected; // each vanished folder's place as known before the search
    std::map<FolderKey, int> sought; // how many more paths of each identity are sought
    for (auto folder = gone.cbegin(); folder != gone.cend(); ++folder) {
        QString place = followed(expected, folder.key());
        if (const auto key = oldKeys.constFind(folder.key()); key != oldKeys.cend()) {
            if (const auto direct = found.find(*key); direct != found.end()) {
                place = pairedPath(folder.key(), claims[*key], direct->second).value_or(QString());
            } else {
                const std::optional<DiskProbe::FolderStamp> stamp =
                    place.isEmpty() ? std::nullopt : DiskProbe::folderStamp(place);
                if (!stamp || FolderKey{quint64(stamp->device), quint64(stamp->inode)} != *key) {
                    place.clear();
                    sought[*key] = int(claims[*key].size()); // every path of it, to pair each with its own
                }
            }
        }
        if (!place.isEmpty())
            expected.insert(folder.key(), place);
    }

    QStringList below;
    if (!sought.empty())
        below = QStringList(stamps.keyBegin(), stamps.keyEnd());
    // Breadth first, level by level; links are not followed (a folder that moved is a real one).
    for (int depth = 0; !below.isEmpty() && !sought.empty() && depth < WalkBounds::maxDepth; ++depth) {
        QStringList next;
        for (const QString &folder : std::as_const(below)) {
            const auto entries = DirectoryListing::listFolders(folder);
            if (!entries)
                continue;
            for (const DirectoryListing::Entry &entry : *entries) {
                if (entry.link || !entry.elsewhere.isEmpty())
                    continue;
                const QString path = IndexTokens::appendingPathComponent(folder, entry.name);
                const std::optional<DiskProbe::FolderStamp> stamp = DiskProbe::folderStamp(path);
                if (!stamp)
                    continue;
                const FolderKey key{quint64(stamp->device), quint64(stamp->inode)};
                if (const auto wanted = sought.find(key); wanted != sought.end() && !found[key].contains(path)) {
                    found[key].append(path);
                    stamps.insert(path, *stamp);
                    if (--wanted->second == 0)
                        sought.erase(wanted);
                }
                next.append(path);
            }
        }
        below = std::move(next);
    }

    // Each vanished folder found elsewhere than below its parent's new place takes its own data,
    // before its parent's move would carry that data along to where the folder is not.
    QHash<QString, QString> places;
    QList<FolderMove> moves;
    for (auto folder = gone.cbegin(); folder != gone.cend(); ++folder) {
        const QString along = followed(places, folder.key());
        std::optional<QString> place;
        if (const auto key = oldKeys.constFind(folder.key()); key != oldKeys.cend()) {
            if (const auto at = found.find(*key); at != found.end())
                place = pairedPath(folder.key(), claims[*key], at->second);
        }
        if (place && *place != along && isSameFolder(**folder, *place, stamps.value(*place)))
            moves.prepend(FolderMove{folder.key(), *place});
        else
            place = along;
        if (!place->isEmpty())
            places.insert(folder.key(), *place);
    }
    return moves;
}
