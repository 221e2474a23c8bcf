#include "platform/FileReads.h"
#include "platform/FileThreads.h"
#include "platform/MountGate.h"
#include "platform/MountTable.h"
#include "platform/TrueMount.h"

#include "TempDir.h"
#include "WatchedMount.h"
#include "library/scan/DirectoryListing.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace {

// Where jobs wait, as a read of a share that stopped answering does, until the test lets them go.
class Gate {
public:
    void pass()
    {
        std::unique_lock lock(mutex_);
        ++waiting_;
        open_.wait(lock, [this] { return isOpen_; });
    }
    void open()
    {
        const std::lock_guard lock(mutex_);
        isOpen_ = true;
        open_.notify_all();
    }
    int waiting()
    {
        const std::lock_guard lock(mutex_);
        return waiting_;
    }

private:
    std::mutex mutex_;
    std::condition_variable open_;
    bool isOpen_ = false;
    int waiting_ = 0;
};

// A mount table of the test's own, in place while it lives: lanes are found from it alone.
struct Mounts {
    explicit Mounts(QStringList points) { MountTable::setOverrideForTesting(MountTable(std::move(points))); }
    ~Mounts() { MountTable::setOverrideForTesting(std::nullopt); }
};

TEST(MountTable, APathLiesOnTheInnermostMountPointHoldingIt)
{
    const MountTable table({"/", "/mnt/share", "/mnt/share/inner", "/media/a b"});
    const struct {
        const char *path;
        const char *mount;
    } cases[] = {
        {"/home/user/kick.wav", "/"},
        {"/mnt/share", "/mnt/share"},
        {"/mnt/share/loops/kick.wav", "/mnt/share"},
        {"/mnt/share/inner/kick.wav", "/mnt/share/inner"},
        {"/mnt/shared/kick.wav", "/"}, // a name that only begins like the mount point
        {"/media/a b/kick.wav", "/media/a b"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(table.mountPointOf(c.path), c.mount) << c.path;
    EXPECT_EQ(MountTable({"/mnt/share"}).mountPointOf("/home/kick.wav"), "");
}

// A mount whose jobs wait runs a few of them at once and queues the rest, holding no thread for
// them; another mount's jobs run at once meanwhile. Queued jobs no longer wanted at their turn,
// or whose runner can no longer take them, are dropped, and the next one takes the place.
TEST(FileThreads, AMountRunsAFewJobsAtOnceAndOtherMountsRunTheirsMeanwhile)
{
    const Mounts mounts({"/", "/share", "/share/inner"});
    Gate gate;
    std::atomic<int> ran = 0;
    constexpr int asked = 12;
    std::vector<std::shared_ptr<std::atomic<bool>>> wanted;
    for (int i = 0; i < asked; ++i) {
        wanted.push_back(std::make_shared<std::atomic<bool>>(true));
        FileThreads::startOn(QString("/share/%1.wav").arg(i), [&] {
            gate.pass();
            ++ran;
        }, [flag = wanted.back()] { return flag->load(); });
    }
    ASSERT_TRUE(waitUntil([&] { return gate.waiting() == FileThreads::threadsPerMount; }));
    EXPECT_EQ(FileThreads::runningOn("/share/x.wav"), FileThreads::threadsPerMount);
    EXPECT_EQ(FileThreads::waitingOn("/share/x.wav"), asked - FileThreads::threadsPerMount);

    for (const char *other : {"/home/kick.wav", "/share/inner/kick.wav"}) {
        std::atomic<bool> done = false;
        FileThreads::startOn(other, [&] { done = true; });
        EXPECT_TRUE(waitUntil([&] { return done.load(); })) << other;
    }

    // Two queued jobs are no longer wanted; one more is refused by its runner.
    wanted[asked - 1]->store(false);
    wanted[asked - 2]->store(false);
    bool refused = false;
    FileThreads::startOn("/share/late.wav", [&] { ++ran; }, {}, [&](std::function<void()>) {
        refused = true;
        return false;
    });
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return FileThreads::runningOn("/share/x.wav") == 0; }));
    EXPECT_EQ(ran.load(), asked - 2);
    EXPECT_TRUE(refused);
    EXPECT_EQ(FileThreads::waitingOn("/share/x.wav"), 0);
}

