/*
 * Runs a HiddenFileManager against a defaults file in a temporary folder and holds what it answers
 * in memory against what it has stored. Paths are marked as hidden or skipped, and the manager's
 * sets, folder lookups and change signals are then compared with the string arrays under the
 * defaults' keys. State builds up from step to step within a test, so the order of calls counts,
 * and some work goes on after a call returns, so two tests wait for it. The last test covers the
 * button that shows the marks.
 */
#include "upkeep/HiddenFileManager.h"

#include "platform/Defaults.h"
#include "upkeep/HideToggleButton.h"
#include "upkeep/MarkedFolders.h"
#include "library/checks/LibraryCheckFindings.h"
#include "upkeep/MissingFileTracker.h"
#include "ui/Palette.h"
#include "TempDir.h"
#include "settings/UserSettings.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Members are built in the order they stand and destroyed in reverse: the defaults need the folder
// for their file, and the manager is given the defaults and the tracker, so it comes last. Moving
// it up would hand it objects not yet built.
struct Hidden {
    TempDir dir;
    Defaults defaults{dir.filePath("defaults.plist")};
    MissingFileTracker missing;
    HiddenFileManager manager{defaults, missing};

    QSet<QString> stored(const char *key) const
    {
        const QStringList list = defaults.stringList(key).value_or(QStringList{});
        return QSet<QString>(list.cbegin(), list.cend());
    }
};

} // namespace

// How a failed comparison names the marked folders.
void PrintTo(const MarkedFolders &folders, std::ostream *out)
{
    *out << folders.size() << " marked folders";
}

TEST(HiddenFileManager, ExclusionInEachOfTheBrowsersModes)
{
    Hidden h;
    // /S/Gone is hidden and, from the findings below, also missing. A path below it then counts as
    // not excluded in normal mode, unlike one below /S/Hidden.
    h.manager.setHidden(true, {"/S/Hidden", "/S/Gone"});
    h.manager.setSkipped(true, {"/S/Skipped"});
    LibraryCheckFindings findings;
    findings.missingPaths = {"/S/Gone"};
    h.missing.updateFromScan(findings);

    // A mark covers the path itself and what is below it, compared by whole folder names:
    // /S/Hidden takes in /S/Hidden/a.wav but not /S/Hidden 2/a.wav. Show-only-hidden turns this
    // round, so there the unmarked paths and the merely skipped /S/Skipped are excluded, while
    // /S/Gone/a.wav stays in.
    const QStringList paths = {"/S/Hidden", "/S/Hidden/a.wav", "/S/Hidden 2/a.wav", "/S/Gone/a.wav",
                               "/S/Skipped", "/S/plain.wav"};
    struct Mode {
        const char *name;
        std::function<void()> enter;
        QList<bool> excluded; // per path above
    };
    // Each row starts from the mode the row before left, so the rows can't be reordered.
    // Show-only-hidden is entered from hide mode and, toggled again, falls back to hide mode
    // rather than to normal; one more hide toggle ends that too.
    const Mode modes[] = {
        {"normal", [] {}, {true, true, false, false, false, false}},
        {"hide mode", [&] { h.manager.toggleHideMode(); }, {false, false, false, false, false, false}},
        {"show only hidden", [&] { h.manager.toggleShowOnlyHidden(); }, {false, false, true, false, true, true}},
        {"hide mode again", [&] { h.manager.toggleShowOnlyHidden(); }, {false, false, false, false, false, false}},
        {"normal again", [&] { h.manager.toggleHideMode(); }, {true, true, false, false, false, false}},
    };
    for (const Mode &mode : modes) {
        mode.enter();
        for (qsizetype i = 0; i < paths.size(); ++i)
            EXPECT_EQ(h.manager.isExcluded(paths[i]), mode.excluded[i]) << mode.name << ": " << paths[i].toStdString();
    }
    EXPECT_FALSE(h.manager.isHideModeActive());
    EXPECT_FALSE(h.manager.isShowOnlyHiddenActive());
}

