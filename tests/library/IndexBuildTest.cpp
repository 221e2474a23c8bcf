#include "library/store/CacheIndexStore.h"
#include "IndexFixture.h"
#include "PathLists.h"

#include <gtest/gtest.h>

#include "library/index/IndexBuilder.h"
#include "library/index/IndexTokens.h"
#include "library/metadata/AudioMetadataReader.h"
#include "library/scan/DirectoryIndexer.h"
#include "library/scan/DirectoryListing.h"
#include "platform/FileThreads.h"

#include "WatchedMount.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace {

// The files' paths in the order the index gave them.
QStringList pathsInOrder(const QList<FileInfo> &files)
{
    QStringList result;
    for (const FileInfo &file : files)
        result.append(file.path);
    return result;
}

ResolvedCollection collection(const QUuid &id, const QStringList &roots, const QStringList &unresolved = {})
{
    ResolvedCollection resolved{id, {}, unresolved};
    for (const QString &root : roots)
        resolved.urls.append(QUrl::fromLocalFile(root));
    return resolved;
}

class IndexBuildTest : public ::testing::Test {
protected:
    IndexFixture fixture;
    CacheIndexStore store{fixture.dir.filePath(QStringLiteral("SearchIndex.json"))};
    QUuid group = QUuid::createUuid();
    QList<IndexProgress> reports;
    IndexProgressHandler record = [this](const IndexProgress &progress) { reports.append(progress); };
};

