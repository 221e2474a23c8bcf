#include "library/checks/QuickRefreshDelta.h"

#include "library/metadata/AudioFileTypes.h"
#include "library/scan/DiskProbe.h"
#include "library/scan/WalkBounds.h"
#include "platform/FolderRules.h"
#include "library/index/IndexTokens.h"
#include "platform/MountTable.h"

#include <QMap>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>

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

QuickRefreshDelta computeQuickRefreshDelta(const QList<DirectorySnapshot> &snapshots, const QStringList &rootPaths,
                                           const QSet<QString> &unresolvedRootPaths,
                                           const QList<QStringList> &collectionRoots)
{
    const MountTable mounts = MountTable::current();
    QHash<QString, const DirectorySnapshot *> snapshotsByPath;
    for (const DirectorySnapshot &snapshot : snapshots)
        snapshotsByPath.insert(snapshot.path, &snapshot);
    QStringList compared;
    for (const QString &root : rootPaths) {
        if (unresolvedRootPaths.contains(root))
            continue;
        const auto entries = DiskProbe::list(root);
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
    }

    QuickRefreshDelta delta;
    if (compared.isEmpty())
        return delta;

    // Whether the walk of a collection holding the folder would enter it: not when the index
    // holds the same real folder at another path that walk reaches.
    const QList<QStringList> collections = collectionRoots.isEmpty() ? QList<QStringList>{compared} : collectionRoots;
    IndexedFolders indexed;
    for (const DirectorySnapshot &snapshot : snapshots) {
        if (snapshot.inode)
            indexed.add(*snapshot.inode, snapshot.path);
    }
    WalkBoundsCache bounds(&indexed);
    const auto walkEnters = [&](const QString &path) { return bounds.anyWouldEnter(path, collections); };

    for (const DirectorySnapshot &snapshot : snapshots) {
        if (!isUnderAny(snapshot.path, compared))
            continue;
        // A subfolder listed without a record of its own could not be read when it was indexed:
        // new once a walk can enter it, whether or not its parent changed.
        for (const QString &folder : snapshot.subdirectoryPaths) {
            if (!snapshotsByPath.contains(folder) && walkEnters(folder))
                delta.newFolders.append(folder);
        }
        const std::optional<DiskProbe::FolderStamp> stamp = DiskProbe::folderStamp(snapshot.path);
        if (!stamp)
            continue; // gone or unreadable: a vanished folder shows as a removed subfolder of its parent
        if (snapshot.contentModified && snapshot.inode
            && std::abs(stamp->contentModified - *snapshot.contentModified) < 0.001)
            continue;
        const auto entries = DiskProbe::list(snapshot.path);
        if (!entries)
            continue;

        QSet<QString> files;
        QSet<QString> folders;
        QSet<QString> unexamined; // listed, but what they are could not be read: not gone
        for (const DiskProbe::Entry &entry : *entries) {
            const QString path = IndexTokens::appendingPathComponent(snapshot.path, entry.name);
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
                delta.newFiles.append(file);
        }
        for (const QString &file : snapshot.filePaths) {
            if (!files.contains(file) && !unexamined.contains(file))
                delta.removedFiles.append(file);
        }
        for (const QString &folder : std::as_const(folders)) {
            if (!snapshot.subdirectoryPaths.contains(folder) && walkEnters(folder))
                delta.newFolders.append(folder);
        }
        for (const QString &folder : snapshot.subdirectoryPaths) {
            if (!folders.contains(folder) && !unexamined.contains(folder))
                delta.removedFolders.append(folder);
        }
        delta.freshMTimes.insert(snapshot.path, stamp->contentModified);
        if (!snapshot.inode)
            delta.freshInodes.insert(snapshot.path, quint64(stamp->inode));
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
    }

    delta.movedFolders = matchMovedFolders(delta.removedFolders, delta.newFolders, snapshots);
    return delta;
}

