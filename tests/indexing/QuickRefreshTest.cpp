/*
 * Tests how changes on disk reach an index that already exists, at two levels. The first tests
 * hand the store itself lists of files, folders and fresh times, then read its records and
 * searches back. The others go through the manager: they change files, set the clock, start a
 * refresh and call settle() before looking at anything, because the call only starts the work.
 * They then compare the index, the posted announcements, the user's metadata and the saved cache,
 * which must all tell the same story.
 */
#include "IndexManagerHarness.h"
#include "PathLists.h"
#include "WAVBytes.h"
#include "library/index/CacheDate.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

ResolvedCollection collection(const QUuid &id, const QStringList &roots)
{
    // Only the id and the root URLs are filled in; the last member stays empty.
    ResolvedCollection resolved{id, {}, {}};
    for (const QString &root : roots)
        resolved.urls.append(QUrl::fromLocalFile(root));
    return resolved;
}

// A WAV file whose "acid" chunk says the given tempo.
QByteArray wavWithTempo(float tempo)
{
    using namespace WAVBytes;
    return wav({acid(0, 0, tempo), fmt(88200), data(8)});
}

} // namespace

// ---- The store's folder refresh ----------------------------------------------------------------

// Lib/Alpha/kick.wav   Lib/Alpha/Sub/snare.wav; collection one has root Alpha, two has Alpha/Sub.
class StoreRefreshTest : public ::testing::Test {
protected:
    // Declared ahead of store, whose initializer takes its path from this folder: members are
    // built in declaration order and destroyed in reverse, so the folder also outlives the store.
    TempDir dir;
    CacheIndexStore store{dir.filePath(QStringLiteral("SearchIndex.json"))};
    QUuid one = QUuid::createUuid();
    QUuid two = QUuid::createUuid();
    QString alpha, sub;

    void SetUp() override
    {
        for (const char *file : {"Lib/Alpha/kick.wav", "Lib/Alpha/Sub/snare.wav"})
            dir.writeFile(QString::fromUtf8(file), "x");
        alpha = path("Lib/Alpha");
        sub = path("Lib/Alpha/Sub");
        // The roots nest, so snare.wav is filed for both collections and kick.wav for one alone.
        // Tests tell the collections apart by this.
        store.buildIndex({collection(one, {alpha}), collection(two, {sub})});
    }

    QString path(const char *relative) const { return dir.filePath(QString::fromUtf8(relative)); }
    // The true lets query words match folder names as well as file names, which queries such as
    // "deep alpha" depend on.
    QStringList found(const char *query, const QUuid &group) const
    {
        return paths(store.search(QString::fromUtf8(query), group, true, ListingOptions()));
    }
};

TEST_F(StoreRefreshTest, NewFolderIsWalkedOnceAndFiledForEveryCollectionUnderItsOwnRoot)
{
    // New Loops holds no audio directly, so bass.wav turns up only if the refresh goes down into
    // Deep.
    dir.writeFile("Lib/Alpha/Sub/New Loops/Deep/bass.wav", "x");
    const QString loops = path("Lib/Alpha/Sub/New Loops");
    const QString bass = path("Lib/Alpha/Sub/New Loops/Deep/bass.wav");

    store.refreshFolders({}, {loops});
    EXPECT_EQ(found("bass", one), QStringList{bass});
    EXPECT_EQ(found("bass", two), QStringList{bass});
    // Folder keywords count from each collection's own root: "Alpha" lies above two's root.
    EXPECT_EQ(found("deep alpha", one), QStringList{bass});
    EXPECT_TRUE(found("deep alpha", two).isEmpty());
    // The root's own name still counts as a keyword, so two answers to "sub" though not to
    // "alpha".
    EXPECT_EQ(found("deep sub", two), QStringList{bass});
    ASSERT_TRUE(store.directoryInfo(path("Lib/Alpha/Sub/New Loops/Deep")));

    // Handed in again (already listed by its parent): its parent still lists it once.
    store.refreshFolders({}, {loops});
    EXPECT_EQ(store.directoryInfo(sub)->subdirectories.count(loops), 1);
    EXPECT_EQ(found("bass", one), QStringList{bass});
}

