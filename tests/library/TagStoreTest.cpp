/*
 * Checks how TagStore keeps named tags, assigns them to paths and excludes them where a folder
 * above would pass them on. The tests edit a store built over the fixture's Defaults, then compare
 * its maps in memory with what lies under SampleTags, FileTagAssignments and FileTagExclusions. A
 * tag holds for a path when the path or a folder above it has the assignment and no exclusion
 * nearer to the path cancels it. To prove that an edit writes nothing, a test first removes the
 * stored key and then checks that it is still missing.
 */
#include "platform/Defaults.h"
#include "library/annotations/TagStore.h"
#include "TempDir.h"
#include "platform/PropertyList.h"
#include "platform/Uuid.h"
#include "AsideCopies.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// GoogleTest builds a new fixture for each test, so no tags carry over. Members are destroyed in
// reverse order: the Defaults goes before the folder that holds its file.
class TagStoreTest : public ::testing::Test {
protected:
    TempDir dir;
    // Held by pointer so that a test can swap in a Defaults on another file; a store built on the
    // old one must be gone by then.
    std::unique_ptr<Defaults> defaults = std::make_unique<Defaults>(dir.filePath("defaults.plist"));

    // A store holding named tags, stored as a user would have them.
    std::unique_ptr<TagStore> storeWithTags(const QStringList &names)
    {
        // Names pass through renameTag, which trims them, cuts them to 24 characters and numbers
        // duplicates. Give distinct, short names, or idOf will not find them as they were given.
        auto store = std::make_unique<TagStore>(*defaults);
        for (const QString &name : names)
            store->renameTag(store->appendNewTag(), name);
        return store;
    }

    // The match is exact, including case; a name that no tag has gives a null id.
    QUuid idOf(const TagStore &store, const QString &name)
    {
        for (const SampleTag &tag : store.tags()) {
            if (tag.name == name)
                return tag.id;
        }
        return {};
    }

    // Reads the stored list, not the store's memory, and keeps its order. A missing key or a value
    // that is no list gives no names.
    QStringList storedNames()
    {
        QStringList names;
        for (const QVariant &entry : defaults->array("SampleTags").value_or(QVariantList()))
            names.append(entry.toMap().value("name").toString());
        return names;
    }
};

TEST_F(TagStoreTest, TurningATagOnBelowAFolderThatHasIt)
{
    auto store = storeWithTags({"Drums"});
    const QUuid drums = idOf(*store, "Drums");
    store->setTag(drums, true, {"/S"});
    store->setTag(drums, false, {"/S/kick.wav"});
    // Drums comes from /S, so there is nothing of the file's own to remove; turning it off has to
    // be recorded as an exclusion on the file.
    EXPECT_EQ(store->exclusions().value("/S/kick.wav"), QSet<QUuid>{drums});
    EXPECT_TRUE(TagStore::effectiveTagIDs("/S/kick.wav", store->assignments(), store->exclusions()).isEmpty());

    // On again: the exclusion goes, and no own assignment is made for an inherited tag.
    store->setTag(drums, true, {"/S/kick.wav"});
    // The key itself must go: an entry left behind with an empty set would fail here.
    EXPECT_FALSE(store->exclusions().contains("/S/kick.wav"));
    EXPECT_FALSE(store->assignments().contains("/S/kick.wav"));
    EXPECT_EQ(TagStore::effectiveTagIDs("/S/kick.wav", store->assignments(), store->exclusions()),
              QSet<QUuid>{drums});

    // Off where it is not inherited only removes the assignment.
    store->setTag(drums, true, {"/T/snare.wav"});
    // Nothing above /T/snare.wav has the tag, so an exclusion would have nothing to cancel and
    // none may be made.
    store->setTag(drums, false, {"/T/snare.wav"});
    EXPECT_FALSE(store->assignments().contains("/T/snare.wav"));
    EXPECT_FALSE(store->exclusions().contains("/T/snare.wav"));

    // A folder earlier in the same list already counts for the paths after it.
    store->setTag(drums, true, {"/U", "/U/a.wav"});
    EXPECT_FALSE(store->assignments().contains("/U/a.wav"));
}

