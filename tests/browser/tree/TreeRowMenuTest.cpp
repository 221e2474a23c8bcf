#include "TreeOpsFixture.h"

#include "audition/HotkeyManager.h"
#include "platform/Bookmark.h"
#include "browser/tree/CollectionRootRemoval.h"
#include "ui/PopUpPresenter.h"
#include "browser/tree/TreeRowMenu.h"
#include "browser/tree/views/TreeRowMenuView.h"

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
    LightweightNode r1 = folderRow(dir.makeDir("R1"));
    LightweightNode r2 = folderRow(dir.makeDir("R2"));
    QString gonePath = dir.makeDir("Gone");
    LightweightNode sub = folderRow(dir.makeDir("R1/sub"));
    LightweightNode fa = fileRow(r1.path + "/a.wav");
    LightweightNode fb = fileRow(r1.path + "/b.wav");
    LightweightNode gone;
    PopUpPresenter popUps;
    int catchUps = 0;

    MenuTree()
    {
        const auto bookmark = [](const QString &path) { return Bookmark::create(path).data; };
        settings.setBookmarks({BookmarkGroup{a, "A", {bookmark(r1.path), bookmark(r2.path), bookmark(gonePath)}, "EF5356"},
                               BookmarkGroup{b, "B", {bookmark(r1.path)}, "EF5356"}});
        settings.setSelectedGroup(0);
        QDir(gonePath).removeRecursively();
        missing.reportMissingFolder(QUrl::fromLocalFile(gonePath));

        state->tree().setRootNodes(state->rebuildRootNodes());
        EXPECT_EQ(state->tree().rootNodes().size(), 3);
        r1.id = state->tree().rootNodes().at(0).id;
        r2.id = state->tree().rootNodes().at(1).id;
        gone = state->tree().rootNodes().at(2);
        state->tree().setNodeChildren({{r1.id, {sub, fa, fb}}});
        state->tree().setExpandedFolders({r1.id});
    }

    void select(std::initializer_list<LightweightNode> nodes)
    {
        for (const LightweightNode &node : nodes)
            state->addToSelection(node.id);
    }

    QList<TreeRowMenuEntry> menuOf(const LightweightNode &node, bool canRelocate = true) const
    {
        return TreeRowMenu::entries(*tree, node, {.canRelocate = canRelocate});
    }

    CollectionRootRemoval removal()
    {
        return CollectionRootRemoval(settings, popUps, [this] { ++catchUps; });
    }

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
        ASSERT_TRUE(popUps.config());
        for (const PopUpBottomButton &button : popUps.config()->bottomButtons) {
            if (button.title == title) {
                const std::function<void()> action = button.action;
                action();
                return;
            }
        }
        FAIL() << "no button " << title.toStdString();
    }
};

QStringList titles(const QList<TreeRowMenuEntry> &entries)
{
    QStringList list;
    for (const TreeRowMenuEntry &entry : entries)
        list.append(entry.action == Action::separator ? QStringLiteral("---") : entry.title);
    return list;
}

QList<QUrl> urls(std::initializer_list<LightweightNode> nodes)
{
    QList<QUrl> list;
    for (const LightweightNode &node : nodes)
        list.append(QUrl::fromLocalFile(node.path));
    return list;
}

} // namespace

