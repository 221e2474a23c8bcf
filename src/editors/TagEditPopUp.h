#pragma once

#include "editors/EditorCard.h"
#include "editors/TagEditModel.h"

class EditorHeader;
class MetadataOverrideStore;
class PopUpPresenter;
class TagGridView;
class TagStore;
class TextButton;
class UserSettings;

// The floating card that sets or removes tags on the clicked row and the rows it works on: the
// tag grid with a pill per tag in one of four states (off, on, inherited, mixed), and the footer
// "Cancel", "Clear" and "Save". Flips are kept until "Save" writes those that change something;
// "Clear" removes every tag from the items. It never closes itself: "Cancel" asks its owner to
// close it, "Save" and "Clear" write and then report dismissed. Main thread only.
class TagEditPopUp : public EditorCard {
    Q_OBJECT
public:
    struct Item {
        QStringList paths; // never empty
        QString itemName;
        bool itemIsDirectory = false;
    };

    TagEditPopUp(UserSettings &settings, TagStore &tags, MetadataOverrideStore &overrides, PopUpPresenter &popUps,
                 Item item, QWidget *parent = nullptr);

    const TagEditModel &model() const { return model_; }
    TagGridView *tagGrid() const { return grid_; }
    TextButton *cancelButton() const { return cancelButton_; }
    TextButton *clearButton() const { return clearButton_; }
    TextButton *saveButton() const { return saveButton_; }
    QString subtitle() const;

signals:
    void cancelled();
    // After "Save" or "Clear" wrote their change.
    void dismissed();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    UserSettings &settings_;
    TagStore &tags_;
    MetadataOverrideStore &overrides_;
    Item item_;
    TagEditModel model_;
    bool baselineBuilt_ = false;
    EditorHeader *header_;
    TagGridView *grid_;
    TextButton *cancelButton_;
    TextButton *clearButton_;
    TextButton *saveButton_;
};
