#include "library/index/FileRows.h"

#include "library/index/PoolSlices.h"
#include "library/index/StableFileID.h"

#include <QHash>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

// Loops look at the stop token once per this many rows.
constexpr size_t stopCheckInterval = 4096;

template <typename Text>
QString fromUtf8(const Text &text, quint32 offset, quint32 length)
{
    return QString::fromUtf8(text.data() + offset, qsizetype(length));
}

// Most names are plain ASCII: those are widened in place without a temporary string.
void appendUtf8(QString &into, std::string_view utf8)
{
    const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii)
        into.append(QLatin1StringView(utf8.data(), qsizetype(utf8.size())));
    else
        into.append(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
}

} // namespace

// Fills a block: text appended, folders and keys each stored once.
class FileRows::Builder {
public:
    Builder()
        : block_(std::make_shared<Block>())
    {
    }

    Block &block() { return *block_; }

    quint32 append(std::string_view utf8)
    {
        const quint32 offset = quint32(block_->text.size());
        block_->text.append(utf8);
        return offset;
    }
    quint32 append(QStringView text, quint32 &length)
    {
        const QByteArray utf8 = text.toUtf8();
        length = quint32(utf8.size());
        return append(std::string_view(utf8.constData(), size_t(utf8.size())));
    }

    quint32 folderSlot(const QString &path)
    {
        const auto found = folderSlots_.constFind(path);
        if (found != folderSlots_.cend())
            return *found;
        const quint32 slot = quint32(block_->folders.size());
        block_->folders.push_back(path);
        folderSlots_.insert(path, slot);
        return slot;
    }
    quint32 keySlot(const QString &key)
    {
        const auto found = keySlots_.constFind(key);
        if (found != keySlots_.cend())
            return *found;
        block_->keys.push_back(key);
        const quint32 slot = quint32(block_->keys.size()); // index + 1
        keySlots_.insert(key, slot);
        return slot;
    }

    std::shared_ptr<const Block> finish() { return std::move(block_); }

private:
    std::shared_ptr<Block> block_;
    QHash<QString, quint32> folderSlots_;
    QHash<QString, quint32> keySlots_;
};

QString FileRows::componentOf(const Row &row) const
{
    return fromUtf8(block_->text, row.component, row.componentLength);
}

QString FileRows::pathAt(qsizetype i) const
{
    const Row &row = block_->rows[size_t(i)];
    if (row.file.path == none)
        return componentOf(row);
    const QString &folder = block_->folders[row.file.path];
    const std::string_view component(block_->text.data() + row.component, row.componentLength);
    QString path;
    path.reserve(folder.size() + 1 + qsizetype(component.size()));
    path.append(folder).append(u'/');
    appendUtf8(path, component);
    return path;
}

std::optional<qint64> FileRows::bpmAt(qsizetype i) const
{
    const Row &row = block_->rows[size_t(i)];
    return row.file.hasBPM ? std::optional<qint64>(row.file.bpm) : std::nullopt;
}

FileInfo FileRows::at(qsizetype i) const
{
    const Row &row = block_->rows[size_t(i)];
    FileInfo info;
    info.path = pathAt(i);
    info.id = stableFileID(info.path);
    if (row.file.nameOffset == row.component && row.file.nameLength == row.componentLength)
        info.name = row.file.path == none ? info.path : info.path.last(info.path.size() - block_->folders[row.file.path].size() - 1);
    else
        info.name = fromUtf8(block_->text, row.file.nameOffset, row.file.nameLength);
    if (row.file.hasBPM)
        info.bpm = row.file.bpm;
    if (row.file.key)
        info.key = block_->keys[row.file.key - 1];
    if (row.file.hasDuration)
        info.duration = row.file.duration;
    return info;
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
    if (paths.isEmpty() || isEmpty())
        return *this;
    // A row is looked at closely only when a removed path lies in its folder.
    QSet<QString> removedFolders;
    for (const QString &path : paths) {
        const qsizetype slash = path.lastIndexOf(u'/');
        if (slash >= 0)
            removedFolders.insert(path.first(slash));
    }
    std::vector<bool> touched(block_->folders.size());
    for (size_t slot = 0; slot < block_->folders.size(); ++slot)
        touched[slot] = removedFolders.contains(block_->folders[slot]);
    Rows kept;
    kept.reserve(block_->rows.size());
    for (size_t i = 0; i < block_->rows.size(); ++i) {
        const Row &row = block_->rows[i];
        if ((row.file.path == none || touched[row.file.path]) && paths.contains(pathAt(qsizetype(i))))
            continue;
        kept.push_back(row);
    }
    if (kept.size() == block_->rows.size())
        return *this;
    auto block = std::make_shared<Block>(Block{std::move(kept), block_->folders, block_->keys, block_->text});
    FileRows rows;
    rows.block_ = std::move(block);
    return rows;
}

