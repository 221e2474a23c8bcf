/*
 * Tests the settings rows, the two resets, the footer's version text and link, and the pop-up for
 * stored data that is held back. The row and reset tests go through Screen, where a write passes
 * from SettingsActions into the settings and on to the Defaults store, which is then read by key.
 * A reset is confirmed through the button of its pop-up, after which a second Defaults on the same
 * path shows what reached the file. The footer tests call plain functions, and the last test
 * builds its own store and presenter.
 */
#include "IndexManagerHarness.h"
#include "AsideCopies.h"
#include "TempDir.h"
#include "app/HeldBackDataPopUp.h"
#include "app/SettingsActions.h"
#include "app/SettingsFooter.h"
#include "app/SettingsRows.h"
#include "platform/Bookmark.h"
#include "platform/Defaults.h"
#include "settings/UserSettings.h"
#include "ui/Palette.h"
#include "ui/PopUpPresenter.h"

#include <QFile>
#include <QUrlQuery>

#include <gtest/gtest.h>

using SettingsRows::Control;
using SettingsRows::Setting;

namespace {

// The store's key of each row's setting.
QString keyOf(Setting setting)
{
    // There is no default case, so a compiler that warns about unhandled enum values can point at
    // a setting added without a key. The three sync keys begin with a capital, unlike the rest.
    switch (setting) {
    case Setting::hideFileExtensions: return "hideFileExtensions";
    case Setting::skipNestedSubfolders: return "skipNestedSubfolders";
    case Setting::separateMIDIFiles: return "separateMIDIFiles";
    case Setting::sortByBPM: return "sortByBPM";
    case Setting::sortRomanNumerals: return "sortRomanNumerals";
    case Setting::keySpelling: return "keySpelling";
    case Setting::midiInstrument: return "midiInstrument";
    case Setting::midiOctaveShift: return "midiOctaveShift";
    case Setting::midiCatchNotes: return "midiCatchNotes";
    case Setting::autoPauseWhenUnfocused: return "autoPauseWhenUnfocused";
    case Setting::checkDriveState: return "CheckDriveState";
    case Setting::detectMissingItems: return "DetectMissingItems";
    case Setting::notifyPathUpdates: return "NotifyPathUpdates";
    }
    return {};
}

// The sync settings are stored as a group. UseCacheFirstLaunch and MaxCacheSize belong to it
// although no row in keyOf stands for them.
const QStringList syncKeys = {"UseCacheFirstLaunch", "MaxCacheSize", "CheckDriveState", "DetectMissingItems",
                              "NotifyPathUpdates"};

// The index harness plus what the settings screen acts through, without its widgets. actions is a
// pointer because it takes *manager, which is used only after start() has run. Declared last, it
// is destroyed before the pop-ups and the harness it refers to.
struct Screen : IndexManagerHarness {
    PopUpPresenter popUps;
    std::unique_ptr<SettingsActions> actions;

    Screen()
    {
        defaults.setSaveDelay(3'600'000); // only an explicit write reaches the file
        start();
        actions = std::make_unique<SettingsActions>(settings, syncSettings, popUps, *manager);
    }

    QList<SettingsRows::Row> allRows() const
    {
        return SettingsRows::browserRows() + SettingsRows::playbackRows() + SettingsRows::syncingRows();
    }

    // Chooses the pill's last item that differs from what the row shows.
    int chooseOther(const SettingsRows::Row &row)
    {
        // The search runs from the end of the menu. With the octave shift at 0 and the items +2,
        // +1, 0, -1, -2 it writes -2; with -2 already current it would write -1. If no item
        // differs, nothing is written and the current value is returned.
        const int current = actions->value(row.setting);
        const SettingsRows::Pill pill = SettingsRows::pill(row.control, current, Palette::theme0);
        for (auto item = pill.items.crbegin(); item != pill.items.crend(); ++item) {
            if (item->value != current) {
                actions->write(row.setting, item->value);
                return item->value;
            }
        }
        return current;
    }

    void clickBottomButton(const QString &title)
    {
        ASSERT_TRUE(popUps.isShowing());
        // ASSERT_TRUE and FAIL return from this helper only, so the calling test goes on after a
        // failure. The loop leaves right after the action because the action can close the pop-up
        // whose button list is being walked.
        for (const PopUpBottomButton &button : popUps.config()->bottomButtons) {
            if (button.title == title) {
                button.action();
                return;
            }
        }
        FAIL() << "no button " << title.toStdString();
    }
};

} // namespace

