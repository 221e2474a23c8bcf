/*
 * Checks the menu upkeep of AppDelegate, the size limits of MainWindow, and the look and key
 * handling that DarkAppearance gives the application. The menu tests build a bare QMenuBar, run
 * the delegate's calls on it and read the outcome back through titles(). The appearance tests hold
 * a DarkApplication for their whole body, because palette, style and style sheet belong to the one
 * QApplication that other tests share. What is drawn is judged by grabbing a widget into an image
 * and measuring its pixels.
 */
#include "app/AppDelegate.h"
#include "app/DarkAppearance.h"
#include "app/MainWindow.h"
#include "ui/DestructiveAction.h"
#include "ui/Palette.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QStyle>
#include <QToolBar>
#include <QToolTip>

#include <gtest/gtest.h>

namespace {

// An entry without a menu is listed by its own text, so a stray plain action in the bar would show
// up in the comparisons too.
QStringList titles(QMenuBar &bar)
{
    QStringList list;
    for (QAction *action : bar.actions())
        list << (action->menu() ? action->menu()->title() : action->text());
    return list;
}

// The application in the dark appearance for one test, put back as it was afterwards.
struct DarkApplication {
    // Must stay the first member: the saved values below are read through it, and as member
    // initialisers they are read before the constructor body applies the dark appearance.
    QApplication *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    const QPalette palette = app->palette();
    const QString styleSheet = app->styleSheet();
    // Kept by name, not by pointer: QApplication deletes a style it owns when another is set.
    const QString styleName = app->style()->name();

    DarkApplication() { DarkAppearance::apply(*app); }
    ~DarkApplication()
    {
        // The palette comes last, since a change of style can change the application's palette as
        // well.
        app->setStyleSheet(styleSheet);
        app->setStyle(styleName);
        app->setPalette(palette);
    }
};

} // namespace

TEST(AppDelegate, EmptiedMenusGoAndWorkspacesStandsBeforeWindowOnce)
{
    QMenuBar bar;
    bar.addMenu("File")->addAction("Close");
    // A separator alone does not count as content: View is expected to go, just as Help with
    // nothing in it.
    bar.addMenu("View")->addSeparator();
    bar.addMenu("Window")->addAction("Minimize");
    bar.addMenu("Help");
    AppDelegate delegate;
    // Repeated rounds show that a later install does not put a second Workspaces menu into the
    // bar.
    for (int i = 0; i < 3; ++i) {
        AppDelegate::removeEmptyMenus(&bar);
        delegate.installWorkspacesMenu(&bar);
    }
    EXPECT_EQ(titles(bar), (QStringList{"File", "Workspaces", "Window"}));
}

TEST(AppDelegate, WorkspacesGoesLastWithoutAWindowMenu)
{
    QMenuBar bar;
    bar.addMenu("File")->addAction("Close");
    AppDelegate delegate;
    delegate.installWorkspacesMenu(&bar);
    // With an entry in it the menu is not empty, so the removal has to leave it and the second
    // install has to find it.
    delegate.workspacesMenu()->addAction("Workspace 1");
    AppDelegate::removeEmptyMenus(&bar);
    delegate.installWorkspacesMenu(&bar);
    EXPECT_EQ(titles(bar), (QStringList{"File", "Workspaces"}));
    // A null menu bar is accepted by both calls; the test passes by getting through them.
    AppDelegate::removeEmptyMenus(nullptr);
    delegate.installWorkspacesMenu(nullptr);
}

TEST(MainWindow, SizeLimits)
{
    auto *content = new QLabel("content");
    MainWindow window(content);
    window.menuBar()->addMenu(QStringLiteral("File"));
    auto *toolbar = new QToolBar(&window);
    toolbar->addWidget(new QLabel(QStringLiteral("toolbar")));
    window.addToolBar(Qt::TopToolBarArea, toolbar);
    window.show();
    EXPECT_EQ(window.minimumWidth(), 320);
    EXPECT_EQ(window.maximumWidth(), 600);
    // The smallest window still gives its content the full minimum below the menus and the
    // toolbar.
    window.resize(100, 100);
    // Lets the layout settle before the heights are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(window.width(), 320);
    EXPECT_GE(content->height(), 600);
    EXPECT_GE(window.minimumHeight(), 600 + toolbar->height());
    window.resize(2000, 900);
    EXPECT_EQ(window.width(), 600);

    // The width is 400 and the height that of the given area, but at least 600: 1040 stays 1040,
    // 500 becomes 600. An empty area gives 4000.
    EXPECT_EQ(MainWindow::defaultSize(QRect(0, 0, 1920, 1040)), QSize(400, 1040));
    EXPECT_EQ(MainWindow::defaultSize(QRect(0, 0, 1024, 500)), QSize(400, 600));
    EXPECT_EQ(MainWindow::defaultSize(QRect()), QSize(400, 4000));
}

