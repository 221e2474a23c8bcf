// Keyboard handling of BrowserTree.

#include "browser/tree/BrowserTree.h"

#include "audition/AudioPlayerManager.h"
#include "upkeep/HiddenFileManager.h"
#include "audition/TapTempoManager.h"
#include "browser/tree/TreeKeyboard.h"
#include "browser/tree/VisibleRows.h"

#include <QKeyEvent>

bool BrowserTree::handleKeyDown(const QKeyEvent &event)
{
    return handleKeyDown(event.key(), event.modifiers(), event.nativeScanCode());
}

bool BrowserTree::handleKeyDown(int key, Qt::KeyboardModifiers modifiers, quint32 nativeScanCode)
{
    using TreeKeyboard::Action;
    const TreeKeyboard::KeyAction press = TreeKeyboard::actionFor(key, modifiers, nativeScanCode);
    AudioPlayerManager *player = state_.services().player;
    switch (press.action) {
    case Action::None:
        return false;
    case Action::AssignHotkey:
        assignHotkey(press.slot);
        break;
    case Action::PlayHotkey:
        if (playHotkey_)
            playHotkey_(press.slot);
        break;
    case Action::ToggleHideMode:
        state_.services().hiddenFiles.toggleHideMode();
        break;
    case Action::ToggleShowOnlyHidden:
        state_.services().hiddenFiles.toggleShowOnlyHidden();
        break;
    case Action::SelectAll:
        VisibleRows(state_).selectAllVisible();
        break;
    case Action::TapTempo:
        if (tapTempo_)
            tapTempo_();
        else
            TapTempoManager::shared().tap();
        break;
    case Action::ToggleSearch:
        state_.toggleSearch();
        break;
    case Action::SkipForward:
        if (player)
            player->skipForward(keyboardSkipSeconds);
        break;
    case Action::SkipBackward:
        if (player)
            player->skipBackward(keyboardSkipSeconds);
        break;
    case Action::TogglePlayPause:
        if (player)
            player->togglePlayPause();
        break;
    case Action::PlaySelected:
        playSelected();
        break;
    case Action::SelectPreviousFile:
        moveSelection(false);
        break;
    case Action::SelectNextFile:
        moveSelection(true);
        break;
    }
    notifyChanged();
    return true;
}

void BrowserTree::assignHotkey(int slot)
{
    std::optional<QString> candidate;
    const std::optional<LightweightNode> selected =
        state_.tree().selectedNodeId() ? state_.nodeForID(*state_.tree().selectedNodeId()) : std::nullopt;
    if (selected && !selected->isDirectory) {
        if (selected->hasURL)
            candidate = selected->path;
    } else if (AudioPlayerManager *player = state_.services().player) {
        candidate = player->currentFile().path();
    }
    if (candidate && assignHotkey_)
        assignHotkey_(*candidate, slot);
}

void BrowserTree::playSelected()
{
    if (!state_.tree().selectedNodeId())
        return;
    const std::optional<LightweightNode> node = state_.findNode(*state_.tree().selectedNodeId());
    if (!node || node->isDirectory || !node->hasURL)
        return;
    play(TreeState::fileNodeFor(*node));
}

std::optional<LightweightNode> BrowserTree::nextFile(const QList<LightweightNode> &rows, bool down) const
{
    qsizetype anchor = -1;
    if (state_.tree().selectedNodeId()) {
        const auto found = std::find_if(rows.cbegin(), rows.cend(),
                                        [&](const LightweightNode &row) { return row.id == *state_.tree().selectedNodeId(); });
        if (found != rows.cend())
            anchor = found - rows.cbegin();
    }
    if (down) {
        for (qsizetype i = anchor + 1; i < rows.size(); ++i) {
            if (!rows.at(i).isDirectory)
                return rows.at(i);
        }
    } else {
        for (qsizetype i = anchor - 1; anchor > 0 && i >= 0; --i) {
            if (!rows.at(i).isDirectory)
                return rows.at(i);
        }
    }
    return std::nullopt;
}

std::optional<LightweightNode> BrowserTree::nextResultFile(bool down) const
{
    const SearchResultRows &results = state_.tree().searchResults();
    const VisibleRows visible(state_);
    qsizetype anchor = state_.tree().selectedNodeId() ? state_.tree().resultPlace(*state_.tree().selectedNodeId()) : -1;
    // A focused row the marks keep out of view is no anchor, as in the list of shown rows.
    if (anchor >= 0 && !visible.isRowVisible(state_.tree().resultAt(anchor)))
        anchor = -1;
    if (!down && anchor < 0)
        return std::nullopt;
    for (qsizetype i = down ? anchor + 1 : anchor - 1; i >= 0 && i < results.size(); i += down ? 1 : -1) {
        LightweightNode row = state_.tree().resultAt(i);
        if (visible.isRowVisible(row))
            return row;
    }
    return std::nullopt;
}

void BrowserTree::moveSelection(bool down)
{
    const bool inResults = state_.isSearchActive() && !state_.tree().searchResults().isEmpty();
    std::optional<LightweightNode> target;
    if (inResults && !state_.tree().searchResults().holdsFolders()) {
        // Result rows that are all files: the neighbours of the focused row are made, not the list.
        target = nextResultFile(down);
    } else {
        const QList<LightweightNode> rows = inResults ? visibleResultRows() : visibleTreeRows();
        target = nextFile(rows, down);
    }
    if (!target)
        return;

    state_.clearSelectionInOtherGroups();
    if (inResults) {
        selectForKeyboardInResults(*target);
        const FileNode file = TreeState::fileNodeFor(*target);
        state_.tree().setSelectedFile(file);
        play(file);
        return;
    }
    selectForKeyboardInTree(target->id);
    if (target->hasURL) {
        const FileNode file = TreeState::fileNodeFor(*target);
        state_.tree().setSelectedFile(file);
        play(file);
    }
    saveGroupState();
}

void BrowserTree::selectForKeyboardInTree(const QUuid &id)
{
    state_.clearSelection();
    state_.tree().setSelectedNodeId(id);
    state_.tree().setScrollTarget(id);
}

void BrowserTree::selectForKeyboardInResults(const LightweightNode &row)
{
    state_.clearSelection();
    state_.tree().setSelectedNodeId(row.id);
    scheduleDelayed(row.id);
}
