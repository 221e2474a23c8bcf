/*
 * Checks the context menu of a tree row, from the entries offered to what they do when chosen.
 * MenuTree sets up real folders, two collections and a tree, and each menu test changes hidden,
 * missing or selection state before asking TreeRowMenu for entries. Those entries carry their
 * targets, which the tests read directly, draw through TreeRowMenuView, or hand to
 * CollectionRootRemoval. A removal runs in two steps: confirm shows a pop-up, and pressing its
 * button changes the bookmarks. The remaining tests cover the metadata summaries shown in entry
 * titles and the clearing of missing items.
 */
#include "TreeOpsFixture.h"

#include "audition/HotkeyManager.h"
#include "platform/Bookmark.h"
#include "browser/tree/CollectionRootRemoval.h"
#include "ui/PopUpPresenter.h"
#include "browser/tree/MetadataMenuInfo.h"
#include "browser/tree/RowActions.h"
#include "browser/tree/TreeRowMenu.h"
#include "browser/tree/views/TreeRowMenuView.h"
#include "ui/DestructiveAction.h"

#include <QAction>
#include <QDir>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

using Action = TreeRowMenuEntry::Action;

// Collection A holds three roots: R1 (expanded: sub/, a.wav, b.wav), R2, and Gone, whose
// folder was deleted after it was added, so that its bookmark no longer resolves and the
// tracker reports it missing. Collection B holds R1 as well.
struct MenuTree : TreeOpsFixture {
    // The declaration order matters, because members are initialised from top to bottom: sub lies
    // inside R1, and the two file rows build their paths from r1.path.
    LightweightNode r1 = folderRow(dir.makeDir("R1"));
    LightweightNode r2 = folderRow(dir.makeDir("R2"));
    QString gonePath = dir.makeDir("Gone");
    LightweightNode sub = folderRow(dir.makeDir("R1/sub"));
    LightweightNode fa = fileRow(r1.path + "/a.wav");
    LightweightNode fb = fileRow(r1.path + "/b.wav");
    // Stays empty until the constructor fills it from the rebuilt roots, so it is the very node
    // the tree holds for the deleted folder.
    LightweightNode gone;
    PopUpPresenter popUps;
    // Counts how often the callback given to CollectionRootRemoval runs, so a test can tell one
    // run per batch from one run per folder.
    int catchUps = 0;

    // Follows a fixed order: bookmarks are made while all folders exist, then Gone is deleted and
    // reported, and only then are the roots rebuilt. The root count is an EXPECT because a fatal
    // gtest assertion can't be used in a constructor.
    MenuTree()
    {
        const auto bookmark = [](const QString &path) { return Bookmark::create(path).data; };
        settings.setBookmarks({BookmarkGroup{a, "A", {bookmark(r1.path), bookmark(r2.path), bookmark(gonePath)}, "EF5356"},
                               BookmarkGroup{b, "B", {bookmark(r1.path)}, "EF5356"}});
        settings.setSelectedGroup(0);
        // Has to come after the bookmarks are created, since the tests need a bookmark that
        // records a path whose folder is gone.
        QDir(gonePath).removeRecursively();
        missing.reportMissingFolder(QUrl::fromLocalFile(gonePath));

        state->tree().setRootNodes(state->rebuildRootNodes());
        EXPECT_EQ(state->tree().rootNodes().size(), 3);
        // The tree's own ids replace those made by folderRow, because children, expansion and
        // selection below are all keyed by id. Positions follow the bookmark order: 0 is R1, 1 is
        // R2, 2 is Gone.
        r1.id = state->tree().rootNodes().at(0).id;
        r2.id = state->tree().rootNodes().at(1).id;
        gone = state->tree().rootNodes().at(2);
        state->tree().setNodeChildren({{r1.id, {sub, fa, fb}}});
        state->tree().setExpandedFolders({r1.id});
    }

    // Adds to the selection without clearing it, in the order given. A second call therefore
    // extends the first: {r1, r2} followed by {sub} leaves three rows selected.
    void select(std::initializer_list<LightweightNode> nodes)
    {
        for (const LightweightNode &node : nodes)
            state->addToSelection(node.id);
    }

    // The metadata entries' titles come from the screen; a fixed value stands in for them here.
    static MetadataMenuInfo metadata()
    {
        return {"Edit BPM", "120", "Add Key", std::nullopt, "Add Tags", std::nullopt};
    }

