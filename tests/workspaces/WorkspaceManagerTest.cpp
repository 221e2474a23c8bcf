#include "workspaces/WorkspaceManager.h"

#include "audition/HotkeyManager.h"
#include "library/annotations/MetadataOverrideStore.h"
#include "library/annotations/TagStore.h"
#include "library/store/CacheIndexStore.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "settings/SyncSettings.h"
#include "settings/UserSettings.h"
#include "ui/PopUpPresenter.h"
#include "upkeep/HiddenFileManager.h"
#include "upkeep/MissingFileTracker.h"
#include "workspaces/AppBackup.h"
#include "workspaces/WorkspaceFile.h"
#include "workspaces/WorkspaceName.h"
#include "AsideCopies.h"
#include "CapturedConsole.h"
#include "QuitOnSignal.h"
#include "StuckMount.h"
#include "TempDir.h"
#include "WorkspaceStores.h"
#include "WrittenVersions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One user's stores over a private defaults file, and a manager over them.
struct Harness : WorkspaceStores {
    std::unique_ptr<WorkspaceManager> manager;

    explicit Harness(bool create = true)
    {
        defaults.setSaveDelay(0);
        if (create)
            make();
    }
    void make(const QString &directory = {})
    {
        manager = std::make_unique<WorkspaceManager>(
            defaults, stores(), popUps,
            directory.isEmpty() ? workspaces : directory);
        folder = directory.isEmpty() ? workspaces : directory;
        QObject::connect(manager.get(), &WorkspaceManager::rebuildRequested, manager.get(), [this] { ++rebuilds; });
    }
    // Waits for the guarded action to run and the load to end.
    bool settle()
    {
        const int before = rebuilds;
        if (!waitUntil([&] { return !manager->isLoading() || rebuilds > before; }, 10000))
            return false;
        NotificationCenter::defaultCenter().post(UserSettings::pathsSyncedNotification);
        return !manager->isLoading();
    }
    QStringList names() const
    {
        QStringList list;
        for (const auto &workspace : manager->workspaces())
            list.append(workspace.name);
        return list;
    }
    int rebuilds = 0;
    // The workspaces folder the manager was made over.
    QString folder;
};

} // namespace

TEST(WorkspaceManager, FirstRunSavesTheLiveStateAsWorkspaceOne)
{
    Harness h(false);
    h.defaults.set("volume", 0.3);
    h.make();
    ASSERT_EQ(h.names(), QStringList{"Workspace 1"});
    const QUuid id = h.manager->activeID();
    EXPECT_EQ(h.defaults.string("ActiveWorkspaceID"), id.toString(QUuid::WithoutBraces).toUpper());
    // Written on the worker, once the registry that lists it is on disk.
    QFile file(h.manager->filePath(id));
    ASSERT_TRUE(waitUntil([&] { return file.exists(); }));
    EXPECT_EQ(Defaults(h.dir.filePath("defaults.plist")).string("ActiveWorkspaceID"), id.toString(QUuid::WithoutBraces).toUpper());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(AppBackup::isValidBackup(bytes));
    EXPECT_EQ(QFile(h.workspaces).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

TEST(WorkspaceManager, UnknownActiveIDFallsBackToTheFirstAndIsRewritten)
{
    Harness h(false);
    const QUuid first = QUuid::createUuid(), second = QUuid::createUuid();
    QJsonArray registry{QJsonObject{{"id", first.toString(QUuid::WithoutBraces)}, {"name", "Beats"}},
                        QJsonObject{{"id", second.toString(QUuid::WithoutBraces)}, {"name", "Loops"}}};
    h.defaults.set("WorkspaceRegistry", QJsonDocument(registry).toJson());
    h.defaults.set("ActiveWorkspaceID", QUuid::createUuid().toString(QUuid::WithoutBraces));
    h.make();
    EXPECT_EQ(h.names(), (QStringList{"Beats", "Loops"}));
    EXPECT_EQ(h.manager->activeID(), first);
    EXPECT_EQ(h.defaults.string("ActiveWorkspaceID"), first.toString(QUuid::WithoutBraces).toUpper());
}

TEST(WorkspaceManager, CreateSwitchAndDeleteKeepEachWorkspacesState)
{
    Harness h;
    h.settings.setVolume(0.2f);
    const QUuid first = h.manager->activeID();

    h.manager->createWorkspace("Workspace 1");
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.names(), (QStringList{"Workspace 1", "Workspace 1 2"}));
    EXPECT_FLOAT_EQ(h.settings.volume(), 0.5f); // a new workspace starts blank
    EXPECT_EQ(h.rebuilds, 1);
    h.settings.setVolume(0.9f);
    h.defaults.flush();

    h.manager->switchTo(first);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.manager->activeID(), first);
    EXPECT_FLOAT_EQ(h.settings.volume(), 0.2f); // the stores re-read the loaded keys

    // Deleting the active last entry activates the new last one, which was saved when left.
    const QUuid second = h.manager->workspaces().last().id;
    h.manager->switchTo(second);
    ASSERT_TRUE(h.settle());
    EXPECT_FLOAT_EQ(h.settings.volume(), 0.9f);
    h.manager->deleteWorkspace(second);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.manager->activeID(), first);
    EXPECT_FALSE(QFile::exists(h.manager->filePath(second)));
    EXPECT_FLOAT_EQ(h.settings.volume(), 0.2f);
    h.manager->deleteWorkspace(first); // never the only one
    EXPECT_EQ(h.names().size(), 1);
}

TEST(WorkspaceManager, GuardRefusesASecondActionWhileOneLoads)
{
    Harness h;
    h.manager->createWorkspace("A");
    h.manager->createWorkspace("B");
    ASSERT_TRUE(h.popUps.config().has_value());
    EXPECT_EQ(h.popUps.config()->message, "A sync is still running. Let it finish before switching workspaces.");
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.names().size(), 2);

    h.popUps.dismiss();
    h.manager->setIndexBusy(true);
    h.manager->createWorkspace("C");
    EXPECT_TRUE(h.popUps.config().has_value());
    EXPECT_FALSE(h.manager->isLoading());
}

TEST(WorkspaceManager, LoadEndsOnceOnTheFirstSyncNotification)
{
    Harness h;
    int loaded = 0;
    ObserverToken token = NotificationCenter::defaultCenter().observe(WorkspaceManager::didLoadNotification,
                                                                       [&](const Notification &) { ++loaded; });
    h.manager->createWorkspace("A");
    ASSERT_TRUE(waitUntil([&] { return h.rebuilds == 1; }));
    EXPECT_TRUE(h.manager->isLoading());
    NotificationCenter::defaultCenter().post(UserSettings::pathsSyncedNotification);
    NotificationCenter::defaultCenter().post(UserSettings::pathsSyncedNotification);
    EXPECT_FALSE(h.manager->isLoading());
    EXPECT_EQ(loaded, 1);
}

// The fallback of an earlier load's wait passes while a later action still runs: the later one
// stays loading until it is done.
TEST(WorkspaceManager, AnEarlierLoadsFallbackNeverEndsALaterAction)
{
    Harness h;
    h.manager->createWorkspace("A");
    ASSERT_TRUE(waitUntil([&] { return h.rebuilds == 1; }));
    NotificationCenter::defaultCenter().post(UserSettings::pathsSyncedNotification);
    ASSERT_FALSE(h.manager->isLoading());
    // A job the worker holds: the next action waits behind it.
    QSemaphore release;
    h.manager->importWorkspaceFrom("Held", [&] {
        release.acquire();
        return std::optional<QByteArray>();
    });
    h.manager->createWorkspace("B");
    ASSERT_TRUE(h.manager->isLoading());
    QTest::qWait(WorkspaceManager::loadFallbackMs + 1000);
    EXPECT_TRUE(h.manager->isLoading());
    EXPECT_EQ(h.rebuilds, 1);
    release.release();
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.rebuilds, 2);
    EXPECT_EQ(h.names().size(), 3);
}