TEST(SettingsRows, EveryRowWritesItsKeyAtOnce)
{
    Screen screen;
    for (const SettingsRows::Row &row : screen.allRows()) {
        const QString key = keyOf(row.setting);
        // With the key gone first, what is read back below comes from this row's write and not
        // from an earlier one.
        screen.defaults.remove(key);
        const int chosen = screen.chooseOther(row);
        const QVariant stored = screen.defaults.object(key);
        // The pill carries on and off as whole numbers, so a chosen 0 is compared with a stored
        // false. The other rows are read through toLongLong(), whatever integer type they were
        // stored as.
        if (row.control == Control::onOff)
            EXPECT_EQ(stored, QVariant(chosen != 0)) << row.label.toStdString();
        else
            EXPECT_EQ(stored.toLongLong(), chosen) << row.label.toStdString();
        EXPECT_EQ(screen.actions->value(row.setting), chosen) << row.label.toStdString();
    }

    // A sync toggle stores all five sync keys, not only its own.
    for (const QString &key : syncKeys)
        screen.defaults.remove(key);
    screen.actions->write(Setting::notifyPathUpdates, 1);
    for (const QString &key : syncKeys)
        EXPECT_TRUE(screen.defaults.contains(key)) << key.toStdString();

    // The key spelling goes in as its raw value.
    screen.actions->write(Setting::keySpelling, 1);
    EXPECT_EQ(screen.defaults.integer("keySpelling"), 1);
    screen.actions->write(Setting::keySpelling, 0);
    EXPECT_EQ(screen.defaults.integer("keySpelling"), 0);
}

TEST(SettingsRows, PillsReadTheirValues)
{
    const QColor theme = Palette::theme3;
    // On/off and the octave shift take the theme colour unless they are off or zero, while
    // instrument and key spelling stay grey at the values tried. checkedItems counts the ticked
    // menu items. The octave menu ends at 2 on either side, so a stored 3 still reads "+3" but
    // ticks nothing; instrument 9 likewise reads "Piano" with no tick. On/off pills tick no item.
    const struct {
        Control control;
        int value;
        QString text;
        QColor color;
        int checkedItems;
    } cases[] = {
        {Control::onOff, 1, "On", theme, 0},
        {Control::onOff, 0, "Off", Palette::grey66, 0},
        {Control::octaveShift, 0, "0", Palette::grey66, 1},
        {Control::octaveShift, -1, "-1", theme, 1},
        {Control::octaveShift, 2, "+2", theme, 1},
        {Control::octaveShift, 3, "+3", theme, 0},
        {Control::octaveShift, -3, "-3", theme, 0},
        {Control::instrument, 1, "Felt", Palette::greyB9, 1},
        {Control::instrument, 9, "Piano", Palette::greyB9, 0},
        {Control::keySpelling, 2, "Sharp", Palette::greyB9, 1},
    };
    for (const auto &c : cases) {
        const SettingsRows::Pill pill = SettingsRows::pill(c.control, c.value, theme);
        EXPECT_EQ(pill.text, c.text);
        EXPECT_EQ(pill.color, c.color) << c.text.toStdString();
        EXPECT_EQ(std::count_if(pill.items.begin(), pill.items.end(), [](const auto &i) { return i.checked; }),
                  c.checkedItems)
            << c.text.toStdString();
    }
    // The order matters as well as the content: the menu runs from the highest shift down, so
    // index 1 is +1 and index 2 is 0.
    QStringList octaveItems;
    for (const auto &item : SettingsRows::pill(Control::octaveShift, 0, theme).items)
        octaveItems.append(item.text);
    EXPECT_EQ(octaveItems, QStringList({"+2", "+1", "0", "-1", "-2"}));
}

