#pragma once

#include "editors/EditorCard.h"
#include "editors/SearchFilterPanelModel.h"

class IconTextButton;
class QAbstractButton;
class KeyModeButton;
class PianoKeyGrid;
class PopUpPresenter;
class QLineEdit;
class TagGridView;
class TagStore;
class TextButton;
class UserSettings;

// The floating card of the search filters: the Files / Folder tabs, the key (piano grid, Major,
// the relative toggle, Minor), the BPM fields, the required tags and the shuffle button. Every
// control writes straight into the bound filters; the card keeps only the BPM field texts. Its
// owner shows, places and closes it, and calls filtersChanged whenever its filters change.
// Main thread only.
class SearchFilterPanel : public EditorCard {
    Q_OBJECT
public:
    SearchFilterPanel(UserSettings &settings, TagStore &tags, PopUpPresenter &popUps, SearchFiltersBinding filters,
                      bool hasSearchTerm, QWidget *parent = nullptr);

    SearchFilterPanelModel &model() { return model_; }
    void setHasSearchTerm(bool value) { model_.setHasSearchTerm(value); }
    void filtersChanged() { model_.filtersChanged(); }

    // The controls, for tests.
    PianoKeyGrid *keyGrid() const { return keyGrid_; }
    KeyModeButton *modeButton(bool minor) const { return minor ? minorButton_ : majorButton_; }
    IconTextButton *relativeToggle() const { return relativeToggle_; }
    QLineEdit *bpmField(SearchFilterPanelModel::BPMField field) const;
    TextButton *clearButton(SearchFilterPanelModel::Section section) const;
    IconTextButton *shuffleButton() const { return shuffleButton_; }
    TagGridView *tagGrid() const { return tagGrid_; }
    QAbstractButton *modeTab(SearchFilters::Mode mode) const;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *makeModeTabs();
    QWidget *makeKeySection();
    QWidget *makeBPMSection();
    QWidget *makeTagsSection();
    QWidget *sectionHeader(const QString &title, SearchFilterPanelModel::Section section);
    QLineEdit *makeBPMField(const QString &placeholder, SearchFilterPanelModel::BPMField field);
    void showShuffleMenu(const QPoint &globalPos);
    void refresh();

    UserSettings &settings_;
    TagStore &tags_;
    PopUpPresenter &popUps_;
    SearchFilterPanelModel model_;
    QWidget *tabs_ = nullptr;
    QAbstractButton *filesTab_ = nullptr;
    QAbstractButton *folderTab_ = nullptr;
    PianoKeyGrid *keyGrid_ = nullptr;
    KeyModeButton *majorButton_ = nullptr;
    KeyModeButton *minorButton_ = nullptr;
    IconTextButton *relativeToggle_ = nullptr;
    QLineEdit *minField_ = nullptr;
    QLineEdit *maxField_ = nullptr;
    TextButton *keyClear_ = nullptr;
    TextButton *bpmClear_ = nullptr;
    TextButton *tagsClear_ = nullptr;
    TagGridView *tagGrid_ = nullptr;
    IconTextButton *shuffleButton_ = nullptr;
};