    // Builds the entries afresh from the present state on each call, so a test must ask again
    // after it changes a mark or the selection. isResult is passed on as canRevealInBrowser, which
    // is what brings in the "Locate" entry.
    QList<TreeRowMenuEntry> menuOf(const LightweightNode &node, bool canRelocate = true, bool isResult = false) const
    {
        return TreeRowMenu::entries(*tree, node,
                                    {.canRelocate = canRelocate, .metadata = metadata(), .canRevealInBrowser = isResult});
    }

    // Returns a new object each time, and the tests use it as a temporary. It is gone before press
    // runs, so the pop-up's buttons have to work without it; settings, popUps and the counter live
    // on in the fixture.
    CollectionRootRemoval removal()
    {
        return CollectionRootRemoval(settings, popUps, [this] { ++catchUps; });
    }

    // Reads the path recorded in the bookmark data instead of resolving it, so Gone is listed
    // although its folder no longer exists. Data without a readable path gives an empty string,
    // which keeps the count equal to the number of bookmarks.
    QStringList rootPaths(int group) const
    {
        QStringList paths;
        for (const QByteArray &data : settings.bookmarks().at(group).paths)
            paths.append(Bookmark::storedPath(data).value_or(QString()));
        return paths;
    }

    // Presses a bottom button of the pop-up shown.
    void press(const QString &title)
    {
        // A fatal assertion leaves only this helper, not the test that called it.
        ASSERT_TRUE(popUps.config());
        for (const PopUpBottomButton &button : popUps.config()->bottomButtons) {
            if (button.title == title) {
                // The action is copied out before it runs, because it closes the pop-up and button
                // refers into that pop-up's config. Returning straight afterwards keeps the loop
                // from touching the list again.
                const std::function<void()> action = button.action;
                action();
                return;
            }
        }
        FAIL() << "no button " << title.toStdString();
    }
};

// Turns entries into one comparable list, with separators shown as "---" so that their places are
// checked too.
QStringList titles(const QList<TreeRowMenuEntry> &entries)
{
    QStringList list;
    for (const TreeRowMenuEntry &entry : entries)
        list.append(entry.action == Action::separator ? QStringLiteral("---") : entry.title);
    return list;
}

// Keeps the given order, so comparing with an entry's URLs also checks the order of its targets.
QList<QUrl> urls(std::initializer_list<LightweightNode> nodes)
{
    QList<QUrl> list;
    for (const LightweightNode &node : nodes)
        list.append(QUrl::fromLocalFile(node.path));
    return list;
}

} // namespace

