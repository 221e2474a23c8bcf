#include "app/WorkspaceLoadingOverlay.h"
#include "app/WorkspacesMenu.h"

#include "audition/HotkeyManager.h"
#include "library/annotations/MetadataOverrideStore.h"
#include "platform/NotificationCenter.h"
#include "library/annotations/TagStore.h"
#include "platform/Defaults.h"
#include "platform/PropertyList.h"
#include "settings/SyncSettings.h"
#include "settings/UserSettings.h"
#include "ui/PopUpPresenter.h"
#include "upkeep/HiddenFileManager.h"
#include "upkeep/MissingFileTracker.h"
#include "workspaces/AppBackup.h"
#include "workspaces/WorkspaceManager.h"
#include "TempDir.h"
#include "WorkspaceStores.h"

#include <QLocale>
#include <QMenu>

#include <gtest/gtest.h>

TEST(WorkspaceLoadingOverlay, StatusFolderLineAndBar)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const struct {
        IndexProgress progress;
        const char *status;
        const char *folders;
        bool determinate;
    } cases[] = {
        {{0, 0, 0, 0, true}, "Preparing\u2026", " ", false},
        {{0, 0, 0, 37, true}, "Scanning 37 folders\u2026", " ", false},
        {{0.22, 1234, 5678, 37, false}, "Indexing 1,234 of 5,678 samples", "across 37 folders", true},
        {{0, 0, 0, 4, false}, "Preparing\u2026", " ", false},
        {{0.5, 12345, 20000, 1234, false}, "Indexing 12,345 of 20,000 samples", "across 1234 folders", true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(WorkspaceLoadingOverlay::statusText(c.progress), QString::fromUtf8(c.status));
        EXPECT_EQ(WorkspaceLoadingOverlay::folderText(c.progress), QString::fromUtf8(c.folders));
        EXPECT_EQ(WorkspaceLoadingOverlay::showsDeterminateBar(c.progress), c.determinate);
    }
    QLocale::setDefault(QLocale::c());
}

namespace {

struct MenuHarness : WorkspaceStores {
    WorkspaceManager manager{defaults, stores(), popUps, dir.filePath("Workspaces")};
    QMenu qmenu;
    WorkspacesMenu menu{&qmenu, manager, popUps, nullptr};

    QMap<QString, bool> enabled()
    {
        menu.rebuild();
        QMap<QString, bool> map;
        for (QAction *action : qmenu.actions()) {
            if (!action->isSeparator())
                map.insert(action->text(), action->isEnabled());
        }
        return map;
    }
};

} // namespace

TEST(WorkspacesMenu, RowsAndEnabledStatesWhileBusy)
{
    MenuHarness h;
    ASSERT_TRUE(h.manager.duplicateWorkspace(QString("Beats & Loops")));
    QMap<QString, bool> idle = h.enabled();
    EXPECT_EQ(h.qmenu.actions().size(), 10);
    EXPECT_TRUE(idle.value("Workspace 1"));
    EXPECT_TRUE(idle.value("Beats && Loops"));
    EXPECT_TRUE(idle.value("Delete\u2026"));

    h.manager.setIndexBusy(true);
    const QMap<QString, bool> busy = h.enabled();
    EXPECT_FALSE(busy.value("Workspace 1"));
    EXPECT_TRUE(busy.value("Beats && Loops")); // the active one
    EXPECT_FALSE(busy.value("New"));
    EXPECT_FALSE(busy.value("Duplicate"));
    EXPECT_TRUE(busy.value("Rename\u2026"));
    EXPECT_FALSE(busy.value("Delete\u2026"));
    EXPECT_FALSE(busy.value("Import\u2026"));
    EXPECT_TRUE(busy.value("Export\u2026"));
}

TEST(WorkspacesMenu, ImportRejectsWhatIsNoWorkspaceAndExportWritesOne)
{
    MenuHarness h;
    const QString junk = h.dir.writeFile("junk.plim", "{}");
    const QString list = h.dir.writeFile("list.plim", PropertyList::encodeBinary(QVariantList{1}));
    for (const QString &path : {junk, list, h.dir.filePath("absent.plim")}) {
        h.popUps.dismiss();
        h.menu.setImportChooser([&](const QString &) { return path; });
        h.menu.importWorkspace();
        ASSERT_TRUE(h.popUps.config());
        EXPECT_EQ(h.popUps.config()->message, WorkspacesMenu::invalidFileMessage);
    }

    QString proposed;
    const QString target = h.dir.filePath("out.plim");
    h.menu.setExportChooser([&](const QString &name) {
        proposed = name;
        return target;
    });
    h.manager.renameWorkspace(h.manager.activeID(), "Drums/Live");
    h.menu.exportWorkspace();
    EXPECT_EQ(proposed, "Drums-Live.plim");
    EXPECT_TRUE(WorkspacesMenu::readBackup(target).has_value());

    // A valid export comes back in through the name prompt.
    h.popUps.dismiss();
    h.menu.setImportChooser([&](const QString &) { return target; });
    h.menu.importWorkspace();
    ASSERT_TRUE(h.popUps.config() && h.popUps.config()->textField);
    EXPECT_EQ(h.popUps.config()->textField->initialText, "out");
}
