#pragma once

#include <QByteArray>
#include <QStringView>

#include <cstddef>
#include <string>

// The order file browsers use for names: letter case ignored, runs of digits compared by their
// value ("Loops 9" before "Loops 10"), the same in every locale. Safe to call from any thread.
namespace NameCollation {

// Negative, zero or positive as `a` sorts before, with or after `b`.
int compare(QStringView a, QStringView b);

// A key whose byte order is the order of compare(). Worth it only where one name meets many
// others over time (stored orders); building a key costs more than the comparisons of one sort.
QByteArray sortKey(QStringView name);
// The same key appended to `keys`; returns its length. For many keys at once without an
// allocation of their own each.
std::size_t appendSortKey(QStringView name, std::string &keys);
// The same key written at `into`, which has room for `room` bytes; returns its length. The key
// was written whole only when its length is under `room`.
std::size_t writeSortKey(QStringView name, char *into, std::size_t room);

} // namespace NameCollation