TEST_F(IndexBuildTest, WalkIndexesAudioFilesFollowsLinksAndSkipsWhatItCannotUse)
{
    CapturedConsole console;
    const auto roots = store.buildIndex({collection(group, {fixture.root})}, record);
    const QStringList printed = console.lines();

    EXPECT_EQ(roots.value(group), QStringList{fixture.root});
    // The loop link leads to the root: it is left out.
    EXPECT_EQ(sorted(store.indexedFolderPaths()),
              sorted({fixture.root, fixture.path("Drums"), fixture.path("Drums/Kicks 808"), fixture.path("Empty"),
                      fixture.path("Folder.wav")}));
    // Extensions in any case, hidden files and links to files; not the text file, the pipe,
    // the broken link, the folder named like audio or the name that is not UTF-8.
    EXPECT_EQ(sorted(indexedFilePaths(store)),
              sorted({fixture.path("Kick 120.wav"), fixture.path("Loop.WAV"), fixture.path("._Hidden.wav"),
                      fixture.path("link.wav"), fixture.path("Drums/Snare.wav"), fixture.path("Drums/Kicks 808/Boom.mid")}));

    const std::optional<DirectoryInfo> rootInfo = store.directoryInfo(fixture.root);
    ASSERT_TRUE(rootInfo);
    EXPECT_EQ(sorted(rootInfo->subdirectories),
              sorted({fixture.path("Drums"), fixture.path("Empty"), fixture.path("Folder.wav")}));
    EXPECT_EQ(rootInfo->files.size(), 4);
    EXPECT_TRUE(rootInfo->inode.has_value());
    EXPECT_TRUE(rootInfo->contentModified.has_value());
    const std::optional<DirectoryInfo> empty = store.directoryInfo(fixture.path("Empty"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->files.isEmpty());
    EXPECT_TRUE(empty->subdirectories.isEmpty());

    const std::optional<FileInfo> kick = store.fileInfo(fixture.path("Kick 120.wav"));
    ASSERT_TRUE(kick);
    EXPECT_EQ(kick->name, QStringLiteral("Kick 120.wav"));
    EXPECT_EQ(kick->url(), QUrl::fromLocalFile(fixture.path("Kick 120.wav")));

    EXPECT_EQ(std::count_if(printed.begin(), printed.end(), [](const QString &l) { return l.contains(u"not valid UTF-8"); }), 1)
        << printed.join(u'\n').toStdString();
    EXPECT_EQ(std::count_if(printed.begin(), printed.end(), [](const QString &l) { return l.contains(u"holds the one being indexed"); }), 1)
        << printed.join(u'\n').toStdString();
}

TEST_F(IndexBuildTest, NameTokensAndFolderKeywordsFindTheFiles)
{
    store.buildIndex({collection(group, {fixture.root})});
    const ListingOptions options;
    // "boom" is a name token; "808" only a keyword of the folder above Boom.mid.
    EXPECT_EQ(pathsInOrder(store.search(QStringLiteral("boom"), group, true, options)), QStringList{fixture.path("Drums/Kicks 808/Boom.mid")});
    EXPECT_EQ(pathsInOrder(store.search(QStringLiteral("808"), group, true, options)), QStringList{fixture.path("Drums/Kicks 808/Boom.mid")});
    EXPECT_TRUE(store.search(QStringLiteral("808"), group, false, options).isEmpty());
    // The root's own name is a keyword of every file below it.
    EXPECT_EQ(store.search(QStringLiteral("samples"), group, true, options).size(), 6);
}

TEST_F(IndexBuildTest, ProgressCountsThenReportsEveryFileThenDone)
{
    store.buildIndex({collection(group, {fixture.root})}, record);
    // Six files; four subfolders met while counting (not the loop link, which is left out).
    QList<IndexProgress> expected = {{0, 0, 0, 0, true}, {0, 0, 6, 4, false}};
    for (int file = 1; file <= 6; ++file)
        expected.append({file / 6.0, file, 6, 4, false});
    expected.append({1, 6, 6, 4, false});
    EXPECT_EQ(reports, expected);
}

TEST_F(IndexBuildTest, NoFilesAndNoCollections)
{
    const QString bare = fixture.dir.makeDir(QStringLiteral("Bare"));
    fixture.dir.writeFile(QStringLiteral("Bare/readme.txt"));
    const QUuid other = QUuid::createUuid();
    const auto roots = store.buildIndex({collection(group, {bare}, {QStringLiteral("/Gone")}), collection(other, {})}, record);
    EXPECT_EQ(roots.value(group), (QStringList{bare, QStringLiteral("/Gone")}));
    EXPECT_TRUE(roots.contains(other));
    EXPECT_EQ(reports, (QList<IndexProgress>{{0, 0, 0, 0, true}, {1, 0, 0, 0, false}, {1, 0, 0, 0, false}}));

    reports.clear();
    EXPECT_TRUE(store.buildIndex({}, record).isEmpty());
    EXPECT_EQ(reports, (QList<IndexProgress>{{1, 0, 0, 0, false}}));
    EXPECT_TRUE(store.isEmpty());
}

TEST_F(IndexBuildTest, StoppedBuildKeepsThePreviousIndex)
{
    const auto first = store.buildIndex({collection(group, {fixture.path("Drums")})});
    const QStringList before = indexedFilePaths(store);
    ASSERT_EQ(before.size(), 2);

    // Stopped at the first file indexed, and before anything started.
    std::stop_source stopAtFirstFile;
    IndexProgressHandler stopper = [&](const IndexProgress &progress) {
        reports.append(progress);
        if (progress.processed == 1)
            stopAtFirstFile.request_stop();
    };
    std::stop_source stoppedBefore;
    stoppedBefore.request_stop();
    for (const auto &[handler, stop] : {std::pair{stopper, stopAtFirstFile.get_token()}, std::pair{record, stoppedBefore.get_token()}}) {
        reports.clear();
        EXPECT_EQ(store.buildIndex({collection(QUuid::createUuid(), {fixture.root})}, handler, stop), first);
        EXPECT_EQ(indexedFilePaths(store), before);
        EXPECT_EQ(store.groupRoots(), first);
        EXPECT_TRUE(std::none_of(reports.begin(), reports.end(), [](const IndexProgress &p) { return p.fraction == 1; }));
    }
}

TEST_F(IndexBuildTest, AFolderTheWalkCannotReadIsReportedWithItsReason)
{
    const QString file = fixture.path("notes.txt");
    const QString tooLong = fixture.root + u'/' + QString(300, u'x');
    CapturedConsole console;
    IndexBuilder builder;
    CacheIndexStore::indexDirectory(file, group, fixture.root, builder);
    CacheIndexStore::indexDirectory(tooLong, group, fixture.root, builder);
    EXPECT_EQ(console.lines(), (QStringList{QStringLiteral("Error indexing directory %1: Not a directory").arg(file),
                                            QStringLiteral("Error indexing directory %1: File name too long").arg(tooLong)}));
}

TEST_F(IndexBuildTest, ARebuildKeepsTheEntriesOfRootsItCannotReach)
{
    const QString drums = fixture.path("Drums"), empty = fixture.path("Empty");
    const QUuid other = QUuid::createUuid();
    const auto snares = [&](const QUuid &id) { return paths(store.search("snare", id, false, ListingOptions())); };
    store.buildIndex({collection(group, {drums, empty}), collection(other, {drums})});
    ASSERT_EQ(snares(group), QStringList{fixture.path("Drums/Snare.wav")});

    // Drums' drive is not mounted during the rebuild: its root does not resolve.
    const auto roots = store.buildIndex({collection(group, {empty}, {drums}), collection(other, {}, {drums})});
    EXPECT_EQ(roots.value(group), (QStringList{empty, drums}));
    EXPECT_EQ(snares(group), QStringList{fixture.path("Drums/Snare.wav")});
    EXPECT_EQ(snares(other), QStringList{fixture.path("Drums/Snare.wav")});
    EXPECT_EQ(paths(store.search("boom", group, false, ListingOptions())),
              QStringList{fixture.path("Drums/Kicks 808/Boom.mid")});
    ASSERT_TRUE(store.directoryInfo(drums));
    EXPECT_EQ(store.directoryInfo(drums)->subdirectories, QStringList{fixture.path("Drums/Kicks 808")});

    // A collection that never indexed the root gains nothing; a root that left the collections
    // takes its entries along.
    const QUuid newcomer = QUuid::createUuid();
    store.buildIndex({collection(group, {empty}), collection(newcomer, {}, {drums})});
    EXPECT_TRUE(snares(group).isEmpty());
    EXPECT_TRUE(snares(newcomer).isEmpty());
    EXPECT_FALSE(store.fileInfo(fixture.path("Drums/Snare.wav")));
}

// A rebuild that cannot read a subfolder that is there keeps what the index held at and below
// it, its own subfolders included, and says so; a subfolder that is gone takes its entries along.
TEST(IndexRebuild, ASubfolderThatCannotBeReadKeepsItsEntriesAndOneThatIsGoneLosesThem)
{
    using DirectoryListing::openStep;
    struct Case {
        const char *name;
        std::function<int(const QString &folder, int step)> fault; // for Drums
        bool removed = false;
    };
    const Case cases[] = {
        {"permission denied", [](const QString &, int step) { return step == openStep ? EACCES : 0; }},
        {"listing fails part-way", [](const QString &, int step) { return step == 1 ? EIO : 0; }},
        {"removed", {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        IndexFixture fixture;
        CacheIndexStore store(fixture.dir.filePath(QStringLiteral("SearchIndex.json")));
        const QUuid group = QUuid::createUuid();
        const QString drums = fixture.path("Drums");
        const QStringList drumFiles{fixture.path("Drums/Snare.wav"), fixture.path("Drums/Kicks 808/Boom.mid")};
        store.buildIndex({collection(group, {fixture.root})});
        ASSERT_TRUE(store.fileInfo(drumFiles[1]));

        if (c.removed) {
            ASSERT_TRUE(QDir(drums).removeRecursively());
        }
        if (c.fault)
            DirectoryListing::setFaultForTesting([&](const QString &folder, int step) { return folder == drums ? c.fault(folder, step) : 0; });
        CapturedConsole console;
        store.buildIndex({collection(group, {fixture.root})});
        DirectoryListing::setFaultForTesting({});

        const bool kept = !c.removed;
        for (const QString &file : drumFiles)
            EXPECT_EQ(store.fileInfo(file).has_value(), kept) << file.toStdString();
        EXPECT_EQ(paths(store.search("snare", group, false, ListingOptions())).contains(drumFiles[0]), kept);
        EXPECT_EQ(paths(store.search("808", group, true, ListingOptions())), kept ? QStringList{drumFiles[1]} : QStringList());
        EXPECT_EQ(store.directoryInfo(drums).has_value(), kept);
        EXPECT_EQ(store.directoryInfo(fixture.root)->subdirectories.contains(drums), kept);
        EXPECT_TRUE(store.fileInfo(fixture.path("Kick 120.wav")));
        EXPECT_EQ(console.lines().contains(QStringLiteral("Kept the indexed files below %1: it could not be read").arg(drums)), kept)
            << console.lines().join(u'\n').toStdString();
    }
}

TEST_F(IndexBuildTest, QueriesReadThePreviousIndexUntilTheBuildInstallsItsOwn)
{
    store.buildIndex({collection(group, {fixture.path("Drums")})});
    int seenDuringBuild = -1;
    IndexProgressHandler probe = [&](const IndexProgress &progress) {
        if (progress.processed == 3)
            seenDuringBuild = int(indexedFilePaths(store).size());
    };
    store.buildIndex({collection(group, {fixture.root})}, probe);
    EXPECT_EQ(seenDuringBuild, 2);
    EXPECT_EQ(indexedFilePaths(store).size(), 6);
}

TEST_F(IndexBuildTest, QueuedProgressArrivesOnTheContextThreadInOrder)
{
    QObject context;
    IndexProgressHandler queued = queuedProgressHandler(&context, record);
    std::jthread worker([&] { store.buildIndex({collection(group, {fixture.root})}, queued); });
    worker.join();
    EXPECT_TRUE(reports.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 9; }));
    EXPECT_EQ(reports.last(), (IndexProgress{1, 6, 6, 4, false}));
}

// A stop request after the time is up, so that a walk that would never end fails its test
// instead of hanging it.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : thread_([this, limit](std::stop_token cancelled) {
            std::mutex mutex;
            std::unique_lock lock(mutex);
            std::condition_variable_any().wait_for(lock, cancelled, limit, [] { return false; });
            if (!cancelled.stop_requested())
                stop_.request_stop();
        })
    {
    }
    std::stop_token token() const { return stop_.get_token(); }

