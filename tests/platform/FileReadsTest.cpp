#include "platform/FileReads.h"
#include "platform/FileThreads.h"
#include "platform/MountTable.h"

#include "TempDir.h"

#include <QObject>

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

} // namespace
