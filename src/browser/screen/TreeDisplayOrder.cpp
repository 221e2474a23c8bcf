#include "browser/screen/TreeDisplayOrder.h"

#include "library/metadata/AudioFileTypes.h"
#include "library/annotations/MetadataOverrideStore.h"
#include "library/annotations/MetadataResolution.h"
#include "settings/NameComparator.h"
#include "settings/UserSettings.h"

#include <algorithm>

std::optional<qint64> effectiveBPM(const QString &path, std::optional<qint64> detected,
                                   const QHash<QString, qint64> &overrides, const QSet<QString> &cleared)
{
    MetadataInheritance tables;
    tables.bpmOverrides = overrides;
    tables.clearedBPM = cleared;
    return inheritedBPMOverride(tables, path, detected);
}

std::optional<QString> effectiveKey(const QString &path, const std::optional<QString> &detected,
                                    const QHash<QString, QString> &overrides, const QSet<QString> &cleared)
{
    MetadataInheritance tables;
    tables.keyOverrides = overrides;
    tables.clearedKey = cleared;
    return inheritedKeyOverride(tables, path, detected);
}

void sortNodesForDisplay(QList<LightweightNode> &nodes, const UserSettings &settings,
                         const MetadataOverrideStore &overrides)
{
    if (nodes.size() < 2)
        return;
    // Folders always come first and keep their relative order among equals, so sorting the two
    // groups apart is the same as one stable sort of the whole list.
    const auto firstFile = std::stable_partition(nodes.begin(), nodes.end(),
                                                 [](const LightweightNode &node) { return node.isDirectory; });
    const qsizetype folderCount = firstFile - nodes.begin();
    QList<LightweightNode> folders = nodes.first(folderCount);
    QList<LightweightNode> files = nodes.sliced(folderCount);

    const auto nameOf = [](const LightweightNode &node) { return QStringView(node.name); };
    NameComparator().sort(folders, nameOf, [](const LightweightNode &) { return std::optional<qint64>(); });

    // One snapshot per sort: the upward walks of the folder overrides share its memo, and each
    // file's effective BPM is worked out once, when its sort key is made.
    MetadataInheritance tables;
    tables.bpmOverrides = overrides.bpmOverrides();
    tables.clearedBPM = overrides.clearedBPMPaths();
    const bool separateMIDI = settings.separateMIDIFiles();
    NameComparator(NameOrderOptions::from(settings))
        .sort(
            files,
            [separateMIDI](const LightweightNode &node) {
                return separateMIDI && AudioFileTypes::isMIDIName(node.name) ? 1 : 0;
            },
            nameOf,
            [&tables](const LightweightNode &node) { return inheritedBPMOverride(tables, node.path, node.bpm); });

    nodes = std::move(folders);
    nodes.append(std::move(files));
}

void sortListedNodesForDisplay(QList<LightweightNode> &nodes, const ListingOptions &listedBy,
                               const UserSettings &settings, const MetadataOverrideStore &overrides)
{
    const ListingOptions shown = ListingOptions::from(settings);
    const bool sameOptions = shown.separateMIDIFiles == listedBy.separateMIDIFiles
                             && shown.names.sortRomanNumerals == listedBy.names.sortRomanNumerals
                             && shown.names.sortByBPM == listedBy.names.sortByBPM;
    // Without overrides the effective BPM of a file is the detected one the index sorted by.
    const bool bpmAsListed = !shown.names.sortByBPM
                             || (overrides.bpmOverrides().isEmpty() && overrides.clearedBPMPaths().isEmpty());
    if (!sameOptions || !bpmAsListed)
        return sortNodesForDisplay(nodes, settings, overrides);

    // Folders first (the display order of folders), the files after them as listed. A listing
    // comes with its folders first already: a big folder's rows are then not moved at all.
    const auto isFolder = [](const LightweightNode &node) { return node.isDirectory; };
    if (!std::is_partitioned(nodes.cbegin(), nodes.cend(), isFolder))
        std::stable_partition(nodes.begin(), nodes.end(), isFolder);
    const qsizetype folderCount = std::partition_point(nodes.cbegin(), nodes.cend(), isFolder) - nodes.cbegin();
    if (folderCount < 2)
        return;
    QList<LightweightNode> folders = nodes.first(folderCount);
    NameComparator().sort(folders, [](const LightweightNode &node) { return QStringView(node.name); },
                          [](const LightweightNode &) { return std::optional<qint64>(); });
    std::move(folders.begin(), folders.end(), nodes.begin());
}

void sortNodesForDisplay(QList<LightweightNode> &nodes)
{
    sortNodesForDisplay(nodes, UserSettings::shared(), MetadataOverrideStore::shared());
}

std::function<void(QList<LightweightNode> &)> displaySorter(const UserSettings &settings,
                                                            const MetadataOverrideStore &overrides)
{
    return [settings = &settings, overrides = &overrides](QList<LightweightNode> &nodes) {
        sortNodesForDisplay(nodes, *settings, *overrides);
    };
}