TEST(HiddenFileManager, HidingAndSkippingExcludeEachOtherAndWriteOnlyWhatChanged)
{
    Hidden h;
    QSignalSpy hiddenChanged(&h.manager, &HiddenFileManager::hiddenPathsChanged);
    QSignalSpy skippedChanged(&h.manager, &HiddenFileManager::skippedPathsChanged);

    // Showing a path that was never hidden and hiding an empty list change nothing, so neither may
    // signal or store. contains() is asked because stored() gives an empty set for an absent key
    // and for an empty array alike.
    h.manager.setHidden(false, {"/never/hidden"});
    h.manager.setHidden(true, {});
    EXPECT_EQ(hiddenChanged.size(), 0);
    EXPECT_FALSE(h.defaults.contains("HiddenFilePaths"));

    h.manager.setSkipped(true, {"/S/A", "/S/B"});
    h.manager.setHidden(true, {"/S/A"});
    EXPECT_EQ(h.stored("HiddenFilePaths"), QSet<QString>{"/S/A"});
    EXPECT_EQ(h.stored("SkippedFolderPaths"), QSet<QString>{"/S/B"});
    h.manager.setSkipped(true, {"/S/A"});
    EXPECT_TRUE(h.manager.hiddenPaths().isEmpty());
    EXPECT_EQ(h.manager.skippedPaths(), (QSet<QString>{"/S/A", "/S/B"}));
    // The counts follow from the moves. Skipping A and B signals skipped once; hiding A takes it
    // out of skipped, one signal each; skipping A again takes it out of hidden, one more each.
    // That makes 2 for hidden and 3 for skipped.
    EXPECT_EQ(hiddenChanged.size(), 2);
    EXPECT_EQ(skippedChanged.size(), 3);

    h.manager.setNestedSkipExempt(true, {"/S/C"});
    h.manager.setCollectionHidden(true, QUuid("{6f1c1f0e-5b7a-4c1e-9c1a-0e3f4a5b6c7d}"));
    EXPECT_EQ(h.stored("NestedSkipExemptPaths"), QSet<QString>{"/S/C"});
    EXPECT_EQ(h.stored("HiddenCollectionIDs"), QSet<QString>{"6F1C1F0E-5B7A-4C1E-9C1A-0E3F4A5B6C7D"});
}

TEST(HiddenFileManager, MarkedDescendantsAreStrictlyBelowTheFolder)
{
    Hidden h;
    // Neither mark lies below /S/Kicks: the first is the folder itself and the second merely
    // begins with the same letters. Both lie below /S, with or without its trailing slash.
    h.manager.setHidden(true, {"/S/Kicks", "/S/Kicks 2/a.wav"});
    EXPECT_FALSE(h.manager.hasMarkedDescendant("/S/Kicks"));
    EXPECT_TRUE(h.manager.hasMarkedDescendant("/S"));
    EXPECT_TRUE(h.manager.hasMarkedDescendant("/S/"));
    h.manager.setSkipped(true, {"/T/Loops/Deep"});
    EXPECT_TRUE(h.manager.hasMarkedDescendant("/T/Loops"));
}

TEST(HiddenFileManager, RemappingMovesMarksAtAndBelowTheOldFolderOnly)
{
    Hidden h;
    h.manager.setHidden(true, {"/Old", "/Old/a.wav", "/Older/b.wav"});
    h.manager.setSkipped(true, {"/Old/Sub"});
    h.manager.setNestedSkipExempt(true, {"/Elsewhere"});
    h.manager.setCollectionHidden(true, QUuid::createUuid());
    QSignalSpy exemptChanged(&h.manager, &HiddenFileManager::nestedSkipExemptPathsChanged);

    h.manager.remapPaths("/Old", "/New/Place");
    EXPECT_EQ(h.manager.hiddenPaths(), (QSet<QString>{"/New/Place", "/New/Place/a.wav", "/Older/b.wav"}));
    EXPECT_EQ(h.manager.skippedPaths(), QSet<QString>{"/New/Place/Sub"});
    EXPECT_EQ(h.stored("SkippedFolderPaths"), QSet<QString>{"/New/Place/Sub"});
    // The exempt set holds nothing at or below /Old, so its signal must stay silent; the
    // collection mark is kept by id and has no path to move.
    EXPECT_EQ(exemptChanged.size(), 0);
    EXPECT_EQ(h.manager.hiddenGroupIDs().size(), 1);
}

TEST(HiddenFileManager, ReloadingReadsTheSetsAgainAndEndsBothModes)
{
    Hidden h;
    h.manager.setHidden(true, {"/S/A"});
    h.manager.toggleShowOnlyHidden();
    h.manager.pushAutoDeselectedGroup(QUuid::createUuid());
    h.defaults.remove("HiddenFilePaths");
    h.defaults.set("SkippedFolderPaths", QVariantList{"/S/B", qint64(3)}); // the path is kept, the number skipped

    h.manager.reloadFromDefaults();
    EXPECT_TRUE(h.manager.hiddenPaths().isEmpty());
    EXPECT_EQ(h.manager.skippedPaths(), QSet<QString>{"/S/B"});
    EXPECT_FALSE(h.manager.isHideModeActive() || h.manager.isShowOnlyHiddenActive());
    EXPECT_TRUE(h.manager.autoDeselectedGroupStack().isEmpty());
    // The optional is compared without value_or here, so an absent key would fail: after a reload
    // each of these keys is stored as an empty array, even the one removed above.
    for (const char *key : {"HiddenFilePaths", "HiddenCollectionIDs", "NestedSkipExemptPaths"})
        EXPECT_EQ(h.defaults.stringList(key), QStringList{}) << key;
    EXPECT_EQ(h.defaults.stringList("SkippedFolderPaths"), QStringList{"/S/B"});

    h.defaults.set("HiddenFilePaths", QStringList{"/X", "/X"});
    HiddenFileManager fresh(h.defaults, h.missing);
    EXPECT_EQ(fresh.hiddenPaths(), QSet<QString>{"/X"});
}