private:
    std::stop_source stop_;
    std::jthread thread_;
};

TEST_F(IndexBuildTest, EachRealFolderIsWalkedOncePerScan)
{
    // c0 ... c20 outside the root, each with one file and two links to the next: 2^20 paths to
    // c20, all through the root's one link to c0.
    const int last = 20;
    const QString chain = fixture.dir.makeDir(QStringLiteral("Chain"));
    for (int i = 0; i <= last; ++i) {
        const QString folder = fixture.dir.makeDir(QStringLiteral("Chain/c%1").arg(i));
        fixture.dir.writeFile(QStringLiteral("Chain/c%1/Hit %1.wav").arg(i));
        if (i < last) {
            for (const char *link : {"a", "b"})
                ASSERT_EQ(::symlink(QFile::encodeName(QStringLiteral("../c%1").arg(i + 1)).constData(),
                                    QFile::encodeName(folder + u'/' + QLatin1String(link)).constData()), 0);
        }
    }
    const QString root = fixture.dir.makeDir(QStringLiteral("Linked"));
    const QString c0 = root + QStringLiteral("/c0");
    ASSERT_EQ(::symlink(QFile::encodeName(chain + QStringLiteral("/c0")).constData(), QFile::encodeName(c0).constData()), 0);
    const Watchdog watchdog(std::chrono::seconds(20));
    const auto roots = store.buildIndex({collection(group, {root})}, record, watchdog.token());
    ASSERT_EQ(roots.value(group), QStringList{root});
    // Every file once, under the path the walk first reached its folder by; the counting pass
    // enters the same folders.
    EXPECT_EQ(indexedFilePaths(store).size(), last + 1);
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.last().total, last + 1);
    // A folder reached again is left out: its parent lists only the path it was first reached by.
    const std::optional<DirectoryInfo> first = store.directoryInfo(c0);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->subdirectories.size(), 1);
    EXPECT_TRUE(first->subdirectories[0] == c0 + QStringLiteral("/a") || first->subdirectories[0] == c0 + QStringLiteral("/b"));
    EXPECT_TRUE(store.directoryInfo(first->subdirectories[0]));
}

