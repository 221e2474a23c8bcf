#pragma once

#include "audition/views/DragOrTap.h"
#include "ui/Motion.h"

#include <QString>
#include <QWidget>

class AudioPlayerManager;
class UserSettings;

// One slot of the hotkey bar or of the chord bank: a 24-high rounded tile with a centred label
// that shows whether its file is filled, missing or playing (an accent fill growing with the
// progress). A click triggers the slot, also when empty; a drag of 5 px takes its file out to
// other applications. Main thread.
class BankSlotButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 24;
    static constexpr double cornerRadius = 4.0;
    static constexpr double dropOutlineOpacity = 0.75;
    static constexpr int dropOutlineMs = 150;

    BankSlotButton(int index, AudioPlayerManager &player, UserSettings &settings, QWidget *parent = nullptr);

    int index() const { return index_; }
    // The slot's file; empty for an empty slot.
    const QString &path() const { return path_; }
    void setPath(const QString &path);
    void setLabel(const QString &label);
    QString label() const { return label_; }
    void setMissing(bool missing);
    bool isMissing() const { return missing_; }
    // Drawn with an accent outline while files are dragged over it; the outline fades in and
    // out over 0.15 s.
    void setDropHighlighted(bool value);
    bool isDropHighlighted() const { return dropHighlighted_; }
    // The outline's opacity now.
    double dropOutlineAlpha() const { return dropOutline_.toDouble(); }
    // Its file is the player's current file (a paused preview included).
    bool isCurrentFile() const;
    QColor labelColor() const;

signals:
    void triggered(int index);
    void hoveredChanged(int index, bool hovered);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int index_;
    AudioPlayerManager &player_;
    UserSettings &settings_;
    QString path_;
    QString label_;
    bool missing_ = false;
    bool dropHighlighted_ = false;
    AnimatedValue dropOutline_;
    DragOrTap gesture_;
};