TEST_F(TagStoreTest, StoredFormsAfterChanges)
{
    auto store = storeWithTags({"Kick", "Snare"});
    const QUuid kick = idOf(*store, "Kick");
    store->setTag(kick, true, {"/S/a.wav", "/S/b.wav"});
    const QVariantMap assignments = defaults->dictionary("FileTagAssignments").value_or(QVariantMap());
    // The stored form is a dictionary from path to a list of id strings, in the spelling of
    // Uuid::toString.
    EXPECT_EQ(assignments.value("/S/a.wav").toList(), QVariantList{Uuid::toString(kick)});
    EXPECT_EQ(assignments.size(), 2);
    // The exclusions are written along with the assignments, even when empty. A missing key would
    // read as no value, which does not equal an empty map.
    EXPECT_EQ(defaults->dictionary("FileTagExclusions"), QVariantMap());

    const QVariantList tags = defaults->array("SampleTags").value_or(QVariantList());
    ASSERT_EQ(tags.size(), 2);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(tags[0].toMap(), (QVariantMap{{"id", Uuid::toString(kick)}, {"name", "Kick"}}));

    // A fresh store reads back the same.
    TagStore reread(*defaults);
    EXPECT_EQ(reread.tags(), store->tags());
    EXPECT_EQ(reread.assignments(), store->assignments());
}

TEST_F(TagStoreTest, EmptyPathListsAndUnknownTagsWriteNothing)
{
    auto store = storeWithTags({"Kick"});
    // With the key removed, it can only be there at the end if one of the three calls below wrote
    // it.
    defaults->remove("FileTagAssignments");
    store->setTag(idOf(*store, "Kick"), true, {});
    store->clearTags({});
    store->deleteTag(QUuid::createUuid());
    EXPECT_FALSE(defaults->contains("FileTagAssignments"));
    EXPECT_FALSE(defaults->contains("FileTagExclusions"));
}

TEST_F(TagStoreTest, AssigningATagThatIsGoneIsRefused)
{
    auto store = storeWithTags({"Kick"});
    const QUuid kick = idOf(*store, "Kick");
    store->deleteTag(kick);
    store->setTag(kick, true, {"/S/a.wav"});
    // An id that never belonged to a tag is refused just like that of a deleted one.
    store->setTag(QUuid::createUuid(), true, {"/S/a.wav"});
    EXPECT_TRUE(store->assignments().isEmpty());
    EXPECT_EQ(defaults->dictionary("FileTagAssignments"), QVariantMap());
}

TEST_F(TagStoreTest, ClearingAFolder)
{
    auto store = storeWithTags({"A", "B", "C", "D"});
    const QUuid a = idOf(*store, "A"), b = idOf(*store, "B"), c = idOf(*store, "C"), d = idOf(*store, "D");
    store->setTag(a, true, {"/S"});
    store->setTag(b, true, {"/S"});
    store->setTag(c, true, {"/S/Kicks"});
    store->setTag(d, true, {"/S/Kicks/hard.wav"});
    store->clearTags({"/S/Kicks"});
    EXPECT_FALSE(store->assignments().contains("/S/Kicks"));
    // Removing C is not enough to leave the folder without tags, since A and B still come down
    // from /S; clearing therefore excludes both here.
    EXPECT_EQ(store->exclusions().value("/S/Kicks"), (QSet<QUuid>{a, b}));
    // Clearing does not reach into the folder: the file keeps its own D, while A and B stay
    // cancelled by the exclusion above it.
    EXPECT_EQ(TagStore::effectiveTagIDs("/S/Kicks/hard.wav", store->assignments(), store->exclusions()),
              QSet<QUuid>{d});

    // Clearing a path that inherits nothing drops its exclusion entry.
    store->setTag(a, false, {"/T/x.wav"});
    store->clearTags({"/S"});
    EXPECT_FALSE(store->exclusions().contains("/S"));
}

TEST_F(TagStoreTest, InheritanceDownFolders)
{
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    const TagPathMap assignments = {{"/S", {a}}, {"/S/Kicks", {b}}, {"/S/Kicks/Hard/x.wav", {a}}};
    const TagPathMap exclusions = {{"/S/Kicks", {a}}};
    // Walking down: /S gives a, /S/Kicks takes a away and adds b, and Hard has no entry of its
    // own, so b is left.
    EXPECT_EQ(TagStore::effectiveTagIDs("/S/Kicks/Hard", assignments, exclusions), QSet<QUuid>{b});
    // The file's own assignment lies below the exclusion and brings a back, beside the inherited
    // b.
    EXPECT_EQ(TagStore::effectiveTagIDs("/S/Kicks/Hard/x.wav", assignments, exclusions), (QSet<QUuid>{a, b}));
    // A slash at the end makes no difference to the result.
    EXPECT_EQ(TagStore::effectiveTagIDs("/S/Kicks/Hard/", assignments, exclusions), QSet<QUuid>{b});
    // The exclusion on /S/Kicks does not touch a sibling folder.
    EXPECT_EQ(TagStore::effectiveTagIDs("/S/Other", assignments, exclusions), QSet<QUuid>{a});
    EXPECT_TRUE(TagStore::effectiveTagIDs("/T", assignments, exclusions).isEmpty());
    // An assignment on "/" counts for nothing, not even for "/" itself.
    EXPECT_TRUE(TagStore::effectiveTagIDs("/", {{"/", {a}}}, {}).isEmpty());

    // A path of one character or directly below "/" inherits nothing.
    auto store = storeWithTags({"A"});
    store->setTag(idOf(*store, "A"), true, {"/"});
    EXPECT_TRUE(store->inheritedTagIDs("/x").isEmpty());
    EXPECT_TRUE(store->inheritedTagIDs("x").isEmpty());
}