TEST(WorkspaceManager, FailedSaveStopsTheActionAndLosesNothing)
{
    Harness h;
    h.settings.setVolume(0.4f);
    const QUuid first = h.manager->activeID();
    // The workspace folder turns into a file: nothing can be written there any more.
    QDir(h.workspaces).removeRecursively();
    QFile blocker(h.workspaces);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    h.manager->createWorkspace("New");
    ASSERT_TRUE(waitUntil([&] { return !h.manager->isLoading(); }));
    EXPECT_EQ(h.popUps.config()->message, WorkspaceManager::saveFailedMessage);
    EXPECT_EQ(h.names().size(), 1);
    EXPECT_EQ(h.manager->activeID(), first);
    EXPECT_TRUE(h.defaults.contains("volume"));
    EXPECT_FALSE(duplicated(*h.manager));
    EXPECT_EQ(h.names().size(), 1);
}

namespace {

// The actions that store the live state: each runs on a harness whose first workspace is active
// beside a second one (withTwoWorkspaces), and hands back the file that holds the state stored,
// or nothing when the action failed.
struct StoringAction {
    const char *name;
    std::function<std::optional<QString>(Harness &)> run;
};

const StoringAction storingActions[] = {
    {"new", [](Harness &h) -> std::optional<QString> {
         const QUuid left = h.manager->activeID();
         h.manager->createWorkspace("New");
         return h.settle() ? std::optional(h.manager->filePath(left)) : std::nullopt;
     }},
    {"switch", [](Harness &h) -> std::optional<QString> {
         const QUuid left = h.manager->activeID();
         h.manager->switchTo(h.manager->workspaces().last().id);
         return h.settle() ? std::optional(h.manager->filePath(left)) : std::nullopt;
     }},
    {"duplicate", [](Harness &h) -> std::optional<QString> {
         return duplicated(*h.manager) ? std::optional(h.manager->filePath(h.manager->activeID())) : std::nullopt;
     }},
    {"export", [](Harness &h) -> std::optional<QString> {
         std::optional<bool> written;
         h.manager->exportLiveState(h.dir.filePath("out.plim"), [&](bool done) { written = done; });
         return waitUntil([&] { return written.has_value(); }) && *written ? std::optional(h.dir.filePath("out.plim"))
                                                                          : std::nullopt;
     }},
};

// A second workspace to switch to, the first one active.
bool withTwoWorkspaces(Harness &h)
{
    const QUuid first = h.manager->activeID();
    h.manager->createWorkspace("Other");
    if (!h.settle())
        return false;
    h.manager->switchTo(first);
    return h.settle();
}

QVariantMap storedBackup(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return AppBackup::decodeBackup(file.readAll()).value_or(QVariantMap());
}

// The paths a stored backup names under each per-file key.
QMap<QString, QStringList> pathsByKey(const QVariantMap &backup)
{
    QMap<QString, QStringList> paths;
    for (const QString &key : AppBackup::prunedMapKeys())
        paths[key] = backup.value(key).toMap().keys();
    for (const QString &key : AppBackup::prunedListKeys()) {
        for (const QVariant &path : backup.value(key).toList())
            paths[key].append(path.toString());
        paths[key].sort();
    }
    return paths;
}

// Every per-file value set for each of the paths: a BPM and a key, a cleared BPM and key, a tag
// assigned and one excluded.
void editAll(WorkspaceStores &stores, const QStringList &paths)
{
    stores.overrides.setBPM(128, paths);
    stores.overrides.setKey(QStringLiteral("Am"), paths);
    stores.overrides.setClearedBPMPaths(QSet<QString>(paths.cbegin(), paths.cend()));
    stores.overrides.setClearedKeyPaths(QSet<QString>(paths.cbegin(), paths.cend()));
    stores.overrides.saveBPM();
    stores.overrides.saveKey();
    const QUuid on = stores.tags.appendNewTag();
    stores.tags.setTag(on, true, paths);
    // Excluded where the folder's tag would reach the file.
    const QUuid off = stores.tags.appendNewTag();
    QStringList folders;
    for (const QString &path : paths)
        folders.append(QFileInfo(path).path());
    stores.tags.setTag(off, true, folders);
    stores.tags.setTag(off, false, paths);
}

} // namespace

// A workspace action stores the values as the application holds them: the BPM and key edited
// of a file on a share that stopped answering are written as they are, and the action ends,
// without a look at the files.
TEST(WorkspaceManager, ActionsStoreTheEditsOfFilesOnAShareThatDoesNotAnswerWithoutLookingAtThem)
{
    for (const auto &c : storingActions) {
        SCOPED_TRACE(c.name);
        Harness h;
        ASSERT_TRUE(withTwoWorkspaces(h));

        // Declared after the manager: gone first, its waiting calls fail, and a worker that
        // waits on one ends.
        TempDir folder;
        auto share = std::make_unique<StuckMount>(folder.makeDir("share"), QList<std::pair<QString, QByteArray>>{{"Kick.wav", "RIFF"}},
                                                  QStringList(), StuckMount::NewFiles::Refused, QStringList{"Kick.wav", "Gone.wav"});
        if (!share->mounted())
            GTEST_SKIP() << "no file system can be mounted here";
        const QString kick = folder.filePath("share/Kick.wav");
        const QString gone = folder.filePath("share/Gone.wav");
        h.overrides.setBPM(128, {kick});
        h.overrides.setClearedKeyPaths({gone});
        h.overrides.saveKey();

        const std::optional<QString> saved = c.run(h);
        ASSERT_TRUE(saved);
        EXPECT_FALSE(h.manager->isLoading());
        const QVariantMap backup = storedBackup(*saved);
        EXPECT_EQ(backup.value("FileBPMOverrides").toMap().value(kick).toLongLong(), 128);
        EXPECT_TRUE(backup.value("FileKeyCleared").toList().contains(gone));
        EXPECT_FALSE(share->waitedOn());
    }
}

// A workspace file, a duplicate and an export leave out the per-file values of a file gone from
// a folder that is still there, and only those: judged from the index and the missing items,
// looked at on the disk.
TEST(WorkspaceManager, ActionsLeaveOutTheValuesOfFilesGoneFromAFolderThatIsThere)
{
    for (const auto &action : storingActions) {
        SCOPED_TRACE(action.name);
        Harness h;
        ASSERT_TRUE(withTwoWorkspaces(h));
        TempDir lib;
        const QString present = lib.writeFile("Lib/Kicks/kick.wav", "x");
        const QString stale = lib.writeFile("Lib/Kicks/deleted.wav", "x");
        const QString refreshed = lib.writeFile("Lib/Kicks/refreshed.wav", "x");
        const QString inGoneFolder = lib.writeFile("Lib/Unplugged/snare.wav", "x");
        lib.makeDir("Elsewhere");
        CacheIndexStore index(lib.filePath("SearchIndex.json"));
        index.buildIndex({ResolvedCollection{QUuid::createUuid(), {QUrl::fromLocalFile(lib.filePath("Lib"))}, {}}});
        ASSERT_TRUE(index.fileInfo(stale).has_value());
        h.manager->setHeldIndex([&index] { return &index; });

        QFile::remove(stale);
        QFile::remove(refreshed);
        index.updateFiles(refreshed);
        QDir(lib.filePath("Lib/Unplugged")).removeRecursively();
        const QString reported = lib.filePath("Elsewhere/reported.wav");
        h.missing.reportMissingFile(QUrl::fromLocalFile(reported));

        const struct {
            QString path;
            bool kept;
        } cases[] = {
            {present, true},
            {stale, false},                                  // the index still holds it
            {refreshed, false},                              // the index let it go
            {reported, false},                               // known missing, in a folder the index does not hold
            {lib.filePath("Lib/Kicks/Sub/never.wav"), true}, // its folder was never there
            {inGoneFolder, true},                            // the folder is gone too
            {"/gone.wav", true},                             // parent "/"
            {lib.filePath("Elsewhere/unknown.wav"), true},   // a folder the application knows nothing of
        };
        QStringList paths;
        for (const auto &c : cases)
            paths.append(c.path);
        editAll(h, paths);
        const QMap<QString, QStringList> held = pathsByKey(h.defaults.dictionaryRepresentation());
        ASSERT_EQ(held.value("FileBPMOverrides").size(), paths.size());

        const std::optional<QString> saved = action.run(h);
        ASSERT_TRUE(saved);
        const QMap<QString, QStringList> stored = pathsByKey(storedBackup(*saved));
        ASSERT_EQ(stored.size(), 6);
        for (const auto &c : cases) {
            for (auto key = stored.cbegin(); key != stored.cend(); ++key) {
                EXPECT_EQ(key->contains(c.path), c.kept && held.value(key.key()).contains(c.path))
                    << key.key().toStdString() << " " << c.path.toStdString();
            }
        }
        // What is left out of a file is not taken out of the live state (which a switch and a
        // new workspace replace).
        if (std::string(action.name) == "new" || std::string(action.name) == "switch")
            continue;
        EXPECT_EQ(pathsByKey(h.defaults.dictionaryRepresentation()), held);
    }
}

