#pragma once

#include "library/index/FileInfo.h"
#include "library/index/IndexData.h"

#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

// A list of files in a fixed order, held compactly: per file the ids of its record and path in
// tables of an index (RowTables: the records, paths and names the index held when the list was
// made, shared with it rather than copied). A FileInfo is made only for the row that is asked
// for, so a search answer of any size costs eight bytes per file and no allocation per file
// until rows are shown. Immutable once made; copies share the rows; any thread.
class FileRows {
public:
    FileRows() = default;

    qsizetype size() const { return block_ ? qsizetype(block_->records.size()) : 0; }
    bool isEmpty() const { return size() == 0; }
    // The file at a place, made now.
    FileInfo at(qsizetype i) const;
    QString pathAt(qsizetype i) const;
    // The detected BPM at a place, without making the row.
    std::optional<qint64> bpmAt(qsizetype i) const;
    // The name at a place, without making the row.
    QString nameAt(qsizetype i) const;
    // The folder a row's path lies in, as a place in this list's folders (-1: the path is a
    // name alone), without making the path: pathAt(i) is that folder's path, "/", the name.
    qsizetype folderAt(qsizetype i) const
    {
        const IndexData::Id folder = block_->tables.paths[block_->paths[size_t(i)]].folder;
        return folder == IndexData::none ? -1 : qsizetype(folder);
    }
    qsizetype folderCount() const { return block_ ? qsizetype(block_->tables.folderCount()) : 0; }
    const QString &folderPath(qsizetype folder) const { return block_->tables.folders[size_t(folder)]; }
    // The folder paths folderPath() reads, held for the caller: lists made of one index share
    // the storage (data()) while its folders only grow, and a folder keeps its place in it.
    SharedTable<QString>::View folderTable() const { return block_ ? block_->tables.folderTable : SharedTable<QString>::View{}; }
    // Every row made (for callers that need them all).
    QList<FileInfo> toList() const;

    // The rows whose path is not in the set, in their order.
    FileRows excludingPaths(const QSet<QString> &paths) const;

    // The given records of an index in the given order; empty when stopped. Call it with the
    // index held still (the store's lock); the rows stay good after it is let go.
    static FileRows fromRecords(const IndexData &index, std::vector<IndexData::Id> records, std::stop_token stop = {});
    // The same from whole records.
    static FileRows fromInfos(const QList<FileInfo> &files);

private:
    struct Block {
        IndexData::RowTables tables;
        std::vector<IndexData::Id> records; // record ids in the tables, in row order
        std::vector<IndexData::Id> paths; // their path ids: a row's path without its record
    };

    const IndexData::FileRecord &recordAt(qsizetype i) const { return block_->tables.records[block_->records[size_t(i)]]; }

    std::shared_ptr<const Block> block_;
};