TEST_F(TagStoreTest, ParentPaths)
{
    // "/" and "" are their own parents, so a loop that climbs with parentPath must stop once the
    // path no longer changes. Slashes at the end or doubled do not count as a level: "/a/b/" and
    // "/a//b" both give "/a" for the right reason, having b as last name.
    const std::vector<std::pair<QString, QString>> cases = {
        {"/a/b", "/a"}, {"/a/b/", "/a"}, {"/a", "/"}, {"/", "/"}, {"a", ""}, {"", ""}, {"a/b", "a"}, {"/a//b", "/a"},
    };
    for (const auto &[path, parent] : cases)
        EXPECT_EQ(TagStore::parentPath(path), parent) << path.toStdString();
}

TEST_F(TagStoreTest, RenamingCleansAndMakesNamesUnique)
{
    auto store = storeWithTags({"Kick 2", "Kick 3", "Snare"});
    // Appended after the three named tags, so tags().last() is this one throughout the test.
    const QUuid tag = store->appendNewTag();
    struct Case {
        QString typed;
        QString stored;
    };
    // The cases run in order on one tag. "kick 2" clashes with "Kick 2" whatever the case, and
    // "Kick 3" is taken too, so the count goes on to 4. The 30 typed characters of the third case
    // are cut to 24, ending at x. In the last case a letter and its combining accent count as one
    // character.
    const std::vector<Case> cases = {
        {"  Kick \n", "Kick"},
        {"kick 2", "kick 4"},
        {"Abcdefghijklmnopqrstuvwxyz0123", "Abcdefghijklmnopqrstuvwx"},
        {"SNARE", "SNARE 2"},
        {"e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"
         "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301",
         "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"
         "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"}, // 24 characters, 48 code units
    };
    for (const Case &c : cases) {
        store->renameTag(tag, c.typed);
        EXPECT_EQ(store->tags().last().name, c.stored) << c.typed.toStdString();
    }
    // Only white space: nothing changes.
    store->renameTag(tag, " \t ");
    // The name from the last case is still there: 24 characters of two code units each, and size()
    // counts code units.
    EXPECT_EQ(store->tags().last().name.size(), 48);
    EXPECT_EQ(storedNames().size(), 4);
}

TEST_F(TagStoreTest, UniqueNamesAtTheLimits)
{
    auto store = storeWithTags({"Abcdefghijklmnopqrstuvwx", "Pads 999", "Kick"});
    // The suffix " 2" has to fit into the 24 characters, so the base is cut to 22 and ends at V.
    EXPECT_EQ(store->uniqueTagName("ABCDEFGHIJKLMNOPQRSTUVWX"), "ABCDEFGHIJKLMNOPQRSTUV 2");
    // Counting does not go past 999: the name comes back as it is although another tag has it, so
    // callers cannot count on a unique result at this limit.
    EXPECT_EQ(store->uniqueTagName("pads 999"), "pads 999");
    EXPECT_EQ(store->uniqueTagName("KICK"), "KICK 2");
    // The tag's own id leaves it out of the comparison; without it, giving a tag the name it
    // already has would yield "Kick 2".
    EXPECT_EQ(store->uniqueTagName("Kick", idOf(*store, "Kick")), "Kick");
    EXPECT_EQ(store->uniqueTagName(""), "");
    EXPECT_EQ(store->uniqueTagName("Hats"), "Hats");
}

