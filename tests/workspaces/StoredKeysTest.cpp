#include "platform/PropertyList.h"
#include "workspaces/AppBackup.h"
#include "AsideCopies.h"
#include "WorkspaceStores.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

// Every key the stores keep in the defaults, stored with a value of the wrong type and (for
// tables and lists) with some entries that cannot be read: what can be read is kept, the stored
// value is copied aside before the first write replaces it, and with no way to copy it the key
// is held back (left as it is) until a later write can make the copy.
namespace {

const QString tagId = QStringLiteral("0A1B2C3D-0000-4000-8000-000000000001");

// Every store re-reads its keys, as after a workspace switch.
void reloadAll(WorkspaceStores &s)
{
    s.settings.reloadFromDefaults();
    s.sync.reload();
    s.hidden.reloadFromDefaults();
    s.overrides.reload();
    s.tags.reload();
    s.hotkeys.reloadFromDefaults();
}

// An edit that writes every key.
void editAll(WorkspaceStores &s)
{
    // A set is written only when it changed: each edit marks new paths.
    static int edits = 0;
    const QString path = QStringLiteral("/new%1").arg(++edits);
    s.settings.factoryReset();
    s.sync.setMaxCacheSize(7);
    s.sync.setUseCacheFirstLaunch(false);
    s.sync.save();
    s.hidden.setHidden(true, {path + "/hidden"});
    s.hidden.setSkipped(true, {path + "/skipped"});
    s.hidden.setNestedSkipExempt(true, {path});
    s.hidden.setCollectionHidden(true, QUuid::createUuid());
    s.overrides.setBPM(101, {path});
    s.overrides.setKey(QStringLiteral("Am"), {path});
    const QUuid tag = s.tags.appendNewTag();
    s.tags.renameTag(tag, path);
    s.tags.setTag(tag, true, {path});
    s.tags.clearTags({path + "/cleared"});
    s.hotkeys.chooseMode(HotkeyMode::chords());
    s.hotkeys.chooseMode(HotkeyMode::global(1));
    s.hotkeys.assign(path + ".wav", 0);
    s.hotkeys.setChordKey(4, true);
}

template <typename Set>
QVariant sorted(const Set &set)
{
    QStringList list(set.cbegin(), set.cend());
    list.sort();
    return list;
}

template <typename Hash>
QVariant asMap(const Hash &hash)
{
    QVariantMap map;
    for (auto it = hash.cbegin(); it != hash.cend(); ++it)
        map.insert(it.key(), QVariant::fromValue(it.value()));
    return map;
}

QVariant bank(const HotkeyBank &paths)
{
    return QStringList(paths.cbegin(), paths.cend());
}

struct Case {
    const char *key;
    QVariant wrongType;
    // What the store reads of the key.
    std::function<QVariant(WorkspaceStores &)> read;
    // Entries that can be read beside some that cannot, and what is read of them.
    std::optional<QVariant> partlyMalformed = std::nullopt;
    QVariant kept = QVariant();
};

// The collections as "name: root root".
QVariant collectionRoots(WorkspaceStores &s)
{
    QStringList collections;
    for (const BookmarkGroup &group : s.settings.bookmarks()) {
        QStringList roots;
        for (const QByteArray &root : group.paths)
            roots.append(QString::fromUtf8(root));
        collections.append(group.name + QStringLiteral(": ") + roots.join(u' '));
    }
    return collections;
}

// A collection with a root that is not data, one without a name, one with a list of roots that
// is not a list, an item that is no collection, and a collection that is fine.
QByteArray partlyMalformedCollections()
{
    return PropertyList::encodeBinary(QVariantList{
        QVariantMap{{"name", "Drums"}, {"paths", QVariantList{QByteArray("/a"), qint64(7), QByteArray("/b")}}, {"colorHex", "F07676"}},
        QVariantMap{{"paths", QVariantList{QByteArray("/c")}}},
        QVariantMap{{"name", "Vox"}, {"paths", QByteArray("/d")}},
        QStringLiteral("stray"),
        QVariantMap{{"name", "Loops"}, {"paths", QVariantList{}}, {"id", tagId}},
    });
}

std::vector<Case> cases()
{
    const auto tags = [](WorkspaceStores &s) {
        QStringList names;
        for (const SampleTag &tag : s.tags.tags())
            names.append(tag.name);
        return QVariant(names);
    };
    const auto tagMap = [](const TagPathMap &map) {
        QVariantMap out;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            out.insert(it.key(), it.value().size());
        return QVariant(out);
    };
    const QVariantList strayPath{QStringLiteral("/good"), qint64(7)};
    const QStringList goodPath{QStringLiteral("/good")};
    return {
        {"selectedTheme", "dark", [](WorkspaceStores &s) { return QVariant(s.settings.selectedTheme()); }},
        {"selectedGroup", "first", [](WorkspaceStores &s) { return QVariant(s.settings.selectedGroup()); }},
        {"selectedPathIndex", true, [](WorkspaceStores &s) { return QVariant(s.settings.selectedPathIndex().value_or(-1)); }},
        {"volume", "loud", [](WorkspaceStores &s) { return QVariant(s.settings.volume()); }},
        {"midiCatchNotes", qint64(0), [](WorkspaceStores &s) { return QVariant(s.settings.midiCatchNotes()); }},
        {"midiOctaveShift", 1.5, [](WorkspaceStores &s) { return QVariant(s.settings.midiOctaveShift()); }},
        {"midiInstrument", "piano", [](WorkspaceStores &s) { return QVariant(s.settings.midiInstrument()); }},
        {"separateMIDIFiles", "no", [](WorkspaceStores &s) { return QVariant(s.settings.separateMIDIFiles()); }},
        {"sortByBPM", "no", [](WorkspaceStores &s) { return QVariant(s.settings.sortByBPM()); }},
        {"sortRomanNumerals", "yes", [](WorkspaceStores &s) { return QVariant(s.settings.sortRomanNumerals()); }},
        {"skipNestedSubfolders", "yes", [](WorkspaceStores &s) { return QVariant(s.settings.skipNestedSubfolders()); }},
        {"hideFileExtensions", "yes", [](WorkspaceStores &s) { return QVariant(s.settings.hideFileExtensions()); }},
        {"autoPauseWhenUnfocused", "no", [](WorkspaceStores &s) { return QVariant(s.settings.autoPauseWhenUnfocused()); }},
        {"keySpelling", "flats", [](WorkspaceStores &s) { return QVariant(int(s.settings.keySpelling())); }},
        {"bookmarks", "Drums", collectionRoots, partlyMalformedCollections(), QStringList{"Drums: /a /b", "Loops: "}},
        {"UseCacheFirstLaunch", "no", [](WorkspaceStores &s) { return QVariant(s.sync.useCacheFirstLaunch()); }},
        {"MaxCacheSize", "big", [](WorkspaceStores &s) { return QVariant(s.sync.maxCacheSize()); }},
        {"CheckDriveState", "no", [](WorkspaceStores &s) { return QVariant(s.sync.checkDriveState()); }},
        {"DetectMissingItems", "no", [](WorkspaceStores &s) { return QVariant(s.sync.detectMissingItems()); }},
        {"NotifyPathUpdates", "yes", [](WorkspaceStores &s) { return QVariant(s.sync.notifyPathUpdates()); }},
        {"HiddenFilePaths", "/good", [](WorkspaceStores &s) { return sorted(s.hidden.hiddenPaths()); }, strayPath, goodPath},
        {"HiddenCollectionIDs", "/good", [](WorkspaceStores &s) { return sorted(s.hidden.hiddenGroupIDs()); }, strayPath, goodPath},
        {"SkippedFolderPaths", "/good", [](WorkspaceStores &s) { return sorted(s.hidden.skippedPaths()); }, strayPath, goodPath},
        {"NestedSkipExemptPaths", "/good", [](WorkspaceStores &s) { return sorted(s.hidden.nestedSkipExemptPaths()); }, strayPath, goodPath},
        {"FileBPMOverrides", QVariantList{"Vox 1", qint64(140)}, [](WorkspaceStores &s) { return asMap(s.overrides.bpmOverrides()); },
         // A number written as text is read as the number; a fraction is no BPM.
         QVariantMap{{"Vox 1", qint64(140)}, {"Vox 2", "96"}, {"Chords 0", 121.5}},
         QVariantMap{{"Vox 1", qint64(140)}, {"Vox 2", qint64(96)}}},
        {"FileKeyOverrides", QVariantList{"Am"}, [](WorkspaceStores &s) { return asMap(s.overrides.keyOverrides()); },
         QVariantMap{{"/a", "Am"}, {"/b", qint64(5)}}, QVariantMap{{"/a", "Am"}}},
        {"FileBPMCleared", QVariantMap{{"/good", true}}, [](WorkspaceStores &s) { return sorted(s.overrides.clearedBPMPaths()); }, strayPath, goodPath},
        {"FileKeyCleared", "/good", [](WorkspaceStores &s) { return sorted(s.overrides.clearedKeyPaths()); }, strayPath, goodPath},
        {"SampleTags", QVariantMap{{"id", tagId}, {"name", "Kick"}}, tags,
         QVariantList{QVariantMap{{"id", tagId}, {"name", "Kick"}}, QStringLiteral("stray")}, QStringList{"Kick"}},
        {"FileTagAssignments", QVariantList{tagId}, [tagMap](WorkspaceStores &s) { return tagMap(s.tags.assignments()); },
         QVariantMap{{"/ok", QVariantList{tagId, "junk"}}, {"/bad", tagId}}, QVariantMap{{"/ok", 1}}},
        {"FileTagExclusions", "x", [tagMap](WorkspaceStores &s) { return tagMap(s.tags.exclusions()); },
         QVariantMap{{"/ok", QVariantList{tagId, qint64(2)}}}, QVariantMap{{"/ok", 1}}},
        {"hotkeyGlobalSets", QVariantMap{{"A", QVariantList{"/a.wav"}}}, [](WorkspaceStores &s) { return bank(s.hotkeys.globalBanks()[0]); },
         QVariantList{QVariantList{"/a.wav", qint64(3), "/c.wav"}, "not a bank"},
         QStringList{"/a.wav", "", "/c.wav", "", "", "", "", "", ""}},
        {"hotkeyCollectionSets", QVariantList{QVariantList{"/b.wav"}},
         [](WorkspaceStores &s) { return QVariant(s.hotkeys.collectionBanks().keys()); },
         QVariantMap{{"C0", QVariantList{"/b.wav"}}, {"C1", qint64(5)}}, QStringList{"C0"}},
        {"hotkeyMode", qint64(2), [](WorkspaceStores &s) { return QVariant(HotkeyBanks::modeName(s.hotkeys.mode())); }},
        {"hotkeyChordPitch", "E", [](WorkspaceStores &s) { return QVariant(s.hotkeys.chordPitchClass()); }},
        {"hotkeyChordMinor", "minor", [](WorkspaceStores &s) { return QVariant(s.hotkeys.chordIsMinor()); }},
    };
}

// The value a copy aside holds: data is kept as its bytes, anything else as a property list.
QVariant copyOf(const QString &path, const QVariant &stored)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return stored.typeId() == QMetaType::QByteArray ? QVariant(bytes) : PropertyList::decode(bytes).value_or(QVariant());
}

} // namespace

