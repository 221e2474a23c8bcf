#pragma once

#include "library/annotations/MetadataInheritance.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// The effective BPM, key and tags of a path, resolved from a snapshot of the user's metadata.
// Any thread; one snapshot belongs to one thread at a time because the resolvers fill its memos.

// The folder a path lies in: the text before its last "/", unless that "/" is the first
// character (a top-level folder or a file directly below "/" has none).
std::optional<QString> metadataParentOf(const QString &path);

// The tags in effect at the path: its folder's inherited set plus its own assignments, minus its
// own exclusions. Empty at once when no path has any tag.
QSet<QUuid> resolvedTagIDs(MetadataSnapshot &snapshot, const QString &path);

// The BPM to show and filter by: the path's own override; else nothing when the user cleared
// it; else the detected value; else the override of the nearest folder above that has one.
std::optional<qint64> inheritedBPMOverride(MetadataSnapshot &snapshot, const QString &path,
                                           std::optional<qint64> detected);
// The same rule for keys (key strings: spelling, "m" appended for minor).
std::optional<QString> inheritedKeyOverride(MetadataSnapshot &snapshot, const QString &path,
                                            const std::optional<QString> &detected);

// The override of the start folder or of its nearest ancestor that has one, up to the top-level
// folder ("/" itself is never looked up). The outcome, absence included, is remembered in the
// memo for every folder the walk visited, so the next walk through them is one lookup.
std::optional<qint64> ancestorBPMOverride(const std::optional<QString> &start, const QHash<QString, qint64> &overrides,
                                          QHash<QString, std::optional<qint64>> &memo);
std::optional<QString> ancestorKeyOverride(const std::optional<QString> &start, const QHash<QString, QString> &overrides,
                                           QHash<QString, std::optional<QString>> &memo);

// The paths of the set that equal one of the exact paths or start with one of the prefixes.
QStringList pathsUnderRoots(const QSet<QString> &paths, const QStringList &exact, const QStringList &prefixes);

// The content-modification time of the item at the path, in seconds since 2001-01-01 as the
// index stores it; nothing when it cannot be read.
std::optional<double> folderModificationDate(const QString &path);

// Every root path of every collection, collection after collection; duplicates kept.
QStringList allRootPaths(const QMap<QUuid, QStringList> &rootsByCollection);
