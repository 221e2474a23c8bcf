#pragma once

#include "library/annotations/MetadataOverrideStore.h"
#include "library/annotations/TagStore.h"
#include "platform/StoredValues.h"
#include "upkeep/HiddenFileManager.h"

#include <QList>
#include <QSet>
#include <QVariantMap>

#include <optional>

// A workspace's state made ready on the workspace manager's worker, for the window's thread to
// take in one turn: the backed-up values the defaults are to hold, and what the owners of the
// big values (hidden items, BPM and key overrides, tags) read of them, with the keys they found
// unreadable. The small stores (settings, sync settings, hotkeys) read the defaults themselves
// once the values are set.
// Thread rules: made on any thread, then handed whole to the window's thread.
struct LoadedState {
    enum class Change {
        backup,    // the backed-up keys take the values of `backup`
        blank,     // the backed-up keys are removed
        unchanged, // the defaults stay as they are, and the stores read them on the window's thread
    };
    Change change = Change::unchanged;
    QVariantMap backup;
    // What the defaults hold once the change is made, as the stores read it.
    QVariantMap values;
    // What they held when the state was read, and the backed-up keys whose value the change
    // leaves as it was: where the defaults still hold that value, it is not set again. Still the
    // copy read, as it nearly always is, it is told at once (sameStoredValue), where setting it
    // would compare hundreds of thousands of paths on the window's thread.
    QVariantMap live;
    QSet<QString> unchanged;
    QList<StoredValues::Mark> marks;
    HiddenFileManager::StoredSets hidden;
    MetadataOverrideStore::Tables overrides;
    TagStore::Stored tags;

    // The defaults holding `live` once a decoded backup is set, or when there is none once the
    // workspace starts blank; and what the stores read of them.
    static LoadedState read(const QVariantMap &live, std::optional<QVariantMap> backup);
};
