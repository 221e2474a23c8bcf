// The store's file and folder queries for the browser: the search in display order and one
// collection's filtered rows.
#include "library/store/CacheIndexStore.h"

#include "library/annotations/MetadataResolution.h"
#include "library/annotations/ResultFiltering.h"
#include "library/index/IndexTokens.h"
#include "library/index/PoolSlices.h"
#include "library/index/RadixSort.h"
#include "library/store/CollectionFolders.h"
#include "library/store/FolderNameFacts.h"
#include "library/store/StoreQueryParts.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <bit>
#include <numeric>

using namespace StoreQueryParts;

namespace {

// Loops look at the stop token once per this many items.
constexpr size_t stopCheckInterval = 4096;

// Whether a shown name equals the lower-cased query exactly (IndexOrder's first rank).
bool isExactName(std::string_view name, QStringView query)
{
    // Plain ASCII lower-cases byte by byte into one unit each: compared as far as it goes, so
    // most names are told apart by their first letter without a lower-cased copy.
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c >= 0x80)
            return QString::fromUtf8(name.data(), qsizetype(name.size())).toLower() == query;
        if (qsizetype(i) >= query.size() || query[qsizetype(i)] != QLatin1Char(IndexTokens::asciiLower(char(c))))
            return false;
    }
    return qsizetype(name.size()) == query.size();
}

// The filters of a search tested on file records with the user's metadata, resolved the way
// ResultFiltering::fileMatchesFilters does from paths, but with the per-path tables looked up
// once by path id and the inherited values worked out once per folder.
class RecordFilter {
public:
    RecordFilter(const IndexData &index, const SearchFilters &filters, MetadataInheritance &snapshot)
        : index_(index)
        , filters_(filters)
        , snapshot_(snapshot)
        , hasBPMBound_(filters.minBPM || filters.maxBPM)
    {
        const auto byPath = [&](const auto &table, auto &into) {
            for (auto entry = table.cbegin(); entry != table.cend(); ++entry) {
                const IndexData::Id path = index.findFilePath(entry.key());
                if (path != IndexData::none)
                    into.insert(path, entry.value());
            }
        };
        const auto setByPath = [&](const QSet<QString> &paths, QSet<IndexData::Id> &into) {
            for (const QString &path : paths) {
                const IndexData::Id id = index.findFilePath(path);
                if (id != IndexData::none)
                    into.insert(id);
            }
        };
        byPath(snapshot.bpmOverrides, ownBPM_);
        byPath(snapshot.keyOverrides, ownKey_);
        setByPath(snapshot.clearedBPM, clearedBPM_);
        setByPath(snapshot.clearedKey, clearedKey_);
        byPath(snapshot.tagAssignments, ownTags_);
        byPath(snapshot.tagExclusions, excludedTags_);
        folderBPM_.resize(index.folderCount());
        folderKey_.resize(index.folderCount());
        folderTags_.resize(index.folderCount());
        keyVerdicts_.assign(size_t(keyCountHint()), -1);
    }

    bool passes(IndexData::Id record)
    {
        const IndexData::FileRecord &file = index_.fileRecord(record);
        if (!filters_.tags.isEmpty() && !hasAllTags(file.path))
            return false;
        if (hasBPMBound_ && !ResultFiltering::passesBPMBounds(filters_, bpmOf(file)))
            return false;
        if (filters_.key && !keyPasses(file))
            return false;
        return true;
    }

private:
    qsizetype keyCountHint() const { return 64; }

    // The folder of a file path as metadataParentOf gives it: none for a file right below "/".
    std::optional<QString> parentOf(IndexData::Id path) const
    {
        const IndexData::Id folder = index_.folderOfFilePath(path);
        if (folder == IndexData::none)
            return std::nullopt;
        const QString &folderPath = index_.folderPath(folder);
        if (folderPath.size() < 2)
            return std::nullopt;
        return folderPath;
    }

