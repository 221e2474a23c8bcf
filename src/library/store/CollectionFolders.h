#pragma once

#include "library/index/IndexData.h"

#include <QMultiHash>
#include <QStringList>
#include <QUuid>

#include <vector>

// The folder records of the index that a walk of one collection alone holds, for its listings.
// Collections whose roots nest share the records below the inner root, and their walks may
// differ there (a link the outer one leaves out, the inner one follows): such a record is the
// collection's when its name tokens (searchIndex) list the record's files, which the same walks
// reach. One without files is the collection's when a record below it with files is, or else
// when its parent is and it is not a real folder (by file number) the collection holds outside
// the shared records, as a walk enters a real folder once. Elsewhere every record under the
// collection's roots is its own. Made and asked under the store's lock, shared, on one thread;
// it reads the index as it was when made.
class CollectionFolders {
public:
    CollectionFolders(const IndexData &index, const QUuid &collection);

    // Whether the collection has no root.
    bool isEmpty() const { return roots_.isEmpty(); }
    bool holds(IndexData::Id folder) const;

private:
    enum Verdict : quint8 { unknown, held, leftOut };
    enum Below : quint8 { filesBelow = 1, heldFilesBelow = 2 };

    bool isShared(QStringView path) const;
    // Whether the collection's name tokens list the file record's path.
    bool listsFile(IndexData::Id record) const;
    Verdict verdictOf(IndexData::Id folder);
    // Whether the record without files is a real folder the collection holds at another path.
    bool isOwnElsewhere(IndexData::Id folder) const;

    const IndexData &index_;
    const IndexData::Postings *names_ = nullptr; // the collection's name tokens, if any
    QStringList roots_;
    QStringList nestedRoots_; // the other collections' roots that hold one of roots_ or lie in one
    // By folder id, for the records under roots_ and nestedRoots_ alike (empty when none is).
    std::vector<Verdict> verdicts_;
    std::vector<quint8> below_; // Below flags of the records under the folder
    // The records under roots_ but no nested root that have the file number of a shared record
    // without files, by file number.
    QMultiHash<quint64, IndexData::Id> ownByInode_;
};
