/*
 * Checks the round trip between a store of defaults and backup bytes. Building goes from a
 * Defaults, or from its plain map with a set of gone paths, to an encoded property list, which the
 * helper decodes again so the tests can look inside. Applying goes the other way: bytes are judged
 * by their format marker, then keys in the store are set or removed. No state is shared between
 * tests; one that needs defaults makes its own Store over a temporary folder.
 */
#include "workspaces/AppBackup.h"

#include "platform/Defaults.h"
#include "platform/FolderRules.h"
#include "platform/PropertyList.h"
#include "settings/BookmarkGroup.h"
#include "StuckMount.h"
#include "TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The folder must stay declared before the defaults: its path is needed to construct them, and
// members are destroyed in reverse order, so the defaults go while the folder still exists.
struct Store {
    TempDir dir;
    Defaults defaults{dir.filePath("defaults.plist")};
};

// Bytes that cannot be decoded, or that hold something other than a dictionary, come back as an
// empty map, so a failure shows up as missing keys in the checks that follow.
QVariantMap decoded(const QByteArray &bytes)
{
    return PropertyList::decode(bytes).value_or(QVariant()).toMap();
}

} // namespace

TEST(AppBackup, KeysInTheirFixedOrder)
{
    const QStringList &keys = AppBackup::backedUpKeys();
    // Asserted rather than expected, since a shorter list would make the fixed indexes below run
    // out of range.
    ASSERT_EQ(keys.size(), 37);
    EXPECT_EQ(keys.first(), "selectedTheme");
    EXPECT_EQ(keys[12], "bookmarks");
    EXPECT_EQ(keys[20], "FileBPMOverrides");
    EXPECT_EQ(keys[31], "hotkeyGlobalSets");
    EXPECT_EQ(keys.last(), "sampleHotkeys");
    // A set drops duplicates, so the same count of 37 here means that no key is listed twice.
    EXPECT_EQ(QSet<QString>(keys.cbegin(), keys.cend()).size(), 37);
}

// The entries of the paths judged gone leave every path-keyed map and path list; a list that
// holds anything but paths, and the store itself, are left as they are.
TEST(AppBackup, BuildingLeavesOutTheGonePathsAndLeavesTheDefaults)
{
    Store s;
    const QString gone = "/Samples/Kicks/deleted.wav";
    s.defaults.set("volume", 0.25);
    s.defaults.set("FileBPMOverrides", QVariantMap{{"/keep.wav", qint64(120)}, {gone, qint64(90)}});
    s.defaults.set("FileKeyOverrides", QVariantMap{{gone, "Am"}});
    s.defaults.set("FileTagAssignments", QVariantMap{{gone, QVariantList{"t"}}, {"/keep.wav", QVariantList{"t"}}});
    s.defaults.set("FileTagExclusions", QVariantMap{{gone, QVariantList{"t"}}});
    s.defaults.set("FileBPMCleared", QVariantList{gone, "/keep.wav"});
    s.defaults.set("FileKeyCleared", QVariantList{gone, qint64(3)}); // not a list of paths: as it is
    s.defaults.set("HiddenFilePaths", QVariantList{gone});            // not pruned
    s.defaults.set("unrelated", true);

    const QVariantMap backup = decoded(AppBackup::makeBackupData(s.defaults.dictionaryRepresentation(), {gone}).value());
    EXPECT_EQ(backup.value(AppBackup::formatKey).toString(), AppBackup::formatValue);
    EXPECT_DOUBLE_EQ(backup.value("volume").toDouble(), 0.25);
    EXPECT_EQ(backup.value("FileBPMOverrides").toMap().keys(), QStringList{"/keep.wav"});
    EXPECT_TRUE(backup.value("FileKeyOverrides").toMap().isEmpty());
    // A missing key would also read as an empty map, so this tells a table whose only entry was
    // pruned from a key that was dropped.
    EXPECT_TRUE(backup.contains("FileKeyOverrides"));
    EXPECT_EQ(backup.value("FileTagAssignments").toMap().keys(), QStringList{"/keep.wav"});
    EXPECT_TRUE(backup.value("FileTagExclusions").toMap().isEmpty());
    EXPECT_EQ(backup.value("FileBPMCleared").toList(), QVariantList{"/keep.wav"});
    // The number 3 makes this more than a list of paths, so the gone path beside it stays and both
    // items are still there.
    EXPECT_EQ(backup.value("FileKeyCleared").toList().size(), 2);
    EXPECT_EQ(backup.value("HiddenFilePaths").toList(), QVariantList{gone});
    EXPECT_FALSE(backup.contains("unrelated"));
    EXPECT_EQ(s.defaults.dictionary("FileBPMOverrides")->size(), 2);
    EXPECT_EQ(s.defaults.array("FileBPMCleared")->size(), 2);
    // Nothing judged gone: everything as held.
    EXPECT_EQ(decoded(AppBackup::makeBackupData(s.defaults).value()).value("FileBPMOverrides").toMap().size(), 2);

    // With nothing stored, keys without a value are left out instead of being written with a
    // default, and the marker alone still makes a valid backup.
    Store fresh;
    const QVariantMap empty = decoded(AppBackup::makeBackupData(fresh.defaults).value());
    EXPECT_EQ(empty.keys(), QStringList{AppBackup::formatKey});
    EXPECT_TRUE(AppBackup::isValidBackup(AppBackup::makeBackupData(fresh.defaults).value()));
}

