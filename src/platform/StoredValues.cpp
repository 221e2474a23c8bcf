/*
 * Answers reads from a map held in memory and queues marks until they are replayed on another
 * source.
 */
#include "platform/StoredValues.h"

StoredValues::StoredValues(QVariantMap values)
    : values_(std::move(values))
{
}

bool StoredValues::contains(const QString &key) const
{
    return values_.contains(key);
}

QVariant StoredValues::object(const QString &key) const
{
    // An absent key gives an invalid QVariant, which matches no typed read.
    return values_.value(key);
}

void StoredValues::markUnreadable(const QString &key, const QString &problem, UnreadableKeys::Keep keep)
{
    marks_.append(Mark{key, problem, std::move(keep)});
}

QList<StoredValues::Mark> StoredValues::takeMarks()
{
    // The exchange empties the queue, so no mark is handed out twice.
    return std::exchange(marks_, {});
}

void StoredValues::markOn(StoredSource &store, const QList<Mark> &marks)
{
    for (const Mark &mark : marks)
        store.markUnreadable(mark.key, mark.problem, mark.keep);
}
