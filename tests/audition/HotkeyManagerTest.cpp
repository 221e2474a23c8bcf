/*
 * Exercises the hotkey manager on temporary defaults and files: how it reads stored banks, modes
 * and chord keys, how assignments are written back, and how its audit tells present, missing and
 * gone files apart. The fixture owns the state that a manager is built on, and make() replaces the
 * manager, so a test can store raw values first and then see what a new manager reads from them.
 * Audits and triad loads finish later than the call that starts them, so the tests wait for a
 * signal before they look at the result.
 */
#include "audition/HotkeyManager.h"

#include "platform/Defaults.h"
#include "platform/FileThreads.h"
#include "platform/FolderRules.h"
#include "platform/MountTable.h"
#include "platform/MountWatcher.h"
#include "settings/UserSettings.h"
#include "TempDir.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace {

using Kind = HotkeyMode::Kind;

// Builds a stored array from mixed values, so that a test can put a number or a nested list where
// a path belongs.
QVariantList strings(std::initializer_list<QVariant> items)
{
    return QVariantList(items);
}

// Builds an expected bank; slots after the last given path stay empty, and "" leaves a gap in
// between.
HotkeyBank bank(std::initializer_list<QString> paths)
{
    return HotkeyBanks::slotsFromPaths(QStringList(paths));
}

// A manager over private defaults, settings with one collection, and a fake key folder.
class HotkeyManagerTest : public ::testing::Test {
protected:
    HotkeyManagerTest()
    {
        for (const char *name : {"I - C.mid", "ii - Dm.mid", "iii - Em.mid", "IV - F.mid", "V - G.mid",
                                 "vi - Am.mid", "vii° - Bdim.mid"})
            resources.writeFile(QStringLiteral("ChordTriads/Major/C/") + QString::fromUtf8(name), "x");
        // One degree only, so that the other slots of F# minor have to come out empty.
        resources.writeFile(QStringLiteral("ChordTriads/Minor/F#m/i - F#m.mid"), "x");
        // With the root as the only mount, paths below /media or /Volumes count as lying on
        // unplugged drives, whatever the machine running the test has mounted.
        MountTable::setOverrideForTesting(MountTable(QStringList{QStringLiteral("/")}));
    }
    // The override is not part of the fixture and would reach later tests if it stayed set.
    ~HotkeyManagerTest() override { MountTable::setOverrideForTesting(std::nullopt); }

    // Replaces the manager with one that reads the defaults as they are now. The new one is built
    // before the old one is destroyed, and a reference from an earlier call is no longer valid
    // afterwards.
    HotkeyManager &make(HotkeyAudit::Probe probe = HotkeyAudit::probePath)
    {
        manager = std::make_unique<HotkeyManager>(defaults, settings, notifications,
                                                  HotkeyManager::Options{resources.path(), std::move(probe)});
        return *manager;
    }

    // Collection banks are stored under the collection's id in upper case and without braces.
    // QUuid writes lower case, so a lookup without toUpper() would find nothing.
    QString collectionKey() const { return settings.bookmarks().at(0).id.toString(QUuid::WithoutBraces).toUpper(); }

    // The spy is created before the request, so the signal cannot slip past it. A failed ASSERT
    // leaves only this helper; the calling test goes on with the failure recorded.
    void audit(HotkeyManager &hotkeys)
    {
        QSignalSpy done(&hotkeys, &HotkeyManager::auditFinished);
        hotkeys.refreshMissingSlots();
        ASSERT_TRUE(done.wait(5000));
    }

    // Reads a bank from the defaults, not from the manager, to show what was really saved. A bank
    // that is not stored gives an empty list, and value(n) on that is an empty string too.
    QStringList storedBank(int index) const
    {
        const QVariantList banks = defaults.array(HotkeyBanks::globalSetsKey).value_or(QVariantList());
        QStringList paths;
        for (const QVariant &path : banks.value(index).toList())
            paths << path.toString();
        return paths;
    }

