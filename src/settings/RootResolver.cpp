/*
 * Keeps the latest answer of each root while the looks themselves run wherever the setup's runner
 * puts them. ask() numbers a look and hands over its job; the result returns through the channel
 * to deliver(), and until then checkPatience() may declare the root not answering. Both act only
 * while the look's id is still the entry's, change the answer through show() and then call
 * runWaiters().
 */
#include "settings/RootResolver.h"

#include "platform/FileThreads.h"
#include "platform/FolderRules.h"
#include "platform/OwnerLink.h"

#include <QTimer>

#include <algorithm>
#include <chrono>

// A job outlives the resolver when its resolution waits: it hands its answer over only while the
// resolver lives.
struct RootResolver::Channel : OwnerLink<RootResolver> {
    using OwnerLink::OwnerLink;
};

RootResolver::Runner RootResolver::inMountLanes()
{
    return [](const QString &path, std::function<void()> job, FileThreads::Placed placed) {
        FileThreads::startOn(path, std::move(job), {}, {}, std::move(placed));
    };
}

RootResolver::Setup RootResolver::onFileThreads()
{
    return {&Bookmark::resolve, inMountLanes()};
}

RootResolver::Setup RootResolver::onCallingThread()
{
    return {&Bookmark::resolve, [](const QString &, std::function<void()> job, FileThreads::Placed) { job(); }};
}

RootResolver::RootResolver(Setup setup, QObject *parent)
    : QObject(parent)
    , setup_(std::move(setup))
    , channel_(std::make_shared<Channel>(this, this))
{
}

RootResolver::~RootResolver()
{
    // Jobs under way share ownership of the channel, so it can outlast this object; once cut, it
    // hands their late answers to nobody.
    channel_->cut();
}

RootResolver::Answer RootResolver::answer(const QByteArray &data)
{
    if (!entries_.contains(data))
        ask(data);
    // Read after ask(), because a runner that works on the calling thread has already delivered by
    // now.
    return latest(data);
}

RootResolver::Answer RootResolver::latest(const QByteArray &data) const
{
    const auto found = entries_.constFind(data);
    return found == entries_.cend() ? Answer{} : found->answer;
}

void RootResolver::ask(const QByteArray &data)
{
    Entry &entry = entries_[data];
    // A second ask during a look is dropped, not queued.
    if (entry.askingId != 0)
        return;
    // The id and the watch must be in the entry before the job runs: it may finish inside run(),
    // and deliver() ignores an id the entry does not hold. Ids start at 1 because 0 means no look
    // is under way.
    const quint64 id = nextAskId_++;
    entry.askingId = id;
    entry.overdue = false;
    const QString path = Bookmark::storedPath(data).value_or(QString());
    auto look = std::make_shared<FileReadWatch>(FileThreads::mountOf(path));
    entry.look = look;
    const auto placed = [look](const QString &mount) { look->placedOn(mount); };
    // The job captures copies and shared pointers but never `this`, since it may still run after
    // the resolver is gone.
    setup_.run(path, [channel = channel_, resolve = setup_.resolve, data, id, look] {
        // Each call of the look that returns is an answer of the root's mount too.
        const Bookmark::Resolved resolved = resolve(data, [look] { look->heard(); });
        // Resolved where the resolver lives, the answer is taken at once (it may ask again).
        channel->deliver([data, id, resolved](RootResolver &owner) { owner.deliver(data, id, resolved); });
    }, placed);
    // Answered already, or the patience starts now (the entry may have moved meanwhile).
    if (entries_.value(data).askingId == id)
        waitPatience(data, id, FileThreads::silenceMs);
}

void RootResolver::deliver(const QByteArray &data, quint64 askId, const Bookmark::Resolved &resolved)
{
    const auto found = entries_.find(data);
    if (found == entries_.end() || found->askingId != askId)
        return;
    // Cleared before show(), whose signal may make a listener call ask() at once; clearing
    // afterwards would wipe out the new look.
    found->askingId = 0;
    found->overdue = false;
    found->look.reset();
    show(data, {resolved.ok() ? Answer::Kind::resolved : Answer::Kind::failed, resolved});
    runWaiters();
}

void RootResolver::waitPatience(const QByteArray &data, quint64 askId, qint64 ms)
{
    QTimer::singleShot(std::chrono::milliseconds(ms), this, [this, data, askId] { checkPatience(data, askId); });
}

void RootResolver::checkPatience(const QByteArray &data, quint64 askId)
{
    const auto found = entries_.find(data);
    // An answer does not cancel the timer. A timer that fires late finds id 0 or a newer one and
    // ends here.
    if (found == entries_.end() || found->askingId != askId)
        return;
    // Whether the look's mount answers (FileThreads::answers): a share that answers each call,
    // however slowly, is still answering, and so is one that answers the reads queued before the
    // look.
    if (const qint64 left = found->look->silenceLeft(); left > 0) {
        // Waits just for the remainder: with 1500 ms of silence left, the next check comes 1500 ms
        // later.
        waitPatience(data, askId, left);
        return;
    }
    // `askingId` stays set because the look is still running: ask() starts no second one, and a
    // late answer still replaces this one through deliver().
    found->overdue = true;
    const QString path = FolderRules::normalizedPath(Bookmark::storedPath(data).value_or(QString()));
    show(data, {Answer::Kind::notAnswering, {{}, QStringLiteral("The folder “%1” does not answer.").arg(path), false}});
    runWaiters();
}

void RootResolver::show(const QByteArray &data, const Answer &answer)
{
    Entry &entry = entries_[data];
    // An answer equal in kind, path and error emits nothing, so listeners hear only of real
    // changes.
    if (entry.answer == answer)
        return;
    entry.answer = answer;
    emit answerChanged(data);
}

// A root being asked again shows its old answer but does not count as settled until the new look
// ends or runs overdue.
bool RootResolver::hasSettled(const QByteArray &data) const
{
    const auto found = entries_.constFind(data);
    return found != entries_.cend() && found->answer.kind != Answer::Kind::waiting
        && (found->askingId == 0 || found->overdue);
}

void RootResolver::whenAnswered(const QList<QByteArray> &roots, QObject *context, std::function<void()> then)
{
    // Asking comes before the test, so roots that are answered during ask() let `then` run before
    // this returns. An empty list counts as settled.
    for (const QByteArray &root : roots) {
        if (!entries_.contains(root))
            ask(root);
    }
    if (std::all_of(roots.cbegin(), roots.cend(), [this](const QByteArray &root) { return hasSettled(root); })) {
        then();
        return;
    }
    waiters_.append({roots, context, std::move(then)});
}

void RootResolver::runWaiters()
{
    // Ready waiters leave `waiters_` before any callback runs, because a callback may add waiters
    // or settle more roots; this way each runs at most once.
    QList<Waiter> ready;
    for (qsizetype i = 0; i < waiters_.size();) {
        const QList<QByteArray> &roots = waiters_.at(i).roots;
        if (std::all_of(roots.cbegin(), roots.cend(), [this](const QByteArray &root) { return hasSettled(root); }))
            ready.append(waiters_.takeAt(i));
        else
            ++i;
    }
    for (const Waiter &waiter : std::as_const(ready)) {
        // Checked right before each call, since an earlier callback in this pass may have
        // destroyed the context.
        if (waiter.context)
            waiter.then();
    }
}