TEST_F(TagStoreTest, MovingTags)
{
    auto store = storeWithTags({"A", "B", "C", "D"});
    const auto names = [&] {
        QStringList list;
        for (const SampleTag &tag : store->tags())
            list.append(tag.name);
        return list;
    };
    // The index is a gap in the list as it stands before the move, and -1 means the front.
    store->moveTag(idOf(*store, "C"), -1);
    EXPECT_EQ(names(), (QStringList{"C", "A", "B", "D"}));
    store->moveTag(idOf(*store, "C"), 4);
    EXPECT_EQ(names(), (QStringList{"A", "B", "D", "C"}));
    // In A, B, D, C gap 2 lies between B and D, counted with A still in place, so A ends up at
    // index 1.
    store->moveTag(idOf(*store, "A"), 2);
    EXPECT_EQ(names(), (QStringList{"B", "A", "D", "C"}));
    store->moveTag(idOf(*store, "C"), 0);
    EXPECT_EQ(names(), (QStringList{"C", "B", "A", "D"}));
    EXPECT_EQ(storedNames(), names());

    // Its own index or the one after it: nothing moves and nothing is written.
    defaults->remove("SampleTags");
    // In C, B, A, D the tag B sits between gaps 1 and 2, so either one leaves it where it is.
    store->moveTag(idOf(*store, "B"), 1);
    store->moveTag(idOf(*store, "B"), 2);
    store->moveTag(idOf(*store, "C"), -1);
    store->moveTag(QUuid::createUuid(), 0);
    EXPECT_FALSE(defaults->contains("SampleTags"));
}

TEST_F(TagStoreTest, DeletingATagRemovesItEverywhere)
{
    auto store = storeWithTags({"A", "B"});
    const QUuid a = idOf(*store, "A"), b = idOf(*store, "B");
    store->setTag(a, true, {"/S", "/T/x.wav"});
    store->setTag(b, true, {"/T/x.wav"});
    store->setTag(a, false, {"/S/y.wav"});
    store->deleteTag(a);
    EXPECT_EQ(store->tags().size(), 1);
    // /S had only A and loses its entry altogether, while /T/x.wav keeps B.
    EXPECT_EQ(store->assignments(), (TagPathMap{{"/T/x.wav", {b}}}));
    // Turning A off for /S/y.wav had made an exclusion, because /S passed it on; that goes with
    // the tag as well.
    EXPECT_TRUE(store->exclusions().isEmpty());
    EXPECT_EQ(defaults->dictionary("FileTagAssignments").value_or(QVariantMap()).keys(), QStringList{"/T/x.wav"});
    EXPECT_EQ(storedNames(), QStringList{"B"});
}

TEST_F(TagStoreTest, UnnamedTagsAreNotStored)
{
    auto store = storeWithTags({"A"});
    const QUuid fresh = store->appendNewTag();
    store->moveTag(fresh, 0); // saves the list
    EXPECT_EQ(store->tags().size(), 2);
    EXPECT_EQ(storedNames(), QStringList{"A"});
    // Created after the edits, so it counts only the signal from reload.
    QSignalSpy tagsChanged(store.get(), &TagStore::tagsChanged);
    store->reload();
    // Reloading takes the list from what is stored, so the tag that never got a name is lost.
    EXPECT_EQ(store->tags().size(), 1);
    EXPECT_EQ(tagsChanged.count(), 1);
}

TEST_F(TagStoreTest, MovingPaths)
{
    auto store = storeWithTags({"A", "B"});
    const QUuid a = idOf(*store, "A"), b = idOf(*store, "B");
    // /a/bc begins with the same letters as /a/b but does not lie below it, so moving /a/b must
    // leave it alone.
    store->setTag(a, true, {"/a/b", "/a/bc"});
    store->setTag(b, true, {"/a/b/x", "/c/x"});
    store->movePaths("/a/b", "/c");
    // /a/b/x lands on /c/x, which has an entry already; the two become one, and three paths remain
    // of four.
    EXPECT_EQ(store->assignments(), (TagPathMap{{"/c", {a}}, {"/c/x", {b}}, {"/a/bc", {a}}}));
    EXPECT_EQ(defaults->dictionary("FileTagAssignments").value_or(QVariantMap()).size(), 3);

    // Nothing under the old path: nothing announced, nothing written.
    defaults->remove("FileTagAssignments");
    QSignalSpy changed(store.get(), &TagStore::assignmentsChanged);
    store->movePaths("/nowhere", "/else");
    store->movePaths("/c", "/c");
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(defaults->contains("FileTagAssignments"));

    // The slash at the end is ignored both in the old path and in the key.
    EXPECT_EQ(TagStore::rekeyPaths({{"/a/", {a}}, {"/a/x", {b}}}, "/a/", "/n"), (TagPathMap{{"/n", {a}}, {"/n/x", {b}}}));
}