    // The order matters: defaults needs dir, settings needs defaults, and the manager stands last
    // so that it is destroyed before the objects it was given.
    TempDir dir;
    TempDir resources;
    Defaults defaults{dir.filePath(QStringLiteral("defaults.plist"))};
    UserSettings settings{defaults};
    NotificationCenter notifications;
    std::unique_ptr<HotkeyManager> manager;
};

TEST_F(HotkeyManagerTest, ReadsTheStoredFormsEntryByEntry)
{
    // The raw values of the two keys and the banks a new manager should make of them. An empty
    // variant stands for a key with nothing stored.
    struct Case {
        const char *what;
        QVariant globalSets;
        QVariant legacy;
        HotkeyBanks::GlobalBanks expected;
    };
    HotkeyBanks::GlobalBanks threeBanks{bank({"/a"}), bank({"/b"}), bank({"/c"})};
    HotkeyBanks::GlobalBanks legacyOnly{bank({"/l1", "", "/l3"})};
    // A bad entry costs only itself. The 7 turns into an empty slot between "/a" and "/c", and the
    // bank that is no list turns into an empty bank, so that "/x" stays in the third one.
    HotkeyBanks::GlobalBanks partly{bank({"/a", "", "/c"}), {}, bank({"/x"})};
    HotkeyBanks::GlobalBanks shortBank{bank({"/1", "/2", "/3", "/4"})};
    const QVariantList nine = strings({"/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8", "/9"});
    HotkeyBanks::GlobalBanks full{HotkeyBanks::slotsFromPaths({"/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8", "/9"})};
    const QVariantList tenPaths = nine + strings({"/10"});
    const Case cases[] = {
        {"nothing stored", {}, {}, {}},
        {"three banks", strings({strings({"/a"}), strings({"/b"}), strings({"/c"})}), {}, threeBanks},
        {"seven banks: the last two ignored",
         strings({strings({"/a"}), strings({"/b"}), strings({"/c"}), strings({}), strings({}), strings({"/f"}),
                  strings({"/g"})}),
         {}, threeBanks},
        {"a bank of four paths", strings({strings({"/1", "/2", "/3", "/4"})}), {}, shortBank},
        {"ten paths: the tenth ignored", strings({QVariant(tenPaths)}), {}, full},
        {"only the older key", {}, strings({"/l1", "", "/l3"}), legacyOnly},
        {"the older key ignored beside readable banks", strings({strings({"/a"}), strings({"/b"}), strings({"/c"})}),
         strings({"/l1"}), threeBanks},
        {"banks of the wrong type: the older key", QStringLiteral("nonsense"), strings({"/l1", "", "/l3"}), legacyOnly},
        {"one malformed bank and one malformed slot",
         strings({strings({"/a", 7, "/c"}), QStringLiteral("bad"), strings({"/x"})}), {}, partly},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both keys are set in each round, so nothing is left over from the case before.
        defaults.set(HotkeyBanks::globalSetsKey, c.globalSets);
        defaults.set(HotkeyBanks::legacyKey, c.legacy);
        EXPECT_EQ(make().globalBanks(), c.expected);
        // Creation writes nothing.
        EXPECT_EQ(defaults.object(HotkeyBanks::globalSetsKey), c.globalSets);
    }

    // The next save keeps what was readable and leaves the older key alone.
    defaults.set(HotkeyBanks::globalSetsKey, {});
    defaults.set(HotkeyBanks::legacyKey, strings({"/l1"}));
    make().assign(QStringLiteral("/new"), 1);
    // Slot 0 was read from the older key and slot 1 comes from the assignment; the save writes all
    // nine slots under the newer key.
    EXPECT_EQ(storedBank(0), QStringList({"/l1", "/new", "", "", "", "", "", "", ""}));
    EXPECT_EQ(defaults.object(HotkeyBanks::legacyKey), QVariant(strings({"/l1"})));
}

