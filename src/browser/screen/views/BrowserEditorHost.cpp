/*
 * Opens, places and closes the cards that float over the browser screen. The filter panel follows
 * the overlay flag: toggling goes to the state, and syncFilterPanel then creates or drops the
 * panel when the flag's signal arrives. The metadata editor works the other way round, as
 * openMetadataEditor creates the card first and then raises its flag. Saves and clears write to
 * the override store before finishMetadataEdit closes the card and tells the state. Both cards are
 * kept in guarded pointers, and a null pointer means closed.
 */
#include "browser/screen/views/BrowserEditorHost.h"

#include "browser/screen/BrowserState.h"
#include "browser/screen/FilterChips.h"
#include "browser/screen/views/OverlayFade.h"
#include "browser/tree/BrowserTree.h"
#include "browser/tree/TreeRowMenu.h"
#include "editors/EditorCard.h"
#include "editors/MetadataEditPopUp.h"
#include "editors/SearchFilterPanel.h"
#include "ui/OverlayKeyGuard.h"
#include "editors/TagEditPopUp.h"
#include "library/annotations/MetadataOverrideStore.h"
#include "library/annotations/TagStore.h"
#include "ui/OverlayStatus.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace {

constexpr int cardGap = 4;
// The filter panel's distance from the screen's right edge.
constexpr int panelTrailingInset = 10;

// Reduces a tree row to the fields an edit needs, in the order in which MetadataEditItem declares
// them.
MetadataEditItem editItem(const LightweightNode &node)
{
    return {node.path, node.name, node.isDirectory, node.bpm, node.key};
}

} // namespace

BrowserEditorHost::BrowserEditorHost(QWidget &host, BrowserState &state, BrowserTree &tree, Services services,
                                     int topInset)
    : QObject(&host)
    , host_(host)
    , state_(state)
    , tree_(tree)
    , services_(services)
    , topInset_(topInset)
{
    // The cards are in no layout, so the host's resize events are watched to move them by hand.
    host_.installEventFilter(this);
    connect(&services_.overlays, &OverlayStatus::isFilterPanelOpenChanged, this, &BrowserEditorHost::syncFilterPanel);
    connect(&state_, &BrowserState::changed, this, [this] {
        // The open panel is told of each state change, so its fields follow filters changed
        // elsewhere, for example by removing a chip.
        if (filterPanel_) {
            filterPanel_->setHasSearchTerm(!SearchPipeline::trimmedQuery(state_.searchText()).isEmpty());
            filterPanel_->filtersChanged();
        }
    });
    connect(&services_.tags, &TagStore::tagsChanged, this, &BrowserEditorHost::dropDeletedTagsFromFilters);
    // Clearing the flag from outside (the toolbar) closes the open edit.
    connect(&services_.overlays, &OverlayStatus::isMetadataEditorOpenChanged, this, [this] {
        if (!services_.overlays.isMetadataEditorOpen())
            closeMetadataEditor();
    });
}

BrowserEditorHost::~BrowserEditorHost()
{
    host_.removeEventFilter(this);
}

void BrowserEditorHost::toggleFilterPanel()
{
    state_.toggleFilterPanel();
}

void BrowserEditorHost::syncFilterPanel()
{
    const bool open = services_.overlays.isFilterPanelOpen();
    // Does nothing when the panel already matches the flag, so a repeated signal cannot build a
    // second panel.
    if (open == bool(filterPanel_))
        return;
    if (!open) {
        // The pointer is dropped as soon as the fade starts. Opening again during the fade
        // therefore builds a new panel, and placeCards leaves the outgoing one where it is.
        OverlayFade::fadeOutAndDelete(filterPanel_);
        filterPanel_ = nullptr;
        return;
    }
    // A fresh panel each time: its field texts start from the filters as they are now.
    SearchFiltersBinding binding{[this] { return state_.searchFilters(); },
                                 [this](const SearchFilters &filters) { state_.setSearchFilters(filters); }};
    filterPanel_ = new SearchFilterPanel(services_.settings, services_.tags, services_.popUps, std::move(binding),
                                         !SearchPipeline::trimmedQuery(state_.searchText()).isEmpty(), &host_);
    // The panel's shadow lies over the header's chips: a click there closes the panel, as one
    // on the dimmed screen does.
    connect(filterPanel_, &EditorCard::outsideCardPressed, &state_, &BrowserState::closeFilterPanel);
    placeCards();
    OverlayKeyGuard::shared().addOverlay(filterPanel_);
    filterPanel_->show();
    filterPanel_->raise();
    OverlayFade::fadeIn(filterPanel_);
}

void BrowserEditorHost::dropDeletedTagsFromFilters()
{
    // Works on a copy and writes it back only if tagsWithoutDeleted returns a set; an empty
    // optional leaves the filters untouched.
    SearchFilters filters = state_.searchFilters();
    if (std::optional<QSet<QUuid>> kept = FilterChips::tagsWithoutDeleted(filters.tags, services_.tags.tags())) {
        filters.tags = std::move(*kept);
        state_.setSearchFilters(filters);
    }
}

