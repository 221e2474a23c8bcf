#pragma once

#include "app/SettingsRows.h"
#include "ui/Motion.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class QMenu;

// The small controls of the settings screen. Main thread only.

// The 48 × 20 grey field every pill and key cap of the screen sits on.
namespace PillBackground {
inline constexpr int width = 48;
inline constexpr int height = 20;
void paint(QWidget *widget);
} // namespace PillBackground

// A pill: its text in its colour; a click opens its menu, and choosing an item hands the item's
// value to `choose`.
class SettingsPill : public QAbstractButton {
    Q_OBJECT
public:
    explicit SettingsPill(std::function<void(int)> choose, QWidget *parent = nullptr);

    void setPill(const SettingsRows::Pill &pill);
    const SettingsRows::Pill &pill() const { return pill_; }
    // The menu of the current pill.
    QMenu *menu();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void openMenu();

    std::function<void(int)> choose_;
    SettingsRows::Pill pill_;
    QMenu *menu_;
    // The items are rebuilt when the menu is next asked for, never while one of them is
    // being chosen.
    bool menuStale_ = true;
};

// The keys of a shortcut, side by side; it takes no clicks.
class KeyCap : public QWidget {
public:
    explicit KeyCap(QList<SettingsRows::KeyCapPart> parts, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<SettingsRows::KeyCapPart> parts_;
};

// A row's label: one line that shrinks to 0.9 of its size, then elides.
class SettingsLabel : public QWidget {
public:
    explicit SettingsLabel(QString text, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
};

// The theme colours as circles spread over the row; the selected one wears a white ring.
class SwatchRow : public QWidget {
    Q_OBJECT
public:
    SwatchRow(QList<QColor> colors, std::function<void(int)> select, QWidget *parent = nullptr);

    static constexpr double selectedRingWidth = 4;

    // Moves the white ring to the swatch, with the standard motion while on screen.
    void setSelected(int index);
    int selected() const { return selected_; }
    // The ring's line width on a swatch now: 4 on the selected one, 0 on the others.
    double ringWidth(int index) const;
    // The circle of a swatch in this widget.
    QRectF swatchRect(int index) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QList<QColor> colors_;
    std::function<void(int)> select_;
    int selected_ = 0;
    QList<AnimatedValue *> rings_;
};

// A borderless button of an icon and a text side by side, 8 px apart, in one colour.
class SettingsLinkButton : public QAbstractButton {
    Q_OBJECT
public:
    SettingsLinkButton(QString icon, QSize iconSize, const QString &text, const QFont &font, QWidget *parent = nullptr);

    void setColor(const QColor &color);
    QColor color() const { return color_; }
    void setUnderlined(bool underlined);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString icon_;
    QSize iconSize_;
    QColor color_;
};
