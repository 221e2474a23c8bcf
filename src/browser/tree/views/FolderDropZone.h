#pragma once

#include <QWidget>

class UserSettings;

// What an empty collection shows: the drop symbol above "Drag and drop or select folders".
// A click anywhere on it asks for the folder dialog, except while a name is being edited: the
// click that ends the editing only ends it. Main thread only.
class FolderDropZone : public QWidget {
    Q_OBJECT
public:
    static constexpr int spacing = 14;
    static constexpr int verticalInset = 25;
    static constexpr int bottomExtra = 126;
    static constexpr int symbolSide = 28;

    explicit FolderDropZone(UserSettings &settings, QWidget *parent = nullptr);

signals:
    void selectFoldersRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    UserSettings &settings_;
    // The editing of a name ended in this turn of the event loop.
    bool namingJustEnded_ = false;
    // The last left press came while no name was edited; its release may ask for the dialog.
    bool pressCounts_ = false;
};
