#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class CacheIndexStore;

// Which of the files the per-file values name (BPM and key values, cleared ones, tag assignments
// and exclusions) are gone from a folder that is still there: a workspace file and an export leave
// their entries out. A path is left out only when it is gone while its parent folder exists; a
// parent shorter than two characters ("/"), or one that is gone too (an unplugged drive), keeps
// it, and so does anything that cannot be told.
//
// What the application already holds says which paths are worth a look: those in a folder the
// index holds, and those the missing-items tracker knows are gone. Any other path (a folder the
// index does not know, no index loaded yet) is kept without a look. The paths worth a look are
// looked at on file threads, one job per folder in the lane of the folder's mount
// (FileThreads::startOn), and only while that mount answers: a mount already taken as not
// answering is not asked, and one that stops answering while it is asked keeps the paths it has
// not answered for, the waiting look left to its own thread.
// Thread rules: find() waits for the looks, so it runs on a worker (the workspace manager's),
// never the window's thread. Held is made on the window's thread and read on the worker: the
// index is asked only through its thread-safe queries.
namespace GoneFiles {

// What the application holds of the user's files when the values are saved.
struct Held {
    // The loaded index; none while it loads (nothing is then looked at, the index of no folder
    // being known).
    const CacheIndexStore *index = nullptr;
    // The paths the missing-items tracker knows are gone.
    QSet<QString> missing;
};

// The paths the per-file values name: the keys of the path-keyed maps and the strings of the
// path lists (AppBackup::prunedMapKeys, prunedListKeys), each once.
QStringList namedPaths(const QVariantMap &values);

// The paths worth a look, by their parent folder: those in a folder the index holds, and those
// the tracker knows are gone, unless their parent is shorter than two characters or known gone.
QHash<QString, QStringList> worthALook(const QStringList &paths, const Held &held);

// Of the paths worth a look, those gone while their folder is there, looked at on file threads;
// waits for the looks, as long as their mounts answer.
QSet<QString> lookedAt(const QHash<QString, QStringList> &byFolder);

// The paths of the values to leave out of a backup: namedPaths, worthALook, lookedAt.
QSet<QString> find(const QVariantMap &values, const Held &held);

} // namespace GoneFiles
