#pragma once

#include "editors/EditorCard.h"
#include "editors/MetadataEditPopUpModel.h"

class EditorHeader;
class KeyModeButton;
class PianoKeyGrid;
class QLabel;
class QLineEdit;
class TextButton;
class UserSettings;

// The floating card that edits the BPM or the key of the clicked row and the rows it works on:
// a BPM text field, or the piano grid with Major and Minor, over the footer "Cancel", "Detect"
// or "Clear", and "Save". It stores nothing and never closes itself: its owner acts on the
// signals, then closes it. Main thread only.
class MetadataEditPopUp : public EditorCard {
    Q_OBJECT
public:
    MetadataEditPopUp(UserSettings &settings, MetadataEditContext context, QWidget *parent = nullptr);

    const MetadataEditPopUpModel &model() const { return model_; }

    // The controls, for tests.
    QLineEdit *bpmField() const { return bpmField_; }
    PianoKeyGrid *keyGrid() const { return keyGrid_; }
    KeyModeButton *modeButton(bool minor) const { return minor ? minorButton_ : majorButton_; }
    TextButton *cancelButton() const { return cancelButton_; }
    TextButton *detectButton() const { return detectButton_; }
    TextButton *clearButton() const { return clearButton_; }
    TextButton *saveButton() const { return saveButton_; }
    QString subtitle() const;

signals:
    void cancelled();
    void cleared();
    void bpmSaved(qint64 bpm);
    void keySaved(const MusicalKey &key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *makeBPMRow();
    QWidget *makeKeyEditor();
    QWidget *makeFooter();
    void save();
    void refresh();

    UserSettings &settings_;
    MetadataEditPopUpModel model_;
    EditorHeader *header_ = nullptr;
    QWidget *bpmRow_ = nullptr;
    QLineEdit *bpmField_ = nullptr;
    QLabel *bpmWord_ = nullptr;
    PianoKeyGrid *keyGrid_ = nullptr;
    KeyModeButton *majorButton_ = nullptr;
    KeyModeButton *minorButton_ = nullptr;
    TextButton *cancelButton_ = nullptr;
    TextButton *detectButton_ = nullptr;
    TextButton *clearButton_ = nullptr;
    TextButton *saveButton_ = nullptr;
};