    std::optional<qint64> bpmOf(const IndexData::FileRecord &file)
    {
        if (const auto own = ownBPM_.constFind(file.path); own != ownBPM_.cend())
            return *own;
        if (clearedBPM_.contains(file.path))
            return std::nullopt;
        if (file.hasBPM)
            return file.bpm;
        if (snapshot_.bpmOverrides.isEmpty())
            return std::nullopt;
        const IndexData::Id folder = index_.folderOfFilePath(file.path);
        if (folder == IndexData::none)
            return std::nullopt;
        auto &memo = folderBPM_[folder];
        if (!memo)
            memo = ancestorBPMOverride(parentOf(file.path), snapshot_.bpmOverrides, snapshot_.bpmMemo);
        return *memo;
    }

    bool keyPasses(const IndexData::FileRecord &file)
    {
        if (const auto own = ownKey_.constFind(file.path); own != ownKey_.cend())
            return keyStringPasses(*own);
        if (clearedKey_.contains(file.path))
            return false;
        if (file.key) {
            if (file.key >= keyVerdicts_.size())
                keyVerdicts_.resize(file.key + 1, -1);
            qint8 &verdict = keyVerdicts_[file.key];
            if (verdict < 0)
                verdict = qint8(ResultFiltering::passesKey(*filters_.key, *index_.keyOf(file)));
            return verdict != 0;
        }
        if (snapshot_.keyOverrides.isEmpty())
            return false;
        const IndexData::Id folder = index_.folderOfFilePath(file.path);
        if (folder == IndexData::none)
            return false;
        auto &memo = folderKey_[folder];
        if (!memo)
            memo = ancestorKeyOverride(parentOf(file.path), snapshot_.keyOverrides, snapshot_.keyMemo);
        return *memo && keyStringPasses(**memo);
    }

    bool keyStringPasses(const QString &key)
    {
        auto verdict = stringVerdicts_.constFind(key);
        if (verdict == stringVerdicts_.cend())
            verdict = stringVerdicts_.insert(key, ResultFiltering::passesKey(*filters_.key, key));
        return *verdict;
    }

    bool hasAllTags(IndexData::Id path)
    {
        if (snapshot_.tagAssignments.isEmpty())
            return false; // no tag anywhere: a tag filter keeps nothing
        QSet<QUuid> tags;
        const IndexData::Id folder = index_.folderOfFilePath(path);
        if (folder != IndexData::none) {
            auto &memo = folderTags_[folder];
            if (!memo)
                memo = snapshot_.memoizedTagIDs(parentOf(path));
            tags = *memo;
        } else {
            tags = snapshot_.memoizedTagIDs(std::nullopt);
        }
        if (const auto assigned = ownTags_.constFind(path); assigned != ownTags_.cend())
            tags.unite(*assigned);
        if (const auto excluded = excludedTags_.constFind(path); excluded != excludedTags_.cend())
            tags.subtract(*excluded);
        return std::all_of(filters_.tags.cbegin(), filters_.tags.cend(), [&](const QUuid &tag) { return tags.contains(tag); });
    }

    const IndexData &index_;
    const SearchFilters &filters_;
    MetadataInheritance &snapshot_;
    const bool hasBPMBound_;
    QHash<IndexData::Id, qint64> ownBPM_;
    QHash<IndexData::Id, QString> ownKey_;
    QSet<IndexData::Id> clearedBPM_;
    QSet<IndexData::Id> clearedKey_;
    QHash<IndexData::Id, QSet<QUuid>> ownTags_;
    QHash<IndexData::Id, QSet<QUuid>> excludedTags_;
    // By folder id, filled as asked: the nearest folder override, the folder's tags.
    std::vector<std::optional<std::optional<qint64>>> folderBPM_;
    std::vector<std::optional<std::optional<QString>>> folderKey_;
    std::vector<std::optional<QSet<QUuid>>> folderTags_;
    std::vector<qint8> keyVerdicts_; // by key number: -1 not yet known
    QHash<QString, bool> stringVerdicts_;
};

// True when every token is a part of one of the name's tokens.
bool nameHasEveryToken(const QString &name, const std::vector<std::string> &tokens, std::vector<std::string> &nameTokens)
{
    nameTokens.clear();
    IndexTokens::forEachToken(name, 1, [&](std::string_view token) { nameTokens.emplace_back(token); });
    return std::all_of(tokens.begin(), tokens.end(), [&](const std::string &token) {
        return std::any_of(nameTokens.begin(), nameTokens.end(),
                           [&](const std::string &nameToken) { return nameToken.find(token) != std::string::npos; });
    });
}