TEST_F(StoreRefreshTest, NewFilesAreReadWithTheirMetadataAndOthersAreLeftAlone)
{
    // Name and contents disagree on purpose, 120 against 95, to show which one the record takes.
    const QString fresh = dir.writeFile("Lib/Alpha/Sub/fresh 120 bpm.wav", wavWithTempo(95));
    // The contents are no WAV data, so only the name can supply a tempo.
    const QString plain = dir.writeFile("Lib/Alpha/Sub/plain 120 bpm.wav", "x");
    // Indexed by SetUp() with the contents "x". The 140 written now would show up in its record if
    // the refresh read it again.
    const QString kick = dir.writeFile("Lib/Alpha/kick.wav", wavWithTempo(140)); // indexed already
    const QString outside = dir.writeFile("Lib/Other/hat.wav", "x");
    const QString ghost = path("Lib/Alpha/ghost.wav");
    const QString orphan = dir.writeFile("Lib/Alpha/Unindexed/tom.wav", "x"); // its folder has no record
    // Files the kernel makes up, and a device: never read, never filed.
    QStringList unread;
    // The links carry a .wav name, so a test of the name alone would let them in. /dev/zero never
    // reaches an end, and reading it to the end would hang.
    for (const auto &[target, name] : {std::pair{"/proc/version", "version.wav"}, {"/proc/self/mem", "mem.wav"},
                                       {"/dev/zero", "zero.wav"}}) {
        unread.append(path("Lib/Alpha/Sub/") + QString::fromUtf8(name));
        ASSERT_EQ(::symlink(target, QFile::encodeName(unread.last()).constData()), 0);
    }

    // All go in with one call, so the paths that are turned down must not keep the good ones from
    // being filed.
    store.refreshFolders(QStringList{fresh, plain, kick, outside, ghost, orphan} + unread, {});

    ASSERT_TRUE(store.fileInfo(fresh));
    EXPECT_EQ(store.fileInfo(fresh)->bpm, 95) << "the contents' tempo wins over the name's";
    EXPECT_EQ(store.fileInfo(plain)->bpm, 120);
    EXPECT_EQ(store.fileInfo(kick)->bpm, std::nullopt) << "an indexed file keeps its record";
    EXPECT_FALSE(store.fileInfo(outside));
    EXPECT_FALSE(store.fileInfo(ghost));
    // A new file does not need a folder record to be filed: Unindexed was never handed in as a
    // folder.
    EXPECT_TRUE(store.fileInfo(orphan));
    for (const QString &file : unread)
        EXPECT_FALSE(store.fileInfo(file)) << file.toStdString();
    EXPECT_EQ(found("fresh", one), QStringList{fresh});
    EXPECT_EQ(found("fresh", two), QStringList{fresh});
    EXPECT_EQ(found("tom", one), QStringList{orphan});
    // Unindexed lies below Alpha but beside Sub, outside the root of two.
    EXPECT_TRUE(found("tom", two).isEmpty());
    // The folder's record lists the two new files beside the old one, and none of the links.
    EXPECT_EQ(paths(store.directoryInfo(sub)->files), sorted({fresh, plain, path("Lib/Alpha/Sub/snare.wav")}));
}

TEST_F(StoreRefreshTest, FreshTimesGoIntoExistingRecordsOnlyAndKeepTheirFileNumbers)
{
    // A copy, taken before the delta changes the record in the store.
    const DirectoryInfo before = *store.directoryInfo(alpha);
    ASSERT_TRUE(before.inode);
    const QString missing = path("Lib/Alpha/Nowhere");

    // The first map holds times, the second file numbers. Alpha's number is off by one, so
    // overwriting the recorded one would show below.
    store.applyQuickRefreshDelta({{alpha, 1000.5}, {missing, 2000.0}}, {{alpha, *before.inode + 1}, {missing, 7}});

    const DirectoryInfo after = *store.directoryInfo(alpha);
    EXPECT_EQ(after.contentModified, CacheDate::toDateTime(1000.5));
    EXPECT_EQ(after.inode, before.inode);
    // The delta's time goes into contentModified alone; lastModified is a separate value and
    // stays.
    EXPECT_EQ(after.lastModified, before.lastModified);
    EXPECT_EQ(paths(after.files), paths(before.files));
    EXPECT_FALSE(store.directoryInfo(missing));
}

// ---- The manager's quick refresh ---------------------------------------------------------------

namespace {

// A manager over a private cache file, settings and metadata stores, with a clock the test
// sets; one collection with the root Lib/Alpha:
//   kick.wav   gone.wav   Drums/snare.wav   Drums/Inner/clap.wav
struct Harness : IndexManagerHarness {
    // Without the index the manager is started but holds no data, which the gate test needs for
    // its first case.
    explicit Harness(bool index = true)
    {
        for (const char *file : {"Lib/Alpha/kick.wav", "Lib/Alpha/gone.wav", "Lib/Alpha/Drums/snare.wav",
                                 "Lib/Alpha/Drums/Inner/clap.wav"})
            dir.writeFile(QString::fromUtf8(file), "x");
        root = path("");
        settings.addRoot(root, 0);
        start();
        if (index) {
            manager->startFullIndex(settings, false);
            settle();
            // A folder changed within the same clock tick as the index could keep its recorded
            // modification time and look unchanged.
            letTheClockMove();
        }
        // Drops what the first index announced, so that tests count only their own announcements.
        posted.clear();
    }

