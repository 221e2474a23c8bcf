#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// Property-list coding: reading on libplist, binary writing of our own in time linear in the
// size of the value. A property-list value travels as a QVariant holding one of:
// bool, qint64, double, QString, QByteArray, QDateTime, QVariantList, QVariantMap.
// Other integer and floating types are accepted on encoding and widened.
namespace PropertyList {

// Binary property list ("bplist00"). Returns an empty array when the value holds a type that
// has no property-list form or nests deeper than a reader accepts (PropertyListBounds).
QByteArray encodeBinary(const QVariant &value);

// One binary list of the dictionary for each text, holding that text under key, in order: the
// rest is laid out and written once (a workspace saved as two files that differ only in their
// names). Empty lists where encodeBinary gives one; no lists without texts.
QList<QByteArray> encodeBinaryEach(const QVariantMap &top, const QString &key, const QStringList &texts);

// Reads a binary or XML property list; nullopt when the data is neither, or is nested or (binary)
// expands beyond the bounds of PropertyListBounds.
std::optional<QVariant> decode(const QByteArray &data);

// The value normalised to the property-list types above, at every level of nesting (ints
// widened to qint64, floats to double, string lists to QVariantList); an invalid QVariant when
// it or anything it holds has no property-list form.
QVariant normalized(const QVariant &value);

// True when both are the same property-list value: of the same types throughout (a bool is
// not the integer 1) and equal. Both are expected normalised.
bool same(const QVariant &a, const QVariant &b);

} // namespace PropertyList