// The collection's folders whose shown name matches every token (all of them without tokens),
// in the index's record order.
QList<FolderEntry> foldersOf(const IndexData &index, const CollectionFolders &members, const std::vector<std::string> &tokens)
{
    QList<FolderEntry> folders;
    std::vector<std::string> nameTokens;
    index.forEachFolderRecord([&](IndexData::Id folder, const IndexData::FolderRecord &) {
        if (!members.holds(folder))
            return;
        const QString &path = index.folderPath(folder);
        QString name = IndexTokens::displayName(path);
        if (!tokens.empty() && !nameHasEveryToken(name, tokens, nameTokens))
            return;
        folders.append({path, std::move(name)});
    });
    return folders;
}

// The folder rows of a query from the kept facts of the folders' names: the collection's folders
// whose name matches every token and that pass the filter, collapsed to the top-most ones and
// put in the folder listing order by their ordinals. Empty when stopped.
QList<FolderEntry> folderRows(const IndexData &index, const FolderNameFacts &facts, const CollectionFolders &members,
                              const std::vector<std::string> &tokens, FolderFilter *filter, std::stop_token stop)
{
    std::vector<IndexData::Id> found;
    std::vector<std::string> nameTokens;
    size_t seen = 0;
    bool stopped = false;
    index.forEachFolderRecord([&](IndexData::Id folder, const IndexData::FolderRecord &) {
        if (stopped || (++seen % 256 == 0 && (stopped = stop.stop_requested())))
            return;
        if (!members.holds(folder))
            return;
        if (!tokens.empty() && !nameHasEveryToken(facts.displayNames[folder], tokens, nameTokens))
            return;
        if (filter && !filter->passes(folder))
            return;
        found.push_back(folder);
    });
    if (stopped)
        return {};
    // Nested matches collapse to the top-most one: a folder goes when one of its ancestors is
    // among the matches.
    PathSet matched(index.folderCount());
    for (const IndexData::Id folder : found)
        matched.insert(folder);
    std::erase_if(found, [&](IndexData::Id folder) {
        for (IndexData::Id above = facts.parents[folder]; above != IndexData::none; above = facts.parents[above]) {
            if (matched.contains(above))
                return true;
        }
        return false;
    });
    std::stable_sort(found.begin(), found.end(),
                     [&](IndexData::Id a, IndexData::Id b) { return facts.ordinals[a] < facts.ordinals[b]; });
    QList<FolderEntry> folders;
    folders.reserve(qsizetype(found.size()));
    for (const IndexData::Id folder : found)
        folders.append({index.folderPath(folder), facts.displayNames[folder]});
    return folders;
}

// The records' file infos in their order; the strings are made on the shared pool in slices.
QList<FileInfo> fileInfosOf(const IndexData &index, const std::vector<IndexData::Id> &records, std::stop_token stop)
{
    QList<FileInfo> files(qsizetype(records.size()));
    FileInfo *out = files.data();
    forEachPoolSlice(records.size(), 8192, [&](size_t begin, size_t end, size_t) {
        if (stop.stop_requested())
            return;
        for (size_t i = begin; i < end; ++i)
            out[i] = index.fileInfo(records[i]);
    });
    return files;
}

// Whether a name of `length` UTF-8 bytes (as ListingPermutation::nameFacts keep it) can equal a
// query of queryLength UTF-16 units once lower-cased. A character lower-cases to no more UTF-16
// units than it has UTF-8 bytes, and to at least one unit for every four bytes.
bool mayBeExactName(quint8 length, qsizetype queryLength)
{
    if (length == ListingPermutation::nameLengthCap)
        return 4 * queryLength >= length;
    return length >= queryLength && length <= 4 * queryLength;
}

