/*
 * Tests how UserSettings loads, repairs and stores its state in a Defaults file. On start it reads
 * the stored keys, uses defaults for values of the wrong type or range, and fills in or rewrites
 * collections where needed; setters then write to Defaults, and flush brings that to disk.
 * Collections that cannot be read are copied aside before they are overwritten, and held back
 * while no copy can be made. Most tests therefore store raw values first, start the settings on
 * them and compare memory with what is stored. Reports about roots and skipped parts are checked
 * through captured console lines.
 */
#include "settings/BookmarkGroup.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/SafeFile.h"
#include "settings/UserSettings.h"

#include "AsideCopies.h"
#include "CapturedConsole.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

// One test's folder, its defaults and a way to start settings on them. The settings are built on
// the fixture's defaults, so declare what start returns after the fixture, to have it destroyed
// first.
struct Fixture {
    TempDir dir;
    std::unique_ptr<Defaults> defaults = std::make_unique<Defaults>(dir.filePath("defaults.plist"));

    std::unique_ptr<UserSettings> start() { return std::make_unique<UserSettings>(*defaults); }
};

// Builds count collections named G0, G1 and so on, with new ids and no folders; an empty color
// leaves the colour unset, which the start fills in.
QList<BookmarkGroup> groups(int count, const QString &color = {})
{
    QList<BookmarkGroup> list;
    for (int i = 0; i < count; ++i)
        list.append(BookmarkGroup{QUuid::createUuid(), QStringLiteral("G%1").arg(i), {}, color});
    return list;
}

// Runs action and counts the posts of name that arrive before it returns; a post delivered later
// would be missed.
int countPosts(const QString &name, const std::function<void()> &action)
{
    int posts = 0;
    ObserverToken token = NotificationCenter::defaultCenter().observe(name, [&](const Notification &) { ++posts; });
    action();
    return posts;
}

} // namespace

