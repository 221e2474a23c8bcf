/*
 * Checks that a root which is slow, gone or silent does not hold up whoever asks for it, on
 * RootResolver alone and through UserSettings. An ask starts at waiting; the answer becomes
 * resolved, failed or, once patience runs out, notAnswering, and a late answer still replaces that
 * last one. StuckRoot and SlowRoot stand in for such folders and count how often the root was
 * looked at. The tests ask, wait, then release, and the order matters: released before the wait, a
 * root would never be seen as notAnswering.
 */
#include "platform/Bookmark.h"
#include "platform/Defaults.h"
#include "platform/FileThreads.h"
#include "settings/RootResolver.h"
#include "settings/UserSettings.h"

#include "CapturedConsole.h"
#include "LaneReads.h"
#include "StuckRoot.h"
#include "TempDir.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>

using AnswerKind = RootResolver::Answer::Kind;

TEST(RootResolver, ARootThatDoesNotAnswerHoldsNoOtherAndAnswersLate)
{
    TempDir dir;
    const QString kept = dir.makeDir("Kept");
    const QString share = dir.makeDir("Share");
    const QByteArray keptRoot = Bookmark::create(kept).data;
    // The bytes are just the path of a folder that was never created, so this root ends as failed,
    // which is a real answer and not the same as notAnswering.
    const QByteArray goneRoot = dir.filePath("Gone").toUtf8();
    StuckRoot stuck(share);
    RootResolver resolver(stuck.setup());
    QSignalSpy changed(&resolver, &RootResolver::answerChanged);

    // Every ask returns at once; nothing has answered yet.
    for (const QByteArray &root : {keptRoot, goneRoot, stuck.stuck})
        EXPECT_EQ(resolver.answer(root).kind, AnswerKind::waiting);

    bool answered = false;
    QObject context;
    // The callback does not need the stuck root to resolve: running out of patience counts as
    // answered too, so it fires while that root is still held.
    resolver.whenAnswered({keptRoot, goneRoot, stuck.stuck}, &context, [&] { answered = true; });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    EXPECT_EQ(resolver.answer(keptRoot).kind, AnswerKind::resolved);
    EXPECT_EQ(resolver.answer(keptRoot).resolved.path, kept);
    EXPECT_EQ(resolver.answer(goneRoot).kind, AnswerKind::failed);
    const RootResolver::Answer waiting = resolver.answer(stuck.stuck);
    EXPECT_EQ(waiting.kind, AnswerKind::notAnswering);
    EXPECT_TRUE(waiting.resolved.error.contains(share)) << waiting.resolved.error.toStdString();

    // Asked again while its resolution waits, the root is not resolved a second time: a root that
    // does not answer holds one thread, however often the window asks for it.
    for (int ask = 0; ask < 3; ++ask)
        EXPECT_EQ(resolver.answer(stuck.stuck).kind, AnswerKind::notAnswering);
    // answer was called five times for this root by now, once in the first loop, once for waiting
    // and three times here, and whenAnswered named it too; together they started one resolution.
    EXPECT_EQ(*stuck.stuckAsks, 1);

    // Turning to notAnswering also emits answerChanged, so earlier signals are dropped; otherwise
    // the check for this root at the end could pass without a late answer.
    changed.clear();
    stuck.release();
    ASSERT_TRUE(waitUntil([&] { return resolver.latest(stuck.stuck).kind == AnswerKind::resolved; }));
    EXPECT_EQ(resolver.latest(stuck.stuck).resolved.path, share);
    EXPECT_TRUE(changed.contains(QVariantList{stuck.stuck}));
}