    QString root;

    QString path(const char *relative) const
    {
        const QString base = dir.filePath(QStringLiteral("Lib/Alpha"));
        // An empty argument gives the root itself without a trailing slash, so that it equals the
        // path the index holds.
        return *relative ? base + u'/' + QString::fromUtf8(relative) : base;
    }

    const CacheIndexStore &store() const { return manager->loadedStore(); }
};

// Sorted, because the order within an announcement does not matter. A missing key reads as an
// empty list.
QStringList listed(const QVariantMap &info, const char *key)
{
    return sorted(info.value(QString::fromUtf8(key)).toStringList());
}

} // namespace

TEST(QuickRefresh, NewRemovedAndMovedItemsReachTheIndexAndTheUsersDataFollowsTheMove)
{
    Harness h;
    const QUuid tag = h.tags.appendNewTag();
    h.tags.renameTag(tag, QStringLiteral("Punchy"));
    // The tag and the key sit on the moved folder, the tempo on a file in it and the hidden mark
    // on a folder below, so both the path itself and paths under it must be rewritten.
    h.tags.setTag(tag, true, {h.path("Drums")});
    h.overrides.setBPM(100, {h.path("Drums/snare.wav")});
    h.overrides.setKey(QStringLiteral("Am"), {h.path("Drums")});
    h.hidden.setHidden(true, {h.path("Drums/Inner")});

    QFile::remove(h.path("gone.wav"));
    h.dir.writeFile(QStringLiteral("Lib/Alpha/new.wav"), "x");
    ASSERT_TRUE(QDir().rename(h.path("Drums"), h.path("Percussion")));

    ASSERT_TRUE(h.manager->quickRefresh(h.settings));
    h.settle();

    const CacheIndexStore &store = h.store();
    for (const char *file : {"kick.wav", "new.wav", "Percussion/snare.wav", "Percussion/Inner/clap.wav"})
        EXPECT_TRUE(store.fileInfo(h.path(file))) << file;
    for (const char *file : {"gone.wav", "Drums/snare.wav", "Drums/Inner/clap.wav"})
        EXPECT_FALSE(store.fileInfo(h.path(file))) << file;
    EXPECT_EQ(sorted(store.directoryInfo(h.path(""))->subdirectories), QStringList{h.path("Percussion")});
    EXPECT_FALSE(store.directoryInfo(h.path("Drums/Inner")));

    ASSERT_EQ(h.posted.size(), 1);
    // Files that went are listed one by one, and the moved folder by its old path; its subfolder
    // Inner is not listed.
    EXPECT_EQ(listed(h.posted[0], "paths"),
              sorted({h.path("gone.wav"), h.path("Drums/snare.wav"), h.path("Drums/Inner/clap.wav"), h.path("Drums")}));
    // A new folder stands for all it holds: Percussion is listed, its files are not.
    EXPECT_EQ(listed(h.posted[0], "addedPaths"), sorted({h.path("new.wav"), h.path("Percussion")}));
    EXPECT_TRUE(h.posted[0].value(QStringLiteral("reindexed")).toBool());

    EXPECT_EQ(h.overrides.bpmOverrides(), (QHash<QString, qint64>{{h.path("Percussion/snare.wav"), 100}}));
    EXPECT_EQ(h.overrides.keyOverrides(), (QHash<QString, QString>{{h.path("Percussion"), QStringLiteral("Am")}}));
    EXPECT_EQ(h.tags.assignments(), (TagPathMap{{h.path("Percussion"), {tag}}}));
    EXPECT_EQ(h.hidden.hiddenPaths(), QSet<QString>{h.path("Percussion/Inner")});

    // Saved with the time of the change.
    EXPECT_EQ(h.manager->lastCacheUpdate(), h.now);
    // A second store on the same file shows what was saved, not what the manager holds in memory.
    CacheIndexStore reloaded(h.cachePath);
    EXPECT_EQ(reloaded.loadCache().lastUpdate, h.now);
    EXPECT_TRUE(reloaded.fileInfo(h.path("new.wav")));
    EXPECT_FALSE(reloaded.fileInfo(h.path("gone.wav")));
}