TEST_F(HotkeyManagerTest, ReadsCollectionBanksModesAndChordKeys)
{
    defaults.set(HotkeyBanks::collectionSetsKey,
                 QVariantMap{{QStringLiteral("GOOD"), strings({"/k"})}, {QStringLiteral("BAD"), 12}});
    // The entry whose value is no list is dropped altogether. A malformed global bank stays as an
    // empty one instead, since global banks are told apart by position.
    EXPECT_EQ(make().collectionBanks().keys(), QStringList{QStringLiteral("GOOD")});

    struct ModeCase {
        QVariant stored;
        HotkeyMode expected;
    };
    // The letters A to E name the five global banks, so "C" is index 2. "F" lies past them, a
    // lower case "b" does not match and 3 is not text; each falls back to bank 0, as an absent
    // value does.
    const ModeCase modes[] = {{{}, HotkeyMode::global(0)},
                              {QStringLiteral("C"), HotkeyMode::global(2)},
                              {QStringLiteral("F"), HotkeyMode::global(0)},
                              {QStringLiteral("b"), HotkeyMode::global(0)},
                              {QString(), HotkeyMode::global(0)},
                              {3, HotkeyMode::global(0)},
                              {QStringLiteral("collection"), HotkeyMode::collection()},
                              {QStringLiteral("chords"), HotkeyMode::chords()}};
    for (const ModeCase &c : modes) {
        defaults.set(HotkeyBanks::modeKey, c.stored);
        EXPECT_EQ(make().mode(), c.expected) << c.stored.toString().toStdString();
    }

    struct PitchCase {
        QVariant stored;
        int expected;
    };
    // A pitch from elsewhere (a workspace file) is normalised, never used to index the keys.
    const PitchCase pitches[] = {{{}, 0}, {7, 7}, {14, 2}, {-1, 11}, {QStringLiteral("3"), 0}};
    for (const PitchCase &c : pitches) {
        defaults.set(HotkeyBanks::chordPitchKey, c.stored);
        EXPECT_EQ(make().chordPitchClass(), c.expected) << c.stored.toString().toStdString();
    }
}

TEST_F(HotkeyManagerTest, AssignsAndClearsPerBankAndPerCollection)
{
    HotkeyManager &hotkeys = make();
    // Slots run from 0 to 8. The indices just outside are ignored, and not even an empty bank is
    // written for them.
    for (int slot : {-1, 9}) {
        hotkeys.assign(QStringLiteral("/x.wav"), slot);
        hotkeys.clearSlot(slot);
    }
    EXPECT_FALSE(defaults.contains(HotkeyBanks::globalSetsKey));
    EXPECT_EQ(hotkeys.menuLabel(9), QString());

    hotkeys.assign(QStringLiteral("/s/Kick.wav"), 2);
    EXPECT_EQ(hotkeys.activeBank()[2], QStringLiteral("/s/Kick.wav"));
    // Labels count from 1, so index 2 reads 3. An empty slot shows its number alone.
    EXPECT_EQ(hotkeys.menuLabel(2), QStringLiteral("3  \u00B7  Kick.wav"));
    EXPECT_EQ(hotkeys.menuLabel(3), QStringLiteral("4"));
    EXPECT_EQ(storedBank(0).value(2), QStringLiteral("/s/Kick.wav"));

    // Each global bank keeps its own slots: B starts empty although A holds the kick, and the
    // snare put into B leaves A as it was.
    hotkeys.chooseMode(HotkeyMode::global(1));
    EXPECT_EQ(hotkeys.activeBank(), HotkeyBank{});
    EXPECT_EQ(defaults.string(HotkeyBanks::modeKey), QStringLiteral("B"));
    hotkeys.assign(QStringLiteral("/s/Snare.wav"), 0);
    hotkeys.chooseMode(HotkeyMode::global(0));
    EXPECT_EQ(hotkeys.activeBank()[2], QStringLiteral("/s/Kick.wav"));
    EXPECT_EQ(storedBank(1).value(0), QStringLiteral("/s/Snare.wav"));
    hotkeys.clearSlot(2);
    EXPECT_EQ(storedBank(0).value(2), QString());

    // Chords mode: the first assignment moves to the collection's bank.
    hotkeys.chooseMode(HotkeyMode::chords());
    hotkeys.clearAll();
    hotkeys.clearSlot(0);
    hotkeys.assign(QStringLiteral("/s/Hat.wav"), 2);
    EXPECT_EQ(hotkeys.mode(), HotkeyMode::collection());
    EXPECT_EQ(defaults.string(HotkeyBanks::modeKey), QStringLiteral("collection"));
    EXPECT_EQ(hotkeys.collectionBanks().value(collectionKey())[2], QStringLiteral("/s/Hat.wav"));
    hotkeys.chooseMode(HotkeyMode::chords());
    // In chords mode the labels come from the collection's bank, which is where an assignment made
    // now would go.
    EXPECT_EQ(hotkeys.menuLabel(2), QStringLiteral("3  \u00B7  Hat.wav"));

    // A second collection gets its own bank; clearing all stores nine empty slots for it.
    settings.addGroup(QStringLiteral("Other"), QStringLiteral("8C95F0"));
    settings.setSelectedGroup(1);
    hotkeys.chooseMode(HotkeyMode::collection());
    EXPECT_EQ(hotkeys.activeBank(), HotkeyBank{});
    hotkeys.clearAll();
    const QString other = settings.bookmarks().at(1).id.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_TRUE(defaults.dictionary(HotkeyBanks::collectionSetsKey)->contains(other));
    // Going back to the first collection finds its bank untouched, so clearing all concerned the
    // selected collection alone.
    settings.setSelectedGroup(0);
    EXPECT_EQ(hotkeys.activeBank()[2], QStringLiteral("/s/Hat.wav"));

    // Without a selected collection nothing changes, in collection or chords mode.
    settings.setSelectedGroup(5);
    EXPECT_FALSE(hotkeys.activeCollectionID());
    const QVariant before = defaults.object(HotkeyBanks::collectionSetsKey);
    hotkeys.assign(QStringLiteral("/s/None.wav"), 0);
    hotkeys.chooseMode(HotkeyMode::chords());
    // With no collection to receive the file, the switch out of chords mode does not take place
    // either.
    hotkeys.assign(QStringLiteral("/s/None.wav"), 0);
    EXPECT_EQ(hotkeys.mode(), HotkeyMode::chords());
    EXPECT_EQ(defaults.object(HotkeyBanks::collectionSetsKey), before);
}

