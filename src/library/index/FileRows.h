#pragma once

#include "library/index/FileInfo.h"
#include "library/index/IndexData.h"
#include "library/index/LargePageAllocator.h"

#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

// A list of files in a fixed order, held compactly: per file a few numbers, its path and name
// as UTF-8 in one shared block, the folder paths once each. A FileInfo is made only for the row
// that is asked for, so a search answer of any size costs no allocation per file until rows
// are shown. Immutable once made; copies share the block; any thread.
class FileRows {
public:
    FileRows() = default;

    qsizetype size() const { return block_ ? qsizetype(block_->rows.size()) : 0; }
    bool isEmpty() const { return size() == 0; }
    // The file at a place, made now.
    FileInfo at(qsizetype i) const;
    QString pathAt(qsizetype i) const;
    // The detected BPM at a place, without making the row.
    std::optional<qint64> bpmAt(qsizetype i) const;
    // Every row made (for callers that need them all).
    QList<FileInfo> toList() const;

    // The rows whose path is not in the set, in their order.
    FileRows excludingPaths(const QSet<QString> &paths) const;

    // The given records of an index in the given order; empty when stopped. Call it with the
    // index held still (the store's lock).
    static FileRows fromRecords(const IndexData &index, const std::vector<IndexData::Id> &records,
                                std::stop_token stop = {});
    // The same from whole records.
    static FileRows fromInfos(const QList<FileInfo> &files);

private:
    static constexpr quint32 none = ~quint32(0);

    // The index's record with its numbers pointing into this block: `path` holds the place of
    // the folder in folders (none: the path is the component alone), the name lies in text and
    // `key` counts into keys.
    struct Row {
        quint32 component = 0; // last path component in text
        quint32 componentLength = 0;
        IndexData::FileRecord file;
    };

    using Rows = std::vector<Row, LargePageAllocator<Row, true>>;
    using Text = std::basic_string<char, std::char_traits<char>, LargePageAllocator<char, true>>;

    struct Block {
        Rows rows;
        std::vector<QString> folders;
        std::vector<QString> keys;
        Text text;
    };

    class Builder;

    QString componentOf(const Row &row) const;
    // The records at the places `placeOf` gives them (by record id; none: not in the answer), each
    // record once, `count` of them: made in slices of the records' own order on the shared pool.
    static FileRows fromPlacedRecords(const IndexData &index, const std::vector<quint32> &placeOf, size_t count,
                                      std::stop_token stop);

    std::shared_ptr<const Block> block_;
};