// Asks for a path whose read is out join it: one read, and each asker still wanting it is
// answered; one whose stop was requested, or whose context went, is not. A read that no asker
// wanted by the time it returned hands its result to the leftover.
TEST(FileReads, AsksForAPathWhoseReadIsOutJoinItAndAreAnsweredByIt)
{
    const Mounts mounts({"/", "/share"});
    Gate gate;
    std::atomic<int> reads = 0;
    std::vector<int> leftovers;
    FileReads<int> fileReads({}, [&](int &&result) { leftovers.push_back(result); });
    const auto read = [&](const std::function<void()> &) {
        gate.pass();
        return ++reads;
    };
    QObject context;
    std::vector<QString> answered;
    const auto answer = [&](const char *who) { return [&answered, who](const int &) { answered.push_back(who); }; };

    EXPECT_TRUE(fileReads.ask("/share/a.wav", {}, &context, read, answer("first")));
    EXPECT_FALSE(fileReads.ask("/share/a.wav", {}, &context, read, answer("second")));
    std::stop_source stopped;
    EXPECT_FALSE(fileReads.ask("/share/a.wav", stopped.get_token(), &context, read, answer("stopped")));
    stopped.request_stop();
    auto gone = std::make_unique<QObject>();
    EXPECT_FALSE(fileReads.ask("/share/a.wav", {}, gone.get(), read, answer("gone")));
    gone.reset();
    EXPECT_TRUE(fileReads.isOut("/share/a.wav"));

    std::stop_source unwanted;
    EXPECT_TRUE(fileReads.ask("/share/b.wav", unwanted.get_token(), &context, read, answer("b")));
    ASSERT_TRUE(waitUntil([&] { return gate.waiting() == 2; }));
    unwanted.request_stop();
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return answered.size() == 2 && leftovers.size() == 1; }));
    EXPECT_EQ(answered, (std::vector<QString>{"first", "second"}));
    EXPECT_EQ(reads.load(), 2);
    EXPECT_FALSE(fileReads.isOut("/share/a.wav"));
    // Once in, the next ask reads afresh.
    EXPECT_TRUE(fileReads.ask("/share/a.wav", {}, &context, read, answer("again")));
    EXPECT_TRUE(waitUntil([&] { return answered.size() == 3; }));
}

// A read waiting for its turn behind a mount's stuck reads is dropped once its askers stopped:
// it never runs, and the next ask for its path starts a read of its own.
TEST(FileReads, AQueuedReadNobodyWantsIsDroppedAndTheNextAskReadsAfresh)
{
    const Mounts mounts({"/", "/share"});
    Gate gate;
    FileReads<QString> fileReads;
    std::vector<QString> read;
    std::mutex readMutex;
    const auto reading = [&](const QString &path) {
        return [&, path](const std::function<void()> &) {
            gate.pass();
            const std::lock_guard lock(readMutex);
            read.push_back(path);
            return path;
        };
    };
    QObject context;
    for (int i = 0; i < FileThreads::threadsPerMount; ++i) {
        const QString path = QString("/share/stuck%1.wav").arg(i);
        fileReads.ask(path, {}, &context, reading(path), [](const QString &) {});
    }
    ASSERT_TRUE(waitUntil([&] { return gate.waiting() == FileThreads::threadsPerMount; }));
    std::stop_source left;
    fileReads.ask("/share/left.wav", left.get_token(), &context, reading("/share/left.wav"), [](const QString &) {});
    EXPECT_EQ(FileThreads::waitingOn("/share/left.wav"), 1);
    EXPECT_TRUE(waitUntil([&] { return fileReads.notAnswering("/share/left.wav"); }));
    left.request_stop();

    gate.open();
    ASSERT_TRUE(waitUntil([&] { return !fileReads.isOut("/share/left.wav") && FileThreads::runningOn("/share") == 0; }));
    EXPECT_EQ(read.size(), size_t(FileThreads::threadsPerMount));
    QString answered;
    EXPECT_TRUE(fileReads.ask("/share/left.wav", {}, &context, reading("/share/left.wav"),
                              [&](const QString &path) { answered = path; }));
    EXPECT_TRUE(waitUntil([&] { return answered == "/share/left.wav"; }));
}