TEST(UserSettings, FirstRunWritesTheDefaultCollectionOnly)
{
    Fixture f;
    auto settings = f.start();
    ASSERT_EQ(settings->bookmarks().size(), 1);
    EXPECT_EQ(settings->bookmarks()[0].name, "Collection");
    EXPECT_EQ(settings->bookmarks()[0].colorHex, "EF5356");
    EXPECT_TRUE(settings->bookmarks()[0].paths.isEmpty());
    EXPECT_TRUE(settings->isSynced());
    EXPECT_EQ(settings->volume(), 0.5f);
    EXPECT_TRUE(settings->midiCatchNotes());
    EXPECT_TRUE(settings->separateMIDIFiles());
    EXPECT_TRUE(settings->sortByBPM());
    EXPECT_FALSE(settings->sortRomanNumerals());
    EXPECT_TRUE(settings->autoPauseWhenUnfocused());
    // Reading a default must not store it: only the new collection is written, and the other keys
    // stay absent.
    EXPECT_EQ(f.defaults->dictionaryRepresentation().keys(), QStringList{"bookmarks"});
    const auto stored = BookmarkGroup::decodeList(f.defaults->data("bookmarks").value_or(QByteArray()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, settings->bookmarks());
}

// A start and a quit with nothing changed leave the settings file alone: a big file is not
// rewritten each time.
TEST(UserSettings, StartingAndQuittingWithNothingChangedWritesNothing)
{
    TempDir dir;
    const QString path = dir.filePath("defaults.plist");
    const QString root = dir.makeDir("Samples");
    {
        Defaults defaults(path);
        UserSettings settings(defaults);
        ASSERT_TRUE(settings.addRoot(root, 0));
        settings.setVolume(0.25f);
        // The file has to be complete before counting begins, or the write of this first session
        // could be counted against the later ones.
        ASSERT_TRUE(defaults.flush());
    }
    int writes = 0;
    // Used as a counter, not to cause faults: the comparison adds 1 for each Create step, and 0 is
    // returned each time.
    SafeFile::setFaultForTesting([&](SafeFile::Step step, const QString &) {
        writes += step == SafeFile::Step::Create;
        return 0;
    });
    for (int run = 0; run < 2; ++run) {
        Defaults defaults(path);
        UserSettings settings(defaults);
        // A check that returns from the test, such as ASSERT, does not belong in this loop: the
        // hook would stay installed with a reference to the dead local writes.
        EXPECT_EQ(settings.bookmarks()[0].paths.size(), 1);
        settings.setVolume(0.25f);
        defaults.writeThroughFromNowOn();
    }
    SafeFile::setFaultForTesting({});
    EXPECT_EQ(writes, 0);
}

TEST(UserSettings, StartUpReadingTable)
{
    struct Case {
        const char *what;
        std::function<void(Defaults &)> store;
        std::function<void(const UserSettings &, const Defaults &)> check;
    };
    const Case cases[] = {
        {"selectedGroup above the count is clamped and rewritten",
         [](Defaults &d) {
             d.set("bookmarks", BookmarkGroup::encodeList(groups(2, "111111")));
             // Two collections have the indexes 0 and 1, so 5 is clamped to 1 and the stored value
             // follows.
             d.set("selectedGroup", 5);
         },
         [](const UserSettings &s, const Defaults &d) {
             EXPECT_EQ(s.selectedGroup(), 1);
             EXPECT_EQ(d.integer("selectedGroup"), 1);
         }},
        {"a negative selectedGroup becomes 0 and is rewritten; the collections stay",
         [](Defaults &d) {
             d.set("bookmarks", BookmarkGroup::encodeList(groups(2, "111111")));
             d.set("selectedGroup", -3);
         },
         [](const UserSettings &s, const Defaults &d) {
             EXPECT_EQ(s.selectedGroup(), 0);
             EXPECT_EQ(d.integer("selectedGroup"), 0);
             ASSERT_EQ(s.bookmarks().size(), 2);
             EXPECT_EQ(s.bookmarks()[1].name, "G1");
             EXPECT_TRUE(s.groupID(0));
         }},
        {"an empty collection list starts with the default collection",
         [](Defaults &d) {
             // A stored list with nothing in it, unlike the missing key of a first run; both end
             // with the default collection.
             d.set("bookmarks", BookmarkGroup::encodeList({}));
             d.set("selectedGroup", 0);
         },
         [](const UserSettings &s, const Defaults &d) {
             ASSERT_EQ(s.bookmarks().size(), 1);
             EXPECT_EQ(s.bookmarks()[0].name, "Collection");
             EXPECT_EQ(s.selectedGroup(), 0);
             EXPECT_EQ(BookmarkGroup::decodeList(*d.data("bookmarks")), s.bookmarks());
         }},
        {"midiInstrument out of range reads as 0 but is not rewritten",
         [](Defaults &d) { d.set("midiInstrument", 7); },
         [](const UserSettings &s, const Defaults &d) {
             // Only the start leaves the stored 7; reloadFromDefaults rewrites it to 0, as a later
             // test checks.
             EXPECT_EQ(s.midiInstrument(), 0);
             EXPECT_EQ(d.integer("midiInstrument"), 7);
         }},
        {"keySpelling 5 reads as auto, 2 as sharp",
         [](Defaults &d) { d.set("keySpelling", 5); },
         [](const UserSettings &s, const Defaults &) { EXPECT_EQ(s.keySpelling(), KeySpelling::Auto); }},
        {"keySpelling 2 reads as sharp", [](Defaults &d) { d.set("keySpelling", 2); },
         [](const UserSettings &s, const Defaults &) { EXPECT_EQ(s.keySpelling(), KeySpelling::Sharp); }},
        {"wrong-typed values read as their defaults",
         [](Defaults &d) {
             d.set("volume", QStringLiteral("loud"));
             // The integer 0 is not taken as false, nor true below as theme 1: a value must have
             // the right type, and the expected results differ from what a conversion would give.
             d.set("sortByBPM", 0);
             d.set("selectedTheme", true);
             d.set("selectedPathIndex", QStringLiteral("2"));
         },
         [](const UserSettings &s, const Defaults &) {
             EXPECT_EQ(s.volume(), 0.5f);
             EXPECT_TRUE(s.sortByBPM());
             EXPECT_EQ(s.selectedTheme(), 0);
             EXPECT_FALSE(s.selectedPathIndex());
         }},
        {"stored values are taken",
         [](Defaults &d) {
             // 0.25 has an exact binary form, so going from double to float loses nothing and the
             // values can be compared with ==.
             d.set("volume", 0.25);
             d.set("selectedTheme", 6);
             d.set("midiOctaveShift", -2);
             d.set("selectedPathIndex", 3);
             d.set("hideFileExtensions", true);
         },
         [](const UserSettings &s, const Defaults &) {
             EXPECT_EQ(s.volume(), 0.25f);
             EXPECT_EQ(s.selectedTheme(), 6);
             EXPECT_EQ(s.midiOctaveShift(), -2);
             EXPECT_EQ(s.selectedPathIndex(), 3);
             EXPECT_TRUE(s.hideFileExtensions());
         }},
        {"legacy names are merged, colours filled, groupNames removed",
         [](Defaults &d) {
             d.set("bookmarks", BookmarkGroup::encodeList(groups(3)));
             // Two names for three collections: names go by position, and the third keeps its G2.
             d.set("groupNames", QStringList{"Drums", "Keys"});
         },
         [](const UserSettings &s, const Defaults &d) {
             ASSERT_EQ(s.bookmarks().size(), 3);
             EXPECT_EQ(s.bookmarks()[0].name, "Drums");
             EXPECT_EQ(s.bookmarks()[1].name, "Keys");
             EXPECT_EQ(s.bookmarks()[2].name, "G2");
             EXPECT_EQ(s.bookmarks()[0].colorHex, "F07676");
             EXPECT_EQ(s.bookmarks()[1].colorHex, "76A5F0");
             EXPECT_EQ(s.bookmarks()[2].colorHex, "F0E176");
             EXPECT_FALSE(d.contains("groupNames"));
             // The merged result has to be stored, as the old names are gone and could not be
             // merged again at the next start.
             EXPECT_EQ(BookmarkGroup::decodeList(*d.data("bookmarks")), s.bookmarks());
         }},
        {"groupNames that is not a list of strings is left alone",
         [](Defaults &d) { d.set("groupNames", QVariantList{1, 2}); },
         [](const UserSettings &s, const Defaults &d) {
             EXPECT_EQ(s.bookmarks()[0].name, "Collection");
             EXPECT_TRUE(d.contains("groupNames"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        c.store(*f.defaults);
        auto settings = f.start();
        // An ASSERT inside check only returns from that lambda, so the remaining rows still run.
        c.check(*settings, *f.defaults);
    }
}

TEST(UserSettings, UndecodableCollectionsAreKeptAsideBeforeTheDefaultReplacesThem)
{
    Fixture f;
    const QByteArray garbage("not a property list at all");
    f.defaults->set("bookmarks", garbage);
    auto settings = f.start();
    ASSERT_EQ(settings->bookmarks().size(), 1);
    EXPECT_EQ(settings->bookmarks()[0].name, "Collection");

    // The writer keeps the copy before it writes the file.
    ASSERT_TRUE(f.defaults->flush());
    const QString dataDir = qEnvironmentVariable("XDG_DATA_HOME") + "/PLIM Browser";
    // The folder comes from the environment and is not emptied here, so copies of other tests may
    // lie in it: hence at least one, and the last by name.
    const QStringList aside = QDir(dataDir).entryList({"bookmarks-unreadable-*.plist"}, QDir::Files);
    ASSERT_FALSE(aside.isEmpty());
    QFile kept(dataDir + "/" + aside.last());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), garbage);
}

TEST(UserSettings, CollectionsOfTheWrongTypeAreKeptAsideToo)
{
    const QString dataDir = qEnvironmentVariable("XDG_DATA_HOME") + "/PLIM Browser";
    // A plain string, and a list whose content is right but which is stored as a list and not as
    // encoded data; neither is read as collections.
    const QVariant wrong[] = {QStringLiteral("Drums"), PropertyList::decode(BookmarkGroup::encodeList(groups(1)))->toList()};
    for (const QVariant &value : wrong) {
        SCOPED_TRACE(value.typeName());
        QDir(dataDir).removeRecursively();
        Fixture f;
        f.defaults->set("bookmarks", value);
        auto settings = f.start();
        ASSERT_EQ(settings->bookmarks().size(), 1);
        EXPECT_EQ(settings->bookmarks()[0].name, "Collection");
        ASSERT_TRUE(f.defaults->flush());
        const QStringList aside = QDir(dataDir).entryList({"bookmarks-unreadable-*.plist"}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        QFile kept(dataDir + "/" + aside.first());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // Not bytes this time, so the copy is a property list and has to be decoded before
        // comparing.
        EXPECT_EQ(PropertyList::decode(kept.readAll()), value);
    }
}

// With a data folder that cannot be written, the unreadable stored collections are left in the
// file as they are, the default collection lives in memory only (changes included), and the
// first change made once a copy can be written keeps the copy and then stores.
TEST(UserSettings, UnreadableCollectionsThatCannotBeKeptAreLeftAsTheyAre)
{
    const QVariant unreadable[] = {QStringLiteral("Drums"), QByteArray("\x01\x02 not a property list")};
    for (const QVariant &value : unreadable) {
        SCOPED_TRACE(value.typeName());
        removeAsideCopies("bookmarks");
        Fixture f;
        f.defaults->set("bookmarks", value);
        // An optional, so that the failure can be ended in the middle of the test with reset.
        std::optional<FailingAsideWrites> failing(std::in_place);
        auto settings = f.start();
        EXPECT_TRUE(f.defaults->isHeldBack("bookmarks"));
        ASSERT_EQ(settings->bookmarks().size(), 1);
        EXPECT_EQ(settings->bookmarks()[0].name, "Collection");
        EXPECT_EQ(f.defaults->object("bookmarks"), value);
        settings->addGroup("Loops", "");
        EXPECT_EQ(settings->bookmarks().size(), 2);
        EXPECT_EQ(f.defaults->object("bookmarks"), value);

        // A workspace switch reads them again and says so again.
        QSignalSpy found(f.defaults.get(), &Defaults::keysHeldBack);
        settings->reloadFromDefaults();
        // Told by the writer, once it found that no copy can be kept.
        ASSERT_TRUE(f.defaults->flush());
        EXPECT_EQ(found.count(), 1);
        EXPECT_EQ(f.defaults->object("bookmarks"), value);
        EXPECT_TRUE(asideCopies("bookmarks").isEmpty());

        failing.reset();
        settings->addGroup("Loops", "");
        EXPECT_FALSE(f.defaults->isHeldBack("bookmarks"));
        const QStringList copies = asideCopies("bookmarks");
        ASSERT_EQ(copies.size(), 1);
        QFile kept(copies.first());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        const QByteArray bytes = kept.readAll();
        // Bytes are kept raw and other values as a property list; a copy that does not decode
        // becomes an empty QVariant and so fails the comparison.
        EXPECT_EQ(value.typeId() == QMetaType::QByteArray ? QVariant(bytes) : PropertyList::decode(bytes).value_or(QVariant()), value);
        const auto stored = BookmarkGroup::decodeList(f.defaults->data("bookmarks").value_or(QByteArray()));
        ASSERT_TRUE(stored);
        EXPECT_EQ(*stored, settings->bookmarks());
    }
}

// What can be read is kept: a collection without a name or a list of roots, an item that is no
// collection and a root that is not data are left out and described one by one.
TEST(UserSettings, DecodingKeepsWhatCanBeReadAndIsLenientAboutIdAndColour)
{
    // Of the four items only the second survives: the first lacks a name, the third its paths, the
    // fourth is a number. In the second, /y is a string among byte arrays and is dropped.
    const QByteArray stored = PropertyList::encodeBinary(QVariantList{
        QVariantMap{{"paths", QVariantList{}}},
        QVariantMap{{"name", "A"}, {"paths", QVariantList{QByteArray("/x"), "/y", QByteArray("/z")}}, {"id", "nope"}, {"colorHex", 5}},
        QVariantMap{{"name", "B"}},
        qint64(3),
    });
    QStringList skipped;
    const auto decoded = BookmarkGroup::decodeList(stored, &skipped);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 1);
    EXPECT_EQ(decoded->first().name, "A");
    // An id that is no UUID still yields one that is not null, and a colour that is no string
    // becomes empty; neither costs the collection.
    EXPECT_FALSE(decoded->first().id.isNull());
    EXPECT_EQ(decoded->first().colorHex, "");
    EXPECT_EQ(decoded->first().paths, (QList<QByteArray>{"/x", "/z"}));
    // Numbers in the messages count from 1 and follow the stored list, skipped items included.
    EXPECT_EQ(skipped, (QStringList{"collection 1 has no name", "folder 2 of collection 2 (\"A\") is not bookmark data",
                                    "collection 3 (\"B\") has no list of folders", "item 4 is not a collection"}));
    // With something other than a list at the top there is nothing to keep, so no value comes back
    // at all, not an empty list.
    EXPECT_FALSE(BookmarkGroup::decodeList(PropertyList::encodeBinary(QVariantMap{{"name", "A"}})));
}

// Starting with collections of which some cannot be read says on the console what was left out,
// one line each (StoredKeysTest covers what is kept and the copy aside).
TEST(UserSettings, WhatIsLeftOutOfTheStoredCollectionsIsReportedOneLineEach)
{
    Fixture f;
    f.defaults->set("bookmarks", PropertyList::encodeBinary(QVariantList{
                                     QVariantMap{{"name", "Drums"}, {"paths", QVariantList{QByteArray("/a"), qint64(1)}}},
                                     QStringLiteral("stray"),
                                 }));
    CapturedConsole console;
    auto settings = f.start();
    // Only the lines about skipped parts are compared, so other output of the start does not
    // matter.
    const QStringList lines = console.lines().filter("Skipped");
    EXPECT_EQ(lines, (QStringList{"Skipped part of the stored collections: folder 2 of collection 1 (\"Drums\") is not bookmark data",
                                  "Skipped part of the stored collections: item 2 is not a collection"}));
}

TEST(UserSettings, SettersWriteAndTheListingFlagsPostEvenWhenUnchanged)
{
    Fixture f;
    auto settings = f.start();
    // sortByBPM is true already, yet the call posts once and writes the key, which was not stored
    // before.
    EXPECT_EQ(countPosts(UserSettings::sortingChangedNotification, [&] { settings->setSortByBPM(true); }), 1);
    EXPECT_EQ(f.defaults->boolValue("sortByBPM"), true);
    settings->setVolume(0.75f);
    EXPECT_EQ(f.defaults->real("volume"), 0.75);
    settings->setKeySpelling(KeySpelling::Flat);
    // The number is what lies in stored settings, so renumbering the enum would change the meaning
    // of existing files.
    EXPECT_EQ(f.defaults->integer("keySpelling"), 1);
    EXPECT_EQ(countPosts(UserSettings::sortingChangedNotification, [&] { settings->restoreDefaultSettings(); }), 3);
    EXPECT_EQ(settings->keySpelling(), KeySpelling::Auto);
    EXPECT_EQ(settings->volume(), 0.75f); // left alone by the default settings
}

TEST(UserSettings, ReloadFromDefaultsRewritesClampedValuesAndFactoryResetStartsOver)
{
    Fixture f;
    f.defaults->set("midiInstrument", 7);
    auto settings = f.start();
    settings->addGroup("Second", "");
    settings->setIsSynced(false);
    // Written past the settings object, which still holds Second until the reload replaces its
    // state.
    f.defaults->set("bookmarks", BookmarkGroup::encodeList(groups(2, "ABCDEF")));
    f.defaults->set("selectedGroup", 9);
    settings->reloadFromDefaults();
    EXPECT_EQ(f.defaults->integer("midiInstrument"), 0);
    EXPECT_EQ(settings->selectedGroup(), 1);
    EXPECT_EQ(settings->bookmarks().size(), 2);
    // The reload makes the synced copy equal to what was read and drops the false set above.
    EXPECT_EQ(settings->syncedBookmarks(), settings->bookmarks());
    EXPECT_TRUE(settings->isSynced());

    settings->setVolume(0.1f);
    settings->factoryReset();
    ASSERT_EQ(settings->bookmarks().size(), 1);
    EXPECT_EQ(settings->bookmarks()[0].name, "Collection");
    EXPECT_EQ(settings->selectedGroup(), 0);
    EXPECT_EQ(settings->volume(), 0.5f);
    // Not synced after a reset, whereas a first run begins synced.
    EXPECT_FALSE(settings->isSynced());
    EXPECT_FALSE(f.defaults->contains("selectedPathIndex"));
}

TEST(UserSettings, ARootThatDoesNotResolveIsReportedOnceWhileItStaysSo)
{
    Fixture f;
    const QString drums = f.dir.makeDir("Drums");
    auto settings = f.start();
    // The root is added while the folder exists and the folder removed afterwards, so the stored
    // bookmark is one that once resolved.
    ASSERT_TRUE(settings->addRoot(drums, 0));
    ASSERT_TRUE(QDir(drums).removeRecursively());

    CapturedConsole console;
    for (int asked = 0; asked < 5; ++asked) {
        settings->startAccessingRoots();
        EXPECT_FALSE(settings->rootURL(0));
    }
    // Ten asks in all, five through startAccessingRoots and five through rootURL, for one line.
    EXPECT_EQ(console.lines().size(), 1);

    // Back and looked at again, then gone again: reported again.
    f.dir.makeDir("Drums");
    // The success in between matters: it ends the failure already reported, so that the next one
    // counts as new.
    settings->lookAgainAtRoots();
    EXPECT_EQ(settings->rootURL(0), drums);
    ASSERT_TRUE(QDir(drums).removeRecursively());
    CapturedConsole again;
    // No lookAgainAtRoots this time: stopAccessingRoots itself finds the folder gone, and its
    // second call adds no line.
    settings->stopAccessingRoots();
    settings->stopAccessingRoots();
    const QStringList lines = again.lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().startsWith("Error resolving bookmark: ")) << lines.first().toStdString();
    EXPECT_TRUE(lines.first().contains(drums)) << lines.first().toStdString();
}