TEST(AppBackup, Validity)
{
    const QVariantMap marked{{AppBackup::formatKey, AppBackup::formatValue}, {"volume", 0.5}};
    // The marker is spelled out by hand instead of built from the constants and the encoder, so a
    // change to the stored format's key or value fails this case.
    const QByteArray xml = QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                      "<key>__plimBackupFormat</key><string>PLIM.AppBackup.v1</string></dict></plist>");
    const struct {
        const char *name;
        QByteArray bytes;
        bool valid;
    } cases[] = {
        {"binary with the marker", PropertyList::encodeBinary(marked), true},
        {"XML with the marker", xml, true},
        {"a list at the top", PropertyList::encodeBinary(QVariantList{AppBackup::formatValue}), false},
        {"an empty dictionary", PropertyList::encodeBinary(QVariantMap{}), false},
        {"another marker", PropertyList::encodeBinary(QVariantMap{{AppBackup::formatKey, "PLIM.AppBackup.v2"}}), false},
        {"a marker of another type", PropertyList::encodeBinary(QVariantMap{{AppBackup::formatKey, qint64(1)}}), false},
        {"not a property list", QByteArray("{\"__plimBackupFormat\": \"PLIM.AppBackup.v1\"}"), false},
        {"nothing", QByteArray(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AppBackup::isValidBackup(c.bytes), c.valid) << c.name;
}

// Roots that may not be roots are left out of the collections that can be read; what cannot be
// read is carried as it is, for the settings model to keep aside when it reads it.
TEST(AppBackup, ApplyingLeavesOutIneligibleRootsBesideCollectionsThatCannotBeRead)
{
    Store s;
    TempDir roots;
    const QByteArray samples = roots.makeDir("Samples").toUtf8();
    // Builds both the input and the expected value, which therefore differ only in the roots of
    // "Drums". The stray text and the collection without paths have to come through unchanged.
    const auto stored = [&](const QVariantList &drumRoots) {
        return QVariantList{QVariantMap{{"name", "Drums"}, {"paths", drumRoots}}, QStringLiteral("stray"), QVariantMap{{"name", "Vox"}}};
    };
    // The collections are encoded twice: they are a property list of their own, held as bytes
    // inside the backup's property list.
    const QVariantMap backup{
        {AppBackup::formatKey, AppBackup::formatValue},
        {"bookmarks", PropertyList::encodeBinary(stored({samples, QByteArray("/"), qint64(7)}))},
    };
    ASSERT_TRUE(AppBackup::applyBackup(s.defaults, PropertyList::encodeBinary(backup)));
    // Of the three roots given, "/" is dropped because it may not be a root, while the number 7
    // cannot be judged as a path and is carried along.
    EXPECT_EQ(PropertyList::decode(s.defaults.data("bookmarks").value_or(QByteArray())), QVariant(stored({samples, qint64(7)})));
}

TEST(AppBackup, ApplyingSetsRemovesAndChecksEveryValue)
{
    Store s;
    // The backup below has no value for this key, so applying must remove it instead of leaving
    // the old 3 among the new values. The two cache keys go as well, though "unrelated" stays.
    s.defaults.set("selectedPathIndex", qint64(3));
    s.defaults.set("PLIMCacheData", QByteArray("old"));
    s.defaults.set("PLIMCacheLastUpdate", 1.0);
    s.defaults.set("unrelated", true);
    TempDir roots;
    const QString samples = roots.makeDir("Samples");
    // Only the folder made for the test may remain of these three roots; the file system's root
    // and the home folder are both ineligible.
    BookmarkGroup group{QUuid::createUuid(), "Drums", {samples.toUtf8(), QByteArray("/"), FolderRules::realHomeFolder().toUtf8()}, "F07676"};
    const QVariantMap backup{
        {AppBackup::formatKey, AppBackup::formatValue},
        {"volume", qint64(1)},                   // a whole number is a number
        {"sortByBPM", "yes"},                    // wrong type: removed
        {"bookmarks", BookmarkGroup::encodeList({group})},
        {"hotkeyMode", "B"},
    };
    ASSERT_TRUE(AppBackup::applyBackup(s.defaults, PropertyList::encodeBinary(backup)));

    EXPECT_EQ(s.defaults.integer("volume"), 1);
    EXPECT_FALSE(s.defaults.contains("sortByBPM"));
    EXPECT_FALSE(s.defaults.contains("selectedPathIndex"));
    EXPECT_FALSE(s.defaults.contains("PLIMCacheData"));
    EXPECT_FALSE(s.defaults.contains("PLIMCacheLastUpdate"));
    EXPECT_TRUE(s.defaults.contains("unrelated"));
    EXPECT_EQ(s.defaults.string("hotkeyMode"), "B");
    const auto groups = BookmarkGroup::decodeList(s.defaults.data("bookmarks").value());
    // Stops the test here if decoding failed, since the next line dereferences the result.
    ASSERT_TRUE(groups);
    EXPECT_EQ(groups->first().paths, QList<QByteArray>{samples.toUtf8()});

    // Invalid bytes change nothing.
    EXPECT_FALSE(AppBackup::applyBackup(s.defaults, QByteArray("junk")));
    // Had any removal come before the check of the bytes, this key would be gone by now.
    EXPECT_EQ(s.defaults.string("hotkeyMode"), "B");

    // Clearing removes the workspace's keys without putting anything in their place, and like
    // applying it leaves foreign keys alone.
    AppBackup::clearWorkspaceDefaults(s.defaults);
    EXPECT_FALSE(s.defaults.contains("hotkeyMode"));
    EXPECT_FALSE(s.defaults.contains("bookmarks"));
    EXPECT_TRUE(s.defaults.contains("unrelated"));
}

// A workspace's collections are made eligible from the roots' paths as stored: a root on a share
// that stopped answering is kept without a look at it, and the roots that may not be roots still
// go.
TEST(AppBackup, DecodingJudgesTheRootsWithoutAskingTheDisk)
{
    TempDir dir;
    StuckMount share(dir.makeDir("share"), {}, {}, StuckMount::NewFiles::Refused, {"Loops"});
    if (!share.mounted())
        GTEST_SKIP() << "mounting needs root and /dev/fuse";
    const QByteArray stuck = dir.filePath("share/Loops").toUtf8();
    const BookmarkGroup group{QUuid::createUuid(), "Drums", {stuck, QByteArray("/"), FolderRules::realHomeFolder().toUtf8()}, "F07676"};
    const QByteArray bytes = PropertyList::encodeBinary(
        QVariantMap{{AppBackup::formatKey, AppBackup::formatValue}, {"bookmarks", BookmarkGroup::encodeList({group})}});
    // Set after the result is stored, so seeing true means the decoding has returned. Within this
    // test the name hides the helper function above.
    std::atomic<bool> decoded = false;
    std::optional<QVariantMap> result;
    // Decoding runs on its own thread so that a blocked call cannot hang the test. The thread
    // writes to locals by reference and must be joined before they go out of scope.
    std::thread reader([&] {
        result = AppBackup::decodeBackup(bytes);
        decoded = true;
    });
    // Should the decoding wait on the share, the share fails its calls after a while.
    const bool answered = waitUntil([&] { return decoded.load(); }, 10000);
    // Repeated every 10 ms because decoding that touches the share may make several calls, and
    // failing one could just let it block on the next.
    while (!decoded) {
        share.failWaiting();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Has to come before the first assertion that can return early: destroying a thread that is
    // still joinable terminates the process.
    reader.join();
    EXPECT_TRUE(answered);
    EXPECT_FALSE(share.waitedOn());
    ASSERT_TRUE(result);
    // The decoded map still holds the collections as encoded bytes, so they need a second decoding
    // here.
    const auto groups = BookmarkGroup::decodeList(result->value("bookmarks").toByteArray());
    ASSERT_TRUE(groups);
    EXPECT_EQ(groups->first().paths, QList<QByteArray>{stuck});
}

