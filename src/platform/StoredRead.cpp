/*
 * Reads typed values from a source and marks on that same source what could not be read. The typed
 * reads share one template, which is handed the source's own reader as a member pointer. The list
 * read builds on the array read and adds a count of the items it dropped.
 */
#include "platform/StoredRead.h"

namespace StoredRead {
namespace {

template <typename T>
std::optional<T> marking(StoredSource &source, const QString &key, std::optional<T> (StoredSource::*read)(const QString &) const)
{
    std::optional<T> value = (source.*read)(key);
    // An empty result alone does not tell an absent key from a mistyped one: the text "5" read as
    // an integer is marked, a key not there is not.
    if (!value && source.contains(key))
        wrongType(source, key);
    return value;
}

} // namespace

std::optional<bool> boolValue(StoredSource &source, const QString &key) { return marking(source, key, &StoredSource::boolValue); }
std::optional<qint64> integer(StoredSource &source, const QString &key) { return marking(source, key, &StoredSource::integer); }
std::optional<double> real(StoredSource &source, const QString &key) { return marking(source, key, &StoredSource::real); }
std::optional<QString> string(StoredSource &source, const QString &key) { return marking(source, key, &StoredSource::string); }
std::optional<QVariantList> array(StoredSource &source, const QString &key) { return marking(source, key, &StoredSource::array); }
std::optional<QVariantMap> dictionary(StoredSource &source, const QString &key)
{
    return marking(source, key, &StoredSource::dictionary);
}

QStringList strings(StoredSource &source, const QString &key)
{
    QStringList strings;
    const std::optional<QVariantList> list = array(source, key);
    // A value that is no list was already marked by array().
    if (!list)
        return strings;
    qsizetype skippedItems = 0;
    for (const QVariant &item : *list) {
        if (item.typeId() == QMetaType::QString)
            strings.append(item.toString());
        else
            ++skippedItems;
    }
    // From "a", 7, "b" the result is "a", "b" with a count of 1; a count of 0 marks nothing.
    skipped(source, key, skippedItems);
    return strings;
}

void skipped(StoredSource &source, const QString &key, qsizetype count, UnreadableKeys::Keep keep)
{
    if (count > 0)
        source.markUnreadable(key, QStringLiteral("has %1 malformed entries, skipped").arg(count), std::move(keep));
}

void wrongType(StoredSource &source, const QString &key, UnreadableKeys::Keep keep)
{
    source.markUnreadable(key, QStringLiteral("holds a value of the wrong type"), std::move(keep));
}

} // namespace StoredRead