// The records of the matched paths in display order: exact names first, audio before MIDI when
// separated, each run in the kept listing order. A few records are sorted by their places in the
// order (small integers); many are picked out by one walk of the order, with no sort. Empty when
// a matched path has no record (the caller then takes the long way) or when stopped.
std::vector<IndexData::Id> orderedMatches(const IndexData &index, const ListingPermutation &order, const PathSet &matched,
                                          QStringView query, const ListingOptions &options, std::stop_token stop)
{
    const size_t total = order.records.size();
    const size_t found = matched.count();
    if (IndexData::fewOf(found, total)) {
        // The matched paths, then their records, the records' names and places in the order:
        // each step asks for what it reads a few items ahead, so that the reads of the big
        // tables overlap. The records are then put in order by their keys' digits.
        std::vector<IndexData::Id> records;
        records.reserve(found);
        size_t seen = 0;
        if (!matched.forEach([&](IndexData::Id path) {
                if (seen++ % stopCheckInterval == 0 && stop.stop_requested())
                    return false;
                records.push_back(path);
                return true;
            }))
            return {};
        constexpr size_t ahead = 16;
        const size_t count = records.size();
        for (size_t i = 0; i < count; ++i) {
            if (i + ahead < count)
                index.prefetchFileRecordOf(records[i + ahead]);
            records[i] = index.fileRecordOf(records[i]);
            if (records[i] == IndexData::none)
                return {};
        }
        std::vector<std::string_view> names(count);
        for (size_t i = 0; i < count; ++i) {
            if (i + ahead < count) {
                __builtin_prefetch(&index.fileRecord(records[i + ahead]));
                __builtin_prefetch(&order.positions[records[i + ahead]]);
            }
            names[i] = index.fileNameText(records[i]);
            __builtin_prefetch(names[i].data());
        }
        // The run above the place, packed as tight as the places allow: fewer digits to sort by.
        const int placeBits = std::bit_width(total);
        const quint64 placeMask = (quint64(1) << placeBits) - 1;
        std::vector<quint64> keys;
        keys.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            const int run = 2 * int(!isExactName(names[i], query)) + int(options.separateMIDIFiles && order.isMIDI[records[i]]);
            keys.push_back(quint64(run) << placeBits | order.positions[records[i]]);
        }
        radixSort(keys);
        for (size_t i = 0; i < keys.size(); ++i)
            records[i] = order.records[size_t(keys[i] & placeMask)];
        return records;
    }

    // The current record of each path, in path order: records are numbered much as their paths
    // are, so the paths' table is read front to back.
    PathSet wanted(index.fileRecordCount());
    size_t seen = 0;
    const bool complete = matched.forEach([&](IndexData::Id path) {
        if (seen++ % stopCheckInterval == 0 && stop.stop_requested())
            return false;
        const IndexData::Id record = index.fileRecordOf(path);
        if (record == IndexData::none)
            return false;
        wanted.insert(record);
        return true;
    });
    if (!complete)
        return {};

    // One walk of the order. The name facts beside it tell the few names that may equal the
    // query, whose text alone is read. Most records fall in the run of names that are not exact
    // and not MIDI, written in place as they come; the exact names, which go before them, and
    // the MIDI names, after, are kept aside and put in place at the end. The walks are light
    // enough that slices on the shared pool gain little, where a slice held up on a busy machine
    // would hold up the answer.
    std::vector<IndexData::Id> records;
    records.reserve(found);
    std::vector<IndexData::Id> exact[2]; // audio, MIDI
    std::vector<IndexData::Id> midi;
    for (size_t i = 0; i < total; ++i) {
        if (i % stopCheckInterval == 0 && stop.stop_requested())
            return {};
        const IndexData::Id record = order.records[i];
        if (!wanted.contains(record))
            continue;
        const quint8 facts = order.nameFacts[i];
        const bool isMIDI = options.separateMIDIFiles && (facts & ListingPermutation::midiName) != 0;
        if (mayBeExactName(facts & ListingPermutation::nameLengthCap, query.size())
            && isExactName(index.fileNameText(record), query)) {
            exact[int(isMIDI)].push_back(record);
        } else if (isMIDI) {
            midi.push_back(record);
        } else {
            records.push_back(record);
        }
    }
    exact[0].insert(exact[0].end(), exact[1].begin(), exact[1].end());
    records.insert(records.begin(), exact[0].begin(), exact[0].end());
    records.insert(records.end(), midi.begin(), midi.end());
    return records;
}

} // namespace

