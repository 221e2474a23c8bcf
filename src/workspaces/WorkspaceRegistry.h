#pragma once

#include <QList>
#include <QString>
#include <QUuid>

class Defaults;

// One entry of the list of workspaces: its id (which names its file) and its name.
struct Workspace {
    QUuid id;
    QString name;
    friend bool operator==(const Workspace &, const Workspace &) = default;
};

// The list of workspaces as the per-user defaults keep it: "WorkspaceRegistry", a JSON array of
// objects {"id": the UUID upper-case with hyphens, "name"} in the order of the menu, and
// "ActiveWorkspaceID", the active one's id.
// Thread rules: the defaults' thread (the window's).
namespace WorkspaceRegistry {

inline const QString key = QStringLiteral("WorkspaceRegistry");
inline const QString activeIDKey = QStringLiteral("ActiveWorkspaceID");
// The name given when nothing is left of one.
inline const QString unnamed = QStringLiteral("Workspace");

// An id as the registry and the files' names spell it.
QString canonical(const QUuid &id);

struct Stored {
    // Every entry that could be read, in order; empty when none could (or none is stored).
    QList<Workspace> workspaces;
    // The stored active id when an entry has it, else the first entry's; null without entries.
    QUuid active;
    // The stored list or active id differ from these: entries were skipped, or the active id
    // was missing or named no entry.
    bool differs = false;
};

// Reads the list. One entry that cannot be read (no UUID, no text for a name, an id listed
// twice) costs that entry only; a registry that cannot be read in full is kept aside for the
// user before it is written over (Defaults::markUnreadable, StoredRead::skipped). Each name is
// kept as the name rule makes it (WorkspaceName::cleaned; `unnamed`, made unique, when nothing
// is left of it), and a changed one makes the list differ.
Stored read(Defaults &defaults);
// Stores the list and the active id.
void write(Defaults &defaults, const QList<Workspace> &workspaces, const QUuid &active);

// The entry with the id; -1 when none has it.
qsizetype indexOf(const QList<Workspace> &workspaces, const QUuid &id);
// The base as the name rule makes it (WorkspaceName::cleaned; `unnamed` when nothing is left),
// itself when no workspace has it (compared case-sensitively), else with " 2", " 3", ...
// appended, the first that none has; the base is cut so that the whole stays within
// WorkspaceName::maxLength.
QString uniqueName(const QList<Workspace> &workspaces, const QString &base);

} // namespace WorkspaceRegistry
