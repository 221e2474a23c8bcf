#include "platform/UnreadableKeys.h"

#include "platform/Logging.h"
#include "platform/UnreadableData.h"

#include <algorithm>

namespace {

// The copies queued in every store of the process and not yet decided.
std::mutex everyMutex;
std::condition_variable everyDecided;
int everyQueued = 0;

void countQueued(int change)
{
    {
        std::lock_guard lock(everyMutex);
        everyQueued += change;
    }
    if (change < 0)
        everyDecided.notify_all();
}

} // namespace

void UnreadableKeys::waitForEveryCopy()
{
    std::unique_lock lock(everyMutex);
    everyDecided.wait(lock, [] { return everyQueued == 0; });
}

void UnreadableKeys::mark(const QString &key, const QString &problem, Keep keep)
{
    {
        std::lock_guard lock(mutex_);
        // A copy being written keeps its mark's place: the new mark waits for the next write.
        if (copying(key))
            return;
        marks_.insert(key, Mark{std::move(keep), false, std::nullopt});
    }
    qCWarning(lcPlatform).noquote() << QStringLiteral("The stored \"%1\" %2; it is kept aside before it is written over")
                                           .arg(key, problem);
}

UnreadableKeys::Write UnreadableKeys::beforeWrite(const QString &key, const QVariant &stored)
{
    std::lock_guard lock(mutex_);
    const auto found = marks_.find(key);
    if (found == marks_.end() || found->copying)
        return Write::allowed;
    found->copying = stored;
    found->queuedAs = ++lastQueued_;
    ++queued_;
    countQueued(1);
    return Write::queued;
}

QList<UnreadableKeys::Copy> UnreadableKeys::queued() const
{
    std::lock_guard lock(mutex_);
    QList<std::pair<quint64, Copy>> copies;
    for (auto it = marks_.cbegin(); it != marks_.cend(); ++it) {
        if (it->copying)
            copies.append({it->queuedAs, Copy{it.key(), *it->copying, it->keep}});
    }
    std::sort(copies.begin(), copies.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<Copy> inOrder;
    inOrder.reserve(copies.size());
    for (auto &[order, copy] : copies)
        inOrder.append(std::move(copy));
    return inOrder;
}

bool UnreadableKeys::write(const Copy &copy)
{
    const std::optional<QString> aside = copy.keep ? copy.keep(copy.key, copy.stored)
                                                   : UnreadableData::keepValue(copy.key, copy.stored);
    if (aside)
        qCWarning(lcPlatform).noquote() << QStringLiteral("The unreadable stored \"%1\" is saved to %2").arg(copy.key, *aside);
    return aside.has_value();
}

bool UnreadableKeys::settle(const QString &key, bool kept)
{
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        const auto found = marks_.find(key);
        if (found == marks_.end() || !found->copying)
            return false;
        if (kept) {
            marks_.erase(found);
        } else {
            first = !found->dropped;
            found->dropped = true;
            found->copying.reset();
        }
        --queued_;
    }
    decided_.notify_all();
    countQueued(-1);
    if (first) {
        qCWarning(lcPlatform).noquote()
            << QStringLiteral("The unreadable stored \"%1\" could not be saved aside; it is left as it is, and changes "
                              "to it are not stored")
                   .arg(key);
    }
    return first;
}

bool UnreadableKeys::copying(const QString &key) const
{
    const auto found = marks_.constFind(key);
    return found != marks_.cend() && found->copying;
}

bool UnreadableKeys::isMarked(const QString &key) const
{
    std::lock_guard lock(mutex_);
    return marks_.contains(key);
}

bool UnreadableKeys::isHeldBack(const QString &key) const
{
    std::unique_lock lock(mutex_);
    decided_.wait(lock, [&] { return !copying(key); });
    const auto found = marks_.constFind(key);
    return found != marks_.cend() && found->dropped;
}

QStringList UnreadableKeys::heldBack() const
{
    std::unique_lock lock(mutex_);
    decided_.wait(lock, [&] { return queued_.load() == 0; });
    QStringList keys;
    for (auto it = marks_.cbegin(); it != marks_.cend(); ++it) {
        if (it->dropped)
            keys.append(it.key());
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

void UnreadableKeys::waitForCopy(const QString &key) const
{
    if (queued_.load() == 0)
        return;
    std::unique_lock lock(mutex_);
    decided_.wait(lock, [&] { return key.isEmpty() ? queued_.load() == 0 : !copying(key); });
}