TEST(StoredKeys, WhatCannotBeReadIsKeptAsideBeforeItIsWrittenOverOrHeldBack)
{
    WorkspaceStores untouched;
    for (const Case &c : cases()) {
        const QString key = QString::fromLatin1(c.key);
        std::vector<std::pair<const char *, QVariant>> values{{"wrong type", c.wrongType}};
        if (c.partlyMalformed)
            values.emplace_back("partly malformed", *c.partlyMalformed);
        for (const auto &[what, stored] : values) {
            const QVariant expected = c.partlyMalformed && stored == *c.partlyMalformed ? c.kept : c.read(untouched);
            for (const bool writable : {true, false}) {
                SCOPED_TRACE(QStringLiteral("%1, %2, %3").arg(key, what, writable ? "copy possible" : "no copy possible").toStdString());
                removeAsideCopies(key);
                WorkspaceStores s;
                std::optional<FailingAsideWrites> failing;
                if (!writable)
                    failing.emplace();
                s.defaults.set(key, stored);
                reloadAll(s);
                EXPECT_EQ(c.read(s), expected);
                editAll(s);
                if (writable) {
                    const QStringList copies = asideCopies(key);
                    ASSERT_EQ(copies.size(), 1);
                    EXPECT_EQ(copyOf(copies.first(), stored), stored);
                    EXPECT_NE(s.defaults.object(key), stored);
                    EXPECT_FALSE(s.defaults.isHeldBack(key));
                    continue;
                }
                EXPECT_TRUE(asideCopies(key).isEmpty());
                EXPECT_EQ(s.defaults.object(key), stored);
                EXPECT_TRUE(s.defaults.isHeldBack(key));
                // Once a copy can be written, the next write keeps it and then stores.
                failing.reset();
                editAll(s);
                EXPECT_EQ(asideCopies(key).size(), 1);
                EXPECT_NE(s.defaults.object(key), stored);
            }
        }
    }
}

