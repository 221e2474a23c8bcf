/*
 * Reconciles the workspaces folder with the registry in two steps. find lists the folder through
 * filesIn, compares its ids with the listed ones both ways and sorts the differences into a Found,
 * moving damaged files of listed workspaces aside as it goes. apply then turns that Found into
 * changes to the list and active id it is handed, and into lines for the user; storing the changed
 * list is left to the caller. The registry may change between the two steps, so apply looks each
 * id up again before acting on it.
 */
#include "workspaces/WorkspaceFileCheck.h"

#include "platform/Logging.h"
#include "ui/AppPopUpView.h"
#include "workspaces/WorkspaceFile.h"
#include "workspaces/WorkspaceName.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace WorkspaceFileCheck {
namespace {

QString errorText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// The ids of the workspace files in the folder; why it cannot be read instead.
std::optional<QSet<QUuid>> filesIn(const QString &folder, QString &problem)
{
    const QByteArray path = QFile::encodeName(folder);
    struct stat info {};
    if (::stat(path.constData(), &info) != 0) {
        problem = errno == ENOENT ? QStringLiteral("it is missing") : errorText(errno);
        return std::nullopt;
    }
    if (!S_ISDIR(info.st_mode)) {
        problem = QStringLiteral("it is not a folder");
        return std::nullopt;
    }
    // Listed but not searchable, its files could not be opened and would all look unreadable.
    if (::access(path.constData(), R_OK | X_OK) != 0) {
        problem = errorText(errno);
        return std::nullopt;
    }
    DIR *dir = ::opendir(path.constData());
    if (!dir) {
        problem = errorText(errno);
        return std::nullopt;
    }
    QSet<QUuid> ids;
    // readdir returns null both at the end of the folder and on an error, and does not touch errno
    // at the end; starting from zero is what lets the two be told apart.
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const QUuid id = WorkspaceFolder::idOf(QFile::decodeName(entry->d_name));
        if (!id.isNull())
            ids.insert(id);
    }
    // Taken before closedir, which may set errno itself. A listing cut short is thrown away whole:
    // a file it had not reached would count as missing, and its workspace would be dropped.
    const int code = errno;
    ::closedir(dir);
    if (code != 0) {
        problem = errorText(code);
        return std::nullopt;
    }
    return ids;
}

} // namespace

Found find(const WorkspaceFolder &folder, const QList<QUuid> &listed, const QUuid &active)
{
    Found found;
    QString problem;
    const std::optional<QSet<QUuid>> present = filesIn(folder.path(), problem);
    if (!present) {
        found.unreachable = problem;
        return found;
    }
    for (const QUuid &id : listed) {
        if (id == active)
            continue;
        // Absence is tested first, as isWhole is false for a missing file too. A damaged file is
        // moved during this look, and a failed move is recorded as an empty path.
        if (!present->contains(id))
            found.missing.append(id);
        else if (!WorkspaceFile::isWhole(folder.filePath(id)))
            found.unreadable.append({id, WorkspaceFile::setAside(folder.filePath(id)).value_or(QString())});
    }
    // In the order of their names, as a listing of the folder shows them.
    QList<QUuid> others;
    for (const QUuid &id : *present) {
        if (!listed.contains(id))
            others.append(id);
    }
    std::sort(others.begin(), others.end(),
              [](const QUuid &a, const QUuid &b) { return WorkspaceRegistry::canonical(a) < WorkspaceRegistry::canonical(b); });
    QHash<QUuid, QUuid> spares;
    // A file's id cannot be turned back into the workspace it stands in for, so the spare id of
    // each listed workspace, the active one included, is worked out beforehand and used as the
    // key.
    for (const QUuid &id : listed)
        spares.insert(folder.spareFor(id), id);
    for (const QUuid &id : std::as_const(others)) {
        const QString path = folder.filePath(id);
        const WorkspaceFile::Look look = WorkspaceFile::look(path);
        // look gives a mark only for a whole file, so a damaged one never gets in here and falls
        // to the next test.
        if (look.mark && !WorkspaceFile::isAnotherFolder(look.mark->settings, folder.settings())) {
            if (const auto spare = spares.constFind(id); spare != spares.cend())
                found.kept.append({*spare, id});
            else
                found.unlisted.append({id, look.mark->name});
        } else if (!look.whole) {
            qCWarning(lcWorkspaces).noquote()
                << QStringLiteral("Workspace file %1, listed by no workspace, cannot be read: left as it is").arg(path);
        } else if (!look.mark) {
            qCWarning(lcWorkspaces).noquote()
                << QStringLiteral("Workspace file %1, listed by no workspace, names no settings folder: left as it is").arg(path);
        }
        // Another settings folder's workspace: its own start looks after it.
    }
    return found;
}