// Links to folders are walked, but not one that leads to the root or to a folder above it (the
// root lies below such a folder, so the walk would take in the root again and all beside it),
// nor one to a folder of the root, which is indexed at its own path.
TEST(WalkLinks, ALinkToTheRootAboveItOrInsideItIsNotFollowed)
{
    TempDir dir;
    const QString root = dir.makeDir(QStringLiteral("Library/Samples"));
    dir.writeFile(QStringLiteral("Library/Samples/top.wav"));
    dir.writeFile(QStringLiteral("Library/Samples/Sub/sub.wav"));
    dir.writeFile(QStringLiteral("Library/Sibling/s.wav"));
    const QString link = root + QStringLiteral("/link");
    struct Case {
        const char *name;
        QString target;
        qsizetype files; // indexed, and counted by the counting pass
        bool followed;
        bool reported;
    };
    const Case cases[] = {
        {"the root", root, 2, false, true},
        {"the root's parent", dir.filePath(QStringLiteral("Library")), 2, false, true},
        {"/", QStringLiteral("/"), 2, false, true},
        {"a folder beside the root", dir.filePath(QStringLiteral("Library/Sibling")), 3, true, false},
        {"a folder of the root", root + QStringLiteral("/Sub"), 2, false, false},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_EQ(::symlink(QFile::encodeName(test.target).constData(), QFile::encodeName(link).constData()), 0);
        CacheIndexStore store(dir.filePath(QStringLiteral("SearchIndex.json")));
        const QUuid group = QUuid::createUuid();
        QList<IndexProgress> reports;
        CapturedConsole console;
        const Watchdog watchdog(std::chrono::seconds(20));
        const auto roots = store.buildIndex({collection(group, {root})},
                                            [&](const IndexProgress &progress) { reports.append(progress); }, watchdog.token());
        const QStringList printed = console.lines();
        ASSERT_EQ(roots.value(group), QStringList{root});
        EXPECT_EQ(indexedFilePaths(store).size(), test.files) << indexedFilePaths(store).join(u'\n').toStdString();
        ASSERT_FALSE(reports.isEmpty());
        EXPECT_EQ(reports.last().total, test.files);
        EXPECT_EQ(indexedFilePaths(store).contains(link + QStringLiteral("/s.wav")), test.files == 3);
        EXPECT_TRUE(store.fileInfo(root + QStringLiteral("/Sub/sub.wav")));
        EXPECT_EQ(store.directoryInfo(root)->subdirectories.contains(link), test.followed);
        const bool reported = std::any_of(printed.begin(), printed.end(), [&](const QString &line) { return line.contains(link); });
        EXPECT_EQ(reported, test.reported) << printed.join(u'\n').toStdString();
        ASSERT_TRUE(QFile::remove(link));
    }
}

// However the listing orders a folder of the root and the links to it, the folder is indexed
// at its own path and the links are left out.
TEST(WalkLinks, AFolderOfTheRootIsIndexedAtItsOwnPathWhicheverPathComesFirst)
{
    TempDir dir;
    const QString root = dir.makeDir(QStringLiteral("Samples"));
    dir.writeFile(QStringLiteral("Samples/A/a.wav"));
    // Many links beside the folder and below another: the listing puts some before it.
    dir.makeDir(QStringLiteral("Samples/B"));
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(::symlink("A", QFile::encodeName(root + QStringLiteral("/toA%1").arg(i)).constData()), 0);
        ASSERT_EQ(::symlink("../A", QFile::encodeName(root + QStringLiteral("/B/toA%1").arg(i)).constData()), 0);
    }
    CacheIndexStore store(dir.filePath(QStringLiteral("SearchIndex.json")));
    const QUuid group = QUuid::createUuid();
    store.buildIndex({collection(group, {root})});
    EXPECT_EQ(indexedFilePaths(store), QStringList{root + QStringLiteral("/A/a.wav")});
    EXPECT_EQ(sorted(store.indexedFolderPaths()), sorted({root, root + QStringLiteral("/A"), root + QStringLiteral("/B")}));
    EXPECT_EQ(sorted(store.directoryInfo(root)->subdirectories), sorted({root + QStringLiteral("/A"), root + QStringLiteral("/B")}));
    EXPECT_TRUE(store.directoryInfo(root + QStringLiteral("/B"))->subdirectories.isEmpty());
}

// Nested roots of one collection: each file's folder keywords are those below the first root of
// the collection's list that holds it, after a walk (a full index, or a sync that adds the
// second root) as after a load of the saved cache, in either order.
TEST(WalkNestedRoots, SearchesAnswerAfterARestartAsAfterTheWalk)
{
    TempDir dir;
    dir.writeFile(QStringLiteral("Bulk/kick.wav"));
    dir.writeFile(QStringLiteral("Bulk/Techno/Hats/hat.wav"));
    const QString bulk = dir.filePath(QStringLiteral("Bulk"));
    const QString techno = bulk + QStringLiteral("/Techno");
    const QString kick = bulk + QStringLiteral("/kick.wav");
    const QString hat = techno + QStringLiteral("/Hats/hat.wav");
    struct Case {
        const char *name;
        QStringList roots;
        QStringList bulk; // found by "bulk"
        QStringList bulkTechno; // found by "bulk techno"
    };
    const Case cases[] = {
        {"inner first", {techno, bulk}, {kick}, {}},
        {"outer first", {bulk, techno}, sorted({kick, hat}), {hat}},
    };
    const QUuid group = QUuid::createUuid();
    for (const Case &test : cases) {
        for (const bool synced : {false, true}) {
            SCOPED_TRACE(std::string(test.name) + (synced ? ", second root synced" : ", full index"));
            const QString cache = dir.filePath(QStringLiteral("SearchIndex.json"));
            CacheIndexStore store(cache);
            if (synced) {
                store.buildIndex({collection(group, {test.roots[0]})});
                store.syncGroups({collection(group, test.roots)});
            } else {
                store.buildIndex({collection(group, test.roots)});
            }
            const auto answers = [&](const CacheIndexStore &index) {
                QList<QStringList> found;
                for (const char *query : {"bulk", "bulk techno", "techno hats", "hats"})
                    found.append(paths(index.search(QString::fromUtf8(query), group, true, ListingOptions())));
                return found;
            };
            const QList<QStringList> walked = answers(store);
            EXPECT_EQ(walked[0], test.bulk);
            EXPECT_EQ(walked[1], test.bulkTechno);
            store.saveCache(QDateTime::currentDateTimeUtc());
            CacheIndexStore reloaded(cache);
            reloaded.loadCache();
            EXPECT_EQ(answers(reloaded), walked);
        }
    }
}