TEST(RootResolver, SettingsWithARootThatDoesNotAnswer)
{
    TempDir dir;
    const QString kept = dir.makeDir("Kept");
    const QString share = dir.makeDir("Share");
    Defaults defaults(dir.filePath("defaults.plist"));
    {
        UserSettings first(defaults);
        ASSERT_TRUE(first.addRoot(kept, 0));
        ASSERT_TRUE(first.addRoot(share, 0));
    }
    StuckRoot stuck(share);
    CapturedConsole console;
    UserSettings settings(defaults, stuck.setup());
    QSignalSpy again(&settings, &UserSettings::rootAnsweredAgain);

    // The window asks and gets an answer at once: the share does not resolve, the other root does
    // once it has answered.
    EXPECT_FALSE(settings.rootURL(1));
    bool answered = false;
    settings.whenRootsAnswered(&settings, [&] { answered = true; });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    EXPECT_EQ(settings.rootURL(0), kept);
    EXPECT_FALSE(settings.rootURL(1));
    EXPECT_EQ(settings.rootAnswer(settings.bookmarks().at(0).paths.at(1)).kind, AnswerKind::notAnswering);
    // Adding its folder again adds nothing, though it does not answer.
    EXPECT_FALSE(settings.addRoot(share, 0));
    EXPECT_EQ(settings.bookmarks().at(0).paths.size(), 2);
    const QStringList lines = console.lines();
    // By now the share was asked for several times and added again; exactly one line means its
    // silence is reported once and not per ask.
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.first().startsWith("Error resolving bookmark: ")) << lines.first().toStdString();
    EXPECT_TRUE(lines.first().contains(share)) << lines.first().toStdString();

    stuck.release();
    // QSignalSpy::wait only sees signals emitted after it is called, so nothing that lets events
    // run may go between the release and this line.
    ASSERT_TRUE(again.wait(10000));
    EXPECT_EQ(settings.rootURL(1), share);
}

TEST(RootResolver, ARootOnAShareThatAnswersEachCallLateIsWaitedFor)
{
    TempDir dir;
    const QString share = dir.makeDir("Share");
    SlowRoot slow(share);
    RootResolver resolver(slow.setup());
    QList<AnswerKind> shown;
    // Records the answer's kind at the moment of each signal, so a passing notAnswering would
    // remain in the list even after the root resolves.
    QObject::connect(&resolver, &RootResolver::answerChanged,
                     [&](const QByteArray &root) { shown.append(resolver.latest(root).kind); });

    // Its look lasts longer than the patience, but each of its calls answers within it: it is
    // never taken for a share that stopped.
    bool answered = false;
    QObject context;
    resolver.whenAnswered({slow.slow}, &context, [&] { answered = true; });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    EXPECT_EQ(shown, QList<AnswerKind>{AnswerKind::resolved});
    EXPECT_EQ(resolver.latest(slow.slow).resolved.path, share);
    EXPECT_EQ(*slow.asks, 1);
}

