/*
 * Answers what BPM, key and tags are in effect at a path, using a snapshot's tables and memos. BPM
 * and key share one template: the path's own state is checked first, and only if that settles
 * nothing does a walk climb the parent folders. Tags instead accumulate from the folders above,
 * with the path's own entries applied last. The walks write to the memos, so even a question
 * changes the snapshot. The remaining helpers pick paths, gather roots and read a folder's date.
 */
#include "library/annotations/MetadataResolution.h"

#include "library/index/CacheDate.h"

#include <QFile>

#include <algorithm>

#include <sys/stat.h>

namespace {

// The nearest override at or above start; see ancestorBPMOverride.
template <typename Value>
std::optional<Value> ancestorOverride(const std::optional<QString> &start, const QHash<QString, Value> &overrides,
                                      QHash<QString, std::optional<Value>> &memo)
{
    if (!start)
        return std::nullopt;
    QStringList visited;
    std::optional<Value> found;
    // A level shorter than two characters, such as "/" or an empty path, ends the walk and is not
    // remembered.
    for (std::optional<QString> level = start; level && level->size() >= 2; level = metadataParentOf(*level)) {
        // A hit is trusted without looking at the overrides again, so a memo must be used with one
        // unchanged table. A remembered absence also ends the walk, and the levels below it
        // inherit that answer.
        if (const auto known = memo.constFind(*level); known != memo.cend()) {
            found = *known;
            break;
        }
        if (const auto own = overrides.constFind(*level); own != overrides.cend()) {
            found = *own;
            visited.append(*level);
            break;
        }
        visited.append(*level);
    }
    // With only "/a" set to 120, a walk from "/a/b/c" stores 120 for "/a/b/c", "/a/b" and "/a".
    // With nothing set, it stores an empty value for each, which spares the next walk the climb.
    for (const QString &level : std::as_const(visited))
        memo.insert(level, found);
    return found;
}

template <typename Value>
std::optional<Value> inheritedOverride(const QString &path, const std::optional<Value> &detected,
                                       const QHash<QString, Value> &overrides, const QSet<QString> &cleared,
                                       QHash<QString, std::optional<Value>> &memo)
{
    if (const auto own = overrides.constFind(path); own != overrides.cend())
        return *own;
    // Must come before the detected value and the ancestors, or a cleared path would show a BPM or
    // key again. With "/a" set to 120, "/a/x.wav" detected at 98 gives 98, undetected gives 120,
    // and cleared gives nothing either way.
    if (cleared.contains(path))
        return std::nullopt;
    if (detected)
        return detected;
    if (overrides.isEmpty())
        return std::nullopt;
    return ancestorOverride(metadataParentOf(path), overrides, memo);
}

} // namespace

std::optional<QString> metadataParentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    // Covers both no slash at all (-1) and a slash at the very start (0).
    if (slash <= 0)
        return std::nullopt;
    return path.first(slash);
}

QSet<QUuid> resolvedTagIDs(MetadataSnapshot &snapshot, const QString &path)
{
    // Without assignments there is nothing for an exclusion to remove, so the exclusions need no
    // look.
    if (snapshot.tagAssignments.isEmpty() || path.size() < 2)
        return {};
    // Only the folder's set goes through the memo. The path's own entries are applied to a copy
    // below, so resolving many files in a folder adds no memo entry per file.
    QSet<QUuid> tags = snapshot.memoizedTagIDs(metadataParentOf(path));
    if (const auto assigned = snapshot.tagAssignments.constFind(path); assigned != snapshot.tagAssignments.cend())
        tags.unite(*assigned);
    if (const auto excluded = snapshot.tagExclusions.constFind(path); excluded != snapshot.tagExclusions.cend())
        tags.subtract(*excluded);
    return tags;
}

std::optional<qint64> inheritedBPMOverride(MetadataSnapshot &snapshot, const QString &path,
                                           std::optional<qint64> detected)
{
    return inheritedOverride(path, detected, snapshot.bpmOverrides, snapshot.clearedBPM, snapshot.bpmMemo);
}

std::optional<QString> inheritedKeyOverride(MetadataSnapshot &snapshot, const QString &path,
                                            const std::optional<QString> &detected)
{
    return inheritedOverride(path, detected, snapshot.keyOverrides, snapshot.clearedKey, snapshot.keyMemo);
}

std::optional<qint64> ancestorBPMOverride(const std::optional<QString> &start, const QHash<QString, qint64> &overrides,
                                          QHash<QString, std::optional<qint64>> &memo)
{
    return ancestorOverride(start, overrides, memo);
}

std::optional<QString> ancestorKeyOverride(const std::optional<QString> &start, const QHash<QString, QString> &overrides,
                                           QHash<QString, std::optional<QString>> &memo)
{
    return ancestorOverride(start, overrides, memo);
}

QStringList pathsUnderRoots(const QSet<QString> &paths, const QStringList &exact, const QStringList &prefixes)
{
    const QSet<QString> exactSet(exact.cbegin(), exact.cend());
    QStringList found;
    for (const QString &path : paths) {
        // A plain text comparison: the prefix "/a" also matches "/ab", so a caller that wants only
        // what lies below the folder must pass "/a/".
        if (exactSet.contains(path)
            || std::any_of(prefixes.cbegin(), prefixes.cend(), [&](const QString &prefix) { return path.startsWith(prefix); }))
            found.append(path);
    }
    return found;
}

std::optional<double> folderModificationDate(const QString &path)
{
    struct stat info {};
    // stat follows symbolic links, so a link yields the date of its target, and a broken link
    // yields nothing.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return CacheDate::fromTimespec(info.st_mtim);
}

QStringList allRootPaths(const QMap<QUuid, QStringList> &rootsByCollection)
{
    QStringList all;
    // QMap iterates in key order, so the collections follow one another by id, each keeping its
    // own order of roots.
    for (const QStringList &roots : rootsByCollection)
        all.append(roots);
    return all;
}