// The same rules for values a workspace brings: the big stores read them on the manager's
// worker and the window's thread marks what they could not read when it hands them the values.
// (A value of the wrong type never arrives that way: the backup leaves it out.)
TEST(StoredKeys, WhatALoadedWorkspaceHoldsThatCannotBeReadIsKeptAsideOrHeldBack)
{
    // The collections a backup brings lose their ineligible roots on the way in (AppBackupTest),
    // so what they read differs from what is stored.
    std::vector<Case> malformed;
    for (const Case &c : cases()) {
        if (c.partlyMalformed && qstrcmp(c.key, "bookmarks") != 0)
            malformed.push_back(c);
    }
    QVariantMap backup{{AppBackup::formatKey, AppBackup::formatValue}};
    for (const Case &c : malformed)
        backup.insert(QString::fromLatin1(c.key), *c.partlyMalformed);
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "copy possible" : "no copy possible");
        for (const Case &c : malformed)
            removeAsideCopies(QString::fromLatin1(c.key));
        WorkspaceStores s;
        s.defaults.setSaveDelay(0);
        WorkspaceManager manager(s.defaults, s.stores(), s.popUps, s.workspaces);
        int rebuilds = 0;
        QObject::connect(&manager, &WorkspaceManager::rebuildRequested, [&] { ++rebuilds; });
        std::optional<FailingAsideWrites> failing;
        if (!writable)
            failing.emplace();
        manager.importWorkspace("Malformed", PropertyList::encodeBinary(backup));
        ASSERT_TRUE(waitUntil([&] { return rebuilds == 1; }));
        NotificationCenter::defaultCenter().post(UserSettings::pathsSyncedNotification);

        for (const Case &c : malformed)
            EXPECT_EQ(c.read(s), c.kept) << c.key;
        editAll(s);
        for (const Case &c : malformed) {
            const QString key = QString::fromLatin1(c.key);
            SCOPED_TRACE(c.key);
            if (writable) {
                const QStringList copies = asideCopies(key);
                ASSERT_EQ(copies.size(), 1);
                EXPECT_EQ(copyOf(copies.first(), *c.partlyMalformed), *c.partlyMalformed);
                EXPECT_NE(s.defaults.object(key), *c.partlyMalformed);
            } else {
                EXPECT_TRUE(asideCopies(key).isEmpty());
                EXPECT_EQ(s.defaults.object(key), *c.partlyMalformed);
                EXPECT_TRUE(s.defaults.isHeldBack(key));
            }
        }
    }
}
