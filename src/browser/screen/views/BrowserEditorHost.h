#pragma once

#include "browser/screen/BrowserState.h"
#include "browser/screen/LightweightNode.h"
#include "editors/EditorCard.h"
#include "editors/MetadataEditContext.h"
#include "editors/SearchFilterPanel.h"

#include <QObject>
#include <QPointer>

class BrowserTree;
class MetadataOverrideStore;
class OverlayStatus;
class PopUpPresenter;
class TagStore;
class UserSettings;
class QWidget;

// Shows the metadata editors over the browser screen: the search filter panel, bound to the
// screen's search filters, and the BPM, key and tag pop-ups for a row and the rows it works on,
// whose answers it writes to the shared stores. The filter panel floats below the header, an
// edit pop-up (one at a time) in the middle of the screen; both fade in and out. The overlay
// flags follow what is open, and clearing the editor's flag closes the edit. Main thread only.
class BrowserEditorHost : public QObject {
    Q_OBJECT
public:
    struct Services {
        UserSettings &settings;
        OverlayStatus &overlays;
        PopUpPresenter &popUps;
        TagStore &tags;
        MetadataOverrideStore &overrides;
    };

    BrowserEditorHost(QWidget &host, BrowserState &state, BrowserTree &tree, Services services, int topInset);
    ~BrowserEditorHost() override;

    SearchFilterPanel *filterPanel() const { return filterPanel_; }
    EditorCard *metadataEditor() const { return editor_; }

    void toggleFilterPanel();
    void openMetadataEditor(const LightweightNode &node, MetadataEditField field);
    void closeMetadataEditor();
    // After a save or a clear: closes the edit and brings the lists and the search up to date.
    void finishMetadataEdit(BrowserState::EditedMetadata edited);
    // Escape closes the edit pop-up, else the filter panel; true when it closed one.
    bool handleEscape();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void syncFilterPanel();
    void dropDeletedTagsFromFilters();
    void placeCards();

    QWidget &host_;
    BrowserState &state_;
    BrowserTree &tree_;
    Services services_;
    int topInset_;
    QPointer<SearchFilterPanel> filterPanel_;
    QPointer<EditorCard> editor_;
};
