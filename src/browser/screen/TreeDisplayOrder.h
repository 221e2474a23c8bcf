#pragma once

#include "library/index/IndexOrder.h"
#include "browser/screen/LightweightNode.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class MetadataOverrideStore;
class UserSettings;

// The BPM the browser treats as a path's own: the path's override; else nothing when the user
// cleared it; else the detected value; else the override of the nearest folder above it (the
// file-system root itself is never consulted).
std::optional<qint64> effectiveBPM(const QString &path, std::optional<qint64> detected,
                                   const QHash<QString, qint64> &overrides, const QSet<QString> &cleared);
// The same rule for keys (key strings: spelling, "m" appended for minor).
std::optional<QString> effectiveKey(const QString &path, const std::optional<QString> &detected,
                                    const QHash<QString, QString> &overrides, const QSet<QString> &cleared);

// Puts sibling rows into the order the tree lists them, stably: folders first, by name only
// (file-browser order, whatever the sorting settings); then files, audio before MIDI when the
// settings separate MIDI files, each group in the name order of the settings (chord degrees,
// then effective BPM, then name). The effective BPM of each file is worked out once per sort.
void sortNodesForDisplay(QList<LightweightNode> &nodes, const UserSettings &settings,
                         const MetadataOverrideStore &overrides);
// The same for rows whose file rows already come in the index's listing order under listedBy
// (IndexOrder::sortFileListing, as the index lists an indexed folder). When that order is the
// display order under the settings (the same options, and no BPM override or cleared BPM that a
// BPM order would read), only the folders are sorted and the files keep their place; otherwise
// the rows are sorted in full.
void sortListedNodesForDisplay(QList<LightweightNode> &nodes, const ListingOptions &listedBy,
                               const UserSettings &settings, const MetadataOverrideStore &overrides);
// The same with the application's shared settings and override store.
void sortNodesForDisplay(QList<LightweightNode> &nodes);
// sortNodesForDisplay bound to the given models, which must outlive the function.
std::function<void(QList<LightweightNode> &)> displaySorter(const UserSettings &settings,
                                                            const MetadataOverrideStore &overrides);
