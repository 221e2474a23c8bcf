#pragma once

#include "workspaces/WorkspaceFolder.h"
#include "workspaces/WorkspaceRegistry.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <utility>

// The workspace files on disk against the registry, at start. A run that ended between writing a
// new workspace's file and listing it, or between deleting a file and the registry that drops
// it, or files changed by hand, leave the two apart. Nothing the user had is lost silently: a
// listed workspace (but the active one, whose state the defaults hold) whose file is gone can
// only load blank, so it is dropped and said; an unreadable file is set aside first; a file of
// these settings that no entry lists is listed again under the name it carries, as is one whose
// settings folder is gone (these settings moved: WorkspaceFile::isAnothers). The data folder may
// be shared by other settings folders: a file that names other settings that are there, or none
// (an older version's), is never listed, and an unlisted one is never moved. A file these
// settings wrote in place of another's for a listed workspace (WorkspaceFolder::spareFor), in a
// run that ended before the list took it, becomes that workspace's file. A folder that
// cannot be read drops nothing. Files are only looked at, not decoded (WorkspaceFile::look): one
// that still does not decode is told when it is loaded.
// Thread rules: find reads the disk, on a worker; apply runs on the registry's thread.
namespace WorkspaceFileCheck {

inline const QString recoveredName = QStringLiteral("Recovered workspace");

struct Found {
    // Why the folder cannot be read (missing, not a folder, not readable); then nothing else
    // was looked at.
    std::optional<QString> unreachable;
    // Listed workspaces whose file is gone.
    QList<QUuid> missing;
    // Listed workspaces whose file cannot be read, with where it was moved (empty when it
    // could not be).
    QList<std::pair<QUuid, QString>> unreadable;
    // Files of these settings (or of a settings folder that is gone) that no entry lists, with
    // the name each carries.
    QList<std::pair<QUuid, QString>> unlisted;
    // Files of these settings that no entry lists but that were kept for a listed workspace in
    // place of another's (WorkspaceFolder::spareFor), not in unlisted: its id, the file's.
    QList<std::pair<QUuid, QUuid>> kept;
};

// Worker side: looks at the folder's workspace files, and sets aside the unreadable ones of the
// listed workspaces. Files left alone (unreadable, or of no settings) are said on standard error.
Found find(const WorkspaceFolder &folder, const QList<QUuid> &listed, const QUuid &active);

// Drops and lists what was found, each said on standard error; the lines to tell the user in
// one pop-up (a long name cut to a line of the card), empty when nothing needs telling. A file
// is listed under its name as the name rule makes it (WorkspaceRegistry::uniqueName). A kept
// file's workspace, the active one too, takes its id first, untold: nothing changed for the
// user. The active workspace is never dropped. Said once: a folder that cannot be read while
// workspaces other than the active one are listed.
QStringList apply(const Found &found, QList<Workspace> &workspaces, QUuid &active, const WorkspaceFolder &folder);

} // namespace WorkspaceFileCheck