TEST_F(TagStoreTest, LoadingKeepsEveryReadableEntry)
{
    const QString good = Uuid::toString(QUuid::createUuid());
    const QString other = Uuid::toString(QUuid::createUuid());
    // Only Kick and Snare are usable. Two of the skipped entries carry Snare's id, so a skipped
    // entry must not stop a later good one with the same id.
    defaults->set("SampleTags", QVariantList{
                                    QVariantMap{{"id", good}, {"name", "Kick"}},
                                    QVariantMap{{"id", "not-a-uuid"}, {"name", "Bad id"}},
                                    QVariantMap{{"id", other}, {"name", ""}},
                                    QVariantMap{{"id", other}, {"name", qint64(5)}},
                                    QStringLiteral("stray"),
                                    QVariantMap{{"id", other}, {"name", "Snare"}},
                                });
    // A list keeps its readable ids and drops the rest; a path left with none, or whose value is
    // no list, gets no entry.
    defaults->set("FileTagAssignments", QVariantMap{
                                            {"/ok", QVariantList{good, "junk", qint64(3)}},
                                            {"/allbad", QVariantList{"junk"}},
                                            {"/notalist", good},
                                            {"/also", QVariantList{other}},
                                        });
    // A wrong type reads as an empty table and must not disturb the other two.
    defaults->set("FileTagExclusions", QStringLiteral("wrong type"));
    TagStore store(*defaults);
    ASSERT_EQ(store.tags().size(), 2);
    EXPECT_EQ(store.tags()[0].name, "Kick");
    EXPECT_EQ(store.tags()[1].name, "Snare");
    EXPECT_EQ(store.assignments(), (TagPathMap{{"/ok", {*Uuid::parse(good)}}, {"/also", {*Uuid::parse(other)}}}));
    EXPECT_TRUE(store.exclusions().isEmpty());
}

// A stored table of the wrong type is kept aside before the first edit writes over it; with no
// way to keep a copy, the stored value is left as it is while edits live in memory, until a
// copy can be made.
TEST_F(TagStoreTest, UnreadableStoredTablesAreKeptBeforeAnEditWritesOverThem)
{
    struct Case {
        const char *key;
        std::function<void(TagStore &)> edit;
    };
    // Each edit is one that writes its key. setTag needs the id of a real tag, since it refuses
    // unknown ones, and clearTags writes the exclusions even though /a has no tags.
    const std::vector<Case> cases = {
        {"SampleTags", [](TagStore &store) { store.renameTag(store.appendNewTag(), "Kick"); }},
        {"FileTagAssignments", [](TagStore &store) { store.setTag(store.appendNewTag(), true, {"/a"}); }},
        {"FileTagExclusions", [](TagStore &store) { store.clearTags({"/a"}); }},
    };
    // For SampleTags a list is the right type but has no readable entry; for the other two keys
    // the type itself is wrong.
    const QVariant wrong = QVariantList{QStringLiteral("made by the user"), qint64(7)};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        const QString key = QString::fromLatin1(c.key);
        for (const bool writable : {true, false}) {
            SCOPED_TRACE(writable ? "writable data folder" : "read-only data folder");
            // Copies from the round before would spoil the counts below.
            removeAsideCopies(key);
            defaults = std::make_unique<Defaults>(dir.filePath(QStringLiteral("defaults-%1-%2.plist").arg(key).arg(writable)));
            // Has to be stored before the store is built, because the constructor reads the
            // tables.
            defaults->set(key, wrong);
            // Optional, so that the failure can be ended in the middle of a round while the same
            // store lives on.
            std::optional<FailingAsideWrites> failing;
            if (!writable)
                failing.emplace();
            TagStore store(*defaults);
            c.edit(store);
            if (writable) {
                const QStringList copies = asideCopies(key);
                ASSERT_EQ(copies.size(), 1);
                QFile copy(copies.first());
                ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
                EXPECT_EQ(PropertyList::decode(copy.readAll()), wrong);
                EXPECT_NE(defaults->object(key), wrong);
                continue;
            }
            EXPECT_TRUE(asideCopies(key).isEmpty());
            EXPECT_EQ(defaults->object(key), wrong);
            // Once a copy can be written, the next edit keeps it and then stores.
            failing.reset();
            c.edit(store);
            EXPECT_EQ(asideCopies(key).size(), 1);
            EXPECT_NE(defaults->object(key), wrong);
        }
    }
}
