// Draws the main window with a pop-up over its dimmer, at the narrowest and the widest
// width, into PNG files: shell-<width>.png in the folder given as the only argument.
#include "ui/AppFont.h"
#include "app/ContentView.h"
#include "app/DarkAppearance.h"
#include "platform/Defaults.h"
#include "app/MainWindow.h"
#include "ui/Palette.h"
#include "ui/PopUpPresenter.h"
#include "settings/UserSettings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Handles events for at least ms milliseconds, so that timers and repaints go on between two
// pictures; a plain sleep would hold them up.
void spin(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

AppPopUpConfig samplePopUp(PopUpPresenter &presenter)
{
    AppPopUpConfig config;
    config.title = QStringLiteral("Folder not found");
    config.message = QStringLiteral("The folder “Drums” could not be found. It may have been moved, renamed or deleted.");
    config.actionRows = {
        presenter.actionRow(QStringLiteral("Attempt re-sync"), QStringLiteral("arrow.triangle.2.circlepath"), std::nullopt, {}),
        presenter.actionRow(QStringLiteral("Remove from browser"), QStringLiteral("trash"), Palette::warningRed, {}),
    };
    config.bottomButtons = {
        presenter.button(QStringLiteral("Cancel"), Palette::white),
        presenter.button(QStringLiteral("Remove"), Palette::warningRed, {}),
    };
    config.textField = presenter.textField(QStringLiteral("Collection name"), QStringLiteral("Drums"),
                                           QStringLiteral("Rename"), Palette::white, {});
    return config;
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform plugin as it is constructed. A value
    // already set, such as xcb, is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Checked after QApplication has taken the options it knows out of argc and argv: "-platform
    // xcb out" starts with argc at 4 and arrives here with 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    DarkAppearance::apply(app);
    AppFont::install();

    // Settings go to a temporary folder, not to the user's own. Locals are destroyed in reverse
    // order, so the folder is removed after the window, presenter and settings are gone.
    QTemporaryDir home;
    Defaults defaults(home.filePath(QStringLiteral("defaults.plist")));
    UserSettings settings(defaults);
    PopUpPresenter presenter;
    MainWindow window(new ContentView(settings, presenter));
    window.show();

    for (int width : {MainWindow::windowMinWidth, MainWindow::windowMaxWidth}) {
        window.resize(width, 700);
        // The second pass starts with the first one's pop-up still set, which would otherwise show
        // in the plain picture.
        presenter.dismiss();
        spin(300);
        window.grab().save(out.filePath(QStringLiteral("shell-%1-plain.png").arg(width)));
        presenter.setConfig(samplePopUp(presenter));
        // Short, to catch the pop-up on its way in; the last picture follows at about 375 ms (75 +
        // 300) after setConfig.
        spin(75);
        window.grab().save(out.filePath(QStringLiteral("shell-%1-entering.png").arg(width)));
        spin(300);
        window.grab().save(out.filePath(QStringLiteral("shell-%1.png").arg(width)));
    }
    std::printf("%s\n", qPrintable(out.path()));
    return 0;
}