TEST(SettingsRows, SwatchSpacingSpansThePaddedRowAndNeverGoesNegative)
{
    // Eight swatches have seven gaps between them. The first two results fit a fixed 224 for
    // everything but the gaps: (400 - 224) / 7 = 176 / 7 = 25.142857, and a width of 224 leaves 0.
    // At 100 the same sum would be about -17.7, which is held at 0.
    EXPECT_NEAR(SettingsRows::swatchSpacing(400, 8), 25.142857, 1e-6);
    EXPECT_EQ(SettingsRows::swatchSpacing(224, 8), 0);
    EXPECT_EQ(SettingsRows::swatchSpacing(100, 8), 0);
}

TEST(SettingsReset, CancelKeepsEverythingAndRestoreKeepsCollections)
{
    Screen screen;
    screen.settings.addRoot(screen.dir.makeDir("Drums"), 0);
    const QList<BookmarkGroup> collections = screen.settings.bookmarks();
    // The theme, octave shift, NotifyPathUpdates and CheckDriveState get values other than those
    // the restore must leave, so one that it skipped would show. UseCacheFirstLaunch and
    // MaxCacheSize are the opposite case: the restore must not touch them, so false and 42 are
    // looked for again at the end.
    screen.settings.setSelectedTheme(5);
    screen.settings.setMidiOctaveShift(2);
    screen.syncSettings.setNotifyPathUpdates(true);
    screen.syncSettings.setCheckDriveState(false);
    screen.syncSettings.setUseCacheFirstLaunch(false);
    screen.syncSettings.setMaxCacheSize(42);
    screen.syncSettings.save();
    // Puts the old values into the file, where the theme is now 5. The later wait for 0 can then
    // end only when the reset's own write has landed.
    screen.defaults.flush();
    const QVariantMap before = screen.defaults.dictionaryRepresentation();

    // Asking must change nothing, so the store is compared both while the question is up and after
    // Cancel. In the call, the unary * binds tighter than .*, so the unique_ptr is dereferenced
    // first and the member pointer is applied to the object.
    for (auto confirm : {&SettingsActions::confirmRestoreDefaults, &SettingsActions::confirmFactoryReset}) {
        (*screen.actions.*confirm)();
        EXPECT_EQ(screen.defaults.dictionaryRepresentation(), before);
        screen.clickBottomButton("Cancel");
        EXPECT_FALSE(screen.popUps.isShowing());
        EXPECT_EQ(screen.defaults.dictionaryRepresentation(), before);
    }

    screen.actions->confirmRestoreDefaults();
    screen.clickBottomButton("Restore");
    EXPECT_FALSE(screen.popUps.isShowing());
    // In the file soon, although the store's own write is an hour away.
    ASSERT_TRUE(waitUntil([&] { return Defaults(screen.defaults.filePath()).integer("selectedTheme") == 0; }));
    // A new Defaults shows what the file holds, whereas screen.defaults also has values not yet
    // written. The wait above builds a new one on each try for the same reason.
    Defaults file(screen.defaults.filePath());
    EXPECT_EQ(file.integer("selectedTheme"), 0);
    EXPECT_EQ(file.integer("midiOctaveShift"), 0);
    EXPECT_EQ(file.boolValue("CheckDriveState"), true);
    EXPECT_EQ(file.boolValue("DetectMissingItems"), true);
    EXPECT_EQ(file.boolValue("NotifyPathUpdates"), false);
    EXPECT_EQ(file.boolValue("UseCacheFirstLaunch"), false);
    EXPECT_EQ(file.integer("MaxCacheSize"), 42);
    EXPECT_EQ(screen.settings.bookmarks(), collections);
    EXPECT_EQ(file.object("bookmarks"), before.value("bookmarks"));

    // The reset itself closes no pop-up: one shown meanwhile stays.
    AppPopUpConfig notice;
    notice.title = QStringLiteral("Elsewhere");
    screen.popUps.setConfig(notice);
    // Called directly, without its question, so the only pop-up present is the one set here, and a
    // dismissal inside the reset would take it down.
    screen.actions->applyReset(SettingsActions::Reset::defaults);
    ASSERT_TRUE(screen.popUps.isShowing());
    EXPECT_EQ(screen.popUps.config()->title, "Elsewhere");
}

