/*
 * Exercises what has to happen to stored paths when a folder changes its place: plain prefix
 * arithmetic, the probe for audio in a folder, the search index, and the metadata and tags kept
 * per path. The index tests share a fixture that indexes a small tree and then renames a folder on
 * disk, so the store still holds the old paths when relocateRoot is called. The metadata tests
 * need no sample files: they hand made-up paths to stores backed by a Defaults file in a temporary
 * directory, and check which entry survives when a moved path lands on an occupied one.
 */
#include "library/store/CacheIndexStore.h"
#include "platform/Defaults.h"
#include "library/annotations/MetadataOverrideStore.h"
#include "library/annotations/TagStore.h"
#include "TempDir.h"
#include "PathLists.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

// The prefix has to end at a path separator: /Older/a.wav begins with the letters of /Old yet
// stays as it is, and so does a path that holds /Old further in. A slash at the end of both
// prefixes changes nothing in the result.
TEST(RelocationPaths, PrefixRemappingAndRootTest)
{
    struct Case {
        const char *path, *from, *to, *expected;
    };
    const Case cases[] = {
        {"/Old/Kicks/a.wav", "/Old", "/New", "/New/Kicks/a.wav"},
        {"/Old", "/Old", "/New", "/New"},
        {"/Older/a.wav", "/Old", "/New", "/Older/a.wav"},
        {"/Samples/Drums Extra/x.wav", "/Samples/Drums", "/New", "/Samples/Drums Extra/x.wav"},
        {"/Old/a.wav", "/Old/", "/New/", "/New/a.wav"},
        {"/Other/Old/a.wav", "/Old", "/New", "/Other/Old/a.wav"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(remapPathPrefix(c.path, c.from, c.to), QString::fromUtf8(c.expected)) << c.path;

    // One group without roots and one with a single root: a match in either counts, but only on
    // the exact path, so neither a folder below the root nor its parent passes.
    const CacheIndexStore::GroupRoots roots{{QUuid::createUuid(), {}}, {QUuid::createUuid(), {"/Samples/Drums"}}};
    EXPECT_TRUE(isIndexedRoot(roots, "/Samples/Drums"));
    EXPECT_FALSE(isIndexedRoot(roots, "/Samples/Drums/Kicks"));
    EXPECT_FALSE(isIndexedRoot(roots, "/Samples"));
}

TEST(RelocationPaths, AudioContentProbe)
{
    TempDir dir;
    // The three files in Hidden must all be passed over: a hidden name, a visible name in a hidden
    // folder, and a type that is not audio. Counting just one of them would turn the result to
    // true.
    dir.writeFile("Hidden/.loop.wav");
    dir.writeFile("Hidden/.stash/kick.wav"); // inside a hidden folder
    dir.writeFile("Hidden/readme.txt");
    // Two levels down and with its extension in capitals, so the probe has to descend and to
    // ignore case.
    dir.writeFile("Deep/a/b/Loop.WAV");
    dir.writeFile("Deep/notes.txt");
    dir.writeFile("Midi/x/y.MIDI");
    dir.makeDir("Empty");
    const QString file = dir.writeFile("file.wav");

    EXPECT_FALSE(containsAudioFiles(dir.filePath("Hidden")));
    EXPECT_TRUE(containsAudioFiles(dir.filePath("Deep")));
    EXPECT_TRUE(containsAudioFiles(dir.filePath("Midi")));
    EXPECT_FALSE(containsAudioFiles(dir.filePath("Empty")));
    EXPECT_FALSE(containsAudioFiles(dir.filePath("Nowhere")));
    EXPECT_FALSE(containsAudioFiles(file)) << "a file is not a folder";

    // Deep does hold a loop, so false comes from the stop request alone. A caller that can be
    // stopped must not read false as proof that there is no audio.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(containsAudioFiles(dir.filePath("Deep"), stop.get_token()));
}

// Drive/Old/Kicks/k1.wav, k2.wav   Drive/Old/Kicks/Sub/deep.wav   Drive/Other/o.wav
using Outcome = CacheIndexStore::Relocation::Outcome;

class StoreRelocation : public ::testing::Test {
protected:
    // dir stands first because the members below build their paths from it in their initialisers.
    TempDir dir;
    CacheIndexStore store{dir.filePath("SearchIndex.json")};
    QUuid one = QUuid::createUuid(), two = QUuid::createUuid();
    QString oldRoot = dir.filePath("Drive/Old/Kicks");
    QString newRoot = dir.filePath("Drive/New/Kicks");
    QString other = dir.filePath("Drive/Other");

    void SetUp() override
    {
        for (const char *file : {"Drive/Old/Kicks/k1.wav", "Drive/Old/Kicks/k2.wav", "Drive/Old/Kicks/Sub/deep.wav",
                                 "Drive/Other/o.wav"})
            dir.writeFile(QString::fromUtf8(file));
        // Indexing comes before the rename; the other way round there would be nothing at the old
        // place to index. Group one holds both roots, group two only the one that moves.
        store.buildIndex({{one, {QUrl::fromLocalFile(oldRoot), QUrl::fromLocalFile(other)}, {}},
                          {two, {QUrl::fromLocalFile(oldRoot)}, {}}});
        // A rename does not create the parent of its target, so Drive/New has to exist first.
        dir.makeDir("Drive/New");
        ASSERT_TRUE(QDir().rename(oldRoot, newRoot));
    }

    // With keywords set, folder names match too: "sub" finds Sub/deep.wav, whose own name lacks
    // the word.
    QStringList found(const char *query, const QUuid &group, bool keywords = false) const
    {
        return paths(store.search(QString::fromUtf8(query), group, keywords, {}));
    }
};

TEST_F(StoreRelocation, RootHeldByTwoCollectionsMovesInBoth)
{
    const CacheIndexStore::Relocation relocation = store.relocateRoot(oldRoot, newRoot, {one, two}, {}, true);
    ASSERT_EQ(relocation.outcome, Outcome::Moved);
    // The old paths are reported at every depth, so the file in Sub is among them.
    EXPECT_EQ(sorted(relocation.removed), sorted({oldRoot + "/k1.wav", oldRoot + "/k2.wav", oldRoot + "/Sub/deep.wav"}));

    for (const QUuid &group : {one, two}) {
        EXPECT_EQ(found("k1", group), QStringList{newRoot + "/k1.wav"});
        // Folder keywords follow the new place: "sub" names the file below the moved root.
        EXPECT_EQ(found("sub", group, true), QStringList{newRoot + "/Sub/deep.wav"});
    }
    EXPECT_EQ(found("o", one), QStringList{other + "/o.wav"}) << "other roots are untouched";
    EXPECT_FALSE(store.directoryInfo(oldRoot));
    EXPECT_FALSE(store.fileInfo(oldRoot + "/k1.wav"));
    ASSERT_TRUE(store.directoryInfo(newRoot));
    EXPECT_EQ(store.directoryInfo(newRoot)->subdirectories, QStringList{newRoot + "/Sub"});
    // Comparing lists heeds their order: a root dropped and appended again would come after other
    // and fail here.
    EXPECT_EQ(store.groupRoots().value(one), (QStringList{newRoot, other})) << "renamed in place";
    EXPECT_EQ(store.groupRoots().value(two), QStringList{newRoot});
}

TEST_F(StoreRelocation, WithoutCollectionsOnlyTheOldEntriesGo)
{
    const CacheIndexStore::Relocation relocation = store.relocateRoot(oldRoot, newRoot, {});
    ASSERT_EQ(relocation.outcome, Outcome::Moved);
    // k1, k2 and Sub/deep.wav are reported as removed although no group takes them over.
    EXPECT_EQ(relocation.removed.size(), 3);
    EXPECT_FALSE(store.directoryInfo(oldRoot));
    EXPECT_FALSE(store.directoryInfo(newRoot)) << "nothing is indexed";
    EXPECT_TRUE(found("k1", one).isEmpty());
}

TEST_F(StoreRelocation, APlaceThatCannotBeListedOrGivesNoFileChangesNothing)
{
    struct Case {
        const char *name;
        QString target;
        Outcome outcome;
    };
    // Unlistable stands for a target that cannot be read as a folder, FoundNothing for one that
    // was read but gave no audio file.
    const Case cases[] = {
        {"a folder that is not there", dir.filePath("Drive/Gone"), Outcome::Unlistable},
        {"a file", dir.writeFile("Drive/not-a-folder.wav"), Outcome::Unlistable},
        {"an empty folder", dir.makeDir("Drive/Empty/Kicks"), Outcome::FoundNothing},
        {"a folder of other files", QFileInfo(dir.writeFile("Drive/Notes/Kicks/read-me.txt")).path(),
         Outcome::FoundNothing},
    };
    // Taken once, before the loop: the cases run on the same store, so each also relies on the
    // earlier ones having changed nothing.
    const CacheIndexStore::GroupRoots roots = store.groupRoots();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CacheIndexStore::Relocation relocation = store.relocateRoot(oldRoot, c.target, {one, two}, {}, true);
        EXPECT_EQ(relocation.outcome, c.outcome);
        EXPECT_TRUE(relocation.removed.isEmpty());
        // The three kept files are k1, k2 and Sub/deep.wav. An unlistable target reports 0, though
        // the same entries stay.
        EXPECT_EQ(relocation.keptFiles, c.outcome == Outcome::FoundNothing ? 3 : 0);
        EXPECT_TRUE(store.directoryInfo(oldRoot)) << "the old root's entries stay";
        EXPECT_EQ(found("k1", two), QStringList{oldRoot + "/k1.wav"});
        EXPECT_EQ(found("sub", one, true), QStringList{oldRoot + "/Sub/deep.wav"});
        EXPECT_FALSE(store.directoryInfo(c.target));
        EXPECT_EQ(store.groupRoots(), roots);
    }

    // A root that held no file may well move to a place that holds none.
    const QString empty = dir.makeDir("Drive/Bare");
    // Bare becomes a root of group two and is refreshed into the index. As it has no file to lose,
    // the empty target counts as Moved, where the same kind of target gave FoundNothing above.
    store.setGroupRoots(two, {oldRoot, empty});
    store.refreshFolders({}, {empty});
    const QString target = dir.makeDir("Drive/Moved/Bare");
    EXPECT_EQ(store.relocateRoot(empty, target, {two}, {}, true).outcome, Outcome::Moved);
    EXPECT_EQ(store.groupRoots().value(two), (QStringList{oldRoot, target}));
}

TEST_F(StoreRelocation, AFolderMovedWithinARootIsListedByItsNewParent)
{
    // Sub moves from the (moved) root into Other, a root of collection one.
    ASSERT_EQ(store.relocateRoot(oldRoot, newRoot, {one, two}, {}, true).outcome, Outcome::Moved);
    const QString from = newRoot + "/Sub", to = other + "/Sub";
    ASSERT_TRUE(QDir().rename(from, to));
    // Only group one is passed, as Other is a root of that group alone; deep.wav therefore drops
    // out of group two's results.
    ASSERT_EQ(store.relocateRoot(from, to, {one}).outcome, Outcome::Moved);
    // Both parents have to follow the move without a refresh: the old one drops Sub, the new one
    // gains it.
    EXPECT_EQ(store.directoryInfo(newRoot)->subdirectories, QStringList());
    EXPECT_EQ(store.directoryInfo(other)->subdirectories, QStringList{to});
    EXPECT_EQ(found("deep", one), QStringList{to + "/deep.wav"});
    EXPECT_TRUE(found("deep", two).isEmpty());
}

// Re-keying BPM and key values and tags: the moved entry is the one that holds at a collision.
class MetadataRemap : public ::testing::Test {
protected:
    TempDir dir;
    Defaults defaults{dir.filePath("defaults.plist")};
};

TEST_F(MetadataRemap, OverridesFollowTheFolderAndTheMovedEntryWins)
{
    MetadataOverrideStore store(defaults);
    store.setBPMOverrides({{"/Old/a.wav", 120}, {"/Old/b.wav", 125}, {"/New/b.wav", 90}, {"/New/c.wav", 80},
                           {"/Older/x.wav", 100}});
    store.setClearedBPMPaths({"/Old/c.wav", "/New/a.wav"});
    // These entries lie on the folder itself, so the remap must also cover a path equal to the
    // prefix; Cm then replaces D.
    store.setKeyOverrides({{"/Old", "Cm"}, {"/New", "D"}});
    store.setClearedKeyPaths({"/Old/k.wav"});

    store.remapFileMetadata("/Old", "/New");
    // a: the moved value replaces the cleared mark that was there; b: the moved value wins over
    // the value that was there; c: the moved cleared mark replaces the value that was there.
    EXPECT_EQ(store.bpmOverrides(),
              (QHash<QString, qint64>{{"/New/a.wav", 120}, {"/New/b.wav", 125}, {"/Older/x.wav", 100}}));
    EXPECT_EQ(store.clearedBPMPaths(), (QSet<QString>{"/New/c.wav"}));
    EXPECT_EQ(store.keyOverrides(), (QHash<QString, QString>{{"/New", "Cm"}}));
    EXPECT_EQ(store.clearedKeyPaths(), (QSet<QString>{"/New/k.wav"}));
    // The stored dictionary holds a.wav, b.wav and /Older/x.wav: the result is written out, not
    // only kept in memory.
    EXPECT_EQ(defaults.dictionary("FileBPMOverrides").value_or(QVariantMap()).size(), 3);

    // Nothing below the old folder, or no move at all: nothing announced or written.
    defaults.remove("FileBPMOverrides");
    // Attached only now, so that the changes made above are not counted. The key was removed for a
    // like reason: a write would bring it back.
    QSignalSpy changed(&store, &MetadataOverrideStore::bpmOverridesChanged);
    store.remapFileMetadata("/Nowhere", "/Else");
    store.remapFileMetadata("/New", "/New");
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(defaults.contains("FileBPMOverrides"));
}

TEST_F(MetadataRemap, MovedTagsReplaceTheTagsAtTheirNewPath)
{
    TagStore tags(defaults);
    const QUuid kick = tags.appendNewTag(), loud = tags.appendNewTag();
    tags.renameTag(kick, "Kick");
    tags.renameTag(loud, "Loud");
    // The tag on the folder /New is inherited by the files below it, which gives the exclusion on
    // the next line something to cancel.
    tags.setTag(kick, true, {"/New", "/Old/a.wav", "/Old/b.wav"});
    tags.setTag(kick, false, {"/New/a.wav"}); // excluded where it was inherited
    tags.setTag(loud, true, {"/New/b.wav", "/New/keep.wav"});

    tags.movePaths("/Old", "/New");
    EXPECT_EQ(TagStore::effectiveTagIDs("/New/a.wav", tags.assignments(), tags.exclusions()), (QSet<QUuid>{kick}))
        << "the moved assignment is not cancelled by the exclusion that was there";
    // Tags are replaced as a set, not merged: b.wav had Loud at the new path and Kick at the old
    // one, and only Kick remains.
    EXPECT_EQ(tags.assignments().value("/New/b.wav"), (QSet<QUuid>{kick}));
    EXPECT_EQ(tags.assignments().value("/New/keep.wav"), (QSet<QUuid>{loud}));
    EXPECT_FALSE(tags.exclusions().contains("/New/a.wav"));
}