// A file of a folder the index holds on a share that stops answering as it is looked at keeps its
// values: the action ends once the share is taken as not answering, and the window's thread
// never waits meanwhile.
TEST(WorkspaceManager, ActionsKeepTheValuesOfFilesOnAShareThatStopsAnsweringAsTheyAreLookedAt)
{
    for (const auto &action : storingActions) {
        SCOPED_TRACE(action.name);
        Harness h;
        ASSERT_TRUE(withTwoWorkspaces(h));
        TempDir folder;
        auto share = std::make_unique<StuckMount>(folder.makeDir("share"), QList<std::pair<QString, QByteArray>>{{"Kick.wav", "RIFF"}},
                                                  QStringList(), StuckMount::NewFiles::Refused, QStringList{"Gone.wav"});
        if (!share->mounted())
            GTEST_SKIP() << "no file system can be mounted here";
        CacheIndexStore index(folder.filePath("SearchIndex.json"));
        index.buildIndex({ResolvedCollection{QUuid::createUuid(), {QUrl::fromLocalFile(folder.filePath("share"))}, {}}});
        ASSERT_TRUE(index.directoryInfo(folder.filePath("share")).has_value());
        h.manager->setHeldIndex([&index] { return &index; });
        const QString kick = folder.filePath("share/Kick.wav");
        const QString gone = folder.filePath("share/Gone.wav");
        editAll(h, {kick, gone});

        // Should the action wait on the share for good (the window's thread held in it, or the
        // worker), the share's waiting calls fail after a long while, so that the test fails
        // instead of hanging.
        std::mutex mutex;
        std::condition_variable ended;
        bool over = false;
        std::atomic<bool> rescued = false;
        std::thread rescue([&] {
            std::unique_lock lock(mutex);
            if (!ended.wait_for(lock, std::chrono::seconds(60), [&] { return over; })) {
                rescued = true;
                share->failWaiting();
            }
        });
        const std::optional<QString> saved = action.run(h);
        {
            const std::lock_guard lock(mutex);
            over = true;
        }
        ended.notify_all();
        rescue.join();

        EXPECT_FALSE(rescued.load());
        EXPECT_TRUE(share->waitedOn());
        ASSERT_TRUE(saved);
        const QMap<QString, QStringList> stored = pathsByKey(storedBackup(*saved));
        ASSERT_EQ(stored.size(), 6);
        for (auto key = stored.cbegin(); key != stored.cend(); ++key) {
            EXPECT_TRUE(key->contains(kick)) << key.key().toStdString();
            EXPECT_TRUE(key->contains(gone)) << key.key().toStdString();
        }
    }
}

TEST(WorkspaceManager, UnreadableFileIsMovedAsideAndTheWorkspaceStartsBlankAndSaysSo)
{
    Harness h;
    h.manager->createWorkspace("Second");
    ASSERT_TRUE(h.settle());
    const QUuid first = h.manager->workspaces().first().id;
    QFile file(h.manager->filePath(first));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a backup");
    file.close();
    h.settings.setVolume(0.7f);

    h.manager->switchTo(first);
    ASSERT_TRUE(h.settle());
    EXPECT_FLOAT_EQ(h.settings.volume(), 0.5f);
    const QStringList aside = QDir(h.workspaces).entryList({"*.unreadable-*"});
    ASSERT_EQ(aside.size(), 1);
    // The user is told, in place of a blank workspace under the old name without a word.
    ASSERT_TRUE(h.popUps.config().has_value());
    EXPECT_TRUE(h.popUps.config()->message.value_or(QString()).contains(aside.first()));
    QFile kept(QDir(h.workspaces).filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "not a backup");
}

TEST(WorkspaceManager, NamesDuplicateRenameAndImport)
{
    Harness h;
    h.manager->renameWorkspace(h.manager->activeID(), "  Beats \n");
    EXPECT_EQ(h.names(), QStringList{"Beats"});
    h.manager->renameWorkspace(h.manager->activeID(), " \t ");
    EXPECT_EQ(h.names(), QStringList{"Beats"});

    h.settings.setVolume(0.6f);
    ASSERT_TRUE(duplicated(*h.manager));
    ASSERT_TRUE(duplicated(*h.manager));
    EXPECT_EQ(h.names(), (QStringList{"Beats", "Beats copy", "Beats copy copy"}));
    QFile copy(h.manager->filePath(h.manager->activeID()));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    const QVariantMap copied = PropertyList::decode(copy.readAll()).value_or(QVariant()).toMap();
    EXPECT_DOUBLE_EQ(copied.value("volume").toDouble(), double(0.6f));
    EXPECT_EQ(h.manager->uniqueName("Beats"), "Beats 2");

    Defaults other(h.dir.filePath("other.plist"));
    other.set("midiOctaveShift", qint64(2));
    h.manager->importWorkspace("Beats", AppBackup::makeBackupData(other).value());
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.names().last(), "Beats 2");
    EXPECT_EQ(h.settings.midiOctaveShift(), 2);
    EXPECT_TRUE(QFile::exists(h.manager->filePath(h.manager->activeID())));
}

// A registry that cannot be read in full is kept aside and said on standard error; every entry
// that can be read stays listed, and only a registry with none starts over as "Workspace 1".
TEST(WorkspaceManager, UnreadableRegistryEntriesAreSkippedAndTheRegistryKeptAside)
{
    const QUuid beats = QUuid::createUuid(), loops = QUuid::createUuid();
    const QByteArray mixed = QJsonDocument(QJsonArray{
                                               QJsonObject{{"id", beats.toString(QUuid::WithoutBraces)}, {"name", "Beats"}},
                                               QJsonObject{{"id", "not-a-uuid"}, {"name", "Lost"}},
                                               QJsonObject{{"id", loops.toString(QUuid::WithoutBraces)}, {"name", 5}},
                                               QJsonObject{{"id", beats.toString(QUuid::WithoutBraces)}, {"name", "Twice"}},
                                               QJsonObject{{"id", loops.toString(QUuid::WithoutBraces)}, {"name", "Loops"}},
                                           })
                                 .toJson(QJsonDocument::Compact);
    struct Case {
        const char *what;
        QVariant stored;
        QStringList names;
    };
    const Case cases[] = {
        {"bad entries among good ones", mixed, {"Beats", "Loops"}},
        {"not JSON", QStringLiteral("[{\"id\": "), {"Workspace 1"}},
        {"not a list", QByteArray("{\"id\": 1}"), {"Workspace 1"}},
        {"wrong type", qint64(12), {"Workspace 1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        removeAsideCopies("WorkspaceRegistry");
        Harness h(false);
        h.defaults.set("WorkspaceRegistry", c.stored);
        CapturedConsole console;
        h.make();
        EXPECT_EQ(h.names(), c.names);
        const QStringList copies = asideCopies("WorkspaceRegistry");
        const QStringList lines = console.lines();
        ASSERT_EQ(copies.size(), 1);
        EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [&](const QString &line) {
            return line.contains("WorkspaceRegistry") && line.contains(copies.first());
        })) << lines.join('\n').toStdString();
        QFile kept(copies.first());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        const QByteArray bytes = kept.readAll();
        if (c.stored.typeId() == QMetaType::LongLong)
            EXPECT_EQ(PropertyList::decode(bytes), c.stored);
        else
            EXPECT_EQ(bytes, c.stored.typeId() == QMetaType::QString ? c.stored.toString().toUtf8() : c.stored.toByteArray());
        // What is listed now is what is stored.
        const QJsonArray stored = QJsonDocument::fromJson(h.defaults.data("WorkspaceRegistry").value_or(QByteArray())).array();
        EXPECT_EQ(stored.size(), c.names.size());
    }
}