TEST_F(IndexBuildTest, VirtualFileSystemsAndDeepNestingAreNotWalked)
{
    ASSERT_EQ(::symlink("/proc", QFile::encodeName(fixture.path("proc")).constData()), 0);
    ASSERT_EQ(::symlink("/sys", QFile::encodeName(fixture.path("sys")).constData()), 0);
    // Files the kernel makes up (as /proc/kmsg, whose reading takes the kernel's messages from
    // every other reader), and a device.
    for (const auto &[target, name] : {std::pair{"/proc/version", "version.wav"}, {"/proc/self/mem", "mem.wav"},
                                       {"/sys/kernel/uevent_seqnum", "seqnum.wav"}, {"/dev/zero", "zero.wav"}})
        ASSERT_EQ(::symlink(target, QFile::encodeName(fixture.path(name)).constData()), 0);
    QString deep = QStringLiteral("Samples/Deep");
    for (int level = 0; level < DirectoryIndexer::maxDepth + 4; ++level)
        deep += QStringLiteral("/d");
    fixture.dir.makeDir(deep);
    fixture.dir.writeFile(deep + QStringLiteral("/Bottom.wav"));

    CapturedConsole console;
    const Watchdog watchdog(std::chrono::seconds(20));
    const auto roots = store.buildIndex({collection(group, {fixture.root})}, record, watchdog.token());
    const QStringList printed = console.lines();
    ASSERT_EQ(roots.value(group), QStringList{fixture.root});
    for (const QString &folder : store.indexedFolderPaths()) {
        EXPECT_FALSE(IndexTokens::isPathUnder(folder, fixture.path("proc"))) << folder.toStdString();
        EXPECT_FALSE(IndexTokens::isPathUnder(folder, fixture.path("sys"))) << folder.toStdString();
        // The root is depth 0, "Deep" depth 1.
        EXPECT_LE(folder.count(u'/') - fixture.root.count(u'/'), DirectoryIndexer::maxDepth) << folder.toStdString();
    }
    EXPECT_EQ(indexedFilePaths(store).size(), 6);
    EXPECT_EQ(reports.last().total, 6);
    EXPECT_EQ(std::count_if(printed.begin(), printed.end(), [](const QString &l) { return l.contains(u"virtual file system"); }), 2)
        << printed.join(u'\n').toStdString();
    EXPECT_EQ(std::count_if(printed.begin(), printed.end(), [](const QString &l) { return l.contains(u"folders deep"); }), 1)
        << printed.join(u'\n').toStdString();
}

// The tempo and key the walk gives each file from the folder names on its path are those the
// file-by-file rule gives it, however the folders nest, whichever folder is walked below which root.
TEST(WalkFolderNames, EachFileGetsWhatItsOwnPathGives)
{
    TempDir dir;
    // Everything below "Above 90 BPM F minor", which is above the root and never counts.
    const char *const folders[] = {
        "",
        "Loops 120 BPM",
        "Loops 120 BPM/C# minor",
        "Loops 120 BPM/C# minor/Deeper",
        "Loops 120 BPM/C# minor/Deeper/Top 75 BPM Bbm",
        "Keys Eb/128/Stab Dm7",
        "Trap 140bpm/Sub 85 BPM Gm/x",
        "F sharp minor/90 BPM",
        "Grooves 100 bpm/Am/Bass 60 BPM/Em",
        ("\xc3\x9c" "ber 95 BPM/\xc3\x9f"), // split, or the escape would take the "b"
    };
    const QString root = dir.makeDir(QStringLiteral("Above 90 BPM F minor/Pack 100 BPM Am"));
    for (const char *folder : folders) {
        const QString below = QStringLiteral("Above 90 BPM F minor/Pack 100 BPM Am/") + QString::fromUtf8(folder);
        dir.makeDir(below);
        // No metadata of its own; a tempo in its name; a key in its name.
        for (const char *file : {"hat.wav", "Lead 110bpm.wav", "Pad Ebm.mid"})
            dir.writeFile(below + u'/' + QLatin1String(file), QByteArray("not really audio"));
    }
    dir.writeFile(QStringLiteral("Above 90 BPM F minor/hat.wav"), QByteArray("not really audio"));
    ASSERT_EQ(::symlink("Loops 120 BPM/C# minor", QFile::encodeName(root + QStringLiteral("/Linked 70 BPM")).constData()), 0);

    const struct {
        QString walked;
        QString root;
    } walks[] = {
        {root, root},
        {root, root + u'/'},
        {root + QStringLiteral("/Loops 120 BPM"), root}, // a folder below the root walked again
        {dir.path(), root}, // not below it: the folders above the root are walked too
    };
    const QUuid group = QUuid::createUuid();
    for (const auto &walk : walks) {
        SCOPED_TRACE((walk.walked + QStringLiteral(" below ") + walk.root).toStdString());
        IndexBuilder builder;
        DirectoryIndexer(builder, nullptr, {}).indexDirectory(walk.walked, group, walk.root);
        const IndexData &index = builder.data();
        ASSERT_GT(index.fileRecordCount(), 0u);
        int fromFolders = 0;
        for (IndexData::Id record = 0; record < index.fileRecordCount(); ++record) {
            const FileInfo file = index.fileInfo(record);
            SCOPED_TRACE(file.path.toStdString());
            const AudioFileMetadata expected = AudioMetadataReader::resolveFileMetadata(file.path, file.name, walk.root);
            EXPECT_EQ(file.bpm, expected.bpm);
            EXPECT_EQ(file.key, expected.key);
            fromFolders += file.name == u"hat.wav" && (file.bpm || file.key);
        }
        EXPECT_GT(fromFolders, 0);
    }
}

} // namespace

