#pragma once

#include <QWidget>

// An opaque panel over the browser's list while a reveal runs: a spinner and "Locating..." in a
// strip at the top. It takes every click, so nothing below it can be used meanwhile.
class BrowserLoadingOverlay : public QWidget {
    Q_OBJECT
public:
    explicit BrowserLoadingOverlay(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
};