// Runs a table of cases, each on its own MenuTree, and compares the whole list of titles, so an
// extra, absent or misplaced entry fails the case.
TEST(TreeRowMenu, EntriesFollowTheRowKindItsStateAndTheSelection)
{
    const QStringList present = {"Hide", "---", "Edit BPM  \u00B7  120", "Add Key", "Add Tags", "---",
                                 "Show in File Manager"};
    const QStringList presentFile = QStringList{"Assign hotkey"} + present;
    QStringList unhidden = present;
    unhidden[0] = "Unhide";
    QStringList located = present;
    // Puts "Locate" just before the last entry: present has 7 entries, so it goes in at index 6,
    // between the second separator and "Show in File Manager".
    located.insert(present.size() - 1, "Locate");
    struct Case {
        const char *name;
        // Changes the state first and then returns the row by value, so a case can also click an
        // altered copy, such as the one with hasURL turned off.
        std::function<LightweightNode(MenuTree &)> setUp; // returns the clicked row
        bool canRelocate;
        QStringList expected;
        bool isResult = false;
    };
    // In the selection cases a batch needs the clicked root to be selected and the selection to
    // hold roots alone. R2 with R1 gives "Remove 2 folders", while R1 with sub falls back to a
    // plain "Remove" for R1.
    const QList<Case> cases = {
        {"present root", [](MenuTree &t) { return t.r1; }, true, present + QStringList{"Remove"}},
        {"two selected roots", [](MenuTree &t) { t.select({t.r2, t.r1}); return t.r1; }, true,
         present + QStringList{"Remove 2 folders"}},
        {"root selected with a subfolder: the clicked root alone",
         [](MenuTree &t) { t.select({t.r1, t.sub}); return t.r1; }, true, present + QStringList{"Remove"}},
        {"root outside the selection", [](MenuTree &t) { t.select({t.r2, t.fa}); return t.r1; }, true,
         present + QStringList{"Remove"}},
        {"inner folder", [](MenuTree &t) { return t.sub; }, true, present},
        {"file", [](MenuTree &t) { return t.fa; }, true, presentFile},
        {"hidden file", [](MenuTree &t) { t.hidden.setHidden(true, {t.fa.path}); return t.fa; }, true,
         QStringList{"Assign hotkey"} + unhidden},
        {"skipped folder", [](MenuTree &t) { t.hidden.setSkipped(true, {t.sub.path}); return t.sub; }, true, unhidden},
        {"folder merged into its parent",
         [](MenuTree &t) {
             // Merging needs a lone subfolder, so R1's children are cut from three to sub alone,
             // and sub gets a loaded folder of its own. No mark is set on sub, yet its entry reads
             // "Unhide".
             t.settings.setSkipNestedSubfolders(true);
             t.state->tree().setChildren(t.r1.id, {t.sub});
             t.state->tree().setChildren(t.sub.id, {folderRow(t.dir.makeDir("R1/sub/inner"))});
             return t.sub;
         },
         true, unhidden},
        {"result folder: located, never removed", [](MenuTree &t) { return t.r1; }, true, located, true},
        {"result file alone", [](MenuTree &t) { return t.fa; }, true, QStringList{"Assign hotkey"} + located, true},
        {"result file in a selection of two: no locate",
         [](MenuTree &t) { t.select({t.fa, t.fb}); return t.fa; }, true, presentFile, true},
        {"missing root", [](MenuTree &t) { return t.gone; }, true,
         {"Attempt re-sync", "Locate in file manager", "---", "Remove"}},
        {"missing root, no relocation dialog", [](MenuTree &t) { return t.gone; }, false,
         {"Attempt re-sync", "---", "Remove"}},
        {"missing file", [](MenuTree &t) { t.missing.reportMissingFile(QUrl::fromLocalFile(t.fa.path)); return t.fa; },
         true, {"Attempt re-sync", "Remove"}},
        {"missing inner folder alone",
         [](MenuTree &t) { t.missing.reportMissingFolder(QUrl::fromLocalFile(t.sub.path)); return t.sub; }, true,
         {"Attempt re-sync", "Locate in file manager", "Remove"}},
        {"missing inner folder among three missing targets",
         [](MenuTree &t) {
             // Reporting R1 alone makes everything below it count as missing, so the three
             // selected rows are all targets. With several targets there is no locate entry, and
             // the title gives the count.
             t.missing.reportMissingFolder(QUrl::fromLocalFile(t.r1.path));
             t.select({t.sub, t.fa, t.fb});
             return t.sub;
         },
         true, {"Attempt re-sync", "Remove 3 items"}},
        {"row without a URL",
         [](MenuTree &t) { LightweightNode node = t.sub; node.hasURL = false; return node; }, true, {}},
    };
    for (const Case &c : cases) {
        // Adds the case's name to a failure message, since all cases share one assertion.
        SCOPED_TRACE(c.name);
        MenuTree t;
        // Has to run before menuOf, which reads the state that setUp leaves behind.
        const LightweightNode clicked = c.setUp(t);
        EXPECT_EQ(titles(t.menuOf(clicked, c.canRelocate, c.isResult)), c.expected);
    }
}

