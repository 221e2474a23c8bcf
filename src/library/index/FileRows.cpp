/*
 * Serves a list of files as rows of ids over shared tables, building strings and FileInfo values
 * only when a row is asked for. A block holds the tables and two parallel vectors, the record and
 * the path of each row, which must keep equal length and order. Blocks are const once made, so
 * filtering yields either the same rows or a new block. fromInfos fills a temporary index and ends
 * in fromRecords.
 */
#include "library/index/FileRows.h"

FileInfo FileRows::at(qsizetype i) const
{
    return block_->tables.fileInfo(block_->records[size_t(i)]);
}

QString FileRows::pathAt(qsizetype i) const
{
    return block_->tables.filePath(block_->paths[size_t(i)]);
}

std::optional<qint64> FileRows::bpmAt(qsizetype i) const
{
    // The flag tells a missing BPM from a stored number, so the bpm field means nothing without
    // it.
    const IndexData::FileRecord &file = recordAt(i);
    return file.hasBPM ? std::optional<qint64>(file.bpm) : std::nullopt;
}

QString FileRows::nameAt(qsizetype i) const
{
    const IndexData::FileRecord &file = recordAt(i);
    // The view points into the block's text; fromUtf8 copies it, so the result can outlive the
    // rows.
    const std::string_view name = block_->tables.textAt(file.nameOffset, file.nameLength);
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

QList<FileInfo> FileRows::toList() const
{
    QList<FileInfo> files;
    files.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        files.append(at(i));
    return files;
}

FileRows FileRows::excludingPaths(const QSet<QString> &paths) const
{
    // Emptiness is tested before block_ is read, because fromRecords returns empty rows without
    // setting a block.
    if (paths.isEmpty() || isEmpty())
        return *this;
    const IndexData::RowTables &tables = block_->tables;
    // A row is looked at closely only when a removed path lies in its folder.
    QSet<QString> removedFolders;
    for (const QString &path : paths) {
        const qsizetype slash = path.lastIndexOf(u'/');
        if (slash >= 0)
            removedFolders.insert(path.first(slash));
    }
    // One flag per folder id, so the row loop tests a bit instead of hashing a folder string for
    // each row.
    std::vector<bool> touched(tables.folderCount());
    for (IndexData::Id folder = 0; folder < tables.folderCount(); ++folder)
        touched[folder] = removedFolders.contains(tables.folders[folder]);
    std::vector<IndexData::Id> kept;
    std::vector<IndexData::Id> keptPaths;
    kept.reserve(block_->records.size());
    keptPaths.reserve(block_->records.size());
    for (size_t i = 0; i < block_->records.size(); ++i) {
        const IndexData::Id path = block_->paths[i];
        const IndexData::Id folder = tables.paths[path].folder;
        // Removing "/a/x.wav" flags "/a"; rows in "/a/b" are then kept without their full path
        // being built. A row without a folder has no flag to consult, so its path is always
        // compared.
        if ((folder == IndexData::none || touched[folder]) && paths.contains(tables.filePath(path)))
            continue;
        kept.push_back(block_->records[i]);
        keptPaths.push_back(path);
    }
    if (kept.size() == block_->records.size())
        return *this;
    FileRows rows;
    // The kept ids stay valid because the new block carries the same tables.
    rows.block_ = std::make_shared<const Block>(Block{tables, std::move(kept), std::move(keptPaths)});
    return rows;
}

FileRows FileRows::fromRecords(const IndexData &index, std::vector<IndexData::Id> records, std::stop_token stop)
{
    // Stop is checked only here; a later request does not interrupt the loop.
    if (records.empty() || stop.stop_requested())
        return {};
    // The path of each row beside its record, for the passes over every row's path; the
    // records are fetched a few rows ahead.
    std::vector<IndexData::Id> paths(records.size());
    constexpr size_t ahead = 16;
    for (size_t i = 0; i < records.size(); ++i) {
        // The bound keeps the look-ahead inside the vector: with 20 records, only rows 0 to 3
        // prefetch.
        if (i + ahead < records.size())
            __builtin_prefetch(&index.fileRecord(records[i + ahead]));
        paths[i] = index.fileRecord(records[i]).path;
    }
    FileRows rows;
    rows.block_ = std::make_shared<const Block>(Block{index.rowTables(), std::move(records), std::move(paths)});
    return rows;
}

FileRows FileRows::fromInfos(const QList<FileInfo> &files)
{
    if (files.isEmpty())
        return {};
    // Tables of their own, filed as an index files its records: each file a record of its own,
    // paths and folders each once.
    IndexData index;
    index.reserveFiles(files.size());
    std::vector<IndexData::Id> records;
    records.reserve(size_t(files.size()));
    for (const FileInfo &file : files)
        records.push_back(index.addFileRecord(index.internFilePath(file.path), file.name, file.bpm, file.key, file.duration));
    return fromRecords(index, std::move(records));
}
