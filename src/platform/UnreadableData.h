#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

// Keeps stored values that cannot be read before a default takes their place, so that nothing
// the user made is lost: each goes to a file of its own in the data folder, named
// "<name>-unreadable-<date and time>.<extension>". Callers report the outcome on standard error
// and, when no copy could be written, leave the stored value as it is.
// Thread rules: any thread; the writer for tests is set before the code under test runs.
namespace UnreadableData {

// Writes the bytes aside; the copy's path, or nothing when it could not be written.
std::optional<QString> keep(const QString &name, const QByteArray &bytes, const QString &extension);
// A stored value of the wrong type, kept as a property list of its own (".plist").
std::optional<QString> keepValue(const QString &name, const QVariant &value);

// How a copy reaches the disk: true when the file at the path holds the bytes.
using Writer = std::function<bool(const QString &path, const QByteArray &bytes)>;
// For tests (a data folder that cannot be written): replaces the writer until the returned
// previous one is put back; an empty writer restores the file writer.
Writer setWriterForTesting(Writer writer);

} // namespace UnreadableData