// "Unhide" undoes what hides the row: the skip of a skipped folder, but the hiding of a path
// that is hidden as well as skipped.
TEST(TreeRowMenu, UnhideUndoesTheSkipOrTheHiding)
{
    // Finds the entry by its title and returns its action as well, since "Unhide" can stand for
    // either of two actions. A menu with no such entry gives an empty title, which matches none of
    // the expected pairs.
    const auto hideAction = [](MenuTree &t, const LightweightNode &node) {
        for (const TreeRowMenuEntry &entry : t.menuOf(node)) {
            if (entry.title == "Hide" || entry.title == "Unhide")
                return std::pair{entry.title, entry.action};
        }
        return std::pair{QString(), Action::separator};
    };
    MenuTree t;
    EXPECT_EQ(hideAction(t, t.sub), std::pair(QString("Hide"), Action::toggleHidden));
    t.hidden.setSkipped(true, {t.sub.path});
    EXPECT_EQ(hideAction(t, t.sub), std::pair(QString("Unhide"), Action::toggleSkipped));
    t.hidden.setHiddenPaths({t.sub.path});
    EXPECT_EQ(hideAction(t, t.sub), std::pair(QString("Unhide"), Action::toggleHidden));

    // The missing entry and the metadata entries carry what their action needs.
    t.missing.reportMissingFolder(QUrl::fromLocalFile(t.r1.path));
    // Both rows lie below the missing R1, so a click on fa targets the two of them in selection
    // order.
    t.select({t.sub, t.fa});
    const TreeRowMenuEntry remove = t.menuOf(t.fa).last();
    EXPECT_EQ(remove.action, Action::removeMissingItems);
    EXPECT_EQ(remove.nodes, (QList<LightweightNode>{t.sub, t.fa}));
    EXPECT_EQ(remove.iconName, "trash");
    // Unlike the removal of root folders, which is marked destructive.
    EXPECT_FALSE(remove.destructive);
    // Missing rows get no metadata entries, so R1 has to be present again before fb's menu can
    // show them.
    t.missing.clearMissing(t.r1.path);
    QList<MetadataEditField> fields;
    for (const TreeRowMenuEntry &entry : t.menuOf(t.fb)) {
        if (entry.action == Action::editMetadata)
            fields.append(entry.field);
    }
    EXPECT_EQ(fields, (QList<MetadataEditField>{MetadataEditField::bpm, MetadataEditField::key, MetadataEditField::tags}));
}

TEST(TreeRowMenu, EntriesCarryTheirTargetsIconsAndDestructiveMark)
{
    MenuTree t;
    t.select({t.r2, t.r1});
    const QList<TreeRowMenuEntry> roots = t.menuOf(t.r1);
    // Fatal, because the lines below index from the end of the list.
    ASSERT_GE(roots.size(), 2);
    const TreeRowMenuEntry &show = roots.at(roots.size() - 2);
    EXPECT_EQ(show.action, Action::showInFileManager);
    // The click was on R1, but R2 was selected first and so comes first.
    EXPECT_EQ(show.urls, urls({t.r2, t.r1}));
    EXPECT_FALSE(show.destructive);
    EXPECT_EQ(roots.last().action, Action::removeRootFolders);
    EXPECT_EQ(roots.last().urls, urls({t.r2, t.r1})); // selection order
    EXPECT_EQ(roots.last().iconName, "minus.circle");
    EXPECT_TRUE(roots.last().destructive);

    const QList<TreeRowMenuEntry> missingRoot = t.menuOf(t.gone);
    ASSERT_EQ(missingRoot.size(), 4);
    EXPECT_EQ(missingRoot.at(0).action, Action::attemptResync);
    EXPECT_EQ(missingRoot.at(1).action, Action::locateInFileManager);
    // This entry carries a plain path, whereas the removal below carries URLs. Index 2, skipped
    // here, is the separator.
    EXPECT_EQ(missingRoot.at(1).path, t.gonePath);
    EXPECT_EQ(missingRoot.at(3).urls, QList<QUrl>{QUrl::fromLocalFile(t.gonePath)});
}

TEST(TreeRowMenu, TheHotkeySubmenuTakesTheFileOrTheSelectionItBelongsTo)
{
    MenuTree t;
    EXPECT_EQ(t.menuOf(t.fa).first().urls, urls({t.fa}));
    // fb is selected before fa, so that the order of the batch differs from the order of the rows
    // and can be told apart from it.
    t.select({t.fb, t.fa});
    const TreeRowMenuEntry batch = t.menuOf(t.fa).first();
    EXPECT_EQ(batch.action, Action::assignHotkey);
    EXPECT_EQ(batch.urls, urls({t.fb, t.fa}));

    // Drawn as the "Assign hotkey" submenu; its entries assign the batch in order.
    NotificationCenter notifications;
    HotkeyManager hotkeys(t.defaults, t.settings, notifications);
    QMenu menu;
    // The handler for chosen entries is left empty, because the submenu's actions work on the
    // HotkeyManager directly.
    TreeRowMenuView::populate(menu, {batch}, {}, &hotkeys);
    ASSERT_EQ(menu.actions().size(), 1);
    QMenu *submenu = menu.actions().first()->menu();
    ASSERT_TRUE(submenu);
    EXPECT_EQ(submenu->title(), "Assign hotkey");
    EXPECT_EQ(submenu->actions().size(), 8);
    // The action at index 1 takes the first file of the batch and the next file goes to the
    // following place: fb to 1, fa to 2.
    submenu->actions().at(1)->trigger();
    EXPECT_EQ(hotkeys.activeBank()[1], t.fb.path);
    EXPECT_EQ(hotkeys.activeBank()[2], t.fa.path);
}