TEST_F(HotkeyManagerTest, ReloadsFromTheDefaultsAndKeepsBanksAcrossARestart)
{
    HotkeyManager &first = make();
    first.assign(QStringLiteral("/s/Kick.wav"), 0);
    first.chooseMode(HotkeyMode::global(3));
    // The pitch is wrapped before it is stored, so the defaults hold 11 for -1 and 0 for 12.
    first.setChordKey(-1, true);
    EXPECT_EQ(defaults.integer(HotkeyBanks::chordPitchKey), 11);
    EXPECT_EQ(defaults.boolValue(HotkeyBanks::chordMinorKey), true);
    first.setChordKey(12, false);
    EXPECT_EQ(defaults.integer(HotkeyBanks::chordPitchKey), 0);
    // The second Defaults object reads the same file, so the values have to be on disk by then.
    ASSERT_TRUE(defaults.flush());

    Defaults reread(defaults.filePath());
    HotkeyManager second(reread, settings, notifications, HotkeyManager::Options{resources.path(), {}});
    EXPECT_EQ(second.globalBanks()[0][0], QStringLiteral("/s/Kick.wav"));
    EXPECT_EQ(second.mode(), HotkeyMode::global(3));

    // A workspace rewrote the keys; the older key is not read on a reload.
    QSignalSpy modes(&second, &HotkeyManager::modeChanged);
    reread.set(HotkeyBanks::globalSetsKey, QStringLiteral("unreadable"));
    reread.set(HotkeyBanks::legacyKey, strings({"/legacy.wav"}));
    reread.set(HotkeyBanks::modeKey, QStringLiteral("A"));
    second.reloadFromDefaults();
    // A manager created on these same values would fall back to "/legacy.wav"; the reload leaves
    // the banks empty instead.
    EXPECT_EQ(second.globalBanks(), HotkeyBanks::GlobalBanks{});
    EXPECT_EQ(second.mode(), HotkeyMode::global(0));
    EXPECT_EQ(modes.count(), 1);
}

