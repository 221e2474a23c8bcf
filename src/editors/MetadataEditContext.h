#pragma once

#include "library/metadata/MusicalKey.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

class MetadataOverrideStore;

// What an edit of a row's metadata targets.
enum class MetadataEditField : int {
    bpm = 0,
    key = 1,
    tags = 2,
};

// One row an edit starts from or works on, with what the index recorded for it (a file's own
// BPM and key string; nothing for folders, whose values come from their names).
struct MetadataEditItem {
    QString path;
    QString name;
    bool isDirectory = false;
    std::optional<qint64> recordedBPM;
    std::optional<QString> recordedKey;
};

// One open edit of the BPM, key or tags of the clicked row and the rows it works on, with the
// clicked item's values and the flags the BPM and key pop-up chooses its buttons by. A value;
// built on the main thread, where the override store lives.
struct MetadataEditContext {
    QUuid id;
    QStringList paths; // never empty
    MetadataEditField field = MetadataEditField::bpm;
    QString itemName;
    bool itemIsDirectory = false;
    // What the clicked item shows: its override, nothing when cleared, its detected value, or
    // the override of the nearest folder above it.
    std::optional<qint64> effectiveBPM;
    std::optional<MusicalKey> effectiveKey;
    // The same with the cleared mark ignored.
    std::optional<qint64> detectedBPM;
    std::optional<MusicalKey> detectedKey;
    // Some edited path has an override of its own for the field.
    bool hasOverride = false;
    // Every edited path is marked cleared for the field.
    bool allCleared = false;
    // "Clear" has something to act on: an override, a cleared mark or a value shown.
    bool hasClearTarget = false;

    // The context for the clicked item and the items the edit works on (the clicked item alone
    // when the list is empty). For tags the three flags stay false.
    static MetadataEditContext make(MetadataEditField field, const MetadataEditItem &clicked,
                                    const QList<MetadataEditItem> &targets, const MetadataOverrideStore &store);

    // The BPM and key an item brings itself: a file's recorded values, a folder's from its name.
    static std::optional<qint64> detectedBPMOf(const MetadataEditItem &item);
    static std::optional<QString> detectedKeyOf(const MetadataEditItem &item);
};

// What the browser does with the BPM and key pop-up's answers, on the shared override store.
namespace MetadataEdits {

// Takes away the edited paths' own overrides when one has any; otherwise marks them all
// cleared, which hides their detected or inherited value. Stores the field.
void clear(MetadataOverrideStore &store, const MetadataEditContext &context);
void saveBPM(MetadataOverrideStore &store, const QStringList &paths, qint64 bpm);
// Stores the key string: the spelling, "m" appended for a minor key.
void saveKey(MetadataOverrideStore &store, const QStringList &paths, const MusicalKey &key);

} // namespace MetadataEdits