FileRows FileRows::fromRecords(const IndexData &index, const std::vector<IndexData::Id> &records, std::stop_token stop)
{
    if (records.empty())
        return {};
    // The records come in display order, scattered over the tables. A big answer is made in the
    // records' own order instead (records, path entries and names lie nearly front to back in
    // it), each row written to its place; a small one row by row.
    const IndexData::Id total = index.fileRecordCount();
    if (!IndexData::fewOf(records.size(), total)) {
        std::vector<quint32> placeOf(total, none);
        bool distinct = true;
        for (size_t i = 0; i < records.size(); ++i) {
            distinct = distinct && placeOf[records[i]] == none;
            placeOf[records[i]] = quint32(i);
        }
        if (distinct)
            return fromPlacedRecords(index, placeOf, records.size(), stop);
    }
    Builder builder;
    Block &block = builder.block();
    block.rows.resize(records.size());
    block.text.reserve(records.size() * 32); // a name of a few words, mostly once
    std::vector<quint32> folderSlots(index.folderCount(), none);
    std::vector<quint32> keySlots;
    const auto makeRow = [&](IndexData::Id record, Row &row) {
        const IndexData::FileRecord &file = index.fileRecord(record);
        row.file = file; // tempo, key and duration as they are; the numbers are made this block's below
        row.file.path = none;
        const IndexData::Id folder = index.folderOfFilePath(file.path);
        if (folder != IndexData::none) {
            quint32 &slot = folderSlots[folder];
            if (slot == none) {
                slot = quint32(block.folders.size());
                block.folders.push_back(index.folderPath(folder));
            }
            row.file.path = slot;
        }
        const std::string_view component = index.filePathComponent(file.path);
        const std::string_view name = index.fileNameText(record);
        row.component = builder.append(component);
        row.componentLength = quint32(component.size());
        if (name == component) {
            row.file.nameOffset = row.component;
            row.file.nameLength = row.componentLength;
        } else {
            row.file.nameOffset = builder.append(name);
            row.file.nameLength = quint32(name.size());
        }
        if (file.key) {
            if (file.key >= keySlots.size())
                keySlots.resize(file.key + 1, 0);
            quint32 &slot = keySlots[file.key];
            if (slot == 0)
                slot = builder.keySlot(index.keyText(file.key));
            row.file.key = slot;
        }
    };

    // The records lie scattered over the tables: each is fetched a few rows ahead, and its
    // texts a little later, once the record that says where they are has come in.
    constexpr size_t recordsAhead = 8;
    constexpr size_t textsAhead = 4;
    for (size_t i = 0; i < records.size(); ++i) {
        if (i % stopCheckInterval == 0 && stop.stop_requested())
            return {};
        if (i + recordsAhead < records.size())
            __builtin_prefetch(&index.fileRecord(records[i + recordsAhead]));
        if (i + textsAhead < records.size())
            __builtin_prefetch(index.fileNameText(records[i + textsAhead]).data());
        makeRow(records[i], block.rows[i]);
    }
    FileRows rows;
    rows.block_ = builder.finish();
    return rows;
}

