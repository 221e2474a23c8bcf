#pragma once

#include "ui/Motion.h"

#include <QWidget>

// The dimmed layer under an overlay of the browser screen: black at 0.5 while its overlay is
// open, fading in and out over 0.15 s. It covers its parent and takes clicks only while open; a
// click on it asks to close its overlay. Main thread.
class OverlayBackdrop : public QWidget {
    Q_OBJECT
public:
    static constexpr double openOpacity = 0.5;
    static constexpr int fadeMs = 150;

    explicit OverlayBackdrop(QWidget *parent);

    void setOpen(bool open);
    bool isOpen() const { return open_; }
    double opacity() const { return fade_.toDouble(); }

signals:
    void tapped();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    AnimatedValue fade_;
    bool open_ = false;
};
