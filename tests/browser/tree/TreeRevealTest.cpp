#include "FakeClock.h"
#include "TreeOpsFixture.h"
#include "browser/tree/TreeReveal.h"

#include <gtest/gtest.h>

namespace {

// The shown collection holds Lib (and Lib/Inner as a second root); nothing below the roots is
// loaded. Listings and the redirect's wait are held until the test hands them out.
struct RevealTree : TreeOpsFixture {
    QString root = dir.makeDir("Lib");
    LightweightNode lib = folderRow(root);
    LightweightNode drums = folderRow(dir.makeDir("Lib/Drums"));
    LightweightNode kicks = folderRow(dir.makeDir("Lib/Drums/Kicks"));
    LightweightNode kick = fileRow(root + "/Drums/Kicks/kick.wav");
    LightweightNode snare = fileRow(root + "/Drums/snare.wav");
    QHash<QString, QList<LightweightNode>> disk{
        {lib.path, {drums}}, {drums.path, {kicks, snare}}, {kicks.path, {kick}}};
    QStringList listed;
    std::deque<std::pair<QString, std::function<void(QList<LightweightNode>)>>> listings;
    std::deque<std::function<void()>> waits;
    FakeClock scrollClock; // the scroll to the selected row
    TreeReveal reveal{*tree};

    RevealTree()
    {
        state->tree().setRootNodes({lib});
        reveal.setLister([this](const QString &path, std::function<void(QList<LightweightNode>)> done) {
            listed.append(path.mid(root.size()));
            listings.emplace_back(path, std::move(done));
        });
        reveal.setScheduler([this](int, std::function<void()> step) { waits.push_back(std::move(step)); });
        reveal.scrollDriver().setScheduler(scrollClock.scheduler());
    }

    void start(const QString &path)
    {
        const QUrl url = QUrl::fromLocalFile(path);
        state->beginReveal(url);
        reveal.reveal(url);
    }

    // Hands out the waiting listings, and those they lead to, from the fake disk.
    void listAll()
    {
        while (!listings.empty()) {
            auto [path, done] = std::move(listings.front());
            listings.pop_front();
            done(disk.value(path));
        }
    }

    bool isExpanded(const LightweightNode &node) const { return state->tree().expandedFolders().contains(node.id); }
    std::optional<QUuid> selected() const { return state->tree().selectedNodeId(); }
};

} // namespace

TEST(TreeReveal, OpensEachFolderDownToTheFileAndSelectsIt)
{
    RevealTree f;
    f.start(f.kick.path);
    ASSERT_EQ(f.listings.size(), 1u);
    f.listAll();
    EXPECT_EQ(f.listed, QStringList({"", "/Drums", "/Drums/Kicks"}));
    EXPECT_TRUE(f.isExpanded(f.lib) && f.isExpanded(f.drums) && f.isExpanded(f.kicks));
    EXPECT_EQ(f.selected(), f.kick.id);
    EXPECT_TRUE(f.state->tree().selectedNodeIds().isEmpty());
    ASSERT_TRUE(f.state->tree().selectedFile());
    EXPECT_EQ(f.state->tree().selectedFile()->path, f.kick.path);
    EXPECT_EQ(f.state->tree().scrollTarget(), f.kick.id);
    EXPECT_EQ(f.state->groupCache().value(f.a).selectedNodeId, f.kick.id);
    // The reveal holds the keys until the scroll to the row is done.
    EXPECT_TRUE(f.state->isRevealingInBrowser());
    EXPECT_FALSE(f.state->revealTargetURL());
    f.scrollClock.advance(TreeScrollDriver::watchdogMs);
    EXPECT_FALSE(f.state->isRevealingInBrowser());
    EXPECT_FALSE(f.reveal.scrollDriver().isScrolling());

    // Open and loaded folders are reused; the root itself is selected without a listing.
    f.listed.clear();
    f.start(f.snare.path);
    EXPECT_TRUE(f.listed.isEmpty());
    EXPECT_EQ(f.selected(), f.snare.id);
    f.start(f.root);
    EXPECT_EQ(f.selected(), f.lib.id);
    EXPECT_EQ(f.state->tree().selectedFile()->path, f.snare.path); // a folder leaves the preview
}

