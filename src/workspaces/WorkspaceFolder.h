#pragma once

#include "workspaces/WorkspaceFile.h"
#include "workspaces/WorkspaceRegistry.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

// The workspaces folder as a job on the workspaces' worker sees it: where the files are, the
// settings folder they belong to, and the names the registry gave the workspaces when the job
// was made, which the files it writes are marked with (WorkspaceFile).
// Thread rules: a value, copied into a job and read on the worker; writablePath reads the disk,
// on the worker only.
class WorkspaceFolder {
public:
    WorkspaceFolder(QString path, QString settings);

    const QString &path() const { return path_; }
    const QString &settings() const { return settings_; }
    // <folder>/<UUID upper-case with hyphens>.plim
    QString filePath(const QUuid &id) const;
    // The id a workspace file's name stands for; null for any other name (an export saved here).
    static QUuid idOf(const QString &fileName);

    // The names the files are marked with from now on.
    void setNames(const QList<Workspace> &workspaces);
    // The mark of the file at filePath: these settings and the name listed for its workspace
    // (empty when none is).
    WorkspaceFile::Mark markFor(const QString &filePath) const;
    // The mark of a file of these settings for a workspace of that name.
    WorkspaceFile::Mark markNamed(const QString &name) const { return {settings_, name}; }

    // Where the state of the workspace whose file is at filePath is written: that file, unless it
    // is another settings folder's (WorkspaceFile::isAnothers: these settings were copied with
    // their list); then a file of these settings' own (spareFor), so that a job made before the
    // workspace's entry took that file writes it too.
    QString writablePath(const QString &filePath) const;
    // The id of the file of these settings' own kept for the workspace of that id in place of
    // another's: the same in every run over these settings, so that a start can tell it from a
    // new workspace's file when the run that wrote it ended before the list took it.
    QUuid spareFor(const QUuid &id) const;

private:
    QString path_;
    QString settings_;
    QHash<QUuid, QString> names_;
    // Makes the ids of the files kept in place of another's, from the settings folder.
    QUuid spares_;
};
