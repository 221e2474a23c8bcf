#pragma once

#include "platform/UnreadableKeys.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

class Defaults;

// How the owners of keys read the defaults: as Defaults' typed reads, but a value of another
// type marks the key unreadable, and so does a reader that skipped entries it could not read,
// so that what was not read is kept aside before the owner's next write replaces it (see
// Defaults::markUnreadable). An absent key reads as nothing and marks nothing.
// Thread rules: those of Defaults.
namespace StoredRead {

std::optional<bool> boolValue(Defaults &defaults, const QString &key);
std::optional<qint64> integer(Defaults &defaults, const QString &key);
std::optional<double> real(Defaults &defaults, const QString &key);
std::optional<QString> string(Defaults &defaults, const QString &key);
std::optional<QVariantList> array(Defaults &defaults, const QString &key);
std::optional<QVariantMap> dictionary(Defaults &defaults, const QString &key);
// The items of a stored list that are strings, in order; other items are skipped.
QStringList strings(Defaults &defaults, const QString &key);

// Marks the key when a reader skipped entries of its stored value.
void skipped(Defaults &defaults, const QString &key, qsizetype count, UnreadableKeys::Keep keep = {});
// Marks the key: its stored value is not of a type its owner reads.
void wrongType(Defaults &defaults, const QString &key, UnreadableKeys::Keep keep = {});

} // namespace StoredRead
