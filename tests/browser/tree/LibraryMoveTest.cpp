// The tree of a running screen follows folders that the index finds moved on disk: the quick
// refresh on returning to the window, and the library check.
#include "IndexManagerHarness.h"

#include "browser/screen/BrowserState.h"
#include "browser/screen/LibraryIndexControl.h"
#include "browser/tree/BrowserTree.h"
#include "browser/tree/TreeRowsBuilder.h"
#include "ui/OverlayStatus.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One root, Lib:  Drums/New/Kicks/k1.wav  Drums/New/Kicks/k2.wav  Drums/New/Snares/s.wav
// indexed, and a browser screen over the same index showing it.
struct TreeOverIndex : IndexManagerHarness {
    QString root = dir.makeDir(QStringLiteral("Lib"));
    OverlayStatus overlays;
    std::unique_ptr<BrowserState> state;
    std::unique_ptr<BrowserTree> tree;

    TreeOverIndex()
    {
        for (const char *file : {"Lib/Drums/New/Kicks/k1.wav", "Lib/Drums/New/Kicks/k2.wav", "Lib/Drums/New/Snares/s.wav"})
            dir.writeFile(QString::fromUtf8(file), "x");
        settings.addRoot(root, 0);
        start();
        manager->startFullIndex(settings, false);
        settle();

        state = std::make_unique<BrowserState>(BrowserServices{settings, syncSettings, overlays, hidden, tracker, overrides,
                                                               tags, NotificationCenter::defaultCenter(),
                                                               std::make_shared<LibraryIndexQueries>(*manager)});
        tree = std::make_unique<BrowserTree>(*state);
        QObject::connect(manager.get(), &LibraryIndexManager::libraryChanged, state.get(),
                         &BrowserState::handleLibraryChanged);
        state->handleAppear();
        letTheClockMove();
    }

    ~TreeOverIndex() override
    {
        tree.reset();
        state.reset();
    }

    QString at(const QString &relative) const { return root + u'/' + relative; }

    // Waits for the tree's folder listings, and lists what the drawn tree still asks for.
    void finishLoads()
    {
        for (int round = 0; round < 10; ++round) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !tree->hasPendingLoads(); }, 5000));
            const QList<QUuid> pending = TreeRowsBuilder::build(TreeRowsInput::live(*state)).pendingFolderIds();
            if (pending.isEmpty())
                return;
            for (const QUuid &id : pending)
                tree->loadChildren(id, false);
        }
    }

    // Opens the folders, top down, as clicks on their rows do.
    void open(const QStringList &folders)
    {
        for (const QString &folder : folders) {
            const std::optional<LightweightNode> node = state->findNode(folder.isEmpty() ? root : at(folder));
            ASSERT_TRUE(node) << folder.toStdString();
            if (!state->tree().expandedFolders().contains(node->id))
                tree->handleNodeTap(*node, false, false, false);
            finishLoads();
        }
    }

    // The drawn rows, each as its path below the root, indented by its level.
    std::vector<std::string> rows() const
    {
        std::vector<std::string> lines;
        for (const TreeRow &row : TreeRowsBuilder::build(TreeRowsInput::live(*state)).rows) {
            const QString path = row.node.path == root ? QStringLiteral("Lib") : row.node.path.mid(root.size() + 1);
            lines.push_back((QString(row.level * 2, u' ') + (row.kind == TreeRow::Kind::Node ? path : QStringLiteral("(empty)")))
                                .toStdString());
        }
        return lines;
    }

    void move(const QString &from, const QString &to)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(at(to)).path()));
        ASSERT_TRUE(QDir().rename(at(from), at(to)));
    }

    // The index looks at the disk again while the screen is shown; the tree then lists what it
    // was asked to.
    void check(bool quickRefresh)
    {
        if (quickRefresh) {
            ASSERT_TRUE(checkAgain(false));
        } else {
            QSignalSpy checked(manager.get(), &LibraryIndexManager::libraryCheckFinished);
            manager->runLibraryChecks(settings);
            ASSERT_TRUE(checked.wait(5000));
            settle();
        }
        finishLoads();
    }
};

} // namespace

TEST(LibraryMove, TheTreeShowsAFolderMovedIntoANewFolderAtItsNewPlaceOnlyAndFollowsItBack)
{
    for (const bool quickRefresh : {true, false}) {
        SCOPED_TRACE(quickRefresh ? "quick refresh" : "library check");
        TreeOverIndex h;
        h.open({"", "Drums", "Drums/New", "Drums/New/Kicks"});
        ASSERT_EQ(h.rows(), (std::vector<std::string>{"Lib", "  Drums", "    Drums/New", "      Drums/New/Kicks",
                                         "        Drums/New/Kicks/k1.wav", "        Drums/New/Kicks/k2.wav",
                                         "      Drums/New/Snares"}));

        h.move("Drums/New/Kicks", "Drums/Fresh/Inner/Kicks");
        h.check(quickRefresh);
        // The opened parents stay open; the old place is gone from them and the new folder is there.
        EXPECT_EQ(h.rows(), (std::vector<std::string>{"Lib", "  Drums", "    Drums/Fresh", "    Drums/New", "      Drums/New/Snares"}));
        h.open({"Drums/Fresh", "Drums/Fresh/Inner", "Drums/Fresh/Inner/Kicks"});
        EXPECT_EQ(h.rows(), (std::vector<std::string>{"Lib", "  Drums", "    Drums/Fresh", "      Drums/Fresh/Inner",
                                         "        Drums/Fresh/Inner/Kicks", "          Drums/Fresh/Inner/Kicks/k1.wav",
                                         "          Drums/Fresh/Inner/Kicks/k2.wav", "    Drums/New",
                                         "      Drums/New/Snares"}));

        // Back at the place it was listed at before: its files are listed again, not the list
        // it had then.
        h.move("Drums/Fresh/Inner/Kicks", "Drums/New/Kicks");
        h.check(quickRefresh);
        h.open({"Drums/New/Kicks"});
        EXPECT_EQ(h.rows(), (std::vector<std::string>{"Lib", "  Drums", "    Drums/Fresh", "      Drums/Fresh/Inner", "        (empty)",
                                         "    Drums/New", "      Drums/New/Kicks", "        Drums/New/Kicks/k1.wav",
                                         "        Drums/New/Kicks/k2.wav", "      Drums/New/Snares"}));
    }
}
