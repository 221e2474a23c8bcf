#include "platform/StoredRead.h"

#include "platform/Defaults.h"

namespace StoredRead {
namespace {

template <typename T>
std::optional<T> marking(Defaults &defaults, const QString &key, std::optional<T> (Defaults::*read)(const QString &) const)
{
    std::optional<T> value = (defaults.*read)(key);
    if (!value && defaults.contains(key))
        wrongType(defaults, key);
    return value;
}

} // namespace

std::optional<bool> boolValue(Defaults &defaults, const QString &key) { return marking(defaults, key, &Defaults::boolValue); }
std::optional<qint64> integer(Defaults &defaults, const QString &key) { return marking(defaults, key, &Defaults::integer); }
std::optional<double> real(Defaults &defaults, const QString &key) { return marking(defaults, key, &Defaults::real); }
std::optional<QString> string(Defaults &defaults, const QString &key) { return marking(defaults, key, &Defaults::string); }
std::optional<QVariantList> array(Defaults &defaults, const QString &key) { return marking(defaults, key, &Defaults::array); }
std::optional<QVariantMap> dictionary(Defaults &defaults, const QString &key)
{
    return marking(defaults, key, &Defaults::dictionary);
}

QStringList strings(Defaults &defaults, const QString &key)
{
    QStringList strings;
    const std::optional<QVariantList> list = array(defaults, key);
    if (!list)
        return strings;
    qsizetype skippedItems = 0;
    for (const QVariant &item : *list) {
        if (item.typeId() == QMetaType::QString)
            strings.append(item.toString());
        else
            ++skippedItems;
    }
    skipped(defaults, key, skippedItems);
    return strings;
}

void skipped(Defaults &defaults, const QString &key, qsizetype count, UnreadableKeys::Keep keep)
{
    if (count > 0)
        defaults.markUnreadable(key, QStringLiteral("has %1 malformed entries, skipped").arg(count), std::move(keep));
}

void wrongType(Defaults &defaults, const QString &key, UnreadableKeys::Keep keep)
{
    defaults.markUnreadable(key, QStringLiteral("holds a value of the wrong type"), std::move(keep));
}

} // namespace StoredRead