TEST(TreeRowMenu, RemoveTargetsAndMissingTargetsFollowTheActionTargetRule)
{
    MenuTree t;
    t.select({t.r1, t.r2});
    EXPECT_EQ(TreeRowMenu::removeTargets(*t.tree, t.r2), urls({t.r1, t.r2}));
    // Adds to the two roots already selected. One row that is not a root is enough to rule out a
    // batch, even though the clicked R2 is selected.
    t.select({t.sub});
    EXPECT_EQ(TreeRowMenu::removeTargets(*t.tree, t.r2), std::nullopt);

    // Clears the rows selected above, which would otherwise stay in the batch because select only
    // adds.
    t.tree->deselectAll();
    t.missing.reportMissingFile(QUrl::fromLocalFile(t.fa.path));
    t.select({t.fa, t.fb});
    // The clicked fb is itself present; as part of the selection it still yields the missing rows
    // in it, here fa alone.
    EXPECT_EQ(TreeRowMenu::missingTargets(*t.tree, t.fb), QList<LightweightNode>{t.fa});
    EXPECT_EQ(TreeRowMenu::missingTargets(*t.tree, t.gone), QList<LightweightNode>{t.gone}); // a root, not selected
}

// The root's folder is gone, so its bookmark no longer resolves: it is still found by the path
// it records, and "Remove" takes it out instead of closing the pop-up with nothing done.
TEST(CollectionRootRemoval, RemoveOnAMissingRootRemovesItByItsRecordedPath)
{
    MenuTree t;
    const TreeRowMenuEntry remove = t.menuOf(t.gone).last();
    // Only shows the pop-up; the bookmarks stay as they are until a button is pressed.
    t.removal().confirm(remove.urls);

    ASSERT_TRUE(t.popUps.config());
    EXPECT_EQ(t.popUps.config()->title, "Remove folder?");
    EXPECT_EQ(t.popUps.config()->message, "Remove \"Gone\" from this collection? The folder will remain on disk.");
    t.press("Remove");

    EXPECT_FALSE(t.popUps.config());
    EXPECT_EQ(t.rootPaths(0), (QStringList{t.r1.path, t.r2.path}));
    EXPECT_EQ(t.catchUps, 1);
}

TEST(CollectionRootRemoval, SeveralFoldersAreConfirmedOnceAndCaughtUpOnce)
{
    MenuTree t;
    // Mixes a missing root with a present one. The click is on the present R1, whose menu still
    // counts both.
    t.select({t.gone, t.r1});
    const TreeRowMenuEntry remove = t.menuOf(t.r1).last();
    ASSERT_EQ(remove.title, "Remove 2 folders");
    t.removal().confirm(remove.urls);

    ASSERT_TRUE(t.popUps.config());
    EXPECT_EQ(t.popUps.config()->title, "Remove 2 folders?");
    EXPECT_EQ(t.popUps.config()->message,
              "Remove these 2 folders from this collection? The folders will remain on disk.");
    ASSERT_EQ(t.popUps.config()->bottomButtons.size(), 2);
    EXPECT_EQ(t.popUps.config()->bottomButtons.at(1).tint, QColor("#F07676"));

    // Cancelling closes the pop-up and leaves all three roots, so the same URLs can be confirmed
    // again below.
    t.press("Cancel");
    EXPECT_FALSE(t.popUps.config());
    EXPECT_EQ(t.rootPaths(0).size(), 3);
    EXPECT_EQ(t.catchUps, 0);

    t.removal().confirm(remove.urls);
    t.press("Remove");
    EXPECT_EQ(t.rootPaths(0), QStringList{t.r2.path});
    EXPECT_EQ(t.rootPaths(1), QStringList{t.r1.path}); // the other collection keeps its roots
    // Two folders went, but the callback ran once for the whole batch.
    EXPECT_EQ(t.catchUps, 1);
}

