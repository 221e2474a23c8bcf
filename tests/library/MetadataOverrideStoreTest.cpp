/*
 * Follows BPM and key overrides from a defaults file into MetadataOverrideStore, back out through
 * its setters, and on into the snapshots used to work out inherited values. The store reads the
 * defaults when it is constructed and again on reload, so a test that prepares raw values must set
 * them before one of these. Setters change the tables in memory and the defaults together. A
 * snapshot copies the tables and keeps its own memo of folder answers, which fills as it is asked.
 */
#include "platform/Defaults.h"
#include "library/annotations/MetadataInheritance.h"
#include "library/annotations/MetadataOverrideStore.h"
#include "library/annotations/TagStore.h"
#include "TempDir.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

class MetadataOverrideStoreTest : public ::testing::Test {
protected:
    // Declared before the defaults, whose file lies in this folder; members are destroyed in
    // reverse order, so the folder outlives them.
    TempDir dir;
    std::unique_ptr<Defaults> defaults = std::make_unique<Defaults>(dir.filePath("defaults.plist"));
};

TEST_F(MetadataOverrideStoreTest, LoadingKeepsEveryReadableEntry)
{
    // An unreadable entry is dropped alone, without costing its neighbours. 96.0 is a whole number
    // and loads as 96, while 96.5 is left out rather than rounded.
    defaults->set("FileBPMOverrides", QVariantMap{{"/a.wav", qint64(120)},
                                                  {"/b.wav", QStringLiteral("fast")},
                                                  {"/c.wav", 96.0},
                                                  {"/d.wav", 96.5}});
    defaults->set("FileKeyOverrides", QVariantMap{{"/a.wav", "Am"}, {"/b.wav", qint64(3)}});
    // The repeated path ends up once in the set and the number is skipped. For the cleared keys
    // below, the whole value has the wrong type and yields an empty set.
    defaults->set("FileBPMCleared", QVariantList{"/x.wav", "/x.wav", qint64(1)});
    defaults->set("FileKeyCleared", QStringLiteral("wrong type"));
    MetadataOverrideStore store(*defaults);
    EXPECT_EQ(store.bpmOverrides(), (QHash<QString, qint64>{{"/a.wav", 120}, {"/c.wav", 96}}));
    EXPECT_EQ(store.keyOverrides(), (QHash<QString, QString>{{"/a.wav", "Am"}}));
    EXPECT_EQ(store.clearedBPMPaths(), QSet<QString>{"/x.wav"});
    EXPECT_TRUE(store.clearedKeyPaths().isEmpty());
}

TEST_F(MetadataOverrideStoreTest, SettersAndClearedMarks)
{
    // Set before the store is made, since the store picks it up on construction.
    defaults->set("FileBPMCleared", QVariantList{"/s/a.wav", "/s/b.wav"});
    MetadataOverrideStore store(*defaults);

    // No value: the override goes, the cleared mark stays.
    store.setBPM(std::nullopt, {"/s/a.wav"});
    EXPECT_TRUE(store.clearedBPMPaths().contains("/s/a.wav"));
    EXPECT_EQ(defaults->dictionary("FileBPMOverrides"), QVariantMap());

    // A value: set, and no longer cleared.
    store.setBPM(95, {"/s/a.wav"});
    EXPECT_FALSE(store.clearedBPMPaths().contains("/s/a.wav"));
    EXPECT_EQ(defaults->dictionary("FileBPMOverrides"), (QVariantMap{{"/s/a.wav", qint64(95)}}));
    // Only the path given a value loses its mark; the other one stays in the list.
    EXPECT_EQ(defaults->stringList("FileBPMCleared"), QStringList{"/s/b.wav"});

    store.setKey(QStringLiteral("C#m"), {"/s/a.wav", "/s/c.wav"});
    EXPECT_EQ(defaults->dictionary("FileKeyOverrides"),
              (QVariantMap{{"/s/a.wav", "C#m"}, {"/s/c.wav", "C#m"}}));
    store.setKey(std::nullopt, {"/s/c.wav"});
    EXPECT_EQ(store.keyOverrides().keys(), QStringList{"/s/a.wav"});

    // An empty list still writes both keys of the field.
    defaults->remove("FileKeyOverrides");
    defaults->remove("FileKeyCleared");
    store.setKey(QStringLiteral("D"), {});
    EXPECT_TRUE(defaults->contains("FileKeyOverrides"));
    EXPECT_EQ(defaults->stringList("FileKeyCleared"), QStringList());
}

