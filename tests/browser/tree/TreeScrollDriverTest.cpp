#include "FakeClock.h"
#include "TreeOpsFixture.h"
#include "browser/tree/TreeScrollDriver.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// The shown collection holds /lib with /lib/A/B/f.wav loaded and open. A stand-in for the list
// reports the target row's offset whenever the row is the scroll target (or never), and every
// write of the scroll target is traced as "time:row".
struct ScrollTree : TreeOpsFixture {
    LightweightNode lib = folderRow("/lib");
    LightweightNode a = folderRow("/lib/A");
    LightweightNode b = folderRow("/lib/A/B");
    LightweightNode f = fileRow("/lib/A/B/f.wav");
    LightweightNode stray = fileRow("/elsewhere/x.wav"); // in no loaded list
    QHash<QUuid, QString> names{{lib.id, "L"}, {a.id, "A"}, {b.id, "B"}, {f.id, "F"}, {stray.id, "X"}};
    FakeClock clock;
    TreeScrollDriver driver{*state};
    std::optional<QUuid> reporting; // the row that reports
    std::optional<double> reports;  // what it reports; none: never
    QStringList trace;

    ScrollTree()
    {
        state->tree().setRootNodes({lib});
        state->tree().setNodeChildren({{lib.id, {a}}, {a.id, {b}}, {b.id, {f}}});
        state->tree().setExpandedFolders({lib.id, a.id, b.id});
        driver.setScheduler(clock.scheduler());
        QObject::connect(state.get(), &BrowserState::changed, [this] {
            const std::optional<QUuid> target = state->tree().scrollTarget();
            trace.append(QString::number(clock.now) + ":" + (target ? names.value(*target, "?") : "-"));
            state->setTargetScrollOffset(target && target == reporting ? reports : std::nullopt);
        });
    }

    // A new reveal (its own writes are not traced).
    void beginReveal(const LightweightNode &target)
    {
        const qsizetype traced = trace.size();
        state->beginReveal(QUrl::fromLocalFile(target.path));
        trace.resize(traced);
    }

    // A reveal of the row has selected it and hands over to the driver.
    void start(const LightweightNode &target, std::optional<double> offset)
    {
        beginReveal(target);
        state->clearRevealTarget();
        reporting = target.id;
        reports = offset;
        driver.scrollToTarget(target.id);
    }

    bool running() const { return driver.isScrolling() || state->isRevealingInBrowser(); }

    // A file below a chain of folders under the root: a path of folders + 2 ids.
    LightweightNode deepChain(int folders)
    {
        QList<LightweightNode> chain{lib};
        QHash<QUuid, QList<LightweightNode>> children;
        for (int i = 0; i < folders; ++i) {
            chain.append(folderRow(chain.last().path + "/d"));
            children.insert(chain.at(i).id, {chain.last()});
        }
        const LightweightNode deep = fileRow(chain.last().path + "/deep.wav");
        children.insert(chain.last().id, {deep});
        state->tree().setNodeChildren(children);
        names.insert(deep.id, "D");
        return deep;
    }

    void switchCollection()
    {
        settings.setSelectedGroup(1);
        state->handleSelectedGroupChange(1);
        state->tree().setRootNodes({lib}); // the same folder is a root there too
        state->tree().setScrollTarget(std::nullopt);
        trace.clear();
    }

    // The rows the trace shows written (a "-" is a clearing or another change).
    QString written() const
    {
        QString rows;
        for (const QString &entry : trace) {
            if (!entry.endsWith(u'-'))
                rows += entry.section(u':', 1);
        }
        return rows;
    }
};

} // namespace