// A disk folder holding a share's mount point and links into it, and a share whose folder the
// mount table names (the test's own table: no mount is made, the lanes are found from it).
struct Shapes {
    TempDir dir;
    QString disk = dir.path() + "/disk";
    QString share = dir.path() + "/share";
    QString inner = disk + "/Mounted";

    Shapes()
    {
        QDir().mkpath(share + "/Pack/Kit");
        QDir().mkpath(inner);
        QDir().mkpath(disk + "/Kit");
        QFile::link(share + "/Pack", disk + "/NAS");          // a folder link into the share
        QFile::link("../share/Pack", disk + "/Relative");     // the same, by a relative text
        QFile::link(disk + "/NAS", disk + "/Chain");          // a link to a link into the share
        QFile::link(share + "/Pack/Kit", disk + "/Kit/Inside"); // deeper in a disk folder
        QFile::link(disk + "/Loop", disk + "/Loop");          // one the system never resolves
        QFile::link(disk + "/Kit", share + "/Back");          // from the share back to the disk
    }
    MountTable table() const { return MountTable({"/", share, inner}); }
};

// The mount a path truly lies on, taking each step on the mount it names, as the lanes do.
QString trueMount(const MountTable &table, const QString &path, QStringList *visited = nullptr)
{
    TrueMount::Step step{path, TrueMount::textMount(table, path), false};
    for (int moves = 0; moves < 10 && !step.settled; ++moves) {
        if (visited)
            visited->append(step.mount);
        step = TrueMount::walk(table, step.path, step.mount, {});
    }
    return step.settled ? step.mount : QString("unsettled");
}

TEST(TrueMount, AFileLiesOnTheMountItsLinksLeadToEachStepTakenOnItsOwnMount)
{
    const Shapes shapes;
    const MountTable table = shapes.table();
    const struct {
        QString path;
        QString mount;
    } cases[] = {
        {shapes.disk + "/Kit/kick.wav", "/"},
        {shapes.share + "/Pack/Kit/kick.wav", shapes.share},       // a root inside the share
        {shapes.disk + "/NAS/Kit/kick.wav", shapes.share},         // through a folder link
        {shapes.disk + "/NAS", shapes.share},                      // a root that is a link
        {shapes.disk + "/Relative/Kit/kick.wav", shapes.share},
        {shapes.disk + "/Chain/kick.wav", shapes.share},
        {shapes.disk + "/Kit/Inside/kick.wav", shapes.share},
        {shapes.inner + "/kick.wav", shapes.inner},                // a share mounted in a root
        {shapes.share + "/Back/kick.wav", "/"},                    // from the share to the disk
        {shapes.disk + "/Loop/kick.wav", "/"},                     // settles where it is
        {shapes.disk + "/Gone/kick.wav", "/"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(trueMount(table, c.path), c.mount) << qPrintable(c.path);

    // A link into the share is followed without a step on the share from the disk's lane.
    QStringList visited;
    trueMount(table, shapes.disk + "/NAS/Kit/kick.wav", &visited);
    EXPECT_EQ(visited, (QStringList{"/", shapes.share}));
    // Without a mount table every path settles at once, on the one lane.
    EXPECT_EQ(trueMount(MountTable(), shapes.disk + "/NAS/kick.wav"), "");
}

// The reads of a share's files reached through a folder link of the disk wait in the share's
// lane: however many of them wait, the disk's files are still read at once.
TEST(FileThreads, ReadsThroughALinkIntoAShareQueueWithTheShareNotTheDisk)
{
    const Shapes shapes;
    MountTable::setOverrideForTesting(shapes.table());
    struct Restore {
        ~Restore() { MountTable::setOverrideForTesting(std::nullopt); }
    } restore;
    Gate gate;
    std::vector<QString> placed;
    std::mutex placedMutex;
    constexpr int asked = 10;
    for (int i = 0; i < asked; ++i) {
        FileThreads::startOn(
            shapes.disk + QString("/NAS/Kit/%1.wav").arg(i), [&] { gate.pass(); }, {}, {},
            [&](const QString &mount) {
                const std::lock_guard lock(placedMutex);
                placed.push_back(mount);
            });
    }
    ASSERT_TRUE(waitUntil([&] { return gate.waiting() == FileThreads::threadsPerMount; }));
    EXPECT_EQ(FileThreads::runningOn(shapes.share), FileThreads::threadsPerMount);
    EXPECT_TRUE(waitUntil([&] { return FileThreads::waitingOn(shapes.share) == asked - FileThreads::threadsPerMount; }));
    for (const QString &other : {shapes.disk + "/Kit/kick.wav", shapes.disk + "/Kit"}) {
        std::atomic<bool> done = false;
        FileThreads::startOn(other, [&] { done = true; });
        EXPECT_TRUE(waitUntil([&] { return done.load(); })) << qPrintable(other);
    }
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return FileThreads::runningOn(shapes.share) == 0; }));
    const std::lock_guard lock(placedMutex);
    EXPECT_EQ(placed, std::vector<QString>(asked, shapes.share));
}

