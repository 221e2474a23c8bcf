/*
 * Works out what a row shows for BPM and key, and applies the pop-up's answers to the override
 * store. Both fields go through the same templates, fed with that field's tables. make takes a
 * snapshot of the store for one edit, while the MetadataEdits functions write to the store and
 * leave the context as it was.
 */
#include "editors/MetadataEditContext.h"

#include "library/annotations/MetadataOverrideStore.h"
#include "library/annotations/MetadataResolution.h"
#include "settings/BPMInName.h"

#include <algorithm>

namespace {

// One field's tables, so that BPM and key share the lookups below. It holds references, so the
// tables have to outlive it.
template <typename Value>
struct FieldTables {
    const QHash<QString, Value> &overrides;
    const QSet<QString> &cleared;
};

// The search starts at the parent, so an item's own override is not mistaken for an inherited one.
// The value type picks the field: qint64 means BPM, anything else is taken as a key.
template <typename Value>
std::optional<Value> ancestorValue(const QString &path, const QHash<QString, Value> &overrides)
{
    QHash<QString, std::optional<Value>> memo;
    if constexpr (std::is_same_v<Value, qint64>)
        return ancestorBPMOverride(metadataParentOf(path), overrides, memo);
    else
        return ancestorKeyOverride(metadataParentOf(path), overrides, memo);
}

// The first match wins: own override, cleared mark, detected value, inherited override. A file
// with a recorded BPM of 120 shows nothing once cleared, but shows 90 if it also has an override
// of 90.
template <typename Value>
std::optional<Value> effectiveValue(const QString &path, const std::optional<Value> &detected, FieldTables<Value> t)
{
    if (const auto own = t.overrides.constFind(path); own != t.overrides.cend())
        return *own;
    if (t.cleared.contains(path))
        return std::nullopt;
    if (detected)
        return detected;
    return ancestorValue(path, t.overrides);
}

// The same order without the cleared mark, so the pop-up can tell what a cleared item would show
// again. The cleared file with a recorded 120 gives 120 here.
template <typename Value>
std::optional<Value> valueIgnoringCleared(const QString &path, const std::optional<Value> &detected,
                                          FieldTables<Value> t)
{
    if (const auto own = t.overrides.constFind(path); own != t.overrides.cend())
        return *own;
    if (detected)
        return detected;
    return ancestorValue(path, t.overrides);
}

// Sums up the field over the edited items; detect supplies each item's own value. allCleared
// starts as true and would stay so for an empty list, so the caller has to pass at least one item.
template <typename Value, typename Detect>
void fillFlags(MetadataEditContext &context, const QList<MetadataEditItem> &items, FieldTables<Value> t, Detect detect)
{
    bool anyCleared = false;
    bool allCleared = true;
    bool anyValue = false;
    for (const MetadataEditItem &item : items) {
        context.hasOverride = context.hasOverride || t.overrides.contains(item.path);
        const bool cleared = t.cleared.contains(item.path);
        anyCleared = anyCleared || cleared;
        allCleared = allCleared && cleared;
        anyValue = anyValue || effectiveValue(item.path, detect(item), t).has_value();
    }
    context.allCleared = allCleared;
    context.hasClearTarget = context.hasOverride || anyCleared || anyValue;
}

// A missing string and one that does not parse both end as no key. The flags above look at the raw
// string, so an unparsed key still counts there as a value.
std::optional<MusicalKey> parsedKey(const std::optional<QString> &keyString)
{
    return keyString ? MusicalKey::parse(*keyString) : std::nullopt;
}

} // namespace

// For a folder, a BPM labelled as such in the name goes before a bare number in it. The recorded
// value is read for files only.
std::optional<qint64> MetadataEditContext::detectedBPMOf(const MetadataEditItem &item)
{
    if (!item.isDirectory)
        return item.recordedBPM;
    if (const std::optional<qint64> labelled = BPMInName::labelledBPM(item.name))
        return labelled;
    return BPMInName::detectBPMFromNumberTokens(item.name);
}

