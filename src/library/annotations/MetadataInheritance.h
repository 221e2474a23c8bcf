#pragma once

#include "library/annotations/SampleTag.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

class MetadataOverrideStore;
class TagStore;

// A copy of all per-path user metadata, taken on the main thread for one batch of questions
// (one search, one menu, one tag pop-up) and resolved from on any thread. The tables share their
// contents with the stores until either side changes, so taking one copies nothing entry by
// entry. The memos fill as values are resolved; one value belongs to one thread at a time.
struct MetadataInheritance {
    QHash<QString, qint64> bpmOverrides;
    QHash<QString, QString> keyOverrides;
    QSet<QString> clearedBPM;
    QSet<QString> clearedKey;
    TagPathMap tagAssignments;
    TagPathMap tagExclusions;
    // For each path an upward walk visited: the nearest BPM (key) override at or above it.
    QHash<QString, std::optional<qint64>> bpmMemo;
    QHash<QString, std::optional<QString>> keyMemo;
    // For each folder resolved so far: its effective tag set.
    QHash<QString, QSet<QUuid>> tagMemo;

    // The tags in effect at the folder by inheritance: its parent's set, plus its own
    // assignments, minus its own exclusions. Empty for no folder.
    QSet<QUuid> memoizedTagIDs(const std::optional<QString> &path);
};

// The resolvers of MetadataResolution.h call it a snapshot.
using MetadataSnapshot = MetadataInheritance;

MetadataInheritance metadataSnapshot(const MetadataOverrideStore &overrides, const TagStore &tags);