TEST(TreeScrollDriver, RunsTheWalkSettlesAndPlacementTheRowNeeds)
{
    struct Case {
        const char *name;
        LightweightNode ScrollTree::*target;
        std::optional<double> reports;
        QString trace;
        int end;
    };
    const QList<Case> cases{
        {"in place at 80: placed at the check", &ScrollTree::f, 80., "0:F 100:F 300:-", 300},
        {"exactly 100 is in place", &ScrollTree::f, -100., "0:F 100:F 300:-", 300},
        {"100.5 walks down from the root", &ScrollTree::f, 100.5,
         "0:F 100:L 150:- 150:A 200:- 200:B 250:- 250:F 300:- 300:F 450:F 650:-", 650},
        {"a root row is its own path", &ScrollTree::lib, 400., "0:L 100:L 150:- 150:L 300:L 500:-", 500},
        {"outside the loaded tree: placed once", &ScrollTree::stray, std::nullopt, "0:X 150:X 350:-", 350},
        {"never reporting: five settles, then the placement", &ScrollTree::f, std::nullopt,
         "0:F 100:L 150:- 150:A 200:- 200:B 250:- 250:F 300:- 300:F 450:- 650:F 800:- 1000:F 1150:- 1350:F "
         "1500:- 1700:F 1850:F 2050:-",
         2050},
    };
    for (const Case &c : cases) {
        ScrollTree t;
        t.start(t.*c.target, c.reports);
        t.clock.advanceTo(c.end - 1);
        EXPECT_TRUE(t.driver.isScrolling() && t.state->isRevealingInBrowser()) << c.name;
        t.clock.advanceTo(c.end);
        EXPECT_EQ(t.trace.join(' ').toStdString(), c.trace.toStdString()) << c.name;
        EXPECT_FALSE(t.running()) << c.name;
        EXPECT_FALSE(t.state->tree().scrollTarget()) << c.name;
    }
}

TEST(TreeScrollDriver, AncestorPathRunsFromTheRootToTheTarget)
{
    ScrollTree t;
    EXPECT_EQ(t.driver.ancestorPath(t.f.id), (QList<QUuid>{t.lib.id, t.a.id, t.b.id, t.f.id}));
    EXPECT_EQ(t.driver.ancestorPath(t.lib.id), QList<QUuid>{t.lib.id});
    EXPECT_TRUE(t.driver.ancestorPath(t.stray.id).isEmpty());
    // A sibling whose name begins with a folder's is not under it.
    const LightweightNode sibling = fileRow("/lib/AB.wav");
    t.state->tree().setNodeChildren({{t.lib.id, {t.a, sibling}}, {t.a.id, {t.b}}});
    EXPECT_EQ(t.driver.ancestorPath(sibling.id), (QList<QUuid>{t.lib.id, sibling.id}));
}

TEST(TreeScrollDriver, ASecondStartDuringARunOnlyEndsTheReveal)
{
    ScrollTree t;
    t.start(t.f, 100.5);
    t.clock.advanceTo(120); // the walk stands on the root
    t.beginReveal(t.a);
    const QStringList before = t.trace;
    t.driver.scrollToTarget(t.a.id);
    EXPECT_FALSE(t.state->isRevealingInBrowser());
    EXPECT_TRUE(t.driver.isScrolling());
    EXPECT_EQ(t.state->tree().scrollTarget(), t.lib.id);
    EXPECT_EQ(t.trace.size(), before.size() + 1); // the refusal says the keys are back, no write
    t.clock.advanceTo(650);
    EXPECT_TRUE(t.trace.join(' ').endsWith("300:F 450:F 650:-"));
    EXPECT_FALSE(t.driver.isScrolling());
}

TEST(TreeScrollDriver, TheWatchdogReleasesALongRunWhoseStepsGoOn)
{
    // A path of 32 ids and a row that never reports outlast the watchdog: the run would end at
    // 3.45 s.
    ScrollTree t;
    const LightweightNode deep = t.deepChain(30);
    EXPECT_EQ(t.driver.ancestorPath(deep.id).size(), 32);
    t.start(deep, std::nullopt);
    t.clock.advanceTo(2999);
    EXPECT_TRUE(t.running());
    t.clock.advanceTo(3000);
    EXPECT_FALSE(t.running());
    EXPECT_FALSE(t.clock.due.empty());

    // The released run goes on writing to its end; a newer reveal still walking meanwhile keeps
    // the keyboard.
    t.beginReveal(t.f);
    t.trace.clear();
    t.clock.advanceTo(5000);
    EXPECT_EQ(t.trace.join(' ').toStdString(), "3100:D 3250:D 3450:-");
    EXPECT_TRUE(t.state->isRevealingInBrowser());
    EXPECT_FALSE(t.driver.isScrolling());
}