// A new workspace's file is written before the registry lists it: whenever the registry names
// one, its file is there, so a run killed between the two writes never lists a workspace
// without its state.
TEST(WorkspaceManager, ImportAndDuplicateWriteTheFileBeforeListingIt)
{
    Harness h;
    QStringList listedWithoutFile;
    QObject::connect(&h.defaults, &Defaults::valueChanged, [&](const QString &key) {
        if (key != "WorkspaceRegistry")
            return;
        for (const QJsonValue &entry : QJsonDocument::fromJson(h.defaults.data(key).value_or(QByteArray())).array()) {
            const QUuid id = QUuid::fromString(entry.toObject().value("id").toString());
            if (id != h.manager->activeID() && !QFile::exists(h.manager->filePath(id)))
                listedWithoutFile.append(entry.toObject().value("name").toString());
        }
    });

    Defaults other(h.dir.filePath("other.plist"));
    other.set("midiOctaveShift", qint64(2));
    h.manager->importWorkspace("Imported", AppBackup::makeBackupData(other).value());
    ASSERT_TRUE(h.settle());
    ASSERT_TRUE(duplicated(*h.manager));
    EXPECT_EQ(h.names(), (QStringList{"Workspace 1", "Imported", "Imported copy"}));
    EXPECT_EQ(listedWithoutFile, QStringList());
}

