#pragma once

#include <QMainWindow>

// The one window of the application: narrow, its content at least as tall as the minimum (the
// menu bar and the toolbar come on top of it), as tall as the screen allows by default.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int windowMinWidth = 320;
    static constexpr int windowIdealWidth = 400;
    static constexpr int windowMaxWidth = 600;
    static constexpr int windowMinHeight = 600;
    static constexpr int windowDefaultHeight = 4000;

    explicit MainWindow(QWidget *content, QWidget *parent = nullptr);

    // The default size: the ideal width, and the default height clamped to the available
    // height of the screen (never below the minimum).
    static QSize defaultSize(const QRect &availableScreen);
};