FileRows FileRows::fromPlacedRecords(const IndexData &index, const std::vector<quint32> &placeOf, size_t count,
                                     std::stop_token stop)
{
    // The block lists every folder and key of the index, so a row keeps the index's numbers for
    // them and the slices share nothing they write.
    auto block = std::make_shared<Block>();
    block->folders.reserve(index.folderCount());
    for (IndexData::Id folder = 0; folder < index.folderCount(); ++folder)
        block->folders.push_back(index.folderPath(folder));
    block->keys.reserve(index.keyCount());
    for (quint32 key = 1; key <= index.keyCount(); ++key)
        block->keys.push_back(index.keyText(key));
    block->rows.resize(count);

    // A row's text: its last path component, then its name when that differs (else none).
    const auto textOf = [&](IndexData::Id record) {
        const IndexData::FileRecord &file = index.fileRecord(record);
        const std::string_view component = index.filePathComponent(file.path);
        const std::string_view name = index.fileNameText(record);
        return std::pair{component, name == component ? std::optional<std::string_view>() : name};
    };
    // Each slice's text is measured first, so that every slice writes its own stretch of it.
    constexpr size_t slice = 16384;
    std::vector<size_t> textStart(poolSliceCount(placeOf.size(), slice) + 1, 0);
    forEachPoolSlice(placeOf.size(), slice, [&](size_t begin, size_t end, size_t at) {
        size_t length = 0;
        for (size_t record = begin; record < end; ++record) {
            if (placeOf[record] == none)
                continue;
            const auto [component, name] = textOf(IndexData::Id(record));
            length += component.size() + (name ? name->size() : 0);
        }
        textStart[at + 1] = length;
    });
    for (size_t at = 1; at < textStart.size(); ++at)
        textStart[at] += textStart[at - 1];
    block->text.resize(textStart.back());

    std::atomic<bool> stopped = false;
    forEachPoolSlice(placeOf.size(), slice, [&](size_t begin, size_t end, size_t at) {
        char *const text = block->text.data();
        size_t cursor = textStart[at];
        const auto append = [&](std::string_view part) {
            std::memcpy(text + cursor, part.data(), part.size());
            cursor += part.size();
            return quint32(cursor - part.size());
        };
        for (size_t record = begin; record < end; ++record) {
            if (record % stopCheckInterval == 0 && stop.stop_requested()) {
                stopped = true;
                return;
            }
            if (placeOf[record] == none)
                continue;
            Row &row = block->rows[placeOf[record]];
            const IndexData::FileRecord &file = index.fileRecord(IndexData::Id(record));
            row.file = file; // tempo, key and duration as they are; the key counts into keys alike
            row.file.path = index.folderOfFilePath(file.path); // none stays none
            const auto [component, name] = textOf(IndexData::Id(record));
            row.component = append(component);
            row.componentLength = quint32(component.size());
            row.file.nameOffset = name ? append(*name) : row.component;
            row.file.nameLength = name ? quint32(name->size()) : row.componentLength;
        }
    });
    if (stopped)
        return {};
    FileRows rows;
    rows.block_ = std::move(block);
    return rows;
}

FileRows FileRows::fromInfos(const QList<FileInfo> &files)
{
    if (files.isEmpty())
        return {};
    Builder builder;
    Block &block = builder.block();
    block.rows.reserve(size_t(files.size()));
    for (const FileInfo &file : files) {
        Row row;
        const qsizetype slash = file.path.lastIndexOf(u'/');
        if (slash >= 0)
            row.file.path = builder.folderSlot(file.path.first(slash));
        row.component = builder.append(QStringView(file.path).sliced(slash + 1), row.componentLength);
        if (QStringView(file.path).sliced(slash + 1) == file.name) {
            row.file.nameOffset = row.component;
            row.file.nameLength = row.componentLength;
        } else {
            row.file.nameOffset = builder.append(file.name, row.file.nameLength);
        }
        if (file.key)
            row.file.key = builder.keySlot(*file.key);
        row.file.hasBPM = file.bpm.has_value();
        row.file.bpm = file.bpm.value_or(0);
        row.file.hasDuration = file.duration.has_value();
        row.file.duration = file.duration.value_or(0);
        block.rows.push_back(row);
    }
    FileRows rows;
    rows.block_ = builder.finish();
    return rows;
}