// A read that waits behind others of its mount is not answering only once nothing on the mount
// has answered for the patience: a share answering one call at a time is slow, not stopped.
TEST(FileReadWatch, AReadIsNotAnsweringOnlyWhenNothingOnItsMountAnswers)
{
    const Mounts mounts({"/", "/slowshare"});
    FileReadWatch waiting(FileThreads::mountOf("/slowshare/queued.wav"));
    std::mutex mutex;
    std::condition_variable turn;
    int beats = 0;
    int checked = 0;
    bool quiet = false; // the share stops answering, the job still waiting on it
    bool stop = false;
    // A job of the share that answers a call at each beat, as its server answers another of our
    // reads; the test looks at the waiting read right after each.
    FileThreads::startOn("/slowshare/playing.wav", [&] {
        std::unique_lock lock(mutex);
        while (!quiet) {
            FileThreads::heard();
            ++beats;
            turn.notify_all();
            turn.wait(lock, [&] { return checked == beats || quiet; });
        }
        turn.wait(lock, [&] { return stop; });
    });
    const auto started = std::chrono::steady_clock::now();
    bool answering = true;
    while (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(2 * FileReadWatch::patienceMs)) {
        std::unique_lock lock(mutex);
        turn.wait(lock, [&] { return beats > checked; });
        answering = answering && !waiting.notAnswering();
        checked = beats;
        turn.notify_all();
        lock.unlock();
        QThread::msleep(50);
    }
    {
        const std::lock_guard lock(mutex);
        quiet = true;
        turn.notify_all();
    }
    EXPECT_TRUE(answering);
    EXPECT_TRUE(waitUntil([&] { return waiting.notAnswering(); }));
    {
        const std::lock_guard lock(mutex);
        stop = true;
        turn.notify_all();
    }
    ASSERT_TRUE(waitUntil([] { return FileThreads::runningOn("/slowshare") == 0; }));
}

// The clock of the mounts, moved by the test.
std::atomic<qint64> testNow{1000000};
qint64 testClock()
{
    return testNow.load();
}
struct TestClock {
    TestClock() { FileThreads::setClockForTesting(&testClock); }
    ~TestClock() { FileThreads::setClockForTesting(nullptr); }
};