// The marked folders and the stored arrays kept through every kind of change equal those found
// anew from the two sets, and each folder's answer is that of a look through every marked path.
// Every other change finds the spare copies of the stored arrays made.
TEST(HiddenFileManager, MarkedFoldersAndStoredArraysStayInStepWithTheSets)
{
    Hidden h;
    // These ask at the edges: the empty path, the root, a trailing slash, folders whose names
    // begin alike (/S/Kick and /S/Kicks), files, and places that hold marks only after the moves
    // to /N.
    const QStringList folders = {"", "/", "/S", "/S/", "/S/A", "/S/A/Deep", "/S/Kicks", "/S/Kick", "/T", "/T/Loops",
                                 "/N", "/N/Place", "/N/Place/A", "/x.wav", "/S/A/b.wav"};
    const auto lookedThrough = [&](const QString &folder) {
        // The slash keeps /S/Kick from matching /S/Kicks/k.wav. The empty folder turns into "/"
        // and so matches each absolute path, the same as the root does.
        const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
        for (const QSet<QString> *set : {&h.manager.hiddenPaths(), &h.manager.skippedPaths()}) {
            for (const QString &path : *set) {
                if (path.startsWith(prefix))
                    return true;
            }
        }
        return false;
    };
    const struct {
        const char *name;
        std::function<void()> change;
    } steps[] = {
        {"files and folders hidden", [&] { h.manager.setHidden(true, {"/S/A/b.wav", "/S/A", "/S/Kicks/k.wav", "/x.wav"}); }},
        {"a path hidden twice", [&] { h.manager.setHidden(true, {"/S/A/b.wav"}); }},
        {"nested folders skipped", [&] { h.manager.setSkipped(true, {"/T/Loops/Deep", "/T/Loops/Deep/More", "/S/A/Deep/"}); }},
        {"a hidden path skipped", [&] { h.manager.setSkipped(true, {"/S/A"}); }},
        {"a skipped path hidden", [&] { h.manager.setHidden(true, {"/T/Loops/Deep"}); }},
        {"a file shown again", [&] { h.manager.setHidden(false, {"/S/A/b.wav", "/never/hidden"}); }},
        {"the last path below a folder let go", [&] { h.manager.setSkipped(false, {"/T/Loops/Deep/More"}); }},
        {"a folder moved", [&] { h.manager.remapPaths("/S", "/N/Place"); }},
        {"a folder moved below itself", [&] { h.manager.remapPaths("/N/Place", "/N/Place/A"); }},
        {"a path in both sets, as stored", [&] {
             // setHidden and setSkipped take a path out of the other set, so a path in both is
             // brought about here through the stored arrays and a reload. The next step drops it
             // from hidden alone, and /S/A must still count as holding a mark, since skipped keeps
             // /S/A/b.wav.
             h.defaults.set("HiddenFilePaths", QStringList{"/S/A/b.wav", "/T/Loops/x.wav"});
             h.defaults.set("SkippedFolderPaths", QStringList{"/S/A/b.wav", "/S/Kicks"});
             h.manager.reloadFromDefaults();
         }},
        {"it leaves one set", [&] { h.manager.setHidden(false, {"/S/A/b.wav"}); }},
        {"a set assigned whole", [&] { h.manager.setHiddenPaths({"/S/Kick/a.wav"}); }},
        {"everything let go", [&] {
             // The paths are copied to a list first, as the set they come from changes through the
             // call.
             h.manager.setHidden(false, QList<QString>(h.manager.hiddenPaths().cbegin(), h.manager.hiddenPaths().cend()));
             h.manager.setSkipped(false, QList<QString>(h.manager.skippedPaths().cbegin(), h.manager.skippedPaths().cend()));
         }},
    };
    bool waitForSpares = false;
    for (const auto &step : steps) {
        // The flag flips before it is tested, so the first, third and fifth step and so on wait
        // for the spares, and the steps between run straight after the change before, whether or
        // not spares are ready.
        if ((waitForSpares = !waitForSpares)) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return h.manager.hasSpares(); }, 5000)) << step.name;
        }
        step.change();
        EXPECT_EQ(h.manager.markedFolders(), MarkedFolders(h.manager.hiddenPaths(), h.manager.skippedPaths())) << step.name;
        for (const char *key : {"HiddenFilePaths", "SkippedFolderPaths"}) {
            const QStringList stored = h.defaults.stringList(key).value_or(QStringList{});
            EXPECT_EQ(QSet<QString>(stored.cbegin(), stored.cend()),
                      key == QStringLiteral("HiddenFilePaths") ? h.manager.hiddenPaths() : h.manager.skippedPaths())
                << step.name << ": " << key;
            // Turning the list into a set hides repeats, so the sizes are compared as well: an
            // entry appended twice would pass the check above and fail here.
            EXPECT_EQ(stored.size(), QSet<QString>(stored.cbegin(), stored.cend()).size()) << step.name << ": " << key;
        }
        for (const QString &folder : folders) {
            EXPECT_EQ(h.manager.hasMarkedDescendant(folder), lookedThrough(folder))
                << step.name << ": " << folder.toStdString();
        }
    }
    EXPECT_EQ(h.manager.markedFolders().size(), 0) << "no folder is kept once nothing is marked";
}

