#pragma once

#include "audition/MIDISamplePlayer.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class AudioPlayerManager;
class ChordBankBar;
class HotkeyManager;
class HotkeySetIndicator;
class HotkeySlotButton;
class QHBoxLayout;
class UserSettings;

// The 36-high strip above the preview that shows the active hotkey bank: the set indicator,
// then the nine slot buttons (or the chord bank in chords mode), and, while the mouse is over a
// filled slot, its file name in a small label floating above the bar. Main thread.
class HotkeyBarView : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 36;

    HotkeyBarView(HotkeyManager &hotkeys, AudioPlayerManager &player, MIDISamplePlayer::Audition &audition,
                  UserSettings &settings, QWidget *parent = nullptr);
    ~HotkeyBarView() override;

    void setChordKeyPickerOpen(bool open);

    HotkeySetIndicator *setIndicator() const { return indicator_; }
    HotkeySlotButton *slotButton(int slot) const { return slots_.value(slot); }
    // Present in chords mode only.
    ChordBankBar *chordBank() const { return chordBank_; }
    std::optional<int> hoveredSlot() const { return hoveredSlot_; }
    // The hover label's text; empty while none shows.
    QString hoverText() const;
    QWidget *hoverLabel() const { return hoverLabel_; }

signals:
    // A slot was clicked (0 to 8; 0 to 6 for the chords).
    void triggered(int slot);
    void locateRequested(const QString &path);
    void editChordKeyRequested();
    // The chord bank's key button was laid out (its rectangle in the window).
    void chordKeyFrameChanged(const QRect &frameInWindow);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void showMode();
    void showSlots();
    void setHovered(int slot, bool hovered);
    void placeHoverLabel();

    HotkeyManager &hotkeys_;
    AudioPlayerManager &player_;
    MIDISamplePlayer::Audition &audition_;
    UserSettings &settings_;
    QHBoxLayout *row_;
    HotkeySetIndicator *indicator_;
    QWidget *slotRow_;
    QList<HotkeySlotButton *> slots_;
    ChordBankBar *chordBank_ = nullptr;
    bool pickerOpen_ = false;
    std::optional<int> hoveredSlot_;
    QPointer<QWidget> hoverLabel_;
};
