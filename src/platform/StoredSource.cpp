/*
 * Turns the untyped value object() gives for a key into a typed one, or into nothing when the type
 * does not fit. The reads go through one exact type check, except that whole reals and integers
 * cross over, and the string list is built on array(). Nothing as a result does not say whether
 * the key was there; contains() does.
 */
#include "platform/StoredSource.h"

#include <cmath>

namespace {

template <typename T>
std::optional<T> typed(const QVariant &value, QMetaType::Type type)
{
    // Checked first because value<T>() converts: the text "5" would come out as a number.
    if (value.typeId() != type)
        return std::nullopt;
    return value.value<T>();
}

} // namespace

std::optional<bool> StoredSource::boolValue(const QString &key) const
{
    return typed<bool>(object(key), QMetaType::Bool);
}

std::optional<qint64> StoredSource::integer(const QString &key) const
{
    const QVariant value = object(key);
    if (value.typeId() == QMetaType::Double) {
        const double d = value.toDouble();
        // The bounds sit just inside qint64's range, as casting a double beyond it is undefined.
        // 3.0 gives 3; 3.5, NaN and 1e19 give nothing.
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9.2e18 && d <= 9.2e18)
            return qint64(d);
        return std::nullopt;
    }
    return typed<qint64>(value, QMetaType::LongLong);
}

std::optional<double> StoredSource::real(const QString &key) const
{
    const QVariant value = object(key);
    // Above 2^53 an integer may be rounded to a nearby double.
    if (value.typeId() == QMetaType::LongLong)
        return double(value.toLongLong());
    return typed<double>(value, QMetaType::Double);
}

std::optional<QString> StoredSource::string(const QString &key) const
{
    return typed<QString>(object(key), QMetaType::QString);
}

std::optional<QByteArray> StoredSource::data(const QString &key) const
{
    return typed<QByteArray>(object(key), QMetaType::QByteArray);
}

std::optional<QDateTime> StoredSource::date(const QString &key) const
{
    return typed<QDateTime>(object(key), QMetaType::QDateTime);
}

std::optional<QVariantList> StoredSource::array(const QString &key) const
{
    return typed<QVariantList>(object(key), QMetaType::QVariantList);
}

std::optional<QVariantMap> StoredSource::dictionary(const QString &key) const
{
    return typed<QVariantMap>(object(key), QMetaType::QVariantMap);
}

std::optional<QStringList> StoredSource::stringList(const QString &key) const
{
    const std::optional<QVariantList> list = array(key);
    if (!list)
        return std::nullopt;
    QStringList strings;
    strings.reserve(list->size());
    for (const QVariant &item : *list) {
        // One item of another type refuses the whole list, where StoredRead::strings would skip
        // it.
        if (item.typeId() != QMetaType::QString)
            return std::nullopt;
        strings.append(item.toString());
    }
    return strings;
}
