/*
 * Builds the titles and values of the BPM, key and tag menu entries for a row or a selection.
 * forRow() picks the nodes to describe, and summarise() resolves each node's values against one
 * metadata snapshot and reduces them to a title and an optional shared value. The title says
 * whether anything is set at all; the value appears only when the nodes agree. label() joins the
 * two into one text.
 */
#include "browser/tree/MetadataMenuInfo.h"

#include "browser/tree/BrowserTree.h"
#include "editors/MetadataEditContext.h"
#include "library/annotations/MetadataResolution.h"
#include "library/annotations/TagStore.h"
#include "library/metadata/MusicalKey.h"

#include <algorithm>
#include <tuple>

namespace {

MetadataEditItem itemOf(const LightweightNode &node)
{
    return {node.path, node.name, node.isDirectory, node.bpm, node.key};
}

// Reduces one value per node to a title and a shared text. For BPM, 120 and 120 give "Edit BPM"
// with "120"; 120 and none give "Edit BPM" without a value; none and none give "Add BPM".
template <typename Value, typename Show>
std::pair<QString, std::optional<QString>> summary(const QList<std::optional<Value>> &values, const QString &word,
                                                   Show show)
{
    const bool anyPresent = std::any_of(values.cbegin(), values.cend(), [](const auto &v) { return v.has_value(); });
    if (!anyPresent)
        return {QStringLiteral("Add ") + word, std::nullopt};
    // The list cannot be empty here, since an empty one has no value present and has already
    // returned.
    const std::optional<Value> &first = values.first();
    const bool shared = first && std::all_of(values.cbegin(), values.cend(), [&](const auto &v) { return v == first; });
    return {QStringLiteral("Edit ") + word, shared ? std::optional<QString>(show(*first)) : std::nullopt};
}

} // namespace

MetadataMenuInfo MetadataMenuInfo::build(const LightweightNode &node, const Sources &sources)
{
    return summarise({node}, sources);
}

MetadataMenuInfo MetadataMenuInfo::summarise(const QList<LightweightNode> &nodes, const Sources &sources)
{
    // One snapshot serves every node; its memos make the ancestor walks shared.
    MetadataSnapshot snapshot = metadataSnapshot(sources.overrides, sources.tags);
    QList<std::optional<qint64>> bpms;
    QList<std::optional<QString>> keys;
    QList<QSet<QUuid>> tagSets;
    for (const LightweightNode &node : nodes) {
        const MetadataEditItem item = itemOf(node);
        bpms.append(inheritedBPMOverride(snapshot, node.path, MetadataEditContext::detectedBPMOf(item)));
        keys.append(inheritedKeyOverride(snapshot, node.path, MetadataEditContext::detectedKeyOf(item)));
        tagSets.append(resolvedTagIDs(snapshot, node.path));
    }

    MetadataMenuInfo info;
    std::tie(info.bpmTitle, info.bpmValue) = bpmMenuSummary(bpms, QStringLiteral("BPM"));
    std::tie(info.keyTitle, info.keyValue) = keyMenuSummary(keys, QStringLiteral("Key"), sources.spelling);

    const bool anyTags = std::any_of(tagSets.cbegin(), tagSets.cend(), [](const QSet<QUuid> &s) { return !s.isEmpty(); });
    info.tagsTitle = anyTags ? QStringLiteral("Edit Tags") : QStringLiteral("Add Tags");
    // Whole sets are compared, not intersected: nodes tagged {a, b} and {a} have no common tags
    // here, though the title still reads "Edit Tags".
    QSet<QUuid> common;
    if (!tagSets.isEmpty()
        && std::all_of(tagSets.cbegin(), tagSets.cend(), [&](const QSet<QUuid> &s) { return s == tagSets.first(); }))
        common = tagSets.first();
    // Names in the user's tag order; ids of deleted tags give none.
    QStringList names;
    for (const SampleTag &tag : sources.tags.tags()) {
        if (common.contains(tag.id))
            names.append(tag.name);
    }
    info.tagsValue = tagNamesSummary(names);
    return info;
}

MetadataMenuInfo MetadataMenuInfo::forRow(const BrowserTree &tree, const LightweightNode &node, const Sources &sources)
{
    // A row outside the selection is described by itself, whatever else is selected.
    if (!tree.isInSelection(node.id))
        return build(node, sources);
    const QList<QUuid> selected = tree.orderedSelectedIDs();
    // The size is checked on the ids, before any nodes are gathered, so a selection over the limit
    // costs no more than one row; the entries then describe only this row.
    if (selected.size() > maxSummarisedSelection)
        return build(node, sources);
    QList<LightweightNode> nodes = tree.orderedSelectedNodes();
    // An empty list would make every title read "Add", so the row itself stands in.
    if (nodes.isEmpty())
        nodes = {node};
    return summarise(nodes, sources);
}

std::pair<QString, std::optional<QString>> MetadataMenuInfo::bpmMenuSummary(const QList<std::optional<qint64>> &values,
                                                                            const QString &word)
{
    return summary(values, word, [](qint64 bpm) { return QString::number(bpm); });
}

std::pair<QString, std::optional<QString>>
MetadataMenuInfo::keyMenuSummary(const QList<std::optional<QString>> &values, const QString &word, KeySpelling spelling)
{
    return summary(values, word, [spelling](const QString &key) { return keyDisplayText(key, spelling); });
}

QString MetadataMenuInfo::keyDisplayText(const QString &stored, KeySpelling spelling)
{
    const std::optional<MusicalKey> key = MusicalKey::parse(stored);
    // Text that does not parse as a key is shown just as it is stored.
    if (!key)
        return stored;
    QString name = MusicalKey::noteName(key->pitchClass, key->isMinor, spelling);
    // The replacement is case-sensitive, so the note letter B stays and only a lower-case b
    // becomes a flat sign: "Bb" in minor reads "B♭ Minor".
    name.replace(u'#', QChar(0x266F)).replace(u'b', QChar(0x266D));
    return name + (key->isMinor ? QStringLiteral(" Minor") : QStringLiteral(" Major"));
}

std::optional<QString> MetadataMenuInfo::tagNamesSummary(const QStringList &names)
{
    if (names.isEmpty())
        return std::nullopt;
    if (names.size() <= 2)
        return names.join(QStringLiteral(", "));
    // At least three names reach this line, so the number is never below 1: four names A, B, C and
    // D give "A, B +2".
    return names.first() + QStringLiteral(", ") + names.at(1) + QStringLiteral(" +") + QString::number(names.size() - 2);
}

QString MetadataMenuInfo::label(const QString &title, const std::optional<QString> &value)
{
    if (!value)
        return title;
    return title + QStringLiteral("  \u00B7  ") + *value;
}
