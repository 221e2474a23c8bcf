#include "platform/UnreadableKeys.h"

#include "platform/Logging.h"
#include "platform/UnreadableData.h"

#include <algorithm>

void UnreadableKeys::mark(const QString &key, const QString &problem, Keep keep)
{
    {
        std::lock_guard lock(mutex_);
        marks_.insert(key, Mark{std::move(keep), false});
    }
    qCWarning(lcPlatform).noquote() << QStringLiteral("The stored \"%1\" %2; it is kept aside before it is written over")
                                           .arg(key, problem);
}

UnreadableKeys::Write UnreadableKeys::beforeWrite(const QString &key, const QVariant &stored)
{
    std::lock_guard lock(mutex_);
    const auto found = marks_.find(key);
    if (found == marks_.end())
        return Write::allowed;
    const std::optional<QString> aside = found->keep ? found->keep(key, stored) : UnreadableData::keepValue(key, stored);
    if (aside) {
        marks_.erase(found);
        qCWarning(lcPlatform).noquote() << QStringLiteral("The unreadable stored \"%1\" is saved to %2").arg(key, *aside);
        return Write::allowed;
    }
    if (found->dropped)
        return Write::dropped;
    found->dropped = true;
    qCWarning(lcPlatform).noquote() << QStringLiteral("The unreadable stored \"%1\" could not be saved aside; it is left as it "
                                                      "is, and changes to it are not stored")
                                           .arg(key);
    return Write::firstDropped;
}

bool UnreadableKeys::isMarked(const QString &key) const
{
    std::lock_guard lock(mutex_);
    return marks_.contains(key);
}

bool UnreadableKeys::isHeldBack(const QString &key) const
{
    std::lock_guard lock(mutex_);
    const auto found = marks_.constFind(key);
    return found != marks_.cend() && found->dropped;
}

QStringList UnreadableKeys::heldBack() const
{
    std::lock_guard lock(mutex_);
    QStringList keys;
    for (auto it = marks_.cbegin(); it != marks_.cend(); ++it) {
        if (it->dropped)
            keys.append(it.key());
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}