namespace {

std::vector<QString> postingPaths(const IndexData &index, const QUuid &group, const char *token)
{
    std::vector<QString> result;
    const auto postings = index.searchIndex.value(group);
    const auto found = postings.find(index.vocabulary().find(token));
    if (found != postings.end()) {
        for (const IndexData::Id path : found->second)
            result.push_back(index.filePath(path));
    }
    std::sort(result.begin(), result.end());
    return result;
}

TEST(IndexMerge, RecordsOfTheSamePathAreReplacedAndTokenSetsUnited)
{
    IndexFixture fixture;
    const QUuid drums = QUuid::createUuid();
    const QUuid all = QUuid::createUuid();
    IndexBuilder live;
    CacheIndexStore::indexDirectory(fixture.path("Drums"), drums, fixture.path("Drums"), live);
    IndexBuilder added;
    CacheIndexStore::indexDirectory(fixture.path("Drums"), all, fixture.root, added);

    IndexData &index = live.data();
    index.merge(added.data());
    EXPECT_EQ(index.folderRecordCount(), 2);
    EXPECT_EQ(index.fileIndexCount(), 2);
    const std::vector<QString> snare{fixture.path("Drums/Snare.wav")};
    EXPECT_EQ(postingPaths(index, drums, "snare"), snare);
    EXPECT_EQ(postingPaths(index, all, "snare"), snare);
    // The merged collection's keywords count from its own root.
    const auto keywords = index.keywordIndex.value(all);
    EXPECT_NE(keywords.find(index.vocabulary().find("samples")), keywords.end());
    EXPECT_EQ(index.keywordIndex.value(drums).count(index.vocabulary().find("samples")), 0u);

    // Its records stand in for the old ones: a folder record lists each file once.
    const IndexData::FolderRecord *folder = index.folderRecord(index.findFolder(fixture.path("Drums")));
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->files.size(), 1u);
}

// Filing a run of files' folder keywords at once gives each keyword the sorted, duplicate-free
// paths that filing them one by one gives, whatever the runs hold and in whatever order they come.
TEST(KeywordPostings, ARunIsFiledAsItsFilesOneByOne)
{
    const std::vector<std::vector<std::vector<IndexData::Id>>> cases = {
        {{0, 1, 2}, {3, 4}}, // new files, rising
        {{5, 6}, {1, 2}}, // a run before what is filed
        {{1, 2, 3}, {2, 3, 4}}, // a run overlapping what is filed
        {{4, 2, 3}, {1}}, // a run out of order
        {{1, 1, 2}, {2}}, // a path twice
        {{}, {7}},
    };
    const QUuid group = QUuid::createUuid();
    for (const auto &runs : cases) {
        IndexData index;
        const std::vector<TokenVocabulary::Id> keywords{index.vocabulary().intern("drums"), index.vocabulary().intern("loops")};
        IndexData::Postings expected;
        for (const auto &run : runs) {
            index.addKeywordPostings(group, keywords, run);
            for (const TokenVocabulary::Id token : keywords) {
                for (const IndexData::Id path : run)
                    IndexData::addPosting(expected, token, path);
            }
        }
        EXPECT_EQ(index.keywordIndex.value(group), expected) << ::testing::PrintToString(runs);
    }
}