std::shared_ptr<const ListingPermutation> CacheIndexStore::listingOrder(const IndexData &index, NameOrderOptions options) const
{
    const std::shared_ptr<const NameOrdinals> names = nameOrder(index);
    if (!names)
        return nullptr;
    const int slot = ListingPermutation::slotOf(options);
    const auto kept = [&]() -> std::shared_ptr<const ListingPermutation> {
        std::lock_guard keeping(nameOrderMutex_);
        const std::shared_ptr<const ListingPermutation> &order = listingOrders_[slot];
        return order && order->matches(names.get(), options) ? order : nullptr;
    };
    if (auto order = kept())
        return order;
    std::lock_guard building(listingOrderBuild_);
    if (auto order = kept())
        return order;
    std::shared_ptr<const ListingPermutation> order = ListingPermutation::build(index, names, options);
    std::lock_guard keeping(nameOrderMutex_);
    listingOrders_[slot] = order;
    return order;
}

std::shared_ptr<const FolderNameFacts> CacheIndexStore::folderNameFacts(const IndexData &index) const
{
    const std::shared_ptr<const NameOrdinals> names = nameOrder(index);
    if (!names)
        return nullptr;
    const auto kept = [&]() -> std::shared_ptr<const FolderNameFacts> {
        std::lock_guard keeping(nameOrderMutex_);
        return folderFacts_ && folderFacts_->covers(index, names.get()) ? folderFacts_ : nullptr;
    };
    if (auto facts = kept())
        return facts;
    std::lock_guard building(folderFactsBuild_);
    if (auto facts = kept())
        return facts;
    std::shared_ptr<const FolderNameFacts> facts = FolderNameFacts::build(index, names);
    std::lock_guard keeping(nameOrderMutex_);
    folderFacts_ = facts;
    return facts;
}

std::vector<IndexData::Id> CacheIndexStore::searchOrder(const QString &query, const QUuid &collectionID,
                                                        bool includeFolderKeywords, const ListingOptions &options) const
{
    std::shared_lock lock(mutex_);
    const IndexData &index = *data_;
    const std::optional<PathSet> matches = matchingPaths(index, queryTokens(query), collectionID, includeFolderKeywords);
    if (!matches)
        return {};
    const std::shared_ptr<const ListingPermutation> order = listingOrder(index, options.names);
    if (!order)
        return {};
    return orderedMatches(index, *order, *matches, query, options, {});
}

QList<FileInfo> CacheIndexStore::search(const QString &query, const QUuid &collectionID, bool includeFolderKeywords,
                                        const ListingOptions &options) const
{
    QList<FileInfo> files;
    std::vector<quint32> ordinals;
    {
        std::shared_lock lock(mutex_);
        const IndexData &index = *data_;
        const std::optional<PathSet> matches = matchingPaths(index, queryTokens(query), collectionID, includeFolderKeywords);
        if (!matches)
            return {};
        if (const std::shared_ptr<const ListingPermutation> order = listingOrder(index, options.names)) {
            const std::vector<IndexData::Id> records = orderedMatches(index, *order, *matches, query, options, {});
            if (!records.empty())
                return fileInfosOf(index, records, {});
        }
        const std::vector<IndexData::Id> paths = matches->ids();
        // A path without a record, or no name order yet: sorted the long way.
        files = fileInfos(index, paths);
        ordinals = nameOrdinalsOf(index, paths);
    }
    if (ordinals.empty())
        IndexOrder::sortSearchResults(files, query, options);
    else
        IndexOrder::sortSearchResults(files, ordinals, query, options);
    return files;
}

QList<FolderEntry> CacheIndexStore::searchFolders(const QString &query, const QUuid &collectionID) const
{
    const std::vector<std::string> tokens = queryTokens(query);
    if (tokens.empty())
        return {};
    QList<FolderEntry> folders;
    {
        std::shared_lock lock(mutex_);
        const CollectionFolders members(*data_, collectionID);
        if (members.isEmpty())
            return {};
        folders = foldersOf(*data_, members, tokens);
    }
    IndexOrder::sortFolderListing(folders);
    return folders;
}

QList<FolderEntry> CacheIndexStore::allFolders(const QUuid &collectionID) const
{
    QList<FolderEntry> folders;
    {
        std::shared_lock lock(mutex_);
        const CollectionFolders members(*data_, collectionID);
        if (members.isEmpty())
            return {};
        folders = foldersOf(*data_, members, {});
    }
    IndexOrder::sortFolderListing(folders);
    return folders;
}