TEST(DarkAppearance, TooltipsAreDarkLikeTheWindow)
{
    const DarkApplication dark;

    QWidget anchor;
    anchor.resize(200, 100);
    anchor.show();
    QToolTip::showText(anchor.mapToGlobal(QPoint(10, 10)), QStringLiteral("Back to top"), &anchor);
    QWidget *tip = nullptr;
    // QTipLabel is a private class of Qt, so the tooltip is found by its class name.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->inherits("QTipLabel") && w->isVisible())
            tip = w;
    }
    ASSERT_NE(tip, nullptr);
    const QImage image = tip->grab().toImage();
    // Two rows below the top edge, where the background shows and not the text. Lightness runs
    // from 0 to 255.
    const QColor inside = image.pixelColor(image.width() / 2, 2);
    EXPECT_LT(inside.lightness(), 80) << inside.name().toStdString();
    QToolTip::hideText();
}

TEST(DarkAppearance, ALoneAltLeavesAMenuOpen)
{
    const DarkApplication dark;

    // A row's menu reads Alt as "Hide" is chosen: pressing it must not close the menu.
    QMenu menu;
    QAction *hide = menu.addAction(QStringLiteral("Hide"));
    // popup() returns at once, where exec() would hold the test until the menu closes.
    menu.popup(QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    QTest::keyPress(&menu, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(&menu, Qt::Key_Alt, Qt::NoModifier);
    QTest::qWait(20);
    EXPECT_TRUE(menu.isVisible());
    // Keys still move through the entries.
    QTest::keyClick(&menu, Qt::Key_Down);
    EXPECT_EQ(menu.activeAction(), hide);
    menu.close();
}

TEST(DarkAppearance, MenusDrawDisabledEntriesFlatAndDestructiveOnesInTheWarningColour)
{
    const DarkApplication dark;

    QMenu menu;
    QAction *plain = menu.addAction(QStringLiteral("Edit name"));
    QAction *disabled = menu.addAction(QStringLiteral("Delete\u2026"));
    disabled->setEnabled(false);
    QAction *remove = menu.addAction(QStringLiteral("Remove"));
    DestructiveAction::mark(remove);
    // Gives the entries their geometry, as the menu is not shown before it is grabbed.
    menu.adjustSize();
    const QImage image = menu.grab().toImage();

    struct Ink {
        int lightest = 0;
        int warning = 0; // pixels close to the warning colour
    };
    const auto inkOf = [&](QAction *action) {
        Ink ink;
        // Clipped to the image, so that pixelColor() is not asked for a point outside it.
        const QRect rect = menu.actionGeometry(action) & image.rect();
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                ink.lightest = std::max(ink.lightest, c.lightness());
                // Strong red well above green and blue: (220, 60, 60) counts, while a grey has no
                // difference between its channels and does not.
                if (c.red() > 180 && c.red() - c.green() > 80 && c.red() - c.blue() > 80)
                    ++ink.warning;
            }
        }
        return ink;
    };
    const Ink plainInk = inkOf(plain), disabledInk = inkOf(disabled), removeInk = inkOf(remove);
    // No light shadow under the disabled title: nothing in its row is lighter than its own grey.
    EXPECT_LE(disabledInk.lightest, QColor(0x70, 0x70, 0x70).lightness() + 6);
    // The enabled title has to be clearly light; otherwise the limit on the disabled one would
    // also hold for a menu that drew no text.
    EXPECT_GT(plainInk.lightest, 180);
    EXPECT_GT(removeInk.warning, 20);
    EXPECT_EQ(plainInk.warning, 0);
    EXPECT_EQ(disabledInk.warning, 0);
}
