#pragma once

#include "ui/Motion.h"

#include <QRect>
#include <QWidget>

#include <optional>

class ChordKeyFloatingLabel;
class ChordKeyPickerPopUp;
class HotkeyManager;
class UserSettings;

// What the browser screen shows while the chord key picker is open: a black backdrop at 0.5
// over the whole screen (a click on it asks to close), the picker card at the bottom trailing
// corner, 132 px above the bottom (hotkey bar, preview and meter, and a gap) and 10 px in, and
// the floating key label over the chord bank's key button once that has been laid out.
// Backdrop and card fade in when the layer is made and out when it is closed, over 0.15 s; the
// label comes and goes at once. Covers its parent. Main thread.
class ChordKeyPickerLayer : public QWidget {
    Q_OBJECT
public:
    static constexpr int bottomPadding = 132;
    static constexpr int trailingPadding = 10;
    static constexpr double backdropOpacity = 0.5;
    static constexpr int fadeMs = 150;

    ChordKeyPickerLayer(HotkeyManager &hotkeys, UserSettings &settings, QWidget *parent);

    // The key button's rectangle in this layer's coordinates; none until it has been laid out.
    void setKeyButtonFrame(std::optional<QRect> frame);
    ChordKeyPickerPopUp *card() const { return card_; }
    ChordKeyFloatingLabel *floatingLabel() const { return label_; }

    // Closing stops the layer's clicks and its label at once and fades the rest out; opening
    // again while it fades turns the fade around.
    void setOpen(bool open);
    bool isOpen() const { return open_; }
    // 0 gone, 1 fully shown.
    double presence() const { return presence_.toDouble(); }

signals:
    void closeRequested();
    // Closed and faded out completely.
    void dismissed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    void applyPresence();

    ChordKeyPickerPopUp *card_;
    ChordKeyFloatingLabel *label_;
    std::optional<QRect> keyFrame_;
    bool open_ = true;
    AnimatedValue presence_;
};