// The pop-up is answered after the user switched to another collection that holds the same
// folder: the removal still applies to the collection the menu was opened in.
TEST(CollectionRootRemoval, RemovesFromTheCollectionTheMenuWasOpenedIn)
{
    MenuTree t;
    t.removal().confirm(urls({t.r1}));
    // Switching between confirm and the button press shows that the collection is fixed when
    // confirm is called. Both collections hold R1, so a removal from the wrong one would show in
    // either list.
    t.settings.setSelectedGroup(1);
    t.press("Remove");
    EXPECT_EQ(t.rootPaths(0), (QStringList{t.r2.path, t.gonePath}));
    EXPECT_EQ(t.rootPaths(1), QStringList{t.r1.path});
    EXPECT_EQ(t.catchUps, 1);
}

TEST(CollectionRootRemoval, FoldersThatAreNotRootsOfTheCollectionChangeNothing)
{
    MenuTree t;
    // Returns how many roots were removed. A folder inside a root does not count as one, and with
    // a result of 0 the callback is not run.
    EXPECT_EQ(t.removal().removeFolders({QUrl::fromLocalFile(t.sub.path), QUrl::fromLocalFile("/elsewhere")}), 0);
    EXPECT_EQ(t.rootPaths(0).size(), 3);
    EXPECT_EQ(t.catchUps, 0);

    // An empty list asks nothing, so no pop-up appears.
    t.removal().confirm({});
    EXPECT_FALSE(t.popUps.config());

    // Paths are compared normalised.
    EXPECT_EQ(t.removal().removeFolders({QUrl::fromLocalFile(t.r1.path + "/sub/../")}), 1);
    EXPECT_EQ(t.rootPaths(0), (QStringList{t.r2.path, t.gonePath}));
}

TEST(TreeRowMenuView, AmpersandsInTitlesShowAsThemselves)
{
    // Qt reads a single "&" in an action's text as a mnemonic mark and "&&" as a literal
    // ampersand, so each one is doubled: the three in "R&B &&" become six.
    EXPECT_EQ(TreeRowMenu::actionText("Show in File Manager"), "Show in File Manager");
    EXPECT_EQ(TreeRowMenu::actionText("Drums & Bass"), "Drums && Bass");
    EXPECT_EQ(TreeRowMenu::actionText("R&B &&"), "R&&B &&&&");

    TreeRowMenuEntry named;
    named.action = Action::showInFileManager;
    named.title = "Drums & Bass";
    named.iconName = "folder";
    // Left as constructed, since an entry is a separator by default.
    TreeRowMenuEntry separator;
    TreeRowMenuEntry remove;
    remove.action = Action::removeRootFolders;
    remove.title = "Remove";
    remove.iconName = "minus.circle";
    remove.destructive = true;

    QMenu menu;
    QList<TreeRowMenuEntry> chosen;
    TreeRowMenuView::populate(menu, {named, separator, remove},
                              [&](const TreeRowMenuEntry &entry) { chosen.append(entry); });
    const QList<QAction *> actions = menu.actions();
    ASSERT_EQ(actions.size(), 3);
    // The text a menu draws: mnemonic marks stripped, "&&" shown as "&".
    EXPECT_EQ(actions.at(0)->iconText(), "Drums & Bass");
    EXPECT_TRUE(actions.at(1)->isSeparator());
    EXPECT_EQ(actions.at(2)->iconText(), "Remove");
    // The removal draws its text in the warning colour, beside its icon; the others do not.
    EXPECT_TRUE(DestructiveAction::isMarked(actions.at(2)));
    EXPECT_FALSE(actions.at(2)->icon().isNull());
    EXPECT_FALSE(DestructiveAction::isMarked(actions.at(0)));

    actions.at(2)->trigger();
    actions.at(0)->trigger();
    // The handler gets the entries in the order triggered and equal to those passed in, so the
    // doubling of ampersands stays in the drawn text.
    EXPECT_EQ(chosen, (QList<TreeRowMenuEntry>{remove, named}));
}