// The folder keywords rebuilt after a load are those each file's own path gives: under the first
// root of each collection that holds it. Enough files that the lists are filled on several
// threads; folders whose files come in runs and one by one; a root naming a file, whose folder is
// worked out file by file; and a path without a record.
TEST(KeywordPostings, ARebuildGivesWhatEachFilesPathGives)
{
    IndexData index;
    const QUuid whole = QUuid::createUuid();
    const QUuid kits = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    index.groupRoots[whole] = {QStringLiteral("/L")};
    index.groupRoots[other] = {QStringLiteral("/M")};
    constexpr int folderCount = 40;
    std::vector<QString> folders;
    for (int f = 0; f < folderCount; ++f)
        folders.push_back(QStringLiteral("/L/Kit %1/%2 %3").arg(f % 5).arg(f % 2 ? QStringLiteral("Loops/Set") : QStringLiteral("One Shots/Hat")).arg(f));
    std::vector<std::vector<IndexData::Id>> files(folderCount);
    for (int i = 0; i < 60000; ++i) {
        const int f = i % 11 == 0 ? i % folderCount : (i / 37) % folderCount;
        const QString name = QStringLiteral("Odd %1.wav").arg(i);
        const IndexData::Id path = index.internFilePath(QString(folders[size_t(f)] + u'/' + name));
        if (i % 101 != 0)
            files[size_t(f)].push_back(index.addFileRecord(path, name, {}, {}, {}));
    }
    for (int f = 0; f < folderCount; ++f) {
        IndexData::FolderRecord record;
        record.files = files[size_t(f)];
        index.setFolderRecord(index.internFolder(folders[size_t(f)]), std::move(record));
    }
    index.groupRoots[kits] = {QStringLiteral("/L/Kit 2"), index.filePath(index.fileRecord(files[0][3]).path), QStringLiteral("/L")};
    // What each collection's walks reached, as its name tokens tell: all but one folder of
    // Kit 2, which the walk of "kits" left out (a link the walk of "whole" followed).
    const QString unreached = folders[7];
    const TokenVocabulary::Id odd = index.vocabulary().intern("odd");
    for (IndexData::Id record = 0; record < index.fileRecordCount(); ++record) {
        const IndexData::Id path = index.fileRecord(record).path;
        const QString fullPath = index.filePath(path);
        for (const QUuid &group : index.groupsContaining(fullPath)) {
            if (group != kits || !fullPath.startsWith(unreached + u'/'))
                IndexData::addPosting(index.searchIndex[group], odd, path);
        }
    }
    index.rebuildFileIndex();
    index.rebuildKeywordIndex();

    QMap<QUuid, IndexData::Postings> expected;
    for (IndexData::Id record = 0; record < index.fileRecordCount(); ++record) {
        const IndexData::Id path = index.fileRecord(record).path;
        const QString fullPath = index.filePath(path);
        const QList<QUuid> groups = index.groupsContaining(fullPath);
        for (const QUuid &group : groups) {
            const std::vector<IndexData::Id> &named = index.searchIndex[group][odd];
            if (groups.size() > 1 && !std::binary_search(named.begin(), named.end(), path))
                continue;
            const QStringList &roots = index.groupRoots[group];
            const auto root = std::find_if(roots.begin(), roots.end(), [&](const QString &r) { return IndexTokens::isPathUnder(fullPath, r); });
            IndexData::Postings &postings = expected[group];
            for (const TokenVocabulary::Id token : index.keywordTokens(IndexTokens::deletingLastPathComponent(fullPath), *root))
                IndexData::addPosting(postings, token, path);
        }
    }
    EXPECT_EQ(index.keywordIndex.keys(), expected.keys());
    for (auto group = expected.cbegin(); group != expected.cend(); ++group)
        EXPECT_TRUE(index.keywordIndex.value(group.key()) == group.value());
    EXPECT_FALSE(expected.value(kits).empty());
    EXPECT_FALSE(expected.value(whole).empty());
}

// A walk's filing of the name tokens gives the lists that filing file by file gives: tokens
// repeated within a name and across names, and a record naming an earlier path by another name.
TEST(NameTokens, AWalksFilingIsFilingFileByFile)
{
    const std::vector<std::pair<std::string, std::string>> files = {
        {"Kick Kick 01.wav", "Kick Kick 01.wav"}, {"Snare 01.wav", "Snare 01.wav"}, {"kick-snare.WAV", "kick-snare.WAV"},
        {"\u03a9 loop.wav", "\u03a9 loop.wav"}, {"Snare 01.wav", "Snare 01.wav"}, {"a.wav", "a.wav"},
        {"Kick Kick 01.wav", "Zeta loop.wav"}, {"a.wav", "b.wav"},
    };
    const QUuid group = QUuid::createUuid();
    IndexData perFile;
    IndexData walked;
    IndexData::TokenLists lists;
    for (IndexData *index : {&perFile, &walked}) {
        for (const auto &[component, name] : files) {
            const IndexData::Id record = index->addFileRecordUtf8(index->internFilePath(IndexData::none, component), name, {}, {}, {});
            if (index == &perFile)
                index->addToTokenIndexes(record, group, {});
            else
                index->addNameTokens(record, group, lists);
        }
    }
    EXPECT_EQ(walked.searchIndex, perFile.searchIndex);
    for (IndexData::Id path = 0; path < perFile.filePathCount(); ++path)
        EXPECT_EQ(walked.fileRecordOf(path), perFile.fileRecordOf(path));
}

} // namespace

namespace {

// The ways a share reaches a library whose root lies on the disk.
enum class ShareShape { linkInRoot, mountedInRoot, rootIsLink, rootInShare };

// A disk root "Disk" and a share's "Pack" (Kick.wav, Sub/Snare.wav) reached in one of the shapes.
struct ShareLibrary {
    TempDir dir;
    std::unique_ptr<WatchedMount> share;
    QStringList roots;
    QString shareFolder; // the share's Pack as the library reaches it

