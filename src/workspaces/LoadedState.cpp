/*
 * Computes the values the defaults would hold after the change, then has the three stores read
 * them through one shared source; the marks are taken from it last, after all three reads.
 */
#include "workspaces/LoadedState.h"

#include "platform/PropertyList.h"
#include "workspaces/AppBackup.h"

LoadedState LoadedState::read(const QVariantMap &live, std::optional<QVariantMap> backup)
{
    LoadedState state;
    state.change = backup ? Change::backup : Change::blank;
    state.values = AppBackup::withDecodedBackup(live, backup);
    if (backup)
        state.backup = std::move(*backup);
    state.live = live;
    for (const QString &key : AppBackup::backedUpKeys()) {
        const QVariant before = live.value(key);
        const QVariant after = state.values.value(key);
        // Missing on both sides counts as unchanged, missing on one side as changed; contents are
        // compared only when both exist.
        if (before.isValid() == after.isValid() && (!before.isValid() || PropertyList::same(before, after)))
            state.unchanged.insert(key);
    }
    StoredValues source(state.values);
    state.hidden = HiddenFileManager::read(source);
    state.overrides = MetadataOverrideStore::read(source);
    state.tags = TagStore::read(source);
    state.marks = source.takeMarks();
    return state;
}
