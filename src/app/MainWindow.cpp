#include "app/MainWindow.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

MainWindow::MainWindow(QWidget *content, QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("PLIM Browser"));
    // The minimum belongs to the content: the window's own minimum then follows from the
    // layout, adding the menu bar and the toolbar above it.
    content->setMinimumSize(content->minimumSize().expandedTo(QSize(windowMinWidth, windowMinHeight)));
    setMaximumWidth(windowMaxWidth);
    setCentralWidget(content);
    const QScreen *screen = QGuiApplication::primaryScreen();
    resize(defaultSize(screen ? screen->availableGeometry() : QRect()));
}

QSize MainWindow::defaultSize(const QRect &availableScreen)
{
    int height = windowDefaultHeight;
    if (availableScreen.isValid())
        height = std::min(height, availableScreen.height());
    return {windowIdealWidth, std::max(height, windowMinHeight)};
}