// Counts looks at one root while the settings are read or changed. Reading, adding and removing
// must start none; only a reload and the look-again calls that concern this root may.
TEST(RootResolver, ARootIsLookedAtAgainOnEventsOnlyNeverWhenItsAnswerIsRead)
{
    TempDir dir;
    const QString share = dir.makeDir("Share");
    // The name begins with the root's own, so a check that compared bare string prefixes would
    // take files in Share Two as lying in Share.
    dir.makeDir("Share Two");
    Defaults defaults(dir.filePath("defaults.plist"));
    {
        UserSettings first(defaults);
        ASSERT_TRUE(first.addRoot(share, 0));
    }
    // With false the root answers from the start and is not held; here StuckRoot serves only for
    // its counter.
    StuckRoot counted(share, false);
    UserSettings settings(defaults, counted.setup());
    const QByteArray root = counted.stuck;
    // Each resolution of the root under way has ended (they answer at once here).
    const auto settle = [&] {
        bool answered = false;
        settings.whenRootsAnswered(&settings, [&] { answered = true; });
        return waitUntil([&] { return answered; });
    };
    ASSERT_TRUE(settle());
    ASSERT_EQ(*counted.stuckAsks, 1); // the start's look

    struct Case {
        const char *what;
        std::function<void()> run;
        int asks; // looks at the root it starts
    };
    const QList<Case> cases = {
        {"its answer", [&] { settings.rootAnswer(root); }, 0},
        {"its path", [&] { settings.resolveBookmark(root); }, 0},
        {"its folder", [&] { settings.rootURL(0); }, 0},
        {"adding its folder again", [&] { EXPECT_FALSE(settings.addRoot(share, 0)); }, 0},
        {"removing another folder", [&] { EXPECT_EQ(settings.removeRoots({dir.filePath("Share Two")}, 0), 0); }, 0},
        {"a read below a folder named like it", [&] { settings.lookAgainAtRootHolding(dir.filePath("Share Two/a.wav")); }, 0},
        {"a read elsewhere", [&] { settings.lookAgainAtRootHolding(dir.path()); }, 0},
        {"every root looked at again", [&] { settings.lookAgainAtRoots(); }, 1},
        {"a reload of the settings", [&] { settings.reloadFromDefaults(); }, 1},
        {"a read below it that does not answer", [&] { settings.lookAgainAtRootHolding(share + "/Kicks/kick.wav"); }, 1},
        {"a read of its folder that does not answer", [&] { settings.lookAgainAtRootHolding(share); }, 1},
    };
    for (const Case &c : cases) {
        const int before = *counted.stuckAsks;
        for (int time = 0; time < 3; ++time) {
            c.run();
            ASSERT_TRUE(settle()) << c.what;
        }
        // Three rounds show that the count grows with each event: a case with asks 1 must add 3, a
        // case with asks 0 must add none.
        EXPECT_EQ(*counted.stuckAsks - before, 3 * c.asks) << c.what;
        EXPECT_EQ(settings.rootURL(0), share) << c.what;
    }
}

// Removal names a folder, but an unresolved root has no resolved path to compare with, so the
// match has to come from what its bookmark data records. This holds both before and after patience
// runs out.
TEST(RootResolver, ARootThatHasNotAnsweredIsRemovedByTheFolderItRecords)
{
    TempDir dir;
    const QString kept = dir.makeDir("Kept");
    const QString share = dir.makeDir("Share");
    Defaults defaults(dir.filePath("defaults.plist"));
    {
        UserSettings first(defaults);
        ASSERT_TRUE(first.addRoot(kept, 0));
        ASSERT_TRUE(first.addRoot(share, 0));
    }
    for (const bool patienceRanOut : {false, true}) {
        StuckRoot stuck(share);
        UserSettings settings(defaults, stuck.setup());
        if (patienceRanOut) {
            bool answered = false;
            settings.whenRootsAnswered(&settings, [&] { answered = true; });
            ASSERT_TRUE(waitUntil([&] { return answered; }));
        }
        const AnswerKind kind = settings.rootAnswer(stuck.stuck).kind;
        ASSERT_EQ(kind, patienceRanOut ? AnswerKind::notAnswering : AnswerKind::waiting);
        EXPECT_EQ(settings.removeRoots({share}, 0), 1) << patienceRanOut;
        // Compares raw bookmark bytes, which relies on Bookmark::create giving the same data for
        // the same folder each time.
        EXPECT_EQ(settings.bookmarks().at(0).paths, QList<QByteArray>{Bookmark::create(kept).data}) << patienceRanOut;
        // The next case starts from both roots again.
        settings.addRoot(share, 0);
    }
}