QStringList apply(const Found &found, QList<Workspace> &workspaces, QUuid &active, const WorkspaceFolder &folder)
{
    QStringList said;
    if (found.unreachable) {
        // With only the active workspace listed, nothing could have been dropped, so the failure
        // is logged but not told to the user.
        const bool othersListed = std::any_of(workspaces.cbegin(), workspaces.cend(), [&](const Workspace &w) { return w.id != active; });
        qCWarning(lcWorkspaces).noquote() << QStringLiteral("The workspaces folder %1 cannot be reached (%2): no workspace was removed from the list")
                                                 .arg(folder.path(), *found.unreachable);
        if (othersListed)
            said.append(QStringLiteral("The workspaces folder cannot be reached (%1): no workspace was removed from the list.")
                            .arg(*found.unreachable));
        return said;
    }
    // These go first because the same id can also be in missing or unreadable. Say workspace A's
    // file is gone but its spare S is there: find reports A as missing and the pair (A, S) as
    // kept. Once the entry's id is S, drop(A) finds no index and the workspace stays; in the other
    // order it would be removed.
    for (const auto &[id, file] : found.kept) {
        const qsizetype index = WorkspaceRegistry::indexOf(workspaces, id);
        if (index < 0)
            continue;
        workspaces[index].id = file;
        if (active == id)
            active = file;
        qCWarning(lcWorkspaces).noquote() << QStringLiteral("Workspace \"%1\" is kept in %2, written in place of another settings folder's file %3")
                                                 .arg(workspaces[index].name, folder.filePath(file), folder.filePath(id));
    }
    const auto drop = [&](const QUuid &id, const QString &why) {
        const qsizetype index = WorkspaceRegistry::indexOf(workspaces, id);
        // find passed over the workspace that was active when the check was asked for; another may
        // have become active since, and it must not be dropped either.
        if (index < 0 || id == active)
            return;
        // Copied, since removeAt destroys the entry and both messages below still need its name.
        const QString name = workspaces[index].name;
        workspaces.removeAt(index);
        qCWarning(lcWorkspaces).noquote() << QStringLiteral("Workspace \"%1\" (%2) is no longer listed: %3")
                                                 .arg(name, folder.filePath(id), why);
        said.append(QStringLiteral("\u201C%1\u201D was removed from the list: %2.").arg(AppPopUpView::messageName(name), why));
    };
    for (const QUuid &id : found.missing)
        drop(id, QStringLiteral("its file is missing"));
    for (const auto &[id, aside] : found.unreadable) {
        const QString kept = aside.isEmpty() ? QStringLiteral("could not be moved aside") : QStringLiteral("was moved to %1").arg(aside);
        drop(id, QStringLiteral("its file cannot be read and ") + kept);
    }
    for (const auto &[id, name] : found.unlisted) {
        // The id may have been listed since find looked; a second entry with it would share the
        // same file.
        if (WorkspaceRegistry::indexOf(workspaces, id) >= 0)
            continue;
        const QString carried = WorkspaceName::cleaned(name);
        // Each workspace is appended before the next name is made, so two files carrying the same
        // name are told apart. A name that is empty once cleaned becomes recoveredName.
        const Workspace workspace{id, WorkspaceRegistry::uniqueName(workspaces, carried.isEmpty() ? recoveredName : carried)};
        workspaces.append(workspace);
        qCWarning(lcWorkspaces).noquote() << QStringLiteral("Workspace file %1 was listed by no workspace: listed as \"%2\"")
                                                 .arg(folder.filePath(id), workspace.name);
        said.append(QStringLiteral("A workspace file no workspace listed was added as \u201C%1\u201D.")
                        .arg(AppPopUpView::messageName(workspace.name)));
    }
    return said;
}

} // namespace WorkspaceFileCheck
