// Moving BPM and key values with a folder that moved.
#include "library/annotations/MetadataOverrideStore.h"

#include "library/store/CacheIndexStore.h"
#include "library/index/IndexTokens.h"

namespace {

// One field's table of values and set of cleared marks, re-keyed for a move. Entries at or
// below the old folder move; where a moved path lands on a path that already had a value or a
// mark, the entries that were there go, so the moved value (or mark) is the one that holds.
template <typename Value>
struct RemappedField {
    QHash<QString, Value> values;
    QSet<QString> cleared;

    RemappedField(const QHash<QString, Value> &oldValues, const QSet<QString> &oldCleared, const QString &oldPath,
                  const QString &newPath)
    {
        QSet<QString> landed;
        QHash<QString, Value> movedValues;
        QSet<QString> movedCleared;
        for (auto it = oldValues.cbegin(); it != oldValues.cend(); ++it) {
            if (IndexTokens::isPathUnder(it.key(), oldPath)) {
                const QString moved = remapPathPrefix(it.key(), oldPath, newPath);
                movedValues.insert(moved, it.value());
                landed.insert(moved);
            }
        }
        for (const QString &path : oldCleared) {
            if (IndexTokens::isPathUnder(path, oldPath)) {
                const QString moved = remapPathPrefix(path, oldPath, newPath);
                movedCleared.insert(moved);
                landed.insert(moved);
            }
        }
        for (auto it = oldValues.cbegin(); it != oldValues.cend(); ++it) {
            if (!IndexTokens::isPathUnder(it.key(), oldPath) && !landed.contains(it.key()))
                values.insert(it.key(), it.value());
        }
        for (const QString &path : oldCleared) {
            if (!IndexTokens::isPathUnder(path, oldPath) && !landed.contains(path))
                cleared.insert(path);
        }
        values.insert(movedValues);
        cleared.unite(movedCleared);
    }
};

} // namespace

void MetadataOverrideStore::remapFileMetadata(const QString &oldPath, const QString &newPath)
{
    if (oldPath == newPath)
        return;
    RemappedField<qint64> bpm(bpmOverrides_, clearedBPMPaths_, oldPath, newPath);
    if (bpm.values != bpmOverrides_ || bpm.cleared != clearedBPMPaths_) {
        setBPMOverrides(std::move(bpm.values));
        setClearedBPMPaths(std::move(bpm.cleared));
        saveBPM();
    }
    RemappedField<QString> key(keyOverrides_, clearedKeyPaths_, oldPath, newPath);
    if (key.values != keyOverrides_ || key.cleared != clearedKeyPaths_) {
        setKeyOverrides(std::move(key.values));
        setClearedKeyPaths(std::move(key.cleared));
        saveKey();
    }
}