CollectionRows CacheIndexStore::collectionRows(const CollectionQuery &query, const QUuid &collectionID,
                                               MetadataInheritance &snapshot, std::stop_token stop) const
{
    const SearchFilters &filters = query.filters;
    const bool narrow = ResultFiltering::narrows(filters);
    const QString lowered = query.text.toLower();
    CollectionRows rows;

    if (filters.mode == SearchFilters::Mode::Folder) {
        if (query.text.isEmpty() && !narrow)
            return rows;
        const std::vector<std::string> tokens = queryTokens(lowered);
        if (!query.text.isEmpty() && tokens.empty())
            return rows;
        QList<FolderEntry> folders;
        {
            std::shared_lock lock(mutex_);
            const IndexData &index = *data_;
            const CollectionFolders members(index, collectionID);
            if (members.isEmpty())
                return rows;
            if (const std::shared_ptr<const FolderNameFacts> facts = folderNameFacts(index)) {
                std::optional<FolderFilter> filter;
                if (narrow)
                    filter.emplace(index, *facts, filters, snapshot);
                folders = folderRows(index, *facts, members, tokens, filter ? &*filter : nullptr, stop);
                if (!stop.stop_requested())
                    rows.folders = std::move(folders);
                return rows;
            }
            // No name order yet: the long way, the names' collation keys made now.
            folders = foldersOf(index, members, tokens);
        }
        if (stop.stop_requested())
            return rows;
        // Filtering and the collapse keep the order, so only what is left is sorted.
        if (narrow)
            folders = ResultFiltering::filterFolderResults(folders, filters, snapshot);
        folders = ResultFiltering::topMostFolders(folders);
        IndexOrder::sortFolderListing(folders);
        if (!stop.stop_requested())
            rows.folders = std::move(folders);
        return rows;
    }

    std::shared_lock lock(mutex_);
    const IndexData &index = *data_;
    const std::shared_ptr<const ListingPermutation> order = listingOrder(index, query.options.names);
    std::vector<IndexData::Id> records;
    if (!query.text.isEmpty()) {
        const std::optional<PathSet> matches = matchingPaths(index, queryTokens(lowered), collectionID, true, stop);
        if (!matches)
            return rows;
        if (order)
            records = orderedMatches(index, *order, *matches, lowered, query.options, stop);
        if (records.empty() && stop.stop_requested())
            return rows;
        if (records.empty()) {
            // A path without a record, or no name order yet: the long way, as search() goes.
            lock.unlock();
            QList<FileInfo> files = search(lowered, collectionID, true, query.options);
            if (narrow)
                files = ResultFiltering::fileMatchesFilters(files, filters, snapshot);
            if (!stop.stop_requested())
                rows.files = FileRows::fromInfos(files);
            return rows;
        }
        if (narrow) {
            RecordFilter filter(index, filters, snapshot);
            const IndexData::Id total = index.fileRecordCount();
            if (IndexData::fewOf(records.size(), total)) {
                size_t seen = 0;
                std::erase_if(records, [&](IndexData::Id record) {
                    return (seen++ % stopCheckInterval == 0 && stop.stop_requested()) || !filter.passes(record);
                });
            } else {
                // Many matches: tested in the records' own order, where the tables are read front
                // to back, then kept in theirs.
                PathSet matched(total);
                for (const IndexData::Id record : records)
                    matched.insert(record);
                PathSet passing(total);
                size_t seen = 0;
                const bool complete = matched.forEach([&](IndexData::Id record) {
                    if (seen++ % stopCheckInterval == 0 && stop.stop_requested())
                        return false;
                    if (filter.passes(record))
                        passing.insert(record);
                    return true;
                });
                if (!complete)
                    return rows;
                std::erase_if(records, [&](IndexData::Id record) { return !passing.contains(record); });
            }
        }
    } else {
        // Every file of the collection's folders, walked in the listing order; a filter keeps
        // the order, so nothing is sorted afterwards. Files the order cannot tell apart keep
        // the folders' listing order, as a stable sort of the listing would.
        const CollectionFolders members(index, collectionID);
        if (members.isEmpty())
            return rows;
        if (!order) {
            lock.unlock();
            QList<FileInfo> files = allFiles(collectionID, !narrow, query.options);
            if (narrow) {
                files = ResultFiltering::fileMatchesFilters(files, filters, snapshot);
                IndexOrder::sortFileListing(files, query.options);
            }
            if (!stop.stop_requested())
                rows.files = FileRows::fromInfos(files);
            return rows;
        }
        // The listing position of each file of the collection, and the files that pass the
        // filters. The collection's folders, in their order, give each folder the position
        // of its first file; the files are then tested in slices of folders on the shared pool,
        // in which the records lie nearly front to back, so the walk of the order below only
        // tests a byte. Each lane (one thread at a time) has its own filter and copy of the
        // user's metadata, since a filter keeps memos as it goes.
        constexpr quint32 outside = ~quint32(0);
        std::vector<const IndexData::FolderRecord *> folders;
        std::vector<quint32> firstPositions;
        quint32 next = 0;
        size_t seen = 0;
        bool stopped = false;
        index.forEachFolderRecord([&](IndexData::Id folder, const IndexData::FolderRecord &record) {
            if (stopped || (++seen % 256 == 0 && (stopped = stop.stop_requested())))
                return;
            if (!members.holds(folder))
                return;
            folders.push_back(&record);
            firstPositions.push_back(next);
            next += quint32(record.files.size());
        });
        if (stopped)
            return rows;
        std::vector<quint32> position(index.fileRecordCount(), outside);
        std::vector<char> kept(index.fileRecordCount(), 0);
        std::atomic<bool> halted = false;
        const size_t lanes = size_t(std::clamp(QThreadPool::globalInstance()->maxThreadCount(), 1, 4));
        std::vector<MetadataInheritance> snapshots(narrow ? lanes : 0, snapshot);
        std::vector<std::optional<RecordFilter>> laneFilters(lanes);
        forEachPoolSliceByLane(folders.size(), 256, lanes, [&](size_t begin, size_t end, size_t lane) {
            std::optional<RecordFilter> &filter = laneFilters[lane];
            if (narrow && !filter)
                filter.emplace(index, filters, snapshots[lane]);
            size_t tested = 0;
            for (size_t i = begin; i < end; ++i) {
                tested += folders[i]->files.size() + 1;
                if (tested >= stopCheckInterval) {
                    tested = 0;
                    if (stop.stop_requested()) {
                        halted = true;
                        return;
                    }
                }
                quint32 at = firstPositions[i];
                for (const IndexData::Id file : folders[i]->files) {
                    position[file] = at++;
                    if (!filter || filter->passes(file))
                        kept[file] = 1;
                }
            }
        });
        if (halted)
            return rows;
        std::vector<IndexData::Id> runs[2]; // audio, then MIDI when separated
        const size_t count = order->records.size();
        size_t tieStart[2] = {0, 0};
        quint32 tieGroup[2] = {outside, outside};
        for (size_t i = 0; i < count; ++i) {
            if (i % stopCheckInterval == 0 && stop.stop_requested())
                return rows;
            const IndexData::Id record = order->records[i];
            if (!kept[record])
                continue;
            const int run = int(query.options.separateMIDIFiles && order->isMIDI[record]);
            std::vector<IndexData::Id> &into = runs[run];
            if (order->tieGroups[i] != tieGroup[run]) {
                tieGroup[run] = order->tieGroups[i];
                tieStart[run] = into.size();
            }
            into.push_back(record);
            // Equal in the order: by the listing position (the run is nearly always one long).
            if (into.size() - tieStart[run] > 1) {
                for (size_t j = into.size() - 1; j > tieStart[run] && position[into[j]] < position[into[j - 1]]; --j)
                    std::swap(into[j], into[j - 1]);
            }
        }
        records = std::move(runs[0]);
        records.insert(records.end(), runs[1].begin(), runs[1].end());
    }
    if (stop.stop_requested())
        return rows;
    rows.files = FileRows::fromRecords(index, std::move(records), stop);
    if (stop.stop_requested())
        rows.files = {};
    return rows;
}
