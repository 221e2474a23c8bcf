#pragma once

#include "library/index/IndexData.h"
#include "library/index/ResolvedCollection.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

// Edits of the live index maps that bring them in line with changed collections, and that take
// single files and folders out. None of them reads the disk; the store runs them under its
// exclusive lock, so each is seen by queries as one step.
namespace IndexSync {

// One root a sync walks.
struct WorkItem {
    QUuid groupID;
    QUrl url;
    QString rootPath; // the URL's path

    friend bool operator==(const WorkItem &, const WorkItem &) = default;
};

// Drops every collection not in `keep` from the token maps and the root lists, with the folder
// and file entries that only its roots covered.
void keepGroups(IndexData &index, const QSet<QUuid> &keep);

// Takes the roots out of one collection: every folder and file entry at or below them (whoever
// else reaches them), the collection's token entries for those files, and the roots from its
// root list.
void removeRoots(IndexData &index, const QStringList &roots, const QUuid &groupID);

// Keeps only what lies at or below the given folders of each collection: their folder and file
// entries, and those collections' token entries for the files below their own folders. Every
// other collection goes from the token maps and the root lists.
void keepOnlyBelow(IndexData &index, const QMap<QUuid, QStringList> &folders);

// Takes one file out of every map; false when fileIndex did not hold it.
bool removeFile(IndexData &index, const QString &filePath);

// Takes a folder and everything below it out of the maps and the folder from its parent's
// subfolders; returns the file paths taken out, in the order they were removed. Root lists stay.
QStringList removeFolder(IndexData &index, const QString &folderPath);

// In each given collection's root list, the first element equal to oldRoot becomes newRoot.
void replaceRoot(IndexData &index, const QString &oldRoot, const QString &newRoot, const QList<QUuid> &groupIDs);

// The first part of a sync: drops the collections that are gone and the roots that left a
// collection, lists the unresolved roots, and returns the roots to walk: those new to their
// collection and those without a folder entry.
QList<WorkItem> prepareSync(IndexData &index, const QList<ResolvedCollection> &collections);

// The path of a root URL, without a trailing "/".
QString rootPath(const QUrl &url);

} // namespace IndexSync