// What a run that ended between two writes leaves, or files changed by hand, at the next start:
// a listed workspace whose file is gone or unreadable is dropped (an unreadable file is set
// aside), a workspace file no entry lists is listed under the name it carries, and each is said
// once, on standard error and in one pop-up. The active workspace's state is in the defaults and needs no file; a file
// not named like a workspace's (an export saved there) is left alone.
TEST(WorkspaceManager, AtStartFilesThatTheRegistryDoesNotMatchAreToldAndNothingIsLost)
{
    Harness h;
    h.manager->createWorkspace("Gone");
    ASSERT_TRUE(h.settle());
    h.manager->createWorkspace("Broken");
    ASSERT_TRUE(h.settle());
    h.manager->createWorkspace("Cut");
    ASSERT_TRUE(h.settle());
    h.manager->createWorkspace("Kept");
    ASSERT_TRUE(h.settle());
    h.manager->createWorkspace("Active");
    ASSERT_TRUE(h.settle());
    const auto idOf = [&](const QString &name) {
        for (const auto &workspace : h.manager->workspaces()) {
            if (workspace.name == name)
                return workspace.id;
        }
        return QUuid();
    };
    QFile::remove(h.manager->filePath(idOf("Gone")));
    QFile broken(h.manager->filePath(idOf("Broken")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a backup");
    broken.close();
    // A binary list that lost its end: its trailer is gone.
    QFile cut(h.manager->filePath(idOf("Cut")));
    ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
    ASSERT_TRUE(cut.resize(cut.size() - 40));
    cut.close();
    const QUuid unlisted = QUuid::createUuid();
    ASSERT_TRUE(QFile::copy(h.manager->filePath(idOf("Kept")), h.manager->filePath(unlisted)));
    const QString exported = QDir(h.workspaces).filePath("Beats.plim");
    ASSERT_TRUE(QFile::copy(h.manager->filePath(idOf("Kept")), exported));
    ASSERT_FALSE(QFile::exists(h.manager->filePath(idOf("Active"))));
    ASSERT_TRUE(h.defaults.flush());
    h.manager.reset();

    CapturedConsole console;
    h.popUps.setConfig(std::nullopt);
    h.make();
    ASSERT_TRUE(waitUntil([&] { return h.names().size() == 4; }));
    EXPECT_EQ(h.names(), (QStringList{"Workspace 1", "Kept", "Active", "Kept 2"}));
    EXPECT_EQ(h.manager->activeID(), idOf("Active"));
    EXPECT_EQ(h.manager->workspaces().last().id, unlisted);
    EXPECT_TRUE(QFile::exists(exported));
    const QStringList aside = QDir(h.workspaces).entryList({"*.unreadable-*"});
    ASSERT_EQ(aside.size(), 2);
    const QStringList lines = console.lines();
    const auto saidOnce = [&](const QString &text) {
        return std::count_if(lines.cbegin(), lines.cend(), [&](const QString &line) { return line.contains(text); }) == 1;
    };
    EXPECT_TRUE(saidOnce("\"Gone\"") && saidOnce("\"Broken\"") && saidOnce("\"Cut\"") && saidOnce(aside.first())
                && saidOnce(aside.last()) && saidOnce(unlisted.toString(QUuid::WithoutBraces).toUpper()))
        << lines.join('\n').toStdString();
    ASSERT_TRUE(h.popUps.config().has_value());
    const QString message = h.popUps.config()->message.value_or(QString());
    EXPECT_TRUE(message.contains("Gone") && message.contains("Broken") && message.contains("Cut") && message.contains("\u201CKept 2\u201D"))
        << message.toStdString();

    // Told once: the next start finds everything in order.
    ASSERT_TRUE(h.defaults.flush());
    h.manager.reset();
    h.popUps.setConfig(std::nullopt);
    CapturedConsole again;
    h.make();
    h.manager->finishBeforeQuit();
    EXPECT_EQ(h.names().size(), 4);
    EXPECT_EQ(again.lines(), QStringList());
    EXPECT_FALSE(h.popUps.config().has_value());
}

// The live state reaches the file of the workspace left before the defaults name another one:
// a run killed in between keeps what the user had.
TEST(WorkspaceManager, SwitchWritesTheFileLeftBeforeTheDefaultsChange)
{
    Harness h;
    h.settings.setVolume(0.2f);
    const QUuid first = h.manager->activeID();
    h.manager->createWorkspace("Second");
    ASSERT_TRUE(h.settle());
    const QUuid second = h.manager->activeID();
    h.settings.setVolume(0.9f);

    std::optional<double> fileWhenSwitched;
    QObject::connect(&h.defaults, &Defaults::valueChanged, [&](const QString &key) {
        if (key != "ActiveWorkspaceID" || fileWhenSwitched)
            return;
        QFile file(h.manager->filePath(second));
        fileWhenSwitched = file.open(QIODevice::ReadOnly)
            ? AppBackup::decodeBackup(file.readAll()).value_or(QVariantMap()).value("volume", -1.0).toDouble()
            : -1.0;
    });
    h.manager->switchTo(first);
    EXPECT_FLOAT_EQ(h.settings.volume(), 0.9f); // nothing changes before the action runs
    ASSERT_TRUE(h.settle());
    ASSERT_TRUE(fileWhenSwitched.has_value());
    EXPECT_NEAR(*fileWhenSwitched, 0.9, 1e-6);
    EXPECT_EQ(h.manager->activeID(), first);
    EXPECT_FLOAT_EQ(h.settings.volume(), 0.2f);
    // The defaults reach their file too, without a flush on this thread.
    ASSERT_TRUE(waitUntil([&] { return Defaults(h.dir.filePath("defaults.plist")).string("ActiveWorkspaceID")
                                    == first.toString(QUuid::WithoutBraces).toUpper(); }));
}

// The toolbar and the menus stay live while a switch saves the workspace being left: an edit
// made after the job took its copy of the live state is kept in that workspace's file, and is
// there when the user comes back.
TEST(WorkspaceManager, AnEditMadeWhileASwitchRunsIsKeptInTheWorkspaceLeft)
{
    Harness h;
    h.settings.setVolume(0.2f);
    const QUuid first = h.manager->activeID();
    h.manager->createWorkspace("Second");
    ASSERT_TRUE(h.settle());
    const QUuid second = h.manager->activeID();
    h.settings.setVolume(0.4f);

    // The file switched to is a pipe: the worker, having saved the live state, waits in reading
    // it until the test has made its edit.
    const QString target = h.manager->filePath(first);
    QFile stored(target);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray bytes = stored.readAll();
    stored.close();
    ASSERT_TRUE(QFile::remove(target));
    ASSERT_EQ(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
    h.manager->switchTo(first);
    int pipe = -1;
    ASSERT_TRUE(waitUntil([&] { return (pipe = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_NONBLOCK)) >= 0; }));
    h.settings.setVolume(0.9f);
    ASSERT_EQ(::write(pipe, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(pipe);

    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.manager->activeID(), first);
    EXPECT_FLOAT_EQ(h.settings.volume(), 0.2f);
    h.manager->switchTo(second);
    ASSERT_TRUE(h.settle());
    EXPECT_FLOAT_EQ(h.settings.volume(), 0.9f);
}

// Export writes the live state as it was when asked, one export at a time, and reports a file
// it could not write.
TEST(WorkspaceManager, ExportWritesTheLiveStateOnTheWorkerOnceAtATime)
{
    Harness h;
    h.settings.setVolume(0.3f);
    std::vector<bool> results;
    const QString path = h.dir.filePath("out.plim");
    h.manager->exportLiveState(path, [&](bool written) { results.push_back(written); });
    EXPECT_TRUE(h.manager->isExporting());
    h.manager->exportLiveState(h.dir.filePath("second.plim"), [&](bool written) { results.push_back(written); });
    h.settings.setVolume(0.6f);
    ASSERT_TRUE(waitUntil([&] { return !h.manager->isExporting(); }));
    EXPECT_EQ(results, std::vector<bool>{true});
    EXPECT_FALSE(QFile::exists(h.dir.filePath("second.plim")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_NEAR(AppBackup::decodeBackup(file.readAll()).value().value("volume").toDouble(), 0.3, 1e-6);

    h.manager->exportLiveState(h.dir.filePath("missing/folder/out.plim"), [&](bool written) { results.push_back(written); });
    ASSERT_TRUE(waitUntil([&] { return !h.manager->isExporting(); }));
    EXPECT_EQ(results, (std::vector<bool>{true, false}));
}

// A switch asked before a duplicate ends wins: the copy is listed and holds the state it copied,
// and the workspace switched to stays active with its own state.
TEST(WorkspaceManager, ASwitchThatLoadsWhileADuplicateRunsStaysActive)
{
    Harness h;
    h.settings.setVolume(0.2f);
    const QUuid first = h.manager->activeID();
    h.manager->createWorkspace("Second");
    ASSERT_TRUE(h.settle());
    h.settings.setVolume(0.9f);

    h.manager->switchTo(first);
    // Asked right after the switch's action has handed its work to the worker: the copy's work
    // is queued behind it, and its result arrives after the switch's state was taken.
    std::optional<bool> duplicated;
    QTimer::singleShot(WorkspaceManager::actionDelayMs, h.manager.get(), [&] {
        h.manager->duplicateWorkspace(QString("Copy"), [&](bool done) { duplicated = done; });
    });
    ASSERT_TRUE(h.settle());
    ASSERT_TRUE(waitUntil([&] { return duplicated.has_value(); }));
    EXPECT_TRUE(*duplicated);
    ASSERT_EQ(h.names(), (QStringList{"Workspace 1", "Second", "Copy"}));
    EXPECT_EQ(h.manager->activeID(), first);
    EXPECT_FLOAT_EQ(h.settings.volume(), 0.2f);
    EXPECT_EQ(h.defaults.string("ActiveWorkspaceID"), first.toString(QUuid::WithoutBraces).toUpper());
    QFile copy(h.manager->filePath(h.manager->workspaces().last().id));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_NEAR(AppBackup::decodeBackup(copy.readAll()).value_or(QVariantMap()).value("volume").toDouble(), 0.9, 1e-6);
}

// The hotkey set chosen from its menu is stored from a literal text, and an empty text or empty
// bytes have no storage of their own either: equal to what the action's job saved, they are no
// edit to write again. New, a switch and Import end, and so does the quit after them.
TEST(WorkspaceManager, ActionsEndWhenAValueIsStoredFromALiteralOrEmpty)
{
    struct Case {
        const char *what;
        std::function<void(Harness &)> store;
    };
    const Case cases[] = {
        {"hotkey set B", [](Harness &h) { h.hotkeys.chooseMode(HotkeyMode::global(1)); }},
        {"collection hotkeys", [](Harness &h) { h.hotkeys.chooseMode(HotkeyMode::collection()); }},
        {"empty text", [](Harness &h) { h.defaults.set("hotkeyMode", QString()); }},
        {"empty bytes", [](Harness &h) { h.defaults.set("bookmarks", QByteArray()); }},
    };
    TempDir folder;
    Defaults other(folder.filePath("other.plist"));
    other.set("midiOctaveShift", qint64(2));
    const QByteArray imported = AppBackup::makeBackupData(other).value();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        c.store(h);
        const QUuid first = h.manager->activeID();
        h.manager->createWorkspace("New");
        ASSERT_TRUE(h.settle());
        c.store(h);
        h.manager->switchTo(first);
        ASSERT_TRUE(h.settle());
        c.store(h);
        h.manager->importWorkspace("Imported", imported);
        ASSERT_TRUE(h.settle());
        EXPECT_EQ(h.names(), (QStringList{"Workspace 1", "New", "Imported"}));
        h.manager->finishBeforeQuit();
    }
}

// A setting that changes all the time (a control held, a store writing on a timer) while an action
// saves the workspace being left: the file is written again a bounded number of times and the
// action ends, holding a value written last. The state is big enough that each write gives the
// setting time to change again.
TEST(WorkspaceManager, AnActionEndsWhileASettingKeepsChanging)
{
    Harness h;
    QVariantList paths;
    for (int i = 0; i < 50000; ++i)
        paths.append(QStringLiteral("/Samples/Pack %1/Loop %2.wav").arg(i / 1000).arg(i));
    h.defaults.set("HiddenFilePaths", paths);
    h.hidden.reloadFromDefaults();
    int step = 0;
    QTimer changing;
    changing.setInterval(0);
    QObject::connect(&changing, &QTimer::timeout, [&] { h.settings.setVolume(float(++step) / 1e6f); });
    const QUuid first = h.manager->activeID();
    changing.start();
    h.manager->createWorkspace("New");
    EXPECT_TRUE(h.settle());
    changing.stop();
    h.manager->finishBeforeQuit();
    EXPECT_EQ(h.names(), (QStringList{"Workspace 1", "New"}));
    QFile left(h.manager->filePath(first));
    ASSERT_TRUE(left.open(QIODevice::ReadOnly));
    EXPECT_TRUE(AppBackup::decodeBackup(left.readAll()).value_or(QVariantMap()).contains("volume"));
}

// An import that fails after its file was written (the workspace left cannot be written again)
// removes the file: left unlisted, the next start would list it as a recovered workspace.
TEST(WorkspaceManager, AFailedImportLeavesNoFileBehind)
{
    Harness h;
    const QString live = h.manager->filePath(h.manager->activeID());
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(live); }));
    Defaults other(h.dir.filePath("other.plist"));
    other.set("midiOctaveShift", qint64(2));
    // The worker waits at the gate until the import's job has taken its copy of the live state.
    QSemaphore gate;
    h.manager->importWorkspaceFrom("Gate", [&gate] {
        gate.acquire();
        return std::optional<QByteArray>();
    });
    h.manager->importWorkspace("Imported", AppBackup::makeBackupData(other).value());
    QTimer::singleShot(WorkspaceManager::actionDelayMs, h.manager.get(), [&] {
        // An edit to keep in the workspace left, and behind the import's job, before the edit is
        // written, the file left turns into a folder that no file can replace.
        h.settings.setVolume(0.9f);
        h.manager->importWorkspaceFrom("Blocker", [live] {
            QFile::remove(live);
            QDir().mkpath(live + "/inside");
            return std::optional<QByteArray>();
        });
        gate.release();
    });
    ASSERT_TRUE(waitUntil([&] { return !h.manager->isLoading(); }));
    h.manager->finishBeforeQuit();
    // The gates, which hand back no bytes, are told first.
    ASSERT_TRUE(h.popUps.isShowing());
    EXPECT_EQ(h.popUps.config()->message, WorkspaceManager::readAgainFailedMessage);
    h.popUps.dismiss();
    ASSERT_TRUE(h.popUps.isShowing());
    EXPECT_EQ(h.popUps.config()->message, WorkspaceManager::saveFailedMessage);
    EXPECT_EQ(h.names(), QStringList{"Workspace 1"});
    EXPECT_EQ(QDir(h.workspaces).entryList({"*.plim"}, QDir::Files), QStringList());

    ASSERT_TRUE(QDir(live).removeRecursively());
    ASSERT_TRUE(h.defaults.flush());
    h.manager.reset();
    h.make();
    h.manager->finishBeforeQuit();
    EXPECT_EQ(h.names(), QStringList{"Workspace 1"});
}

namespace {

// The bytes of a file, empty when it cannot be read.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The manager is made again over the same stores, as at the next start, and its check of the
// files is done: the worker runs its jobs in order, so an export asked now ends after it.
void restart(Harness &h)
{
    ASSERT_TRUE(h.defaults.flush());
    h.manager.reset();
    h.popUps.setConfig(std::nullopt);
    h.make(h.folder);
    std::optional<bool> exported;
    h.manager->exportLiveState(h.dir.filePath("after the check.plim"), [&](bool written) { exported = written; });
    ASSERT_TRUE(waitUntil([&] { return exported.has_value(); }));
}

// Goes through the workspaces in the list's order and sets each one's volume to the next given.
void setVolumes(Harness &h, const QList<float> &volumes)
{
    for (qsizetype i = 0; i < volumes.size(); ++i) {
        const QUuid id = h.manager->workspaces().at(i).id;
        if (id != h.manager->activeID()) {
            h.manager->switchTo(id);
            ASSERT_TRUE(h.settle());
        }
        h.settings.setVolume(volumes[i]);
    }
}

// The volume each workspace holds, in the list's order, as going through them shows.
QList<float> volumesIn(Harness &h)
{
    QList<float> volumes;
    for (qsizetype i = 0; i < h.manager->workspaces().size(); ++i) {
        const QUuid id = h.manager->workspaces().at(i).id;
        if (id != h.manager->activeID()) {
            h.manager->switchTo(id);
            EXPECT_TRUE(h.settle());
        }
        volumes.append(h.settings.volume());
    }
    return volumes;
}

QList<QUuid> idsIn(const WorkspaceManager &manager)
{
    QList<QUuid> ids;
    for (const auto &workspace : manager.workspaces())
        ids.append(workspace.id);
    return ids;
}

} // namespace

// Two settings folders keep their workspaces in one data folder: each start takes back only the
// files its own settings wrote. Neither lists the other's, writes over them or deletes them, even
// where a registry lists files of the other's (as earlier versions did when they took one in, and
// as a copy of a whole settings folder does): such an entry is read, and gets a file of its own
// when it is left.
TEST(WorkspaceManager, TwoSettingsFoldersOnOneDataFolderKeepToTheirOwnFiles)
{
    TempDir data;
    Harness a(false), b(false);
    a.folder = b.folder = data.filePath("Workspaces");
    a.make(a.folder);
    b.make(b.folder);
    a.manager->createWorkspace("A two");
    ASSERT_TRUE(a.settle());
    ASSERT_TRUE(duplicated(*a.manager, QString("A copy")));
    b.manager->createWorkspace("B two");
    ASSERT_TRUE(b.settle());
    ASSERT_TRUE(duplicated(*b.manager, QString("B copy")));
    b.manager->switchTo(b.manager->workspaces().first().id);
    ASSERT_TRUE(b.settle());
    a.manager->finishBeforeQuit();
    b.manager->finishBeforeQuit();

    QHash<QString, QByteArray> filesOfA;
    for (const auto &workspace : a.manager->workspaces()) {
        if (QFile::exists(a.manager->filePath(workspace.id)))
            filesOfA.insert(a.manager->filePath(workspace.id), contentsOf(a.manager->filePath(workspace.id)));
    }
    ASSERT_EQ(filesOfA.size(), 3);

    for (Harness *h : {&a, &b}) {
        const QStringList names = h->names();
        restart(*h);
        EXPECT_EQ(h->names(), names);
        EXPECT_FALSE(h->popUps.config().has_value()) << h->popUps.config()->message.value_or(QString()).toStdString();
    }

    // B's registry lists two of A's files, as an earlier start of B's took them in.
    const QUuid visited = a.manager->workspaces().at(1).id, untouched = a.manager->workspaces().at(2).id;
    QJsonArray registry = QJsonDocument::fromJson(b.defaults.data("WorkspaceRegistry").value_or(QByteArray())).array();
    registry.append(QJsonObject{{"id", visited.toString(QUuid::WithoutBraces).toUpper()}, {"name", "Recovered workspace"}});
    registry.append(QJsonObject{{"id", untouched.toString(QUuid::WithoutBraces).toUpper()}, {"name", "Recovered workspace 2"}});
    b.defaults.set("WorkspaceRegistry", QJsonDocument(registry).toJson(QJsonDocument::Compact));
    restart(b);
    ASSERT_EQ(b.names(), (QStringList{"Workspace 1", "B two", "B copy", "Recovered workspace", "Recovered workspace 2"}));

    // B works on: opens one, changes it and leaves it, then deletes both and one of its own.
    b.manager->switchTo(visited);
    ASSERT_TRUE(b.settle());
    b.settings.setVolume(0.9f);
    b.manager->switchTo(b.manager->workspaces().at(1).id);
    ASSERT_TRUE(b.settle());
    const QUuid ownCopy = b.manager->workspaces().at(3).id;
    EXPECT_NE(ownCopy, visited);
    EXPECT_EQ(b.names().at(3), "Recovered workspace");
    const std::optional<QVariantMap> kept = AppBackup::decodeBackup(contentsOf(b.manager->filePath(ownCopy)));
    ASSERT_TRUE(kept.has_value());
    EXPECT_NEAR(kept->value("volume").toDouble(), 0.9, 1e-6);
    b.manager->deleteWorkspace(ownCopy);
    b.manager->deleteWorkspace(untouched);
    b.manager->deleteWorkspace(b.manager->workspaces().first().id);
    b.manager->finishBeforeQuit();
    EXPECT_EQ(b.names(), (QStringList{"B two", "B copy"}));
    EXPECT_FALSE(QFile::exists(b.manager->filePath(ownCopy)));
    for (auto it = filesOfA.cbegin(); it != filesOfA.cend(); ++it)
        EXPECT_EQ(contentsOf(it.key()), it.value()) << it.key().toStdString();
    restart(a);
    EXPECT_EQ(a.names(), (QStringList{"Workspace 1", "A two", "A copy"}));

    // C is a copy of A's settings folder: it lists every file of A's, A's active one as its own
    // active one. Both work on, in turn; each keeps its states, and C's deletes leave A's files.
    Harness c(false);
    c.folder = a.folder;
    for (const char *key : {"WorkspaceRegistry", "ActiveWorkspaceID"})
        c.defaults.set(key, a.defaults.object(key));
    c.make(c.folder);
    ASSERT_EQ(idsIn(*c.manager), idsIn(*a.manager));
    setVolumes(c, {0.11f, 0.12f, 0.13f});
    setVolumes(a, {0.21f, 0.22f, 0.23f});
    EXPECT_EQ(volumesIn(c), (QList<float>{0.11f, 0.12f, 0.13f}));
    for (Harness *h : {&a, &c}) {
        h->manager->finishBeforeQuit();
        restart(*h);
        EXPECT_EQ(h->names(), (QStringList{"Workspace 1", "A two", "A copy"}));
        EXPECT_FALSE(h->popUps.config().has_value()) << h->popUps.config()->message.value_or(QString()).toStdString();
    }
    EXPECT_EQ(volumesIn(a), (QList<float>{0.21f, 0.22f, 0.23f}));
    EXPECT_EQ(volumesIn(c), (QList<float>{0.11f, 0.12f, 0.13f}));
    for (const QUuid &id : idsIn(*c.manager))
        EXPECT_FALSE(idsIn(*a.manager).contains(id));

    c.manager->deleteWorkspace(c.manager->workspaces().first().id);
    c.manager->deleteWorkspace(c.manager->activeID());
    ASSERT_TRUE(c.settle());
    c.manager->finishBeforeQuit();
    EXPECT_EQ(c.names(), QStringList{"A two"});
    EXPECT_EQ(volumesIn(a), (QList<float>{0.21f, 0.22f, 0.23f}));
}

// Where the settings folder named in a workspace's file is decides whose the file is. Gone (the
// settings moved: a home renamed), it is this folder's: written over in place with this folder's
// mark when its workspace is left, and removed by Delete. There (a copy of the settings folder),
// it is another's: the entry gets a file of its own, and Delete leaves the other's.
TEST(WorkspaceManager, AFileIsAnothersOnlyWhileTheSettingsFolderItNamesIsThere)
{
    for (const bool there : {false, true}) {
        SCOPED_TRACE(there ? "there" : "gone");
        Harness h;
        h.manager->createWorkspace("Loops");
        ASSERT_TRUE(h.settle());
        h.manager->createWorkspace("Drums");
        ASSERT_TRUE(h.settle());
        const QList<QUuid> before = idsIn(*h.manager);
        h.manager->switchTo(before.first());
        ASSERT_TRUE(h.settle());
        h.manager->finishBeforeQuit();
        const QString named = there ? h.dir.makeDir("copied/PLIM Browser") : h.dir.filePath("moved away/PLIM Browser");
        QHash<QUuid, QByteArray> marked;
        for (const auto &workspace : h.manager->workspaces()) {
            const QString path = h.manager->filePath(workspace.id);
            marked.insert(workspace.id, WorkspaceFile::remark(contentsOf(path), {named, workspace.name}).value());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(marked.value(workspace.id));
        }
        restart(h);
        ASSERT_EQ(idsIn(*h.manager), before);
        EXPECT_FALSE(h.popUps.config().has_value());

        // The active one is left; Loops is deleted.
        h.manager->switchTo(before.last());
        ASSERT_TRUE(h.settle());
        h.manager->deleteWorkspace(before.at(1));
        h.manager->finishBeforeQuit();
        EXPECT_EQ(h.names(), (QStringList{"Workspace 1", "Drums"}));
        const QUuid left = h.manager->workspaces().first().id;
        EXPECT_EQ(left != before.first(), there);
        const WorkspaceFile::Look look = WorkspaceFile::look(h.manager->filePath(left));
        ASSERT_TRUE(look.mark.has_value());
        EXPECT_EQ(*look.mark, (WorkspaceFile::Mark{WorkspaceFile::settingsFolderOf(h.defaults.filePath()), "Workspace 1"}));
        EXPECT_EQ(QFile::exists(h.manager->filePath(before.at(1))), there);
        if (there) {
            for (const QUuid &id : {before.first(), before.at(1)})
                EXPECT_EQ(contentsOf(h.manager->filePath(id)), marked.value(id));
        }
    }
}

// A copy of a whole settings folder leaves, at quit, a workspace whose file the original owns:
// its state goes to a file of the copy's own, and the defaults file is written once, listing the
// workspace once, under that file. A run killed after that file was written and before the
// defaults were finds the list as it was: the next start takes the file for the workspace's own,
// not for a new one, and the original's file is left as it was.
TEST(WorkspaceManager, ACopiedSettingsFolderLeavingTheOriginalsFileListsItOnceWhereverTheRunEnds)
{
    Harness a;
    const QUuid left = a.manager->activeID();
    a.manager->createWorkspace("B");
    ASSERT_TRUE(a.settle());
    const QUuid target = a.manager->activeID();
    a.manager->switchTo(left);
    ASSERT_TRUE(a.settle());
    ASSERT_TRUE(a.defaults.flush());
    const QByteArray originals = contentsOf(a.manager->filePath(left));
    ASSERT_FALSE(originals.isEmpty());

    Harness c(false);
    for (const char *key : {"WorkspaceRegistry", "ActiveWorkspaceID"})
        c.defaults.set(key, a.defaults.object(key));
    c.make(a.folder);
    const QVariant registry = c.defaults.object("WorkspaceRegistry");
    const QVariant active = c.defaults.object("ActiveWorkspaceID");
    ASSERT_TRUE(c.defaults.flush());
    QList<QVariantMap> versions;
    {
        const WrittenVersions written(c.dir.filePath("defaults.plist"));
        c.manager->switchTo(target);
        quitOnSignal();
        versions = written.versions();
    }
    const QUuid own = c.manager->workspaces().first().id;
    EXPECT_NE(own, left);
    EXPECT_EQ(WorkspaceFile::look(c.manager->filePath(own)).mark,
              (WorkspaceFile::Mark{WorkspaceFile::settingsFolderOf(c.defaults.filePath()), "Workspace 1"}));
    EXPECT_EQ(versions.size(), 1);
    const QVariantMap version = versions.value(0);
    const QJsonArray listed = QJsonDocument::fromJson(version.value("WorkspaceRegistry").toByteArray()).array();
    EXPECT_EQ(listed.size(), 2);
    EXPECT_EQ(listed.at(0).toObject().value("id").toString(), own.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(listed.at(0).toObject().value("name").toString(), "Workspace 1");
    EXPECT_EQ(version.value("ActiveWorkspaceID").toString(), target.toString(QUuid::WithoutBraces).toUpper());

    c.defaults.set("WorkspaceRegistry", registry);
    c.defaults.set("ActiveWorkspaceID", active);
    restart(c);
    EXPECT_EQ(c.names(), (QStringList{"Workspace 1", "B"}));
    EXPECT_EQ(idsIn(*c.manager), (QList<QUuid>{own, target}));
    EXPECT_EQ(c.manager->activeID(), own);
    EXPECT_FALSE(c.popUps.config().has_value()) << c.popUps.config()->message.value_or(QString()).toStdString();
    EXPECT_EQ(contentsOf(a.manager->filePath(left)), originals);
}

// The workspaces folder is gone for a start (renamed, a drive not mounted) or is no folder: no
// workspace is dropped from the list, and the user is told once. Once it is back, every
// workspace is there under its name.
TEST(WorkspaceManager, AFolderThatCannotBeReadDropsNothingAndSaysSoOnce)
{
    for (const bool replacedByAFile : {false, true}) {
        SCOPED_TRACE(replacedByAFile ? "no folder" : "missing");
        Harness h;
        h.manager->createWorkspace("Loops");
        ASSERT_TRUE(h.settle());
        h.manager->createWorkspace("Drums");
        ASSERT_TRUE(h.settle());
        const QStringList names = h.names();
        const QString away = h.dir.filePath("Workspaces away");
        ASSERT_TRUE(QDir().rename(h.workspaces, away));
        if (replacedByAFile)
            h.dir.writeFile("Workspaces", "not a folder");

        CapturedConsole console;
        restart(h);
        const QStringList lines = console.lines();
        EXPECT_EQ(h.names(), names);
        ASSERT_TRUE(h.popUps.config().has_value());
        const QString message = h.popUps.config()->message.value_or(QString());
        EXPECT_TRUE(message.contains("cannot be reached") && !message.contains("removed from the list:")) << message.toStdString();
        EXPECT_EQ(std::count_if(lines.cbegin(), lines.cend(), [](const QString &line) { return line.contains("cannot be reached"); }), 1)
            << lines.join('\n').toStdString();

        QFile::remove(h.workspaces);
        ASSERT_TRUE(QDir().rename(away, h.workspaces));
        restart(h);
        EXPECT_EQ(h.names(), names);
        EXPECT_FALSE(h.popUps.config().has_value());
    }
}

// A run killed after a new workspace's file was written and before the registry listing it
// reached the disk: the next start lists the file again under the name the user gave it. An
// import of another settings folder's workspace file becomes this one's, under its new name.
TEST(WorkspaceManager, AWorkspaceWrittenButNotListedComesBackWithItsName)
{
    Harness other;
    ASSERT_TRUE(duplicated(*other.manager, QString("Theirs")));
    other.manager->finishBeforeQuit();
    const QByteArray theirs = contentsOf(other.manager->filePath(other.manager->activeID()));
    ASSERT_TRUE(AppBackup::isValidBackup(theirs));

    for (const bool import : {false, true}) {
        SCOPED_TRACE(import ? "import" : "duplicate");
        Harness h;
        restart(h);
        const QVariant registry = h.defaults.object("WorkspaceRegistry");
        const QVariant active = h.defaults.object("ActiveWorkspaceID");
        if (import) {
            h.manager->importWorkspace("Imported", theirs);
            ASSERT_TRUE(h.settle());
        } else {
            ASSERT_TRUE(duplicated(*h.manager, QString("Beats")));
        }
        const QString name = import ? "Imported" : "Beats";
        ASSERT_EQ(h.names().last(), name);
        h.manager->finishBeforeQuit();
        // What the disk held when the run ended: the file, and the registry from before.
        h.defaults.set("WorkspaceRegistry", registry);
        h.defaults.set("ActiveWorkspaceID", active);

        restart(h);
        EXPECT_EQ(h.names(), (QStringList{"Workspace 1", name}));
        ASSERT_TRUE(h.popUps.config().has_value());
        EXPECT_TRUE(h.popUps.config()->message.value_or(QString()).contains(QString("\u201C%1\u201D").arg(name)));
    }
}

// A name read back gets the rule a typed one gets, wherever it comes from: a registry edited by
// hand, the mark of a file that no entry lists, a rename. Control characters and line breaks
// become blanks, outer blanks go, a name keeps its first 100 characters, and one of which nothing
// is left gets a name of its own. Every workspace then keeps its state each time it is left and
// loaded again (the registry's name with a NUL made its file unreadable), the names stay as they
// are at the next start, and standard error shows them on one line each.
TEST(WorkspaceManager, NamesReadFromTheSettingsOrAFileGetTheRuleOfATypedName)
{
    const QString longest(WorkspaceName::maxLength, u'x');
    const struct {
        QString raw;
        QString fromRegistry;
        QString fromFile;
    } cases[] = {
        {QStringLiteral("Beats") + QChar(u'\0') + QStringLiteral("Live"), "Beats Live", "Beats Live"},
        {"Keys\nPads\r\n", "Keys Pads", "Keys Pads"},
        {"\tDrum\tKit\t", "Drum Kit", "Drum Kit"},
        {"  Loops  ", "Loops", "Loops"},
        {QString(60000, u'x'), longest, longest},
        {QString(QChar(u'\x01')) + QChar(u'\x1b'), "Workspace", "Recovered workspace"},
    };
    for (const bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile ? "the mark of an unlisted file" : "the registry");
        Harness h;
        const QString settings = WorkspaceFile::settingsFolderOf(h.defaults.filePath());
        QJsonArray registry{QJsonObject{{"id", WorkspaceRegistry::canonical(h.manager->activeID())}, {"name", "Workspace 1"}}};
        QStringList expected{"Workspace 1"};
        QHash<QString, double> volumes;
        for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
            // In the order the check lists unlisted files: that of their names.
            const QUuid id = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-%1").arg(i + 1, 12, 10, QLatin1Char('0')));
            const double volume = 0.1 + 0.1 * double(i);
            const QVariantMap backup = AppBackup::backupValues({{QStringLiteral("volume"), volume}});
            const QString listed = fromFile ? cases[i].fromFile : cases[i].fromRegistry;
            ASSERT_TRUE(QDir().mkpath(h.workspaces));
            QFile file(h.manager->filePath(id));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(WorkspaceFile::encode(backup, {settings, fromFile ? cases[i].raw : listed}).value());
            if (!fromFile)
                registry.append(QJsonObject{{"id", WorkspaceRegistry::canonical(id)}, {"name", cases[i].raw}});
            expected.append(listed);
            volumes.insert(listed, volume);
        }
        h.defaults.set("WorkspaceRegistry", QJsonDocument(registry).toJson(QJsonDocument::Compact));
        CapturedConsole console;
        restart(h);
        EXPECT_EQ(h.names(), expected);
        const QStringList lines = console.lines();
        EXPECT_FALSE(std::any_of(lines.cbegin(), lines.cend(), [](const QString &line) {
            return std::any_of(line.cbegin(), line.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
        })) << lines.join('\n').toStdString();
        if (fromFile) {
            EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [](const QString &line) {
                return line.contains("listed as \"Keys Pads\"");
            })) << lines.join('\n').toStdString();
        }

        // Each is loaded, left (its file written under its name) and loaded again. (A file whose
        // mark holds a NUL cannot be decoded in the first place.)
        for (int round = 0; round < (fromFile ? 0 : 2); ++round) {
            for (const auto &workspace : QList(h.manager->workspaces()).sliced(1)) {
                h.popUps.setConfig(std::nullopt);
                h.manager->switchTo(workspace.id);
                ASSERT_TRUE(h.settle());
                EXPECT_FLOAT_EQ(h.settings.volume(), float(volumes.value(workspace.name))) << workspace.name.left(20).toStdString();
                EXPECT_FALSE(h.popUps.config().has_value()) << h.popUps.config()->message.value_or(QString()).toStdString();
            }
        }
        EXPECT_EQ(QDir(h.workspaces).entryList({"*.unreadable-*"}), QStringList());
        restart(h);
        EXPECT_EQ(h.names(), expected);
        EXPECT_FALSE(h.popUps.config().has_value());
    }

    // Typed: the same rule, and a name added to make it unique stays within the limit.
    Harness h;
    for (const auto &c : cases) {
        h.manager->renameWorkspace(h.manager->activeID(), c.raw);
        if (c.fromRegistry != "Workspace") {
            EXPECT_EQ(h.names().first(), c.fromRegistry);
        }
    }
    EXPECT_EQ(h.names().first(), longest);
    ASSERT_TRUE(duplicated(*h.manager, QString(1500, u'x')));
    EXPECT_EQ(h.names().last(), longest.left(WorkspaceName::maxLength - 2) + " 2");
}