TEST(TreeScrollDriver, AnOvertakenRunNeitherWritesNorEndsTheNewerOne)
{
    // Released by its watchdog and overtaken by a new run: the old steps stop writing.
    ScrollTree t;
    t.start(t.deepChain(30), std::nullopt);
    t.clock.advanceTo(3000);
    t.trace.clear();
    t.start(t.lib, 0.);
    t.clock.advanceTo(5000);
    EXPECT_EQ(t.trace.join(' ').toStdString(), "3000:L 3100:L 3300:-");
    EXPECT_FALSE(t.running());

    // The watchdog of a run that ended early does not release a later run.
    ScrollTree u;
    u.start(u.f, 0.);
    u.clock.advanceTo(2500); // the first run ended at 0.3 s
    u.start(u.a, 200.);
    u.clock.advanceTo(3000); // the first run's watchdog
    EXPECT_TRUE(u.driver.isScrolling() && u.state->isRevealingInBrowser());
    u.clock.advanceTo(6000);
    EXPECT_FALSE(u.running());
}

TEST(TreeScrollDriver, ACollectionSwitchLeavesTheOtherTreeAlone)
{
    struct Case {
        const char *name;
        bool byNewerReveal; // the switch belongs to a newer reveal still walking
    };
    for (const Case &c : {Case{"the user switched", false}, Case{"a newer reveal switched", true}}) {
        ScrollTree t;
        t.start(t.f, std::nullopt);
        t.clock.advanceTo(170);
        if (c.byNewerReveal)
            t.state->beginReveal(QUrl::fromLocalFile(t.f.path));
        t.switchCollection();
        t.clock.advanceTo(200); // the run's next step finds the other tree shown
        EXPECT_EQ(t.written(), "") << c.name;
        EXPECT_FALSE(t.state->tree().scrollTarget()) << c.name;
        EXPECT_FALSE(t.driver.isScrolling()) << c.name;
        EXPECT_EQ(t.state->isRevealingInBrowser(), c.byNewerReveal) << c.name;
        t.clock.advanceTo(4000);
        EXPECT_EQ(t.written(), "") << c.name;
        EXPECT_FALSE(t.state->tree().scrollTarget()) << c.name;
        EXPECT_EQ(t.state->isRevealingInBrowser(), c.byNewerReveal) << c.name;
    }

    // A run left in the other collection does not refuse one in the shown tree.
    ScrollTree t;
    t.start(t.f, std::nullopt);
    t.switchCollection();
    t.start(t.lib, 0.);
    EXPECT_EQ(t.state->tree().scrollTarget(), t.lib.id);
    t.clock.advanceTo(300);
    EXPECT_EQ(t.trace.join(' ').toStdString(), "0:L 100:L 300:-");
    EXPECT_FALSE(t.running());
}

TEST(TreeScrollDriver, StepsDieWithTheirDriver)
{
    ScrollTree t;
    auto owned = std::make_unique<TreeScrollDriver>(*t.state); // on its own timers
    t.beginReveal(t.f);
    owned->scrollToTarget(t.f.id);
    owned.reset();
    QTest::qWait(400);
    EXPECT_EQ(t.state->tree().scrollTarget(), t.f.id); // no step ran
    EXPECT_TRUE(t.state->isRevealingInBrowser());

    TreeScrollDriver live(*t.state);
    t.reporting = t.f.id;
    t.reports = 0;
    live.scrollToTarget(t.f.id);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !live.isScrolling() && !t.state->isRevealingInBrowser(); }, 10000));
    EXPECT_FALSE(t.state->tree().scrollTarget());
}