// Jobs of a mount that wait until let go, each answering a call when the test says so.
class WaitingCalls {
public:
    WaitingCalls(const QString &mount, int count)
    {
        for (int i = 0; i < count; ++i) {
            FileThreads::startOn(QString("%1/%2.wav").arg(mount).arg(i), [this] {
                std::unique_lock lock(mutex_);
                ++running_;
                changed_.notify_all();
                for (;;) {
                    changed_.wait(lock, [this] { return letGo_ || answers_ > 0; });
                    if (letGo_)
                        break;
                    --answers_;
                    FileThreads::heard();
                    ++answered_;
                    changed_.notify_all();
                }
                --running_;
            });
        }
    }
    ~WaitingCalls() { letGo(); }
    // Waits until `count` of the jobs run.
    bool running(int count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return running_ >= count; });
    }
    // One of the running jobs answers a call; returns once it has.
    void answerOne()
    {
        std::unique_lock lock(mutex_);
        const int before = answered_;
        ++answers_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return answered_ > before; });
    }
    void letGo()
    {
        {
            const std::lock_guard lock(mutex_);
            letGo_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int running_ = 0;
    int answers_ = 0;
    int answered_ = 0;
    bool letGo_ = false;
};

// One rule says whether a mount answers: not while a call of ours waits on it and nothing of ours
// has returned for the silence; however many of our calls wait, however slowly it answered
// before, and however long ago it last answered when nothing waits.
TEST(FileThreads, AMountDoesNotAnswerOnlyWhileACallWaitsAndNothingReturnedForTheSilence)
{
    const qint64 silence = FileThreads::silenceMs;
    struct Case {
        const char *what;
        int calls;               // our calls waiting on the mount
        std::vector<qint64> answersAt; // when one of them answers a call, after they began
        qint64 askedAt;          // when the rule is asked, after they began
        bool answers;
    };
    const Case cases[] = {
        {"nothing of ours waits", 0, {}, 10 * silence, true},
        {"one call, silent a little less than the silence", 1, {}, silence - 1, true},
        {"one call, silent for the silence", 1, {}, silence, false},
        {"many calls queued, silent for the silence", 16, {}, silence, false},
        {"many calls answered one at a time, each within the silence", 16,
         {silence - 100, 2 * silence - 200, 3 * silence - 300}, 4 * silence - 400, true},
        {"a slow pace is not learnt: silent for the silence after it", 16,
         {silence - 1, 2 * silence - 2}, 3 * silence - 2, false},
    };
    const TestClock clock;
    for (const Case &c : cases) {
        const QString mount = QString("/share%1").arg(&c - cases);
        const Mounts mounts({"/", mount});
        const qint64 began = testNow.load();
        WaitingCalls calls(mount, c.calls);
        ASSERT_TRUE(calls.running(std::min(c.calls, FileThreads::threadsPerMount))) << c.what;
        for (const qint64 at : c.answersAt) {
            testNow = began + at;
            calls.answerOne();
        }
        testNow = began + c.askedAt;
        EXPECT_EQ(FileThreads::answers(mount), c.answers) << c.what;
        EXPECT_EQ(FileThreads::mountsNotAnswering().contains(mount), !c.answers) << c.what;
        calls.letGo();
        ASSERT_TRUE(waitUntil([&] { return FileThreads::runningOn(mount + "/x") == 0; })) << c.what;
        EXPECT_TRUE(FileThreads::answers(mount)) << c.what;
        testNow += 10 * silence;
    }
}

// Without the system's mount table the mounts are learnt as walks meet them: the root of a share
// tells it is one without a call to it, so a share that stopped answering is a lane and a clock
// of its own, and the disk's files are read meanwhile.
TEST(FileThreads, WithoutTheMountTableAShareMetOnTheWayIsAMountOfItsOwn)
{
    TempDir dir;
    const QString disk = dir.makeDir("Disk");
    dir.writeFile("Disk/kick.wav", "RIFF");
    dir.makeDir("Source/Pack");
    dir.writeFile("Source/Pack/snare.wav", "RIFF");
    const QString share = dir.makeDir("Disk/Share");
    WatchedMount mount(share, dir.filePath("Source"));
    if (!mount.mounted())
        GTEST_SKIP() << "no right to mount a file system here";
    MountTable::setOverrideForTesting(MountTable::learning({"/"}));
    mount.setState(WatchedMount::State::stopped);

    std::mutex placedMutex;
    QStringList placed;
    std::atomic<bool> shareRead = false;
    FileThreads::startOn(share + "/Pack/snare.wav", [&] { shareRead = true; }, {}, {}, [&](const QString &to) {
        const std::lock_guard lock(placedMutex);
        placed.append(to);
    });
    ASSERT_TRUE(waitUntil([&] {
        const std::lock_guard lock(placedMutex);
        return placed.contains(share);
    }));
    EXPECT_TRUE(MountTable::current().isMountPoint(share));
    // A listing of the disk names the share's folder as another mount, without a look at it.
    const auto entries = DirectoryListing::listFolders(disk);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ(entries->front().elsewhere, share);
    // The disk's file is read while the share's waits.
    std::atomic<bool> diskRead = false;
    FileThreads::startOn(disk + "/kick.wav", [&] { diskRead = true; });
    EXPECT_TRUE(waitUntil([&] { return diskRead.load(); }));
    EXPECT_FALSE(shareRead.load());
    EXPECT_TRUE(waitUntil([&] { return !FileThreads::answers(share); }));
    EXPECT_TRUE(FileThreads::answers(FileThreads::mountOf(disk + "/kick.wav")));

    mount.setState(WatchedMount::State::answering);
    EXPECT_TRUE(waitUntil([&] { return shareRead.load(); }));
    MountTable::setOverrideForTesting(std::nullopt);
}

// A walk steps onto another mount through the gate: the step runs in that mount's lane and the
// walk waits for it while the mount answers. A mount that does not answer is passed by, the step
// dropped when it had not begun; a stopped walk ends its wait; and the walk's own mount is not
// taken as silent while a job of its lane waits on the other.
TEST(MountGate, AStepRunsInItsMountsLaneAndIsPassedByWhenTheMountDoesNotAnswer)
{
    const Mounts mounts({"/", "/disk", "/share", "/stopped"});
    const TestClock clock;

    // A mount that answers: the job runs there and hands its result back.
    EXPECT_EQ(MountGate::call<QString>("/share/pack", [] { return FileThreads::currentMount(); }), "/share");
    EXPECT_EQ(MountGate::trueMount("/share/pack/kick.wav"), "/share");

    // A mount whose calls stopped answering: the step is passed by and never runs.
    WaitingCalls stuck("/stopped", FileThreads::threadsPerMount);
    ASSERT_TRUE(stuck.running(FileThreads::threadsPerMount));
    testNow += FileThreads::silenceMs;
    std::atomic<bool> ran = false;
    EXPECT_EQ(MountGate::run("/stopped/pack", [&ran] { ran = true; }), MountGate::Outcome::PassedBy);
    EXPECT_EQ(MountGate::trueMount("/stopped/pack"), std::nullopt);

    // A stopped walk ends its wait, whatever the mount does.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(MountGate::run("/share/pack", [] {}, stop.get_token()), MountGate::Outcome::Stopped);

    // A job of the disk's lane that steps onto the share: while it waits there, no call of ours
    // waits on the disk.
    Gate share;
    std::atomic<bool> stepped = false;
    std::atomic<MountGate::Outcome> outcome = MountGate::Outcome::PassedBy;
    FileThreads::startOn("/disk/root", [&] {
        outcome = MountGate::run("/share/pack", [&share] { share.pass(); });
        stepped = true;
    });
    ASSERT_TRUE(waitUntil([&] { return share.waiting() == 1; }));
    testNow += 1;
    EXPECT_EQ(FileThreads::silenceLeft("/disk"), FileThreads::silenceMs);
    EXPECT_LT(FileThreads::silenceLeft("/share"), FileThreads::silenceMs);
    share.open();
    ASSERT_TRUE(waitUntil([&] { return stepped.load(); }));
    EXPECT_EQ(outcome.load(), MountGate::Outcome::Done);

    stuck.letGo();
    ASSERT_TRUE(waitUntil([] { return FileThreads::runningOn("/stopped/x") == 0; }));
    EXPECT_FALSE(ran.load());
}

} // namespace