TEST(SettingsReset, FactoryResetLeavesOneEmptyCollectionAndAnIndexToMatch)
{
    Screen screen;
    screen.dir.writeFile("Drums/kick.wav");
    screen.settings.addRoot(screen.dir.filePath("Drums"), 0);
    screen.settings.addGroup("Second", {});
    screen.settings.setSelectedTheme(4);
    screen.settings.setVolume(0.9f);
    screen.manager->startFullIndex(screen.settings, false);
    screen.settle();
    // The old root must be in the index and its file must exist first; otherwise the checks for an
    // empty index below would pass without any reset.
    ASSERT_FALSE(screen.manager->cachedRootsByGroup().value(screen.group(0)).isEmpty());
    ASSERT_TRUE(QFile::exists(screen.cachePath));

    screen.actions->confirmFactoryReset();
    // Both collections are still there while the question is open; only the button's action
    // removes them.
    EXPECT_EQ(screen.settings.bookmarks().size(), 2);
    screen.clickBottomButton("Reset");
    screen.settle();

    ASSERT_EQ(screen.settings.bookmarks().size(), 1);
    EXPECT_EQ(screen.settings.bookmarks()[0].name, UserSettings::defaultGroupName);
    EXPECT_TRUE(screen.settings.bookmarks()[0].paths.isEmpty());
    EXPECT_EQ(screen.settings.selectedTheme(), 0);
    // 0.5 has an exact binary form, so it can be compared with EXPECT_EQ both as a float here and
    // as the double read from the file.
    EXPECT_EQ(screen.settings.volume(), 0.5f);
    EXPECT_TRUE(screen.settings.isSynced());

    ASSERT_TRUE(waitUntil([&] { return Defaults(screen.defaults.filePath()).integer("selectedTheme") == 0; }));
    Defaults file(screen.defaults.filePath());
    EXPECT_EQ(file.object("bookmarks"), screen.defaults.object("bookmarks"));
    EXPECT_EQ(file.integer("selectedTheme"), 0);
    EXPECT_EQ(file.real("volume"), 0.5);

    // The index holds nothing of the old collections, in memory and in its file.
    for (const QStringList &roots : screen.manager->cachedRootsByGroup())
        EXPECT_TRUE(roots.isEmpty());
    EXPECT_TRUE(screen.ask<bool>([](const CacheIndexStore &store) { return store.indexedFilePathTable().empty(); }));
    // Starts the harness again on the same folder, so that the roots reported next come from the
    // index file and not from the memory checked above.
    screen.start();
    screen.settle();
    for (const QStringList &roots : screen.manager->cachedRootsByGroup())
        EXPECT_TRUE(roots.isEmpty());
}

TEST(SettingsReset, FactoryResetDuringARunEmptiesTheIndexAfterIt)
{
    Screen screen;
    screen.dir.writeFile("Drums/kick.wav");
    screen.settings.addRoot(screen.dir.filePath("Drums"), 0);
    screen.manager->startFullIndex(screen.settings, false);
    // Nothing is settled before this point on purpose: the reset has to arrive while the run that
    // indexes Drums is still going.
    ASSERT_TRUE(screen.manager->isInitializing());
    screen.actions->confirmFactoryReset();
    screen.clickBottomButton("Reset");
    // all_of is also true for a table with no groups, so this can hold before the run has put
    // anything in.
    const auto indexEmpty = [&] {
        const auto &groups = screen.manager->cachedRootsByGroup();
        return std::all_of(groups.begin(), groups.end(), [](const QStringList &roots) { return roots.isEmpty(); });
    };
    EXPECT_TRUE(waitUntil([&] { return indexEmpty() && screen.settings.isSynced(); }));
    // Lets outstanding work finish and then looks again, which catches a run that puts the old
    // root back after the index was already seen empty.
    screen.settle();
    EXPECT_TRUE(indexEmpty());
    EXPECT_TRUE(screen.ask<bool>([](const CacheIndexStore &store) { return store.indexedFilePathTable().empty(); }));
}

