#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// A workspace's file: the backup of its state (AppBackup) marked with the settings folder whose
// list of workspaces it belongs to and with the workspace's name. Settings folders that keep
// their workspaces in one data folder each take back only the files they wrote, under the names
// given to them (WorkspaceFileCheck). Loading a workspace and validating an import pass over the
// mark; an export is built from the live state and has none, and an imported backup's is
// replaced by the importing settings' own.
// Thread rules: functions over values, bytes and files; any thread (the workspaces' worker).
namespace WorkspaceFile {

inline const QString settingsKey = QStringLiteral("__plimWorkspaceSettings");
inline const QString nameKey = QStringLiteral("__plimWorkspaceName");

struct Mark {
    // The settings folder (settingsFolderOf).
    QString settings;
    QString name;
    friend bool operator==(const Mark &, const Mark &) = default;
};

// How a mark names the folder of a settings file: its canonical path, or the absolute one when
// the folder cannot be resolved.
QString settingsFolderOf(const QString &settingsFile);

// A backup's dictionary (AppBackup::backupValues) written with the mark; nothing when a value
// cannot be written.
std::optional<QByteArray> encode(QVariantMap backup, const Mark &mark);
// The backup written once for each name, marked with the settings folder and that name, in the
// order of the names; nothing when a value cannot be written. Faster than encode for each: the
// files differ only in their names, and the rest is laid out and written once.
std::optional<QList<QByteArray>> encodeNamed(QVariantMap backup, const QString &settings, const QStringList &names);
// A backup (an import) with the mark in place of any it carried; nothing when the bytes hold
// no valid backup.
std::optional<QByteArray> remark(const QByteArray &backup, const Mark &mark);

// What a file's ends say, read without decoding it (PropertyListFile).
struct Look {
    // A regular file that could be opened and holds a whole property list.
    bool whole = false;
    // Nothing when the file names no settings folder (a file of an older version, an XML list).
    std::optional<Mark> mark;
};
Look look(const QString &path);
// Look::whole alone, without reading the mark.
bool isWhole(const QString &path);

// Moves a file that cannot be read aside, beside it as "<name>.unreadable-<time>", for the user
// to look at; where it went, or nothing when it could not be moved.
std::optional<QString> setAside(const QString &path);

// Whether the file at path is another settings folder's: its mark names a settings folder that
// is there and is not `settings` (a copy of these settings, or other settings sharing the data
// folder). A mark naming a folder that is gone (these settings moved: a home renamed, the config
// folder moved elsewhere) is these settings'; so is a file without a mark (an older version's),
// and one that is missing or cannot be read. A folder that cannot be looked at counts as there.
bool isAnothers(const QString &path, const QString &settings);
// The same for the settings folder a file's mark names.
bool isAnotherFolder(const QString &folder, const QString &settings);

// Removes a workspace's file unless it is another settings folder's (isAnothers; then it stays,
// said on standard error). A file that cannot be removed is left.
void removeOwn(const QString &path, const QString &settings);

} // namespace WorkspaceFile
