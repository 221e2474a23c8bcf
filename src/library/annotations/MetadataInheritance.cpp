/*
 * Works out which tags a folder inherits and takes the snapshot this is resolved from. The tag
 * walk climbs to the nearest folder with a remembered set, then comes back down, applying each
 * level's assignments and exclusions and remembering the result. A new snapshot starts with empty
 * memos, filled as questions are asked.
 */
#include "library/annotations/MetadataInheritance.h"

#include "library/annotations/MetadataOverrideStore.h"
#include "library/annotations/TagStore.h"

#include <QStringList>

namespace {

// The text before the last "/", unless that "/" is the first character.
std::optional<QString> parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash <= 0)
        return std::nullopt;
    return path.first(slash);
}

} // namespace

QSet<QUuid> MetadataInheritance::memoizedTagIDs(const std::optional<QString> &path)
{
    if (!path)
        return {};
    // Walk up to the nearest folder already resolved, then resolve back down.
    QStringList pending;
    QSet<QUuid> tags;
    for (std::optional<QString> level = path; level; level = parentOf(*level)) {
        if (const auto memo = tagMemo.constFind(*level); memo != tagMemo.cend()) {
            tags = *memo;
            break;
        }
        pending.append(*level);
    }
    // Parents come first: for "/a/b/c" with "/a" remembered, pending holds "/a/b/c", "/a/b" and is
    // read backwards, so a child can exclude what its parent assigned.
    for (auto level = pending.crbegin(); level != pending.crend(); ++level) {
        if (const auto assigned = tagAssignments.constFind(*level); assigned != tagAssignments.cend())
            tags.unite(*assigned);
        // Subtracted after the union, so a tag both assigned and excluded at one folder is not in
        // effect there.
        if (const auto excluded = tagExclusions.constFind(*level); excluded != tagExclusions.cend())
            tags.subtract(*excluded);
        // Remembered sets are not checked against the tables again, so the tag tables must stay
        // unchanged once resolving has begun.
        tagMemo.insert(*level, tags);
    }
    return tags;
}

MetadataInheritance metadataSnapshot(const MetadataOverrideStore &overrides, const TagStore &tags)
{
    MetadataInheritance snapshot;
    snapshot.bpmOverrides = overrides.bpmOverrides();
    snapshot.keyOverrides = overrides.keyOverrides();
    snapshot.clearedBPM = overrides.clearedBPMPaths();
    snapshot.clearedKey = overrides.clearedKeyPaths();
    snapshot.tagAssignments = tags.assignments();
    snapshot.tagExclusions = tags.exclusions();
    return snapshot;
}
