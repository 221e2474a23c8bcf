// Not a test: a process that hands the workspace worker a job over a big state and quits the way
// the application does when it is told to (SIGTERM quits its event loop). WorkspaceQuitTest runs
// it. Arguments: the folder of its defaults and workspaces, "duplicate" or "export", and the
// number of hidden paths. It says "started" on standard output once the job is handed over.

#include "audition/HotkeyManager.h"
#include "library/annotations/MetadataOverrideStore.h"
#include "library/annotations/TagStore.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"
#include "platform/QuitSignals.h"
#include "settings/SyncSettings.h"
#include "settings/UserSettings.h"
#include "ui/PopUpPresenter.h"
#include "upkeep/HiddenFileManager.h"
#include "upkeep/MissingFileTracker.h"
#include "workspaces/WorkspaceManager.h"

#include <QApplication>

#include <cstdio>

namespace {

// The application's stores, over the folder's defaults. Like the application's shared objects
// they are never destroyed: nothing waits for the worker on the way out but the quit itself.
struct Stores {
    explicit Stores(const QString &folder)
        : defaults(folder + QStringLiteral("/defaults.plist"))
    {
    }
    Defaults defaults;
    UserSettings settings{defaults};
    SyncSettings sync{defaults};
    MissingFileTracker missing;
    HiddenFileManager hidden{defaults, missing};
    MetadataOverrideStore overrides{defaults};
    TagStore tags{defaults};
    HotkeyManager hotkeys{defaults, settings, NotificationCenter::defaultCenter()};
    PopUpPresenter popUps;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4)
        return 2;
    const QString folder = args[1];
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    auto *stores = new Stores(folder);
    QVariantList paths;
    const int count = args[3].toInt();
    paths.reserve(count);
    for (int i = 0; i < count; ++i)
        paths.append(QStringLiteral("/Samples/Pack %1/Loop %2.wav").arg(i / 1000).arg(i));
    stores->defaults.set(QStringLiteral("HiddenFilePaths"), paths);
    stores->hidden.reloadFromDefaults();
    auto *manager = new WorkspaceManager(
        stores->defaults,
        {stores->settings, stores->sync, stores->hidden, stores->overrides, stores->tags, stores->hotkeys, stores->missing},
        stores->popUps, folder + QStringLiteral("/Workspaces"));

    if (args[2] == QLatin1String("duplicate"))
        manager->duplicateWorkspace(QStringLiteral("Copy"));
    else
        manager->exportLiveState(folder + QStringLiteral("/Export.plim"), [](bool) {});
    std::puts("started");
    std::fflush(stdout);
    return QApplication::exec();
}
