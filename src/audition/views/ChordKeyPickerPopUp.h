#pragma once

#include <QWidget>

class PianoKeyGrid;
class HotkeyManager;
class QPushButton;
class UserSettings;

// The floating card in which the chord bank's key is chosen: a one-octave key grid for the
// tonic over "Major" and "Minor". Every choice takes effect at once through
// HotkeyManager::setChordKey; the card stays open. Main thread.
class ChordKeyPickerPopUp : public QWidget {
    Q_OBJECT
public:
    static constexpr int buttonHeight = 25;
    static constexpr int cornerRadius = 3;

    ChordKeyPickerPopUp(HotkeyManager &hotkeys, UserSettings &settings, QWidget *parent = nullptr);

    PianoKeyGrid *keyGrid() const { return grid_; }
    QPushButton *majorButton() const { return major_; }
    QPushButton *minorButton() const { return minor_; }
    // The card's rectangle inside this widget (the rest is room for its shadow).
    QRect cardRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showKey();

    HotkeyManager &hotkeys_;
    UserSettings &settings_;
    PianoKeyGrid *grid_;
    QPushButton *major_;
    QPushButton *minor_;
    QImage shadow_;
};

// The chord key's label drawn once more over the dimmed screen, exactly over the chord bank's
// key button, in the accent colour. Takes no clicks. Main thread.
class ChordKeyFloatingLabel : public QWidget {
    Q_OBJECT
public:
    ChordKeyFloatingLabel(HotkeyManager &hotkeys, UserSettings &settings, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    HotkeyManager &hotkeys_;
    UserSettings &settings_;
};