// Each change waits for the defaults' writer to have written the one before, as a person's
// clicks do: the next change then edits the array the writer let go of in place (the thread
// sanitizer's build checks that hand-over).
TEST(HiddenFileManager, ChangesAfterEachWriteEditTheArraysTheWriterLetGoOf)
{
    Hidden h;
    // Looks for the path as plain text in the file on disk, not in the defaults' memory. A file
    // that can't be opened counts as not yet written, so the wait goes on.
    const auto written = [&](const QString &path) {
        QFile file(h.defaults.filePath());
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(path.toUtf8());
    };
    h.manager.setHidden(true, {QStringLiteral("/S/kept.wav"), QStringLiteral("/S/round 0.wav")});
    QSet<QString> hidden{QStringLiteral("/S/kept.wav"), QStringLiteral("/S/round 0.wav")};
    for (int round = 1; round < 8; ++round) {
        // A path taken out moves the entries after it within the array.
        const QString path = QStringLiteral("/S/round %1.wav").arg(round);
        const QString before = QStringLiteral("/S/round %1.wav").arg(round - 1);
        h.manager.setHidden(true, {path});
        h.manager.setHidden(false, {before});
        hidden.insert(path);
        hidden.remove(before);
        // Both halves are needed: the new path is added before the old one is taken out, so a file
        // with both may be written in between.
        ASSERT_TRUE(QTest::qWaitFor([&] { return written(path) && !written(before); }, 5000)) << round;
        EXPECT_EQ(h.stored("HiddenFilePaths"), hidden) << round;
    }
}

TEST(HideToggleButton, DrawsTheMarkFromItsStateAndRunsItsActionOnAClick)
{
    TempDir dir;
    Defaults defaults(dir.filePath("defaults.plist"));
    UserSettings settings(defaults);
    int clicks = 0;
    HideToggleButton button(settings, [&] { ++clicks; });
    EXPECT_EQ(button.size(), QSize(15, 15));
    EXPECT_EQ(button.toolTip(), "Mark as hidden");
    EXPECT_EQ(button.fillColor(), Palette::grey37);
    EXPECT_EQ(button.glyphColor(), Palette::greyA9);

    button.setSkipMarked(true);
    EXPECT_TRUE(button.showsArrow());
    EXPECT_EQ(button.fillColor(), Palette::orange);
    EXPECT_EQ(button.toolTip(), "Folder will be skipped - its contents show in its place (Alt-click to undo)");
    button.setAutoSkip(true);
    EXPECT_EQ(button.toolTip(),
              "Skipped by \"Skip nested subfolders\" - its contents show in its place (Alt-click to override)");

    button.setMarked(true); // marked and skip-marked: the arrow on the theme colour, the hidden text
    EXPECT_TRUE(button.showsArrow());
    EXPECT_EQ(button.fillColor(), Palette::themeColor(settings));
    EXPECT_EQ(button.glyphColor(), Palette::grey11);
    EXPECT_EQ(button.toolTip(), "Will be hidden - press H to apply");

    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    // Grabbing the widget runs its paint code into a pixmap, so the drawing is exercised without
    // comparing pixels.
    const QImage drawn = button.grab().toImage();
    EXPECT_FALSE(drawn.isNull());
}
