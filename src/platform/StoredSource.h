#pragma once

#include "platform/UnreadableKeys.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// Where the owners of keys read stored values: the defaults themselves, or a copy of their
// values read on a worker (StoredValues). The typed reads give nothing for a value of another
// type, as if the key were absent; a number is a number (a whole real reads as an integer, an
// integer as a real). A reader that could not read a key in full marks it (see StoredRead).
// Thread rules: those of the implementation.
class StoredSource {
public:
    virtual ~StoredSource() = default;

    virtual bool contains(const QString &key) const = 0;
    virtual QVariant object(const QString &key) const = 0;
    // Marks the key as not read in full (see UnreadableKeys::mark).
    virtual void markUnreadable(const QString &key, const QString &problem, UnreadableKeys::Keep keep = {}) = 0;

    std::optional<bool> boolValue(const QString &key) const;
    std::optional<qint64> integer(const QString &key) const;
    std::optional<double> real(const QString &key) const;
    std::optional<QString> string(const QString &key) const;
    std::optional<QByteArray> data(const QString &key) const;
    std::optional<QDateTime> date(const QString &key) const;
    std::optional<QVariantList> array(const QString &key) const;
    std::optional<QVariantMap> dictionary(const QString &key) const;
    // A list whose items are all strings.
    std::optional<QStringList> stringList(const QString &key) const;

protected:
    StoredSource() = default;
    StoredSource(const StoredSource &) = default;
    StoredSource &operator=(const StoredSource &) = default;
};