TEST(RootResolver, ARootThatStopsAnsweringWhileRunningIsSaidOnceAndAgainWhenItAnswers)
{
    TempDir dir;
    const QString share = dir.makeDir("Share");
    Defaults defaults(dir.filePath("defaults.plist"));
    {
        UserSettings first(defaults);
        ASSERT_TRUE(first.addRoot(share, 0));
    }
    StuckRoot stuck(share, false);
    CapturedConsole console;
    UserSettings settings(defaults, stuck.setup());
    QSignalSpy stopped(&settings, &UserSettings::rootStoppedAnswering);
    QSignalSpy again(&settings, &UserSettings::rootAnsweredAgain);
    ASSERT_TRUE(waitUntil([&] { return settings.rootURL(0) == share; }));

    stuck.stop();
    settings.lookAgainAtRoots();
    ASSERT_TRUE(stopped.wait(10000));
    EXPECT_EQ(settings.rootAnswer(stuck.stuck).kind, AnswerKind::notAnswering);
    // Looked at again while its look waits: nothing more is asked or said.
    settings.lookAgainAtRoots();
    // One look at the start and one after the stop; the call just above joined the look still
    // waiting.
    EXPECT_EQ(*stuck.stuckAsks, 2);

    stuck.release();
    ASSERT_TRUE(again.wait(10000));
    EXPECT_EQ(settings.rootAnswer(stuck.stuck).resolved.path, share);
    EXPECT_EQ(stopped.size(), 1);
    EXPECT_EQ(again.size(), 1);
    EXPECT_EQ(console.lines().size(), 1) << console.lines().join(u'\n').toStdString();

    // It stops once more: said once more.
    CapturedConsole later;
    stuck.stop();
    settings.lookAgainAtRoots();
    // stopped already holds one signal, so wait is what proves a new one: it returns true only for
    // a signal that comes during this call.
    ASSERT_TRUE(stopped.wait(10000));
    const QStringList lines = later.lines();
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.first().contains(share)) << lines.first().toStdString();
}

// Here the look itself is not stuck; it cannot get a thread, because reads of the same mount hold
// them all. Whether that counts as silence depends on whether those reads answer.
TEST(RootResolver, ALookQueuedBehindReadsOfItsMountIsNotAnsweringOnlyWhenNothingThereAnswers)
{
    constexpr qint64 patienceMs = FileThreads::silenceMs;
    struct Case {
        const char *what;
        bool readsAnswer;
        QList<AnswerKind> shown; // every answer shown, the last once the reads are let go
    };
    const QList<Case> cases = {
        // Our own reads of a share that answers them one at a time: the look waits its turn.
        {"reads that keep answering", true, {AnswerKind::resolved}},
        // A share that stopped: its reads and the look behind them hear nothing.
        {"reads that never answer", false, {AnswerKind::notAnswering, AnswerKind::resolved}},
    };
    for (const Case &c : cases) {
        TempDir dir;
        const QString share = dir.makeDir("Share");
        const QByteArray root = Bookmark::create(share).data;
        RootResolver resolver({&Bookmark::resolve, RootResolver::inMountLanes()});
        QList<AnswerKind> shown;
        QObject::connect(&resolver, &RootResolver::answerChanged,
                         [&](const QByteArray &data) { shown.append(resolver.latest(data).kind); });
        LaneReads reads(share, c.readsAnswer);
        // Every thread for the mount must be busy before the ask; with one free, the look could
        // run at once and the queueing would not be tested.
        ASSERT_TRUE(waitUntil([&] { return FileThreads::runningOn(share) == FileThreads::threadsPerMount; })) << c.what;

        // The look queues behind the reads, in its root's lane.
        const auto asked = std::chrono::steady_clock::now();
        resolver.ask(root);
        EXPECT_EQ(FileThreads::waitingOn(share), 1) << c.what;
        if (c.readsAnswer) {
            // It waits several times its patience, the reads answering all along.
            waitUntil([&] { return std::chrono::steady_clock::now() - asked > std::chrono::milliseconds(3 * patienceMs); },
                      30000);
            // Still no answer shown, not even notAnswering: reads that answer keep the mount from
            // counting as silent while the look queues.
            EXPECT_TRUE(shown.isEmpty()) << c.what;
        } else {
            ASSERT_TRUE(waitUntil([&] { return !shown.isEmpty(); })) << c.what;
        }
        // Letting the reads go frees a thread, so the queued look runs in both cases, and the
        // silent share goes from notAnswering to resolved.
        reads.letGo();
        ASSERT_TRUE(waitUntil([&] { return resolver.latest(root).kind == AnswerKind::resolved; })) << c.what;
        EXPECT_EQ(shown, c.shown) << c.what;
        EXPECT_EQ(resolver.latest(root).resolved.path, share) << c.what;
    }
}