TEST(MetadataMenuInfo, SummariesShowAValueOnlyWhenAllAgree)
{
    using Values = QList<std::optional<qint64>>;
    using Summary = std::pair<QString, std::optional<QString>>;
    // One set value is enough for "Edit", but the value itself appears only if every item has it.
    // {120, none} therefore shows no value, and it is tried in both orders so that neither the
    // first nor the last item decides alone.
    const struct {
        Values values;
        Summary expected;
    } bpms[] = {
        {{}, {"Add BPM", std::nullopt}},
        {{std::nullopt, std::nullopt}, {"Add BPM", std::nullopt}},
        {{120}, {"Edit BPM", "120"}},
        {{120, 120}, {"Edit BPM", "120"}},
        {{120, 128}, {"Edit BPM", std::nullopt}},
        {{120, std::nullopt}, {"Edit BPM", std::nullopt}},
        {{std::nullopt, 120}, {"Edit BPM", std::nullopt}},
    };
    for (const auto &c : bpms)
        EXPECT_EQ(MetadataMenuInfo::bpmMenuSummary(c.values, "BPM"), c.expected);

    // Keys agree as stored text: C#m and Dbm are different values.
    EXPECT_EQ(MetadataMenuInfo::keyMenuSummary({"C#m", "Dbm"}, "Key", KeySpelling::Auto),
              Summary("Edit Key", std::nullopt));
    EXPECT_EQ(MetadataMenuInfo::keyMenuSummary({"C#m", "C#m"}, "Key", KeySpelling::Auto),
              Summary("Edit Key", "C\u266F Minor"));

    // The spelling changes only what is shown: C#m becomes D flat minor under Flat, while Am has
    // no accidental to respell. Text that can't be read as a key comes back unchanged.
    const struct {
        QString stored;
        KeySpelling spelling;
        QString shown;
    } keys[] = {
        {"C#m", KeySpelling::Auto, "C\u266F Minor"},
        {"C#m", KeySpelling::Flat, "D\u266D Minor"},
        {"Am", KeySpelling::Sharp, "A Minor"},
        {"Eb", KeySpelling::Auto, "E\u266D Major"},
        {"not a key", KeySpelling::Auto, "not a key"},
    };
    for (const auto &c : keys)
        EXPECT_EQ(MetadataMenuInfo::keyDisplayText(c.stored, c.spelling), c.shown) << c.stored.toStdString();

    EXPECT_EQ(MetadataMenuInfo::tagNamesSummary({}), std::nullopt);
    EXPECT_EQ(MetadataMenuInfo::tagNamesSummary({"Drums"}), "Drums");
    EXPECT_EQ(MetadataMenuInfo::tagNamesSummary({"Drums", "Loops"}), "Drums, Loops");
    // The first two names are written out and the rest counted: 5 tags less 2 gives "+3".
    EXPECT_EQ(MetadataMenuInfo::tagNamesSummary({"Drums", "Loops", "Keys", "Pads", "Vox"}), "Drums, Loops +3");
    EXPECT_EQ(MetadataMenuInfo::label("Edit BPM", "120"), "Edit BPM  \u00B7  120");
    EXPECT_EQ(MetadataMenuInfo::label("Add Key", std::nullopt), "Add Key");
}

