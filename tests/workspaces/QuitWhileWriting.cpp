// Not a test: a process that hands the workspace worker a job over a big state and quits the way
// the application does when it is told to (SIGTERM quits its event loop, and the process ends
// without a worker left running: QuitDeadline). WorkspaceQuitTest runs it. Arguments: the folder
// of its defaults and workspaces, "duplicate", "export" or "export and stop" (the export's write
// then never ends), the number of hidden paths and, for an export, where it writes (default:
// "Export.plim" in the folder). It says "started" on standard output once the job is handed over.

#include "audition/HotkeyManager.h"
#include "library/annotations/MetadataOverrideStore.h"
#include "library/annotations/TagStore.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"
#include "platform/QuitDeadline.h"
#include "platform/QuitSignals.h"
#include "platform/SafeFile.h"
#include "settings/SyncSettings.h"
#include "settings/UserSettings.h"
#include "ui/PopUpPresenter.h"
#include "upkeep/HiddenFileManager.h"
#include "upkeep/MissingFileTracker.h"
#include "workspaces/WorkspaceManager.h"

#include <QApplication>

#include <cstdio>

#include <unistd.h>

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
    if (args.size() != 4 && args.size() != 5)
        return 2;
    const QString folder = args[1];
    const QString exportPath = args.size() == 5 ? args[4] : folder + QStringLiteral("/Export.plim");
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

    if (args[2] == QLatin1String("export and stop")) {
        // The new file is written in full, and never put in place.
        SafeFile::setFaultForTesting([exportPath](SafeFile::Step step, const QString &path) {
            while (step == SafeFile::Step::Sync && path == exportPath)
                ::pause();
            return 0;
        });
    }
    if (args[2] == QLatin1String("duplicate"))
        manager->duplicateWorkspace(QStringLiteral("Copy"));
    else
        manager->exportLiveState(exportPath, [](bool) {});
    std::puts("started");
    std::fflush(stdout);
    const int status = QApplication::exec();
    QuitDeadline::start();
    QuitDeadline::finish(status);
    return status;
}
