#include "settings/RootResolver.h"

#include "platform/FileThreads.h"
#include "platform/FolderRules.h"

#include <QThread>
#include <QTimer>

#include <algorithm>
#include <mutex>

// A job outlives the resolver when its resolution waits: it hands its answer over only while the
// resolver lives.
struct RootResolver::Channel {
    std::mutex mutex;
    RootResolver *owner = nullptr;
};

RootResolver::Setup RootResolver::onFileThreads()
{
    return {&Bookmark::resolve, &FileThreads::start, 2000};
}

RootResolver::Setup RootResolver::onCallingThread()
{
    return {&Bookmark::resolve, [](std::function<void()> job) { job(); }, 2000};
}

RootResolver::RootResolver(Setup setup, QObject *parent)
    : QObject(parent)
    , setup_(std::move(setup))
    , channel_(std::make_shared<Channel>())
{
    channel_->owner = this;
}

RootResolver::~RootResolver()
{
    std::lock_guard lock(channel_->mutex);
    channel_->owner = nullptr;
}

RootResolver::Answer RootResolver::answer(const QByteArray &data)
{
    ask(data);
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
    if (entry.askingId != 0)
        return;
    const quint64 id = nextAskId_++;
    entry.askingId = id;
    setup_.run([channel = channel_, resolve = setup_.resolve, data, id] {
        const Bookmark::Resolved resolved = resolve(data);
        std::unique_lock lock(channel->mutex);
        RootResolver *owner = channel->owner;
        if (!owner)
            return;
        if (owner->thread() == QThread::currentThread()) {
            // Resolved where the resolver lives: it cannot go away meanwhile, and the answer may
            // ask again.
            lock.unlock();
            owner->deliver(data, id, resolved);
            return;
        }
        QMetaObject::invokeMethod(
            owner, [owner, data, id, resolved] { owner->deliver(data, id, resolved); }, Qt::QueuedConnection);
    });
    // Answered already, or the patience starts now (the entry may have moved meanwhile).
    if (entries_.value(data).askingId == id)
        QTimer::singleShot(setup_.patienceMs, this, [this, data, id] { patienceRanOut(data, id); });
}

void RootResolver::deliver(const QByteArray &data, quint64 askId, const Bookmark::Resolved &resolved)
{
    const auto found = entries_.find(data);
    if (found == entries_.end() || found->askingId != askId)
        return;
    found->askingId = 0;
    show(data, {resolved.ok() ? Answer::Kind::resolved : Answer::Kind::failed, resolved});
}

void RootResolver::patienceRanOut(const QByteArray &data, quint64 askId)
{
    const auto found = entries_.constFind(data);
    if (found == entries_.cend() || found->askingId != askId)
        return;
    const QString path = FolderRules::normalizedPath(Bookmark::storedPath(data).value_or(QString()));
    show(data, {Answer::Kind::notAnswering, {{}, QStringLiteral("The folder “%1” does not answer.").arg(path), false}});
}

void RootResolver::show(const QByteArray &data, const Answer &answer)
{
    Entry &entry = entries_[data];
    if (entry.answer == answer)
        return;
    entry.answer = answer;
    emit answerChanged(data);
    runWaiters();
}

bool RootResolver::hasAnswered(const QByteArray &data) const
{
    return latest(data).kind != Answer::Kind::waiting;
}

void RootResolver::whenAnswered(const QList<QByteArray> &roots, QObject *context, std::function<void()> then)
{
    for (const QByteArray &root : roots) {
        if (!hasAnswered(root))
            ask(root);
    }
    if (std::all_of(roots.cbegin(), roots.cend(), [this](const QByteArray &root) { return hasAnswered(root); })) {
        then();
        return;
    }
    waiters_.append({roots, context, std::move(then)});
}

void RootResolver::runWaiters()
{
    QList<Waiter> ready;
    for (qsizetype i = 0; i < waiters_.size();) {
        const QList<QByteArray> &roots = waiters_.at(i).roots;
        if (std::all_of(roots.cbegin(), roots.cend(), [this](const QByteArray &root) { return hasAnswered(root); }))
            ready.append(waiters_.takeAt(i));
        else
            ++i;
    }
    for (const Waiter &waiter : std::as_const(ready)) {
        if (waiter.context)
            waiter.then();
    }
}