// A slot on a share that stopped answering holds its audit: the audits asked for meanwhile take
// no other thread and come to one once it returns, which finds the banks as they are by then.
TEST_F(HotkeyManagerTest, AuditsAskedForWhileOneWaitsComeToOneAfterIt)
{
    const QString slow = dir.writeFile(QStringLiteral("slow.wav"), "x");
    const QString deleted = dir.writeFile(QStringLiteral("deleted.wav"), "x");
    defaults.set(HotkeyBanks::globalSetsKey, strings({strings({slow, deleted})}));
    std::promise<void> answer;
    // The probe goes into a std::function, which needs a copyable callable. A shared_future can be
    // copied into the lambda, a plain future cannot.
    const std::shared_future<void> answered = answer.get_future().share();
    // Atomic because the probe changes it on a worker thread while the test reads it here.
    std::atomic<int> waiting{0};
    HotkeyManager &hotkeys = make([&waiting, answered, slow](const QString &path) {
        if (path == slow) {
            ++waiting;
            answered.wait();
            --waiting;
        }
        return HotkeyAudit::probePath(path);
    });
    // The first request starts an audit that gets stuck on the slow path; the other four must be
    // merged, not queued on threads of their own.
    for (int i = 0; i < 5; ++i)
        hotkeys.refreshMissingSlots();
    ASSERT_TRUE(waitUntil([&] { return waiting.load() > 0; }));
    EXPECT_EQ(FileThreads::pool().activeThreadCount(), 1);
    EXPECT_EQ(waiting.load(), 1);

    hotkeys.reloadFromDefaults(); // a reload drops what the audit out finds
    QSignalSpy done(&hotkeys, &HotkeyManager::auditFinished);
    hotkeys.refreshMissingSlots();
    // The file goes after the audit was asked for but while the first one still waits. The
    // follow-up must see it gone and empty its slot.
    QFile::remove(deleted);
    answer.set_value();
    ASSERT_TRUE(done.wait(5000));
    EXPECT_EQ(hotkeys.activeBank(), bank({slow}));
    // The probe refers to the local counter, so no audit may still be running when the test
    // returns.
    EXPECT_TRUE(waitUntil([&] { return !hotkeys.isAuditRunning(); }));
}

TEST_F(HotkeyManagerTest, TheAuditEmptiesGoneFilesOnlyAndKeepsUnpluggedOrUncheckableOnes)
{
    const QString kept = dir.writeFile(QStringLiteral("kept.wav"), "x");
    const QString deleted = dir.writeFile(QStringLiteral("deleted.wav"), "x");
    const QString locked = dir.filePath(QStringLiteral("locked/a.wav"));
    // Neither drive is in the mount table. The first path is a file on a drive, the second is the
    // volume folder itself.
    const QString onDrive = QStringLiteral("/media/user/Ext/kick.wav");
    const QString onVolume = QStringLiteral("/Volumes/Ext");
    defaults.set(HotkeyBanks::globalSetsKey, strings({strings({kept, deleted, locked, onDrive}), strings({onVolume})}));
    defaults.set(HotkeyBanks::collectionSetsKey, QVariantMap{{QStringLiteral("GONE-COLLECTION"), strings({deleted})}});
    QFile::remove(deleted);
    // The probe cannot look into "locked" (as with a permission error).
    HotkeyManager &hotkeys = make([locked](const QString &path) {
        return path == locked ? HotkeyAudit::PathState::unknown : HotkeyAudit::probePath(path);
    });

    audit(hotkeys);
    // Only the deleted file loses its slot. The locked one is kept but not marked as missing,
    // because an unknown state proves nothing, while the path on the unplugged drive is both kept
    // and marked.
    EXPECT_EQ(hotkeys.activeBank(), HotkeyBank({kept, QString(), locked, onDrive}));
    EXPECT_EQ(hotkeys.missingSlotPaths(), QSet<QString>({onDrive, onVolume}));
    EXPECT_EQ(storedBank(0).value(1), QString());
    // The audit reaches past the active bank: it marks the volume in bank B and empties the slot
    // of a collection that the settings do not list.
    EXPECT_EQ(hotkeys.collectionBanks().value(QStringLiteral("GONE-COLLECTION")), HotkeyBank{});

    // A reload forgets the marks; the next audit brings them back.
    hotkeys.reloadFromDefaults();
    EXPECT_TRUE(hotkeys.missingSlotPaths().isEmpty());

    // The drive is plugged in and its file is gone: emptied and no longer marked.
    MountTable::setOverrideForTesting(MountTable(QStringList{QStringLiteral("/"), QStringLiteral("/media/user/Ext")}));
    audit(hotkeys);
    EXPECT_EQ(hotkeys.activeBank()[3], QString());
    EXPECT_EQ(hotkeys.missingSlotPaths(), QSet<QString>({onVolume}));
    EXPECT_TRUE(isOnUnmountedVolume(onVolume));
    EXPECT_FALSE(isOnUnmountedVolume(onDrive));

    // The notifications of a sync and a mount each start an audit.
    for (const QString &name : {UserSettings::pathsSyncedNotification, MountWatcher::didMountNotification}) {
        // A new spy for each name, so the signal from the first round cannot pass for the second.
        QSignalSpy done(&hotkeys, &HotkeyManager::auditFinished);
        notifications.post(name);
        EXPECT_TRUE(done.wait(5000)) << name.toStdString();
    }
}

