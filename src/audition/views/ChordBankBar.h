#pragma once

#include "audition/MIDISamplePlayer.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <optional>

class AudioPlayerManager;
class BankSlotButton;
class HotkeyManager;
class UserSettings;

// The hotkey bar in chords mode: seven slots, one per diatonic triad of the chord key, and the
// key button that names the key and opens the key picker. Keeps the sampler engine running
// while it is shown. Main thread.
class ChordBankBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int chordSlotCount = 7;
    static constexpr int keyButtonMinimumWidth = 53;

    ChordBankBar(HotkeyManager &hotkeys, AudioPlayerManager &player, MIDISamplePlayer::Audition &audition,
                 UserSettings &settings, int slotSpacing, QWidget *parent = nullptr);
    ~ChordBankBar() override;

    BankSlotButton *slotButton(int degree) const { return slots_.value(degree); }
    QWidget *keyButton() const { return keyButton_; }
    void setKeyPickerOpen(bool open);

signals:
    void triggered(int degree);
    void editKeyRequested();
    void hoveredChanged(int degree, bool hovered);
    // The key button's rectangle in its window's coordinates, whenever it changes: the button
    // laid out anew, or the bar or any of its parents moved or resized with the window.
    void keyButtonFrameChanged(const QRect &frameInWindow);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void watchParents();
    void reportKeyButtonFrame();
    void showTriads();
    void warmSampler();
    void releaseSampler();

    HotkeyManager &hotkeys_;
    MIDISamplePlayer::Audition &audition_;
    QList<BankSlotButton *> slots_;
    QWidget *keyButton_;
    bool warm_ = false;
    QList<QPointer<QWidget>> watchedParents_;
    std::optional<QRect> reportedKeyFrame_;
};