QList<FolderMove> matchMovedFolders(const QStringList &missing, const QStringList &candidates,
                                    const QList<DirectorySnapshot> &snapshots)
{
    if (missing.isEmpty() || candidates.isEmpty())
        return {};

    const QSet<QString> missingSet(missing.cbegin(), missing.cend());
    QHash<QString, const DirectorySnapshot *> oldFolders;
    for (const DirectorySnapshot &snapshot : snapshots) {
        if (snapshot.inode && missingSet.contains(snapshot.path))
            oldFolders.insert(snapshot.path, &snapshot);
    }
    if (oldFolders.isEmpty())
        return {};

    // Every vanished folder's identity, and how many vanished folders claim it.
    QHash<QString, FolderKey> oldKeys;
    QMap<FolderKey, int> oldClaims;
    for (const QString &path : missing) {
        const auto old = oldFolders.constFind(path);
        if (old == oldFolders.cend() || oldKeys.contains(path))
            continue;
        const std::optional<quint64> device = (*old)->device ? (*old)->device : deviceOfNearestFolder(path);
        if (!device)
            continue;
        const FolderKey key{*device, *(*old)->inode};
        oldKeys.insert(path, key);
        ++oldClaims[key];
    }

    struct Candidate {
        QString path;
        DiskProbe::FolderStamp stamp;
        int count = 0;
    };
    QMap<FolderKey, Candidate> found;
    QSet<QString> seen;
    for (const QString &path : candidates) {
        if (seen.contains(path))
            continue;
        seen.insert(path);
        const std::optional<DiskProbe::FolderStamp> stamp = DiskProbe::folderStamp(path);
        if (!stamp)
            continue;
        Candidate &candidate = found[FolderKey{quint64(stamp->device), quint64(stamp->inode)}];
        candidate.path = path;
        candidate.stamp = *stamp;
        ++candidate.count;
    }

    // A vanished folder not among the new folders may lie inside one: moved into a folder made
    // after the index (mkdir New; mv Kicks New/). The new folders are looked through, at any
    // depth, only for the identities still sought.
    std::set<FolderKey> sought;
    for (auto key = oldKeys.cbegin(); key != oldKeys.cend(); ++key) {
        if (oldClaims.value(key.value()) == 1 && !found.contains(key.value()))
            sought.insert(key.value());
    }
    QStringList below;
    if (!sought.empty())
        below = QStringList(seen.cbegin(), seen.cend());
    // Breadth first, level by level; links are not followed (a folder that moved is a real one).
    for (int depth = 0; !below.isEmpty() && !sought.empty() && depth < WalkBounds::maxDepth; ++depth) {
        QStringList next;
        for (const QString &folder : std::as_const(below)) {
            const auto entries = DirectoryListing::listFolders(folder);
            if (!entries)
                continue;
            for (const DirectoryListing::Entry &entry : *entries) {
                if (entry.link)
                    continue;
                const QString path = IndexTokens::appendingPathComponent(folder, entry.name);
                const std::optional<DiskProbe::FolderStamp> stamp = DiskProbe::folderStamp(path);
                if (!stamp)
                    continue;
                const FolderKey key{quint64(stamp->device), quint64(stamp->inode)};
                if (sought.erase(key) > 0)
                    found.insert(key, Candidate{path, *stamp, 1});
                next.append(path);
            }
        }
        below = std::move(next);
    }

    QList<FolderMove> moves;
    for (const QString &path : missing) {
        const auto key = oldKeys.constFind(path);
        if (key == oldKeys.cend() || oldClaims.value(*key) != 1)
            continue;
        const auto candidate = found.constFind(*key);
        if (candidate == found.cend() || candidate->count != 1)
            continue;
        if (!isSameFolder(*oldFolders.value(path), candidate->path, candidate->stamp))
            continue;
        moves.append(FolderMove{path, candidate->path});
        oldClaims[*key] = 0; // a path listed twice as missing pairs once
    }
    return moves;
}