TEST(MetadataMenuInfo, RowsAndSelectionsReadTheStores)
{
    MenuTree t;
    // Built once, before any edit, and used by each info call below, which must see the edits made
    // in between.
    const MetadataMenuInfo::Sources sources{t.overrides, t.tags, KeySpelling::Auto};
    const auto info = [&](const LightweightNode &node) { return MetadataMenuInfo::forRow(*t.tree, node, sources); };

    EXPECT_EQ(info(t.fa), (MetadataMenuInfo{"Add BPM", std::nullopt, "Add Key", std::nullopt, "Add Tags", std::nullopt}));

    t.overrides.setBPM(120, {t.fa.path});
    t.overrides.setKey("Am", {t.fa.path});
    t.overrides.setBPM(128, {t.fb.path});
    const MetadataMenuInfo file = info(t.fa);
    EXPECT_EQ(std::pair(file.bpmTitle, file.bpmValue), std::pair(QString("Edit BPM"), std::optional<QString>("120")));
    EXPECT_EQ(std::pair(file.keyTitle, file.keyValue), std::pair(QString("Edit Key"), std::optional<QString>("A Minor")));

    // Folders take their values from their names; a number too large for an integer falls back
    // to the number words.
    for (const auto &[name, bpm] : {std::pair{"Drums 120 BPM", "120"}, {"Drums 0120 BPM", "120"},
                                    {"9999999999999999999 BPM 128", "128"}}) {
        // A copy of sub with another name and path is enough, as the value comes from the name and
        // no such folder needs to exist. In the last name the long number is above the 64-bit
        // limit of about 9.22e18, so the 128 after "BPM" is taken.
        LightweightNode folder = t.sub;
        folder.name = name;
        folder.path = t.r1.path + "/" + name;
        EXPECT_EQ(info(folder).bpmValue, std::optional<QString>(bpm)) << name;
    }

    // Tags: the common set in the user's tag order.
    QList<QUuid> ids;
    for (const char *name : {"Drums", "Loops", "Keys", "Pads"}) {
        ids.append(t.tags.appendNewTag());
        t.tags.renameTag(ids.last(), name);
    }
    // Assigned in a different order from the one the tags were created in, so that "Drums, Loops
    // +2" can only come from the tag list's order. The "+2" stands for Keys and Pads.
    for (const QUuid &id : {ids[3], ids[1], ids[0], ids[2]})
        t.tags.setTag(id, true, {t.fa.path, t.fb.path});

    t.select({t.fa, t.fb});
    const MetadataMenuInfo both = info(t.fb);
    EXPECT_EQ(both.bpmTitle, "Edit BPM");
    EXPECT_EQ(both.bpmValue, std::nullopt); // 120 and 128
    EXPECT_EQ(both.keyValue, std::nullopt); // Am and none
    EXPECT_EQ(both.tagsValue, "Drums, Loops +2");
    // fb now has three of fa's four tags. A partial overlap counts as disagreement, so no names
    // are shown although three are shared.
    t.tags.setTag(ids[0], false, {t.fb.path});
    EXPECT_EQ(info(t.fb).tagsTitle, "Edit Tags");
    EXPECT_EQ(info(t.fb).tagsValue, std::nullopt);

    // A row outside the selection speaks for itself.
    EXPECT_EQ(info(t.sub).bpmTitle, "Add BPM");

    // Up to 200 selected ids are summarised; beyond that the clicked row alone.
    for (int i = 0; i < 198; ++i)
        t.state->addToSelection(QUuid::createUuid());
    // The two files and 198 random ids make exactly 200, so the selection is still summarised, and
    // 120 against 128 shows no value.
    EXPECT_EQ(info(t.fa).bpmValue, std::nullopt);
    // The 201st id passes the limit, and fa's own 120 appears.
    t.state->addToSelection(QUuid::createUuid());
    EXPECT_EQ(info(t.fa).bpmValue, "120");
}

TEST(RowActions, RemovingMissingItemsForgetsThemAtOnceAndIndexesThemAgain)
{
    MenuTree t;
    t.missing.reportMissingFile(QUrl::fromLocalFile(t.fa.path));
    t.missing.reportMissingFolder(QUrl::fromLocalFile(t.sub.path));
    // Reported separately below sub, to check that removing a folder also forgets the missing
    // items inside it.
    t.missing.reportMissingFile(QUrl::fromLocalFile(t.sub.path + "/deep.wav"));
    QStringList jobs;
    // Starts true and turns false once a job runs while fa is no longer missing.
    bool missingWhenIndexed = true;
    const auto job = [&](const char *kind) {
        // Captures kind by value, because it is a parameter of the outer lambda and is gone by the
        // time the job runs; the rest outlives the call.
        return [&, kind](const QString &path) {
            missingWhenIndexed = missingWhenIndexed && t.tree->isMissing(t.fa);
            jobs.append(kind + (" " + path));
        };
    };
    RowActions::removeMissingItems({t.sub, t.fa}, t.missing, {job("files"), job("folders")});

    // The jobs follow the order of the targets, and each target goes to the job for its kind: sub
    // to folders, fa to files.
    EXPECT_EQ(jobs, (QStringList{"folders " + t.sub.path, "files " + t.fa.path}));
    EXPECT_FALSE(missingWhenIndexed);
    EXPECT_FALSE(t.missing.missingPaths().contains(t.fa.path));
    EXPECT_FALSE(t.missing.missingPaths().contains(t.sub.path + "/deep.wav"));
    EXPECT_TRUE(t.missing.missingPaths().contains(t.gonePath)); // the root was not a target
}