TEST(TreeRowMenu, EntriesFollowTheRowKindItsStateAndTheSelection)
{
    struct Case {
        const char *name;
        std::function<LightweightNode(MenuTree &)> setUp; // returns the clicked row
        bool canRelocate;
        QStringList expected;
    };
    const QList<Case> cases = {
        {"present root", [](MenuTree &t) { return t.r1; }, true, {"Show in file manager", "Remove"}},
        {"two selected roots", [](MenuTree &t) { t.select({t.r2, t.r1}); return t.r1; }, true,
         {"Show in file manager", "Remove 2 folders"}},
        {"root selected with a subfolder: the clicked root alone",
         [](MenuTree &t) { t.select({t.r1, t.sub}); return t.r1; }, true, {"Show in file manager", "Remove"}},
        {"root outside the selection", [](MenuTree &t) { t.select({t.r2, t.fa}); return t.r1; }, true,
         {"Show in file manager", "Remove"}},
        {"inner folder", [](MenuTree &t) { return t.sub; }, true, {"Show in file manager"}},
        {"file", [](MenuTree &t) { return t.fa; }, true, {"Assign hotkey", "Show in file manager"}},
        {"missing root", [](MenuTree &t) { return t.gone; }, true,
         {"Attempt re-sync", "Locate in file manager", "---", "Remove"}},
        {"missing root, no relocation dialog", [](MenuTree &t) { return t.gone; }, false,
         {"Attempt re-sync", "---", "Remove"}},
        {"missing file", [](MenuTree &t) { t.missing.reportMissingFile(QUrl::fromLocalFile(t.fa.path)); return t.fa; },
         true, {"Attempt re-sync"}},
        {"missing inner folder alone",
         [](MenuTree &t) { t.missing.reportMissingFolder(QUrl::fromLocalFile(t.sub.path)); return t.sub; }, true,
         {"Attempt re-sync", "Locate in file manager"}},
        {"missing inner folder among three missing targets",
         [](MenuTree &t) {
             t.missing.reportMissingFolder(QUrl::fromLocalFile(t.r1.path));
             t.select({t.sub, t.fa, t.fb});
             return t.sub;
         },
         true, {"Attempt re-sync"}},
        {"row without a URL",
         [](MenuTree &t) { LightweightNode node = t.sub; node.hasURL = false; return node; }, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MenuTree t;
        const LightweightNode clicked = c.setUp(t);
        EXPECT_EQ(titles(t.menuOf(clicked, c.canRelocate)), c.expected);
    }
}

TEST(TreeRowMenu, EntriesCarryTheirTargetsIconsAndDestructiveMark)
{
    MenuTree t;
    t.select({t.r2, t.r1});
    const QList<TreeRowMenuEntry> roots = t.menuOf(t.r1);
    ASSERT_EQ(roots.size(), 2);
    EXPECT_EQ(roots.at(0).action, Action::showInFileManager);
    EXPECT_EQ(roots.at(0).urls, urls({t.r2, t.r1}));
    EXPECT_FALSE(roots.at(0).destructive);
    EXPECT_EQ(roots.at(1).action, Action::removeRootFolders);
    EXPECT_EQ(roots.at(1).urls, urls({t.r2, t.r1})); // selection order
    EXPECT_EQ(roots.at(1).iconName, "minus.circle");
    EXPECT_TRUE(roots.at(1).destructive);

    const QList<TreeRowMenuEntry> missingRoot = t.menuOf(t.gone);
    ASSERT_EQ(missingRoot.size(), 4);
    EXPECT_EQ(missingRoot.at(0).action, Action::attemptResync);
    EXPECT_EQ(missingRoot.at(1).action, Action::locateInFileManager);
    EXPECT_EQ(missingRoot.at(1).path, t.gonePath);
    EXPECT_EQ(missingRoot.at(3).urls, QList<QUrl>{QUrl::fromLocalFile(t.gonePath)});
}

TEST(TreeRowMenu, TheHotkeySubmenuTakesTheFileOrTheSelectionItBelongsTo)
{
    MenuTree t;
    EXPECT_EQ(t.menuOf(t.fa).first().urls, urls({t.fa}));
    t.select({t.fb, t.fa});
    const TreeRowMenuEntry batch = t.menuOf(t.fa).first();
    EXPECT_EQ(batch.action, Action::assignHotkey);
    EXPECT_EQ(batch.urls, urls({t.fb, t.fa}));

    // Drawn as the "Assign hotkey" submenu; its entries assign the batch in order.
    NotificationCenter notifications;
    HotkeyManager hotkeys(t.defaults, t.settings, notifications);
    QMenu menu;
    TreeRowMenuView::populate(menu, {batch}, {}, &hotkeys);
    ASSERT_EQ(menu.actions().size(), 1);
    QMenu *submenu = menu.actions().first()->menu();
    ASSERT_TRUE(submenu);
    EXPECT_EQ(submenu->title(), "Assign hotkey");
    EXPECT_EQ(submenu->actions().size(), 8);
    submenu->actions().at(1)->trigger();
    EXPECT_EQ(hotkeys.activeBank()[1], t.fb.path);
    EXPECT_EQ(hotkeys.activeBank()[2], t.fa.path);
}

TEST(TreeRowMenu, RemoveTargetsAndMissingTargetsFollowTheActionTargetRule)
{
    MenuTree t;
    t.select({t.r1, t.r2});
    EXPECT_EQ(TreeRowMenu::removeTargets(*t.tree, t.r2), urls({t.r1, t.r2}));
    t.select({t.sub});
    EXPECT_EQ(TreeRowMenu::removeTargets(*t.tree, t.r2), std::nullopt);

    t.tree->deselectAll();
    t.missing.reportMissingFile(QUrl::fromLocalFile(t.fa.path));
    t.select({t.fa, t.fb});
    EXPECT_EQ(TreeRowMenu::missingTargets(*t.tree, t.fb), QList<LightweightNode>{t.fa});
    EXPECT_EQ(TreeRowMenu::missingTargets(*t.tree, t.gone), QList<LightweightNode>{t.gone}); // a root, not selected
}

// The root's folder is gone, so its bookmark no longer resolves: it is still found by the path
// it records, and "Remove" takes it out instead of closing the pop-up with nothing done.
TEST(CollectionRootRemoval, RemoveOnAMissingRootRemovesItByItsRecordedPath)
{
    MenuTree t;
    const TreeRowMenuEntry remove = t.menuOf(t.gone).last();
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

    t.press("Cancel");
    EXPECT_FALSE(t.popUps.config());
    EXPECT_EQ(t.rootPaths(0).size(), 3);
    EXPECT_EQ(t.catchUps, 0);

    t.removal().confirm(remove.urls);
    t.press("Remove");
    EXPECT_EQ(t.rootPaths(0), QStringList{t.r2.path});
    EXPECT_EQ(t.rootPaths(1), QStringList{t.r1.path}); // the other collection keeps its roots
    EXPECT_EQ(t.catchUps, 1);
}

TEST(CollectionRootRemoval, FoldersThatAreNotRootsOfTheCollectionChangeNothing)
{
    MenuTree t;
    EXPECT_EQ(t.removal().removeFolders({QUrl::fromLocalFile(t.sub.path), QUrl::fromLocalFile("/elsewhere")}), 0);
    EXPECT_EQ(t.rootPaths(0).size(), 3);
    EXPECT_EQ(t.catchUps, 0);

    t.removal().confirm({});
    EXPECT_FALSE(t.popUps.config());

    // Paths are compared normalised.
    EXPECT_EQ(t.removal().removeFolders({QUrl::fromLocalFile(t.r1.path + "/sub/../")}), 1);
    EXPECT_EQ(t.rootPaths(0), (QStringList{t.r2.path, t.gonePath}));
}

TEST(TreeRowMenuView, AmpersandsInTitlesShowAsThemselves)
{
    EXPECT_EQ(TreeRowMenu::actionText("Show in file manager"), "Show in file manager");
    EXPECT_EQ(TreeRowMenu::actionText("Drums & Bass"), "Drums && Bass");
    EXPECT_EQ(TreeRowMenu::actionText("R&B &&"), "R&&B &&&&");

    TreeRowMenuEntry named;
    named.action = Action::showInFileManager;
    named.title = "Drums & Bass";
    named.iconName = "folder";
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

    actions.at(2)->trigger();
    actions.at(0)->trigger();
    EXPECT_EQ(chosen, (QList<TreeRowMenuEntry>{remove, named}));
}