std::optional<QString> MetadataEditContext::detectedKeyOf(const MetadataEditItem &item)
{
    if (!item.isDirectory)
        return item.recordedKey;
    const std::optional<MusicalKey> key = MusicalKey::detect(item.name, true);
    return key ? std::optional<QString>(key->keyString()) : std::nullopt;
}

MetadataEditContext MetadataEditContext::make(MetadataEditField field, const MetadataEditItem &clicked,
                                              const QList<MetadataEditItem> &targets,
                                              const MetadataOverrideStore &store)
{
    const QList<MetadataEditItem> items = targets.isEmpty() ? QList<MetadataEditItem>{clicked} : targets;
    MetadataEditContext context;
    context.id = QUuid::createUuid();
    for (const MetadataEditItem &item : items)
        context.paths.append(item.path);
    context.field = field;
    context.itemName = clicked.name;
    context.itemIsDirectory = clicked.isDirectory;

    // The clicked item's BPM and key are both worked out whatever the field; only the flags depend
    // on it.
    const FieldTables<qint64> bpm{store.bpmOverrides(), store.clearedBPMPaths()};
    const FieldTables<QString> key{store.keyOverrides(), store.clearedKeyPaths()};
    const std::optional<qint64> clickedBPM = detectedBPMOf(clicked);
    const std::optional<QString> clickedKey = detectedKeyOf(clicked);
    context.effectiveBPM = effectiveValue(clicked.path, clickedBPM, bpm);
    context.effectiveKey = parsedKey(effectiveValue(clicked.path, clickedKey, key));
    context.detectedBPM = valueIgnoringCleared(clicked.path, clickedBPM, bpm);
    context.detectedKey = parsedKey(valueIgnoringCleared(clicked.path, clickedKey, key));

    if (field == MetadataEditField::bpm)
        fillFlags(context, items, bpm, &MetadataEditContext::detectedBPMOf);
    else if (field == MetadataEditField::key)
        fillFlags(context, items, key, &MetadataEditContext::detectedKeyOf);
    return context;
}

namespace MetadataEdits {

// Works in two stages. If A has an override and B has none, the first call passes both to the
// store without a value and marks neither as cleared. Only a call that finds no override on any
// path adds the cleared marks.
void clear(MetadataOverrideStore &store, const MetadataEditContext &context)
{
    const bool bpm = context.field == MetadataEditField::bpm;
    if (!bpm && context.field != MetadataEditField::key)
        return;
    // Asks the store as it is now, not the context's hasOverride, which dates from when the
    // context was made.
    const auto &hasOwn = [&](const QString &path) {
        return bpm ? store.bpmOverrides().contains(path) : store.keyOverrides().contains(path);
    };
    if (std::any_of(context.paths.cbegin(), context.paths.cend(), hasOwn)) {
        if (bpm)
            store.setBPM(std::nullopt, context.paths);
        else
            store.setKey(std::nullopt, context.paths);
        return;
    }
    // Starts from the marks already there, because the set is handed back whole and marks on other
    // paths would otherwise be lost.
    QSet<QString> cleared = bpm ? store.clearedBPMPaths() : store.clearedKeyPaths();
    for (const QString &path : context.paths)
        cleared.insert(path);
    // The save is a separate call here and has to follow the set, so that it covers the new marks.
    if (bpm) {
        store.setClearedBPMPaths(std::move(cleared));
        store.saveBPM();
    } else {
        store.setClearedKeyPaths(std::move(cleared));
        store.saveKey();
    }
}

void saveBPM(MetadataOverrideStore &store, const QStringList &paths, qint64 bpm)
{
    store.setBPM(bpm, paths);
}

void saveKey(MetadataOverrideStore &store, const QStringList &paths, const MusicalKey &key)
{
    store.setKey(key.keyString(), paths);
}

} // namespace MetadataEdits