void BrowserEditorHost::openMetadataEditor(const LightweightNode &node, MetadataEditField field)
{
    // Closing first keeps to one edit at a time and lowers the flag, so that raising it below is a
    // real change.
    closeMetadataEditor();
    QList<MetadataEditItem> targets;
    // The edit covers the same rows as the row menu's other actions. Rows without a URL are left
    // out of the targets, while the clicked node is still passed on its own to name the edit.
    for (const LightweightNode &target : TreeRowMenu::actionTargets(tree_, node)) {
        if (target.hasURL)
            targets.append(editItem(target));
    }
    const MetadataEditContext context =
        MetadataEditContext::make(field, editItem(node), targets, services_.overrides);

    if (field == MetadataEditField::tags) {
        auto *popUp = new TagEditPopUp(services_.settings, services_.tags, services_.overrides, services_.popUps,
                                       {context.paths, context.itemName, context.itemIsDirectory}, &host_);
        connect(popUp, &TagEditPopUp::cancelled, this, &BrowserEditorHost::closeMetadataEditor);
        connect(popUp, &TagEditPopUp::dismissed, this, [this] { finishMetadataEdit(BrowserState::EditedMetadata::tags); });
        editor_ = popUp;
    } else {
        auto *popUp = new MetadataEditPopUp(services_.settings, context, &host_);
        MetadataOverrideStore &store = services_.overrides;
        connect(popUp, &MetadataEditPopUp::cancelled, this, &BrowserEditorHost::closeMetadataEditor);
        // The context is captured by value, because the local one is gone by the time the user
        // presses a button.
        connect(popUp, &MetadataEditPopUp::cleared, this, [this, &store, context] {
            MetadataEdits::clear(store, context);
            finishMetadataEdit(BrowserState::EditedMetadata::tempoOrKey);
        });
        connect(popUp, &MetadataEditPopUp::bpmSaved, this, [this, &store, paths = context.paths](qint64 bpm) {
            MetadataEdits::saveBPM(store, paths, bpm);
            finishMetadataEdit(BrowserState::EditedMetadata::tempoOrKey);
        });
        connect(popUp, &MetadataEditPopUp::keySaved, this, [this, &store, paths = context.paths](const MusicalKey &key) {
            MetadataEdits::saveKey(store, paths, key);
            finishMetadataEdit(BrowserState::EditedMetadata::tempoOrKey);
        });
        editor_ = popUp;
    }
    // Raised only after editor_ is set, so that whoever answers the flag's signal already finds
    // the card through metadataEditor().
    services_.overlays.setIsMetadataEditorOpen(true);
    connect(editor_, &EditorCard::outsideCardPressed, this, &BrowserEditorHost::closeMetadataEditor);
    placeCards();
    OverlayKeyGuard::shared().addOverlay(editor_);
    editor_->show();
    editor_->raise();
    OverlayFade::fadeIn(editor_);
}

void BrowserEditorHost::finishMetadataEdit(BrowserState::EditedMetadata edited)
{
    closeMetadataEditor();
    state_.finishMetadataEdit(edited);
}

void BrowserEditorHost::closeMetadataEditor()
{
    // This guard also ends the recursion: lowering the flag below emits a signal whose handler
    // calls this method again. By then editor_ is null, which is why the pointer must be cleared
    // before the flag.
    if (!editor_)
        return;
    OverlayFade::fadeOutAndDelete(editor_);
    editor_ = nullptr;
    services_.overlays.setIsMetadataEditorOpen(false);
    // Gives the keyboard back to the screen, as the focus may have been in a field of the closing
    // card.
    host_.setFocus(Qt::OtherFocusReason);
}

bool BrowserEditorHost::handleEscape()
{
    if (editor_) {
        closeMetadataEditor();
        return true;
    }
    if (filterPanel_) {
        state_.closeFilterPanel();
        return true;
    }
    return false;
}

void BrowserEditorHost::placeCards()
{
    // The filter panel floats below the header at the right edge, an edit pop-up in the middle
    // of the screen; their shadows reach past the card edges.
    const QMargins shadow = EditorCard::shadowMargins();
    // A card's widget includes its shadow, so the shadow is taken off to place the visible edge.
    // With an inset of 44 and a top shadow of 20 the widget starts at 28 and the card shows at 48,
    // four below the header.
    const int top = topInset_ + cardGap - shadow.top();
    // The right shadow is added back for the same reason. With a host 400 wide, a panel 300 wide
    // and a shadow of 20, x is 110: the widget ends at 410, the visible card at 390.
    if (filterPanel_)
        filterPanel_->move(host_.width() - filterPanel_->width() + shadow.right() - panelTrailingInset, top);
    // Centred, but never higher than the line below the header. In a host 500 high an editor 480
    // high would start at 10, so the larger value, top, is used.
    if (editor_)
        editor_->move((host_.width() - editor_->width()) / 2, std::max(top, (host_.height() - editor_->height()) / 2));
}

bool BrowserEditorHost::eventFilter(QObject *watched, QEvent *event)
{
    // The resize is only observed, and the event goes on to the host as usual.
    if (watched == &host_ && event->type() == QEvent::Resize)
        placeCards();
    return QObject::eventFilter(watched, event);
}
