#pragma once

#include "platform/StoredSource.h"
#include "platform/UnreadableKeys.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// How the owners of keys read the defaults (or a copy of their values, StoredValues): as the
// typed reads of StoredSource, but a value of another type marks the key unreadable, and so does
// a reader that skipped entries it could not read, so that what was not read is kept aside
// before the owner's next write replaces it (see Defaults::markUnreadable). An absent key reads
// as nothing and marks nothing.
// Thread rules: those of the source.
namespace StoredRead {

std::optional<bool> boolValue(StoredSource &source, const QString &key);
std::optional<qint64> integer(StoredSource &source, const QString &key);
std::optional<double> real(StoredSource &source, const QString &key);
std::optional<QString> string(StoredSource &source, const QString &key);
std::optional<QVariantList> array(StoredSource &source, const QString &key);
std::optional<QVariantMap> dictionary(StoredSource &source, const QString &key);
// The items of a stored list that are strings, in order; other items are skipped.
QStringList strings(StoredSource &source, const QString &key);

// Marks the key when a reader skipped entries of its stored value.
void skipped(StoredSource &source, const QString &key, qsizetype count, UnreadableKeys::Keep keep = {});
// Marks the key: its stored value is not of a type its owner reads.
void wrongType(StoredSource &source, const QString &key, UnreadableKeys::Keep keep = {});

} // namespace StoredRead