TEST(HotkeyAudit, AFileThatIsThereIsPresentEvenInAPlainFolderWhereDrivesAreMounted)
{
    TempDir dir;
    // Makes "mnt" below the temporary folder count as a place where drives are mounted.
    FolderRules::setDriveFoldersBaseForTesting(dir.path());
    const QString there = dir.writeFile(QStringLiteral("mnt/Disk/kick.wav"), "x");
    const QString away = dir.filePath(QStringLiteral("mnt/Stick/snare.wav"));
    const QString gone = dir.filePath(QStringLiteral("Elsewhere/hat.wav"));
    // "Disk" is not in the mount table, yet its file exists and so lands in neither set. The snare
    // is absent from a place for drives, so its drive may just be unplugged: missing. The hat is
    // absent from an ordinary folder: gone.
    const HotkeyAudit::Result result
        = HotkeyAudit::audit({there, away, gone}, MountTable(QStringList{QStringLiteral("/")}), HotkeyAudit::probePath);
    // Put back before the checks, as the base is not tied to this test and would affect later
    // ones.
    FolderRules::setDriveFoldersBaseForTesting({});
    EXPECT_EQ(result.missing, QSet<QString>{away});
    EXPECT_EQ(result.gone, QSet<QString>{gone});
}

TEST_F(HotkeyManagerTest, ChordsModePlaysTheKeysTriads)
{
    HotkeyManager &hotkeys = make();
    // One spy serves all three loads, since wait() looks for a new signal each time. It works
    // because the signal arrives from the event loop and not during the call that starts the load.
    QSignalSpy triads(&hotkeys, &HotkeyManager::chordTriadsChanged);
    hotkeys.chooseMode(HotkeyMode::chords());
    ASSERT_TRUE(triads.wait(5000));
    ASSERT_EQ(hotkeys.chordTriads().size(), 7);
    EXPECT_EQ(hotkeys.fileNode(6)->name, QStringLiteral("vii° - Bdim.mid"));
    // There are nine slots but seven degrees, so the last slots have no file in chords mode.
    EXPECT_FALSE(hotkeys.fileNode(8));
    EXPECT_FALSE(hotkeys.fileNode(-1));

    hotkeys.setChordKey(6, true);
    ASSERT_TRUE(triads.wait(5000));
    EXPECT_EQ(hotkeys.fileNode(0)->name, QStringLiteral("i - F#m.mid"));
    EXPECT_FALSE(hotkeys.fileNode(1));

    // A key whose folder is missing from the resources gives no triads and no out-of-range read.
    hotkeys.setChordKey(3, false);
    ASSERT_TRUE(triads.wait(5000));
    EXPECT_TRUE(hotkeys.chordTriads().isEmpty());
    for (int slot = 0; slot < 9; ++slot)
        EXPECT_FALSE(hotkeys.fileNode(slot));
}

} // namespace