TEST(TreeReveal, EndsWithoutSelectingWhenThePathCannotBeReached)
{
    struct Case {
        const char *name;
        QString suffix; // after the root's path
        QStringList listed;
    };
    const QList<Case> cases{
        {"a sibling whose name begins with the root's", "Other/kick.wav", {}},
        {"missing from its folder after a second listing", "/Drums/gone.wav", {"", "/Drums", "/Drums"}},
    };
    for (const Case &c : cases) {
        RevealTree f;
        f.start(f.root + c.suffix);
        f.listAll();
        EXPECT_EQ(f.listed, c.listed) << c.name;
        EXPECT_FALSE(f.selected()) << c.name;
        EXPECT_FALSE(f.state->tree().scrollTarget()) << c.name;
        EXPECT_FALSE(f.state->isRevealingInBrowser()) << c.name;
    }
}

TEST(TreeReveal, StartsAtTheInnermostRoot)
{
    RevealTree f;
    f.state->tree().setRootNodes({f.lib, f.drums});
    f.start(f.kick.path);
    f.listAll();
    EXPECT_EQ(f.listed, QStringList({"/Drums", "/Drums/Kicks"}));
    EXPECT_FALSE(f.isExpanded(f.lib));
    EXPECT_EQ(f.selected(), f.kick.id);
}

TEST(TreeReveal, AWalkOvertakenByASecondRevealDoesNothing)
{
    RevealTree f;
    f.start(f.kick.path);
    auto first = std::move(f.listings.front());
    f.listings.clear();
    f.start(f.root + "/Drums/snare.wav");
    ASSERT_EQ(f.listings.size(), 1u);
    // The first walk's listing arrives late: it neither opens, selects nor gives the keys back.
    first.second(f.disk.value(first.first));
    EXPECT_FALSE(f.selected());
    EXPECT_TRUE(f.state->isRevealingInBrowser());
    f.listAll();
    EXPECT_EQ(f.selected(), f.snare.id);
    EXPECT_FALSE(f.isExpanded(f.kicks));
}

TEST(TreeReveal, ACollectionSwitchMidWalkLeavesTheNewTreeAloneAndEndsTheReveal)
{
    RevealTree f;
    f.start(f.kick.path);
    f.settings.setSelectedGroup(1);
    f.state->handleSelectedGroupChange(1);
    f.state->tree().setRootNodes({f.lib}); // the same folder happens to be a root there too
    f.listAll();
    EXPECT_FALSE(f.isExpanded(f.lib));
    EXPECT_FALSE(f.state->tree().nodeChildren().contains(f.lib.id));
    EXPECT_FALSE(f.selected());
    EXPECT_FALSE(f.state->isRevealingInBrowser());
}

TEST(TreeReveal, ASkippedTargetFolderGivesWayToItsFirstDrawnRow)
{
    RevealTree f;
    f.hidden.setSkipped(true, {f.drums.path});
    // Not loaded: the folder is reloaded and looked at again after the wait.
    f.state->tree().setNodeChildren({{f.lib.id, {f.drums}}});
    f.state->tree().setExpandedFolders({f.lib.id});
    f.start(f.drums.path);
    EXPECT_FALSE(f.selected());
    ASSERT_EQ(f.waits.size(), 1u);
    f.runJobs();
    f.waits.front()();
    EXPECT_EQ(f.selected(), f.kicks.id);

    // With hide mode on the skipped folder is drawn and selected itself.
    f.hidden.toggleHideMode();
    f.start(f.drums.path);
    EXPECT_EQ(f.selected(), f.drums.id);
}