    explicit ShareLibrary(ShareShape shape)
    {
        for (const char *name : {"Disk/Hats/Hat.wav", "Disk/Clap.wav", "Source/Pack/Kick.wav", "Source/Pack/Sub/Snare.wav"})
            dir.writeFile(QString::fromLatin1(name), "not really audio");
        roots = {dir.filePath("Disk")};
        switch (shape) {
        case ShareShape::linkInRoot:
            share = std::make_unique<WatchedMount>(dir.makeDir("Mount"), dir.filePath("Source"));
            shareFolder = dir.filePath("Disk/NAS");
            QFile::link(dir.filePath("Mount/Pack"), shareFolder);
            break;
        case ShareShape::mountedInRoot:
            share = std::make_unique<WatchedMount>(dir.makeDir("Disk/Mounted"), dir.filePath("Source/Pack"));
            shareFolder = dir.filePath("Disk/Mounted");
            break;
        case ShareShape::rootIsLink:
            share = std::make_unique<WatchedMount>(dir.makeDir("Mount"), dir.filePath("Source"));
            dir.makeDir("Home");
            shareFolder = dir.filePath("Home/Pack");
            QFile::link(dir.filePath("Mount/Pack"), shareFolder);
            roots.append(shareFolder);
            break;
        case ShareShape::rootInShare:
            share = std::make_unique<WatchedMount>(dir.makeDir("Mount"), dir.filePath("Source"));
            shareFolder = dir.filePath("Mount/Pack");
            roots.append(shareFolder);
            break;
        }
    }
    ~ShareLibrary() { share->setState(WatchedMount::State::answering); }
};

QStringList namesFound(const CacheIndexStore &store, const QUuid &group, const char *query)
{
    QStringList names;
    for (const FileInfo &file : store.search(QString::fromLatin1(query), group, false, ListingOptions()))
        names.append(file.name);
    names.sort();
    return names;
}

} // namespace

// A share stopped below a disk root (a folder link into it, a share mounted on a folder of the
// root), or a root on it: the build walks the disk, passes the share by and ends. At a first
// build what lies on the share is left out and named as passed by; a rebuild keeps what the index
// knew of it; a walk of what was passed by, once the share answers, takes it in. A share that
// answers is walked as any folder.
TEST(IndexBuildShares, AShareThatDoesNotAnswerIsPassedByAndTheRestIsIndexed)
{
    using namespace std::chrono_literals;
    const struct {
        ShareShape shape;
        const char *name;
    } shapes[] = {{ShareShape::linkInRoot, "link in root"},
                  {ShareShape::mountedInRoot, "mounted in root"},
                  {ShareShape::rootIsLink, "root is a link"},
                  {ShareShape::rootInShare, "root in share"}};
    for (const auto &row : shapes) {
        for (const bool stopped : {false, true}) {
            SCOPED_TRACE(testing::Message() << row.name << (stopped ? ", stopped" : ", answering"));
            ShareLibrary library(row.shape);
            if (!library.share->mounted())
                GTEST_SKIP() << "mounting needs root and /dev/fuse";
            const QUuid group = QUuid::createUuid();
            const QList<ResolvedCollection> collections{collection(group, library.roots)};
            TempDir cache;
            CacheIndexStore store(cache.filePath("SearchIndex.json"));
            const auto build = [&] {
                auto built = std::async(std::launch::async, [&] { return store.buildIndex(collections); });
                const bool ended = built.wait_for(60s) == std::future_status::ready;
                // Whatever waits on the share ends, so that a walk held there fails the test
                // rather than hangs it.
                if (!ended)
                    library.share->setState(WatchedMount::State::answering);
                EXPECT_TRUE(ended) << "the build waited on the share";
                built.get();
            };

            if (stopped) {
                // A rebuild of the library as it was indexed keeps what it knew of the share.
                build();
                ASSERT_EQ(namesFound(store, group, "kick"), QStringList{"Kick.wav"});
                store.takePassedBy();
                library.share->setState(WatchedMount::State::stopped);
                build();
                EXPECT_EQ(namesFound(store, group, "hat"), QStringList{"Hat.wav"});
                EXPECT_EQ(namesFound(store, group, "snare"), QStringList{"Snare.wav"});
                EXPECT_EQ(store.takePassedBy(), QStringList{library.shareFolder});
                // A first build: the share's files are left out.
                store.clearAll();
                build();
            } else {
                build();
            }
            EXPECT_EQ(namesFound(store, group, "hat"), QStringList{"Hat.wav"});
            EXPECT_EQ(namesFound(store, group, "clap"), QStringList{"Clap.wav"});
            EXPECT_EQ(namesFound(store, group, "kick"), stopped ? QStringList{} : QStringList{"Kick.wav"});
            EXPECT_EQ(namesFound(store, group, "snare"), stopped ? QStringList{} : QStringList{"Snare.wav"});
            EXPECT_EQ(store.takePassedBy(), stopped ? QStringList{library.shareFolder} : QStringList{});
            // A folder below the root that was passed by is still listed in its parent.
            if (row.shape == ShareShape::linkInRoot || row.shape == ShareShape::mountedInRoot) {
                const std::optional<DirectoryInfo> disk = store.directoryInfo(library.roots.first());
                ASSERT_TRUE(disk);
                EXPECT_TRUE(disk->subdirectories.contains(library.shareFolder));
            }
            if (!stopped)
                continue;

            // It answers again: once what waited on it has ended, a walk of what was passed by
            // takes it in.
            library.share->setState(WatchedMount::State::answering);
            const QString mount = FileThreads::mountOf(library.shareFolder == library.dir.filePath("Disk/Mounted")
                                                           ? library.shareFolder
                                                           : library.dir.filePath("Mount/Pack"));
            ASSERT_TRUE(waitUntil([&] { return FileThreads::answers(mount); }, 60000));
            store.refreshFolders({}, {library.shareFolder});
            EXPECT_TRUE(store.takePassedBy().isEmpty());
            EXPECT_EQ(namesFound(store, group, "kick"), QStringList{"Kick.wav"});
            EXPECT_EQ(namesFound(store, group, "snare"), QStringList{"Snare.wav"});
            EXPECT_EQ(namesFound(store, group, "hat"), QStringList{"Hat.wav"});
        }
    }
}