TEST(SettingsFooter, VersionText)
{
    using Info = std::optional<QVariantMap>;
    // The text is the short version, then a dot and the build number. A missing short version
    // counts as 1.0, so build 7 alone gives "1.0.7", and a missing or empty build leaves out the
    // dot too. Values that are not strings count as missing: the numbers 3 and 42 give "1.0", not
    // "3.42".
    const struct {
        Info info;
        QString text;
    } cases[] = {
        {QVariantMap{{"CFBundleShortVersionString", "2.4"}, {"CFBundleVersion", "118"}}, "2.4.118"},
        {QVariantMap{{"CFBundleShortVersionString", "2.4"}}, "2.4"},
        {QVariantMap{{"CFBundleVersion", "7"}}, "1.0.7"},
        {QVariantMap{{"CFBundleShortVersionString", "3.0"}, {"CFBundleVersion", ""}}, "3.0"},
        {QVariantMap{{"CFBundleShortVersionString", 3}, {"CFBundleVersion", 42}}, "1.0"},
        {std::nullopt, "1.0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SettingsFooter::appVersionText(c.info), c.text);
    // Without an argument the result depends on how the running program is packaged, so only some
    // text is required.
    EXPECT_FALSE(SettingsFooter::appVersionText().isEmpty());
}

TEST(SettingsFooter, UpdatePageCarriesOnlyTheVersion)
{
    for (const QString &address : {QStringLiteral("https://example.com/update"),
                                   QStringLiteral("https://example.com/update?channel=beta&x=1")}) {
        const QUrl url = SettingsFooter::updatePageUrl(address, "3.0.42");
        EXPECT_EQ(url.host(), "example.com");
        EXPECT_EQ(url.path(), "/update");
        const QUrlQuery query(url);
        // An address that already has a query must lose it: channel and x are gone and v is the
        // single item left.
        ASSERT_EQ(query.queryItems().size(), 1) << address.toStdString();
        EXPECT_EQ(query.queryItemValue("v"), "3.0.42");
    }
    const QUrl own = SettingsFooter::updatePageUrl(SettingsFooter::updatePageAddress, SettingsFooter::appVersionText());
    EXPECT_EQ(own.scheme(), "https");
    EXPECT_EQ(QUrlQuery(own).queryItemValue("v"), SettingsFooter::appVersionText());
}

// Stored data that could neither be read nor kept aside is said once when a write to it is first
// dropped (collections: at start), once more each time a reload finds it so again, and keys
// held back together share one pop-up, which waits while the one before is on screen; readable
// data says nothing.
TEST(HeldBackDataPopUp, ShownOnceForEachKeyHeldBack)
{
    TempDir dir;
    for (const bool unreadable : {false, true}) {
        SCOPED_TRACE(unreadable ? "unreadable" : "readable");
        // Each round has its own file name, so the text stored in one cannot be read by the other.
        Defaults defaults(dir.filePath(QStringLiteral("defaults-%1.plist").arg(unreadable)));
        if (unreadable)
            defaults.set("bookmarks", QStringLiteral("Drums"));
        // Must be in place before UserSettings reads the store, so that the plain text under
        // bookmarks can neither be read as collections nor be kept aside.
        FailingAsideWrites failing;
        UserSettings settings(defaults);
        PopUpPresenter popUps;
        QObject context;
        watchHeldBackKeys(defaults, popUps, &context);
        // The key was held back before the watch began, so the watch must also tell what it finds
        // already there. generation() counts pop-ups that came up, not those waiting, which is why
        // it stays at 1 further down.
        EXPECT_EQ(popUps.generation(), unreadable ? 1u : 0u);
        if (!unreadable)
            continue;
        EXPECT_EQ(popUps.config()->title, "Collections");
        EXPECT_TRUE(popUps.config()->message.value_or(QString()).startsWith("Your saved collections could not be read"));
        // The writer finds that no copy can be kept and tells it from its thread.
        settings.addGroup("Loops", "");
        ASSERT_TRUE(defaults.flush());
        QCoreApplication::processEvents();
        EXPECT_EQ(popUps.generation(), 1u);

        // Text in place of a number makes volume unreadable too. The reload then finds two keys
        // held back, and they must share one waiting pop-up, titled "Saved Data" where collections
        // alone gave "Collections".
        defaults.set("volume", QStringLiteral("loud"));
        settings.reloadFromDefaults();
        ASSERT_TRUE(defaults.flush());
        ASSERT_TRUE(waitUntil([&] { return popUps.waitingCount() == 1; }));
        EXPECT_EQ(popUps.generation(), 1u);
        popUps.dismiss();
        EXPECT_EQ(popUps.config()->title, "Saved Data");
        EXPECT_TRUE(popUps.config()->message.value_or(QString()).startsWith("Your saved settings and collections could not"));
    }
}
