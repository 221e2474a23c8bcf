#pragma once

#include "editors/KeyFace.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class AnimatedValue;
class ChangeMotion;
class UserSettings;

// The small controls the editor cards are built from. Each draws itself; a whole control's
// rectangle takes clicks. Their colours and opacities follow their state at once, or with the
// card's change motion once the card animates its changes (ChangeMotion). Main thread only.

// A plain text button: its title in a font and colour, drawn in the disabled colour while
// disabled. Footer buttons, section "Clear" buttons.
class TextButton : public QAbstractButton {
    Q_OBJECT
public:
    TextButton(const QString &title, const QFont &font, QWidget *parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor &color);
    void setDisabledColor(const QColor &color);
    // The title's colour as drawn now: the colour, or the disabled colour, or on the way.
    QColor shownColor() const;
    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void followState();

    QColor color_;
    QColor disabledColor_;
    ChangeMotion *motion_;
    AnimatedValue *shownColor_;
};

// "Major" and "Minor": a key-face button that stretches across the width it is given.
class KeyModeButton : public QAbstractButton {
    Q_OBJECT
public:
    KeyModeButton(UserSettings &settings, const QString &title, QWidget *parent = nullptr);

    KeyFace::Look look() const { return look_; }
    void setLook(KeyFace::Look look);
    void setOpacity(double opacity);
    // The look and the opacity as drawn now, on their way to the ones set.
    KeyFace::Blend shownBlend() const;
    double shownOpacity() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    UserSettings &settings_;
    KeyFace::Look look_;
    ChangeMotion *motion_;
    AnimatedValue *highlight_;
    AnimatedValue *outline_;
    AnimatedValue *opacity_;
};

// The row below a key grid: "Major", an optional control in the middle, and "Minor", with
// gaps of 4; the two buttons share the width left equally.
struct KeyModeRow {
    QWidget *row;
    KeyModeButton *major;
    KeyModeButton *minor;

    static KeyModeRow make(UserSettings &settings, QWidget *parent, QWidget *middle = nullptr);
};

// An icon, optionally followed by a title, in one colour and centred in the button: the
// relative-key toggle and the shuffle button.
class IconTextButton : public QAbstractButton {
    Q_OBJECT
public:
    IconTextButton(const QString &iconName, const QString &title, QWidget *parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor &color);
    void setOpacity(double opacity);
    // The colour and the opacity as drawn now, on their way to the ones set.
    QColor shownColor() const;
    double shownOpacity() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString iconName_;
    QColor color_;
    ChangeMotion *motion_;
    AnimatedValue *shownColor_;
    AnimatedValue *opacity_;
};

// A title with a one-line subtitle below it, cut in the middle when too long: the header of
// the edit pop-ups. Both are plain text.
class EditorHeader : public QWidget {
    Q_OBJECT
public:
    EditorHeader(const QString &title, QWidget *parent = nullptr);

    QString subtitle() const { return subtitle_; }
    void setSubtitle(const QString &subtitle);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString title_;
    QString subtitle_;
};
