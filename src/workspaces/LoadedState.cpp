#include "workspaces/LoadedState.h"

#include "workspaces/AppBackup.h"

LoadedState LoadedState::read(const QVariantMap &live, std::optional<QVariantMap> backup)
{
    LoadedState state;
    state.change = backup ? Change::backup : Change::blank;
    state.values = AppBackup::withDecodedBackup(live, backup);
    if (backup)
        state.backup = std::move(*backup);
    StoredValues source(state.values);
    state.hidden = HiddenFileManager::read(source);
    state.overrides = MetadataOverrideStore::read(source);
    state.tags = TagStore::read(source);
    state.marks = source.takeMarks();
    return state;
}