TEST_F(MetadataOverrideStoreTest, ReloadReplacesEveryTable)
{
    MetadataOverrideStore store(*defaults);
    store.setBPM(120, {"/a.wav"});
    store.setKey(QStringLiteral("Eb"), {"/a.wav"});
    // Changed behind the store's back: its tables still hold 120 for /a.wav until reload is
    // called.
    defaults->remove("FileBPMOverrides");
    defaults->set("FileKeyCleared", QVariantList{"/k.wav"});
    // The spies come after the setters, so they count only what reload emits.
    QSignalSpy bpmChanged(&store, &MetadataOverrideStore::bpmOverridesChanged);
    QSignalSpy clearedChanged(&store, &MetadataOverrideStore::clearedBPMPathsChanged);
    store.reload();
    EXPECT_TRUE(store.bpmOverrides().isEmpty());
    // The setter had written this key to the defaults and nothing removed it there, so reload
    // reads it back.
    EXPECT_EQ(store.keyOverrides().value("/a.wav"), "Eb");
    EXPECT_EQ(store.clearedKeyPaths(), QSet<QString>{"/k.wav"});
    EXPECT_EQ(bpmChanged.count(), 1);
    EXPECT_EQ(clearedChanged.count(), 1); // announced also when unchanged
}

TEST_F(MetadataOverrideStoreTest, SnapshotsAreIndependentCopies)
{
    MetadataOverrideStore overrides(*defaults);
    TagStore tags(*defaults);
    overrides.setBPM(100, {"/a.wav"});
    // Not const, because asking for tags below writes to the memo.
    MetadataInheritance before = metadataSnapshot(overrides, tags);
    overrides.setBPM(130, {"/a.wav"});
    const MetadataInheritance after = metadataSnapshot(overrides, tags);
    EXPECT_EQ(before.bpmOverrides.value("/a.wav"), 100);
    EXPECT_EQ(after.bpmOverrides.value("/a.wav"), 130);

    // No tags exist here, yet the question leaves an entry: an empty answer is remembered too.
    before.memoizedTagIDs(QStringLiteral("/S/x"));
    EXPECT_FALSE(before.tagMemo.isEmpty());
    // The stores hold no memo, so a new snapshot starts without one whatever earlier snapshots
    // were asked.
    const MetadataInheritance fresh = metadataSnapshot(overrides, tags);
    EXPECT_TRUE(fresh.tagMemo.isEmpty());
    EXPECT_TRUE(fresh.bpmMemo.isEmpty());
    EXPECT_TRUE(fresh.keyMemo.isEmpty());
}

TEST_F(MetadataOverrideStoreTest, MemoizedFolderTags)
{
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    MetadataInheritance snapshot;
    snapshot.tagAssignments = {{"/S", {a}}, {"/S/Kicks", {b}}};
    snapshot.tagExclusions = {{"/S/Kicks", {a}}};
    // From the top down: /S gives {a}, Kicks excludes a and adds b, and Hard has no entry, which
    // leaves {b}.
    EXPECT_EQ(snapshot.memoizedTagIDs(QStringLiteral("/S/Kicks/Hard")), QSet<QUuid>{b});
    EXPECT_EQ(snapshot.tagMemo.value("/S"), QSet<QUuid>{a});
    EXPECT_TRUE(snapshot.tagMemo.contains("/S/Kicks"));

    MetadataInheritance again;
    again.tagAssignments = {{"/S", {a}}, {"/S/Kicks", {b}}, {"/S/Kicks/Hard", {a}}};
    again.tagExclusions = {{"/S/Kicks", {a}}};
    // Hard assigns a again below the exclusion at Kicks, so a comes back beside the inherited b.
    EXPECT_EQ(again.memoizedTagIDs(QStringLiteral("/S/Kicks/Hard")), (QSet<QUuid>{a, b}));

    // A second question is answered from the memo, even if the tables changed meanwhile.
    again.tagAssignments.clear();
    EXPECT_EQ(again.memoizedTagIDs(QStringLiteral("/S/Kicks/Hard")), (QSet<QUuid>{a, b}));
    // No folder at all is a valid question with an empty answer.
    EXPECT_TRUE(again.memoizedTagIDs(std::nullopt).isEmpty());

    // "/S" has no parent to look at.
    MetadataInheritance top;
    top.tagAssignments = {{"/", {a}}, {"/S", {b}}};
    EXPECT_EQ(top.memoizedTagIDs(QStringLiteral("/S")), QSet<QUuid>{b});
    // Only "/S" is remembered. The walk neither reads the assignment on "/" nor makes an entry for
    // it.
    EXPECT_EQ(top.tagMemo.size(), 1);
}