TEST(QuickRefresh, RunsAtMostOnceEveryEightSecondsAndAnIdleOneSavesNothing)
{
    Harness h;
    const QDateTime start = h.now;
    const std::optional<QDateTime> indexed = h.manager->lastCacheUpdate();

    EXPECT_TRUE(h.manager->quickRefresh(h.settings));
    h.settle();
    // Nothing changed on disk: nothing saved or announced, and still the next one waits.
    EXPECT_EQ(h.manager->lastCacheUpdate(), indexed);
    EXPECT_TRUE(h.posted.isEmpty());
    EXPECT_EQ(h.manager->lastQuickRefresh(), start);

    QFile::remove(h.path("gone.wav"));
    h.now = start.addSecs(5);
    EXPECT_FALSE(h.manager->quickRefresh(h.settings));
    // One millisecond short of eight seconds.
    h.now = start.addMSecs(7999);
    EXPECT_FALSE(h.manager->quickRefresh(h.settings));
    EXPECT_EQ(h.manager->lastQuickRefresh(), start);

    // Counted from the refresh that ran at start. Had the refusal at 7.999 seconds restarted the
    // wait, this call, about one second later, would be refused too.
    h.now = start.addSecs(9);
    EXPECT_TRUE(h.manager->quickRefresh(h.settings));
    h.settle();
    EXPECT_EQ(h.manager->lastQuickRefresh(), h.now);
    ASSERT_EQ(h.posted.size(), 1);
    EXPECT_EQ(listed(h.posted[0], "paths"), QStringList{h.path("gone.wav")});
}

TEST(QuickRefresh, GateRefusesWithoutChangingAnything)
{
    struct Case {
        const char *name;
        bool index; // a full index ran first
        // Brings the finished harness into the state that must refuse.
        std::function<void(Harness &)> arrange;
    };
    const Case cases[] = {
        {"no data", false, [](Harness &) {}},
        {"a full index runs", true, [](Harness &h) { h.manager->startFullIndex(h.settings, false); }},
        {"a quick refresh runs", true,
         [](Harness &h) {
             ASSERT_TRUE(h.manager->quickRefresh(h.settings));
             // Well past the eight seconds, so only the refresh still running can be the reason to
             // refuse.
             h.now = h.now.addSecs(60);
         }},
        {"a workspace loads", true, [](Harness &h) { h.manager->setWorkspaceLoading([] { return true; }); }},
        {"no root resolves", true,
         [](Harness &h) {
             QDir(h.path("")).removeRecursively();
             h.settings.lookAgainAtRoots(); // as the window does when it comes back
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(c.index);
        c.arrange(h);
        // Read after arrange(), since one case has already started a refresh and thereby set this
        // time.
        const std::optional<QDateTime> last = h.manager->lastQuickRefresh();
        EXPECT_FALSE(h.manager->quickRefresh(h.settings));
        // A refusal leaves the time alone, so it does not delay the next refresh.
        EXPECT_EQ(h.manager->lastQuickRefresh(), last);
    }

    // The same manager lets it through once the condition is gone.
    Harness h;
    EXPECT_TRUE(h.manager->quickRefresh(h.settings));
}

TEST(QuickRefresh, WorkspaceSwitchDuringTheComparisonDropsItsResult)
{
    Harness h;
    const std::optional<QDateTime> indexed = h.manager->lastCacheUpdate();
    QFile::remove(h.path("gone.wav"));

    ASSERT_TRUE(h.manager->quickRefresh(h.settings));
    // Comes between the start and settle(), so the comparison's result arrives for a workspace
    // that has been left.
    h.tracker.resetForWorkspaceSwitch();
    h.settle();

    // Gone from the disk but still in the index: the finding was not applied.
    EXPECT_TRUE(h.store().fileInfo(h.path("gone.wav")));
    EXPECT_EQ(h.manager->lastCacheUpdate(), indexed);
    EXPECT_TRUE(h.posted.isEmpty());
    // Dropping the result must still end the refresh, because a running one blocks the next.
    EXPECT_FALSE(h.manager->isQuickRefreshing());
}

TEST(QuickRefresh, FolderRefreshOfCheckFindingsSavesAndAnnouncesTheAddedPaths)
{
    Harness h;
    const QString added = h.dir.writeFile(QStringLiteral("Lib/Alpha/Drums/ride.wav"), "x");
    h.dir.writeFile(QStringLiteral("Lib/Alpha/Fills/fill.wav"), "x");

    // Empty lists must not lead to an announcement.
    h.manager->refreshFolders({}, {}, h.settings);
    h.settle();
    EXPECT_TRUE(h.posted.isEmpty());

    // Moves the clock off the time of the first index, so that the comparison with h.now below
    // proves a new save.
    h.now = h.now.addSecs(1);
    h.manager->refreshFolders({added}, {h.path("Fills")}, h.settings);
    h.settle();
    EXPECT_TRUE(h.store().fileInfo(added));
    EXPECT_TRUE(h.store().fileInfo(h.path("Fills/fill.wav")));
    EXPECT_EQ(h.manager->lastCacheUpdate(), h.now);
    ASSERT_EQ(h.posted.size(), 1);
    // Nothing was removed, only added.
    EXPECT_TRUE(listed(h.posted[0], "paths").isEmpty());
    EXPECT_EQ(listed(h.posted[0], "addedPaths"), sorted({added, h.path("Fills")}));
}
