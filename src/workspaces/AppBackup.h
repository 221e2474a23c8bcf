#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

class Defaults;

// The backup file: a binary property list holding a format marker and the stored values of a
// fixed list of per-user default keys (settings, collections, per-file metadata, tags, hidden
// and skipped items, hotkey banks). Workspace files and exports share it.
// Thread rules: the functions over bytes and value maps run on any thread (workspace files and
// exports are encoded and decoded on workers); those over a Defaults store on the store's thread.
namespace AppBackup {

inline const QString formatKey = QStringLiteral("__plimBackupFormat");
inline const QString formatValue = QStringLiteral("PLIM.AppBackup.v1");

// The backed-up keys, in the order every operation walks them.
const QStringList &backedUpKeys();
// Keys of older versions removed whenever a backup is applied or a workspace starts blank.
const QStringList &legacyCacheKeys();

// The keys whose per-file entries a backup leaves out for files that are gone: maps keyed by
// path, and lists of paths.
const QStringList &prunedMapKeys();
const QStringList &prunedListKeys();

// The dictionary a backup of the values holds: the marker and the backed-up keys the values
// hold, with the entries of the paths in `gone` left out of the path-keyed maps and the path
// lists (a value of another shape, or a list that holds anything but paths, is kept as it is).
// Which files are gone is judged before (GoneFiles): nothing is looked at on disk here.
QVariantMap backupValues(const QVariantMap &values, const QSet<QString> &gone = {});

// A backup of the defaults as they are, nothing left out; nothing when a value cannot be
// serialized.
std::optional<QByteArray> makeBackupData(const Defaults &defaults);
// The same from a copy of the store's values (Defaults::dictionaryRepresentation), the entries
// of the paths in `gone` left out as in backupValues.
std::optional<QByteArray> makeBackupData(const QVariantMap &values, const QSet<QString> &gone = {});

// A property list (binary or XML) whose top level is a non-empty dictionary with the marker.
bool isValidBackup(const QByteArray &bytes);

// Loads a valid backup into the defaults: each backed-up key is set to the backup's value, or
// removed when the backup lacks it or holds a value of the wrong type for that key; collection
// roots that may not be roots (drives, home and system folders) are left out. The legacy cache
// keys are removed and the store is written. False, and nothing changed, for invalid bytes.
bool applyBackup(Defaults &defaults, const QByteArray &bytes);

// applyBackup in two steps, the first on any thread: the values a valid backup sets, keyed by
// backed-up key, each of the kind its owner reads and the collections already made eligible
// (judged by the roots' paths as stored, asking nothing of the disk); a
// backed-up key missing from them is to be removed. Nothing for invalid bytes.
std::optional<QVariantMap> decodeBackup(const QByteArray &bytes);
// Sets the store to the decoded values as applyBackup does, without writing the file: the
// store's own delayed save, or a flush by the caller, writes it.
void setDecodedBackup(Defaults &defaults, const QVariantMap &decoded);
// Removes every backed-up key and the legacy cache keys, without writing the file.
void removeWorkspaceKeys(Defaults &defaults);
// setDecodedBackup, or removeWorkspaceKeys when nothing is decoded, leaving the keys left alone
// as they are.
void setWorkspaceKeys(Defaults &defaults, const std::optional<QVariantMap> &decoded, const QSet<QString> &leftAlone);
// What a store holding the values holds after setDecodedBackup with the decoded values, or
// after removeWorkspaceKeys when there are none. Any thread.
QVariantMap withDecodedBackup(QVariantMap values, const std::optional<QVariantMap> &decoded);

// Removes every backed-up key and the legacy cache keys, then writes the store.
void clearWorkspaceDefaults(Defaults &defaults);

} // namespace AppBackup
