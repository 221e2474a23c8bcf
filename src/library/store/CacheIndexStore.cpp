/*
 * Keeps the library index in memory as one IndexData object and answers queries from it, with the
 * cache file as its copy on disk. Loads, clears and scans make a whole new IndexData away from the
 * readers and swap it in through install, so a query sees either the old maps or the new ones. The
 * name order that sorts listings is worked out before the swap and kept under its own mutex;
 * queries use it only when it covers the maps they are reading, and otherwise build one or sort
 * another way. A scan counts files first, then walks the reachable roots, then merges back the old
 * entries of places it could not read, and only then installs. Where both locks are needed, mutex_
 * is taken before nameOrderMutex_.
 */
#include "library/store/CacheIndexStore.h"

#include "platform/FreedMemory.h"

#include "platform/AppPaths.h"
#include "library/metadata/AudioFileTypes.h"
#include "platform/Bookmark.h"
#include "library/index/CacheDate.h"
#include "library/store/CacheFileFormat.h"
#include "platform/Logging.h"
#include "platform/Defaults.h"
#include "platform/FileThreads.h"
#include "platform/MountGate.h"
#include "platform/SafeFile.h"
#include "platform/ThreadHandOver.h"
#include "library/scan/DirectoryIndexer.h"
#include "library/scan/DirectoryListing.h"
#include "platform/FileThreads.h"
#include "library/scan/DiskProbe.h"
#include "library/index/IndexSync.h"
#include "library/index/IndexTokens.h"
#include "library/index/RadixSort.h"
#include "library/store/CollectionFolders.h"
#include "library/store/StoreQueryParts.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>


#include <algorithm>
#include <array>
#include <future>
#include <string>
#include <vector>

using namespace StoreQueryParts;

namespace {

// Gives a root its one spelling, without trailing slashes, so that it can be compared as text with
// other paths. "/Music//" loses two characters and becomes "/Music"; "/" is kept because the loop
// stops at one character.
QString rootPathOf(const QUrl &url)
{
    QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

// Starts with empty maps rather than a null pointer, since the methods dereference data_ without
// testing it. Nothing is read from disk until loadCache.
CacheIndexStore::CacheIndexStore(QString cacheFilePath)
    : cacheFilePath_(std::move(cacheFilePath))
    , data_(std::make_unique<IndexData>())
{
}

CacheIndexStore::~CacheIndexStore() = default;

QString CacheIndexStore::defaultCacheFilePath()
{
    // This runs as the constructor's default argument too, so making a store without a path
    // already creates the data folder.
    AppPaths::ensureDir(AppPaths::dataDir());
    return AppPaths::dataDir() + QStringLiteral("/SearchIndex.json");
}

// Takes over non-null maps. The swap and the dropping of the derived orders happen under one
// exclusive lock, so no reader can pair the new maps with an order made from the old ones.
void CacheIndexStore::install(std::unique_ptr<IndexData> data)
{
    {
        std::unique_lock lock(mutex_);
        data_.swap(data);
        // Taken inside mutex_, the same nesting the queries use; the reverse order in another
        // method could deadlock with them.
        std::lock_guard keeping(nameOrderMutex_);
        nameOrder_.reset();
        for (std::shared_ptr<const ListingPermutation> &order : listingOrders_)
            order.reset();
    }
    // `data` now holds the previous maps; they are freed here, outside the lock.
}

void CacheIndexStore::reclaimRemoved()
{
    // Compaction rebuilds the maps, so it is put off until enough has been removed to be worth
    // that cost.
    if (!data_->holdsMuchRemoved())
        return;
    // The old maps stay alive in this local until the method returns. The kept name order was made
    // for them, so it is dropped before the caller lets go of its exclusive lock.
    std::unique_ptr<IndexData> previous = std::exchange(data_, data_->compacted());
    std::lock_guard keeping(nameOrderMutex_);
    nameOrder_.reset();
}

namespace {
// The name options of a new user, whose listing order comes ready with the name order.
constexpr NameOrderOptions defaultNameOptions{false, true};
} // namespace

// The listing order is derived from the name ordinals, so the names must be built first. Both
// results belong to the very object passed in, whose address installWithNameOrder later compares.
CacheIndexStore::NameOrders CacheIndexStore::buildNameOrders(const IndexData &data)
{
    NameOrders orders;
    orders.names = NameOrdinals::build(data);
    orders.listing = ListingPermutation::build(data, orders.names, defaultNameOptions);
    return orders;
}

void CacheIndexStore::installWithNameOrder(std::unique_ptr<IndexData> data, const std::function<void(IndexData &)> &meanwhile,
                                           NameOrders ready)
{
    NameOrders orders;
    // An order made during decoding is used only if it still covers the maps; otherwise it is
    // ignored and a new one is built below.
    if (ready.names && ready.names->covers(*data)) {
        orders = std::move(ready);
        if (meanwhile)
            meanwhile(*data);
    } else if (meanwhile) {
        // On a thread of its own, not the pool's: the order's own slices run on the pool.
        std::future<NameOrders> building = std::async(std::launch::async, [&] { return buildNameOrders(*data); });
        // Runs at the same time as the build above, which reads the same object without a lock.
        // That is why the callback may change only the parts the build does not read.
        meanwhile(*data);
        // Waits for the other thread before the maps are moved away below, since that thread still
        // refers to them through the local pointer. If the callback throws, the future's
        // destructor waits for the thread as well.
        orders = building.get();
    } else {
        orders = buildNameOrders(*data);
    }
    // Moving the unique_ptr hands over the pointer and not the object, so the address recorded in
    // the order stays valid for the comparison below.
    install(std::move(data));
    std::shared_lock lock(mutex_);
    // The lock was free between the install and this point, so another install may have replaced
    // the maps. The order is then let go instead of being kept beside maps it does not describe.
    if (orders.names->index == data_.get()) {
        std::lock_guard keeping(nameOrderMutex_);
        nameOrder_ = std::move(orders.names);
        listingOrders_[ListingPermutation::slotOf(defaultNameOptions)] = std::move(orders.listing);
    }
}

// Looks for a kept order, then tries to become the one builder, then looks again before building.
// A caller must cope with null, which means another thread is building and this one did not wait.
std::shared_ptr<const NameOrdinals> CacheIndexStore::nameOrder(const IndexData &index) const
{
    {
        std::lock_guard keeping(nameOrderMutex_);
        if (nameOrder_ && nameOrder_->covers(index))
            return nameOrder_;
    }
    // Trying instead of waiting keeps a query from standing still for a build over the whole index
    // while it holds the shared lock.
    std::unique_lock building(nameOrderBuild_, std::try_to_lock);
    if (!building)
        return nullptr;
    {
        // Another thread may have finished its build between the first look and the taking of the
        // build lock; without this second look the same order would be built twice.
        std::lock_guard keeping(nameOrderMutex_);
        if (nameOrder_ && nameOrder_->covers(index))
            return nameOrder_;
    }
    // Built without nameOrderMutex_, so that other queries can still look at the kept order in the
    // meantime. The mutex is taken again only to store the result.
    std::shared_ptr<const NameOrdinals> order = NameOrdinals::build(index);
    std::lock_guard keeping(nameOrderMutex_);
    nameOrder_ = order;
    return order;
}

std::vector<quint32> CacheIndexStore::nameOrdinalsOf(const IndexData &index, const std::vector<IndexData::Id> &paths) const
{
    const std::shared_ptr<const NameOrdinals> order = nameOrder(index);
    if (!order)
        return {};
    std::vector<quint32> ordinals;
    ordinals.reserve(paths.size());
    for (const IndexData::Id path : paths) {
        // A single path without a record empties the whole answer: a shorter list would no longer
        // line up with the paths, and later files would get their neighbours' ordinals.
        const IndexData::Id record = index.fileRecordOf(path);
        if (record == IndexData::none)
            return {};
        ordinals.push_back(order->ordinals[record]);
    }
    return ordinals;
}

// ---- The cache file ----------------------------------------------------------------------------

CacheIndexStore::DiskSnapshot CacheIndexStore::loadCache()
{
    Defaults &defaults = Defaults::standard();
    defaults.remove(QStringLiteral("PLIMCacheData"));
    defaults.remove(QStringLiteral("PLIMCacheLastUpdate"));

    // The text is read as the parse reaches it, straight into the parser's buffer.
    QFile file(cacheFilePath_);
    // A file that is missing or cannot be opened gives the empty snapshot without a warning, as on
    // a first start.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    // The name order is worked out from the file records while the search index is read.
    NameOrders orders;
    // The callback is handed the index while decoding is still going on, so it may read only what
    // is complete by then: the file records and their names.
    CacheFileFormat::DecodeResult result = CacheFileFormat::decode(file, [&orders](const IndexData &index) {
        orders = buildNameOrders(index);
    });
    file.close();
    if (!result.decoded) {
        qCWarning(lcLibrary).noquote() << QStringLiteral("❌ Failed to load cache: ") + result.error;
        releaseFreedMemory();
        return {};
    }
    if (result.decoded->version != QLatin1String(CacheFileFormat::currentVersion)) {
        qCWarning(lcLibrary).noquote() << (QStringLiteral("❌ Failed to load cache: it is of version %1, this version reads %2; the index is rebuilt")
                           .arg(result.decoded->version.isEmpty() ? QStringLiteral("(none)") : result.decoded->version,
                                QLatin1String(CacheFileFormat::currentVersion)));
        // The decoded maps are destroyed first, so that their memory is among what the next call
        // can give back.
        result.decoded.reset();
        releaseFreedMemory();
        return {};
    }

    std::unique_ptr<IndexData> loaded = std::move(result.decoded->index);
    DiskSnapshot snapshot;
    // The snapshot is filled before the install, because the maps are moved away there and another
    // thread could replace them afterwards.
    snapshot.roots = loaded->groupRoots;
    snapshot.lastUpdate = CacheDate::toDateTime(result.decoded->lastUpdate);
    // Root lists alone do not count as data: a cache that names roots but has no folder record and
    // no search tokens reports false.
    snapshot.hasData = loaded->folderRecordCount() > 0 || !loaded->searchIndex.isEmpty();
    // The folder keywords are made again while the name order is worked out: neither reads
    // what the other writes.
    installWithNameOrder(std::move(loaded), [](IndexData &index) { index.rebuildKeywordIndex(); }, std::move(orders));
    releaseFreedMemory();
    return snapshot;
}

void CacheIndexStore::saveCache(const QDateTime &lastUpdate)
{
    // Held from the encoding to the commit, so a later save cannot be overtaken by an earlier one
    // that still has older maps to write.
    std::lock_guard saving(saveMutex_);
    AppPaths::ensureDir(QFileInfo(cacheFilePath_).absolutePath());
    SafeFile::Writer file(cacheFilePath_);
    if (!file.open()) {
        qCWarning(lcLibrary).noquote() << QStringLiteral("❌ Failed to save cache: ") + file.error()->message;
        return;
    }
    // Written as it is made; the index may not change until the text is whole.
    CacheFileFormat::EncodeStatus status;
    {
        // Shared, so queries go on while edits wait. It is released before the commit, which keeps
        // the final disk work from holding up an install.
        std::shared_lock lock(mutex_);
        status = CacheFileFormat::encode(*data_, CacheDate::fromDateTime(lastUpdate), file);
    }
    if (status == CacheFileFormat::EncodeStatus::NoJSONForm) {
        // What was written so far is incomplete, so it is thrown away instead of being committed
        // over the existing cache file.
        file.discard();
        qCWarning(lcLibrary).noquote() << QStringLiteral("❌ Failed to save cache: the index holds a value that JSON cannot express");
        return;
    }
    // A failed write keeps the cache file there was.
    if (const std::optional<SafeFile::Error> error = file.commit())
        qCWarning(lcLibrary).noquote() << QStringLiteral("❌ Failed to save cache: ") + error->message;
}

void CacheIndexStore::clearAll()
{
    install(std::make_unique<IndexData>());
    // Waits for a save under way to finish before the file is removed; otherwise that save could
    // put the file back with the old maps just after the deletion.
    std::lock_guard saving(saveMutex_);
    QFile::remove(cacheFilePath_);
}

// ---- Scans -------------------------------------------------------------------------------------

void CacheIndexStore::countAudioFiles(const QString &folderPath, ScanProgress &progress, std::stop_token stop,
                                      DirectoryIndexer::CountedFolders *listings, const QStringList &collectionRoots)
{
    DirectoryIndexer::countAudioFiles(folderPath, progress, std::move(stop), listings, collectionRoots);
}

void CacheIndexStore::indexDirectory(const QString &path, const QUuid &groupID, const QString &rootPath,
                                     IndexBuilder &builder, ScanProgress *progress, std::stop_token stop,
                                     DirectoryIndexer::CountedFolders *listings, const QStringList &collectionRoots,
                                     const IndexedFolders *indexed)
{
    DirectoryIndexer(builder, progress, std::move(stop), listings).indexDirectory(path, groupID, rootPath, collectionRoots, indexed);
}

// Works in two passes, counting and walking, into a private builder. Stopping at the points tested
// below returns the installed root lists and installs nothing, so a half-finished scan is never
// seen by queries.
CacheIndexStore::GroupRoots CacheIndexStore::buildIndex(const QList<ResolvedCollection> &collections,
                                                        const IndexProgressHandler &handler, std::stop_token stop)
{
    // Held for the whole scan: a second call waits here and then scans from the start.
    std::lock_guard scanning(scanMutex_);
    ScanProgress progress(handler);
    progress.reset();

    // With no collections there is nothing to walk, yet the maps must still be replaced, or the
    // entries of collections that are gone would stay.
    if (collections.isEmpty()) {
        progress.send({1.0, 0, 0, 0, false});
        install(std::make_unique<IndexData>());
        return {};
    }
    progress.send({0.0, 0, 0, 0, true});

    // Each collection's roots as groupRoots will list them: the walks bound themselves and
    // file keywords by them.
    QHash<QUuid, QStringList> rootsOf;
    for (const ResolvedCollection &collection : collections) {
        QStringList &roots = rootsOf[collection.groupID];
        for (const QUrl &url : collection.urls)
            roots.append(rootPathOf(url));
        // Resolved roots first, then unresolved ones: the same order in which the walking loop
        // below fills the list that becomes groupRoots.
        roots.append(collection.unresolvedPaths);
    }

    DirectoryIndexer::CountedFolders listings;
    for (const ResolvedCollection &collection : collections) {
        for (const QUrl &url : collection.urls) {
            const Bookmark::AccessScope access(rootPathOf(url));
            // The listings gathered here are handed to the walk in the second pass, so both must
            // be given the same collection roots.
            countAudioFiles(access.path(), progress, stop, &listings, rootsOf.value(collection.groupID));
        }
        if (stop.stop_requested())
            return groupRoots();
    }
    if (stop.stop_requested())
        return groupRoots();
    progress.countingFinished();
    progress.send(progress.current(false));

    IndexBuilder builder;
    GroupRoots newRoots;
    GroupRoots unreachable;
    for (const ResolvedCollection &collection : collections) {
        QStringList paths;
        for (const QUrl &url : collection.urls) {
            if (stop.stop_requested())
                break;
            const QString root = rootPathOf(url);
            // Added before the root is tested, so a root that cannot be reached now still stands
            // in the new root list and can be tried again by a later scan.
            paths.append(root);
            const Bookmark::AccessScope access(root);
            // A root on a mount that does not answer is passed by, as the walk would.
            const std::optional<QString> mount = MountGate::trueMount(access.path(), stop);
            if (!mount) {
                // No mount comes back both when the drive is silent and when the wait was stopped.
                // Only the first may be recorded as passed by, so the stop is tested before the
                // warning.
                if (stop.stop_requested())
                    break;
                qCWarning(lcLibrary).noquote() << QStringLiteral("Passed by %1: its drive does not answer").arg(root);
                builder.addPassedBy(collection.groupID, root);
                unreachable[collection.groupID].append(root);
                continue;
            }
            bool listable = true;
            {
                const FileThreads::CallsOn on(*mount);
                // A root that is gone counts as listable on purpose: it does not join the
                // unreachable ones, so its old entries are not carried over. A root that is
                // present but refuses to be listed does join them and keeps its entries.
                listable = DiskProbe::list(access.path()) || DiskProbe::presence(access.path()) == DiskProbe::Presence::Gone;
            }
            if (!listable) {
                unreachable[collection.groupID].append(root);
                continue;
            }
            indexDirectory(root, collection.groupID, root, builder, &progress, stop, &listings, rootsOf.value(collection.groupID));
        }
        paths.append(collection.unresolvedPaths);
        unreachable[collection.groupID].append(collection.unresolvedPaths);
        newRoots.insert(collection.groupID, paths);
        // Leaving the inner loop early lands here, before the incomplete walk can reach the merge
        // and the install.
        if (stop.stop_requested())
            return groupRoots();
    }
    if (stop.stop_requested())
        return groupRoots();

    // What the walks could not read, or passed by, keeps what the index held of it.
    notePassedBy(builder);
    // Joins three kinds of places per collection: roots not reached, folders the walk could not
    // read, and folders it passed by. Their old entries are what entriesBelow fetches from the
    // maps still installed.
    GroupRoots keep = unreachable;
    for (auto it = builder.unreadable().cbegin(); it != builder.unreadable().cend(); ++it)
        keep[it.key()].append(it.value());
    for (auto it = builder.passedBy().cbegin(); it != builder.passedBy().cend(); ++it)
        keep[it.key()].append(it.value());
    QSet<QString> kept;
    std::unique_ptr<IndexData> built = builder.take();
    // Has to come before the install, since the old entries are read from the installed maps. Null
    // means the index held nothing for these places, so there is nothing to merge.
    if (const std::unique_ptr<IndexData> previous = entriesBelow(keep, &kept))
        built->merge(*previous);
    QStringList unreadable;
    for (const QStringList &folders : builder.unreadable())
        unreadable.append(folders);
    // One folder may be unreadable for several collections; it is named in the log once.
    unreadable.removeDuplicates();
    for (const QString &folder : std::as_const(unreadable)) {
        // Folders that the index did not know had nothing to keep, so no message claims that their
        // files were kept.
        if (kept.contains(folder))
            qCWarning(lcLibrary).noquote() << QStringLiteral("Kept the indexed files below %1: it could not be read").arg(folder);
    }
    built->groupRoots = newRoots;
    built->releaseSpareRoom();
    installWithNameOrder(std::move(built));
    releaseFreedMemory();
    // The walk may have met a different number of files than the counting pass, so the counter is
    // set to the total to make the last report show a finished scan.
    progress.progIndexed = progress.progTotal;
    progress.send({1.0, progress.progTotal, progress.progTotal, progress.progFolders, false});
    return newRoots;
}

QStringList CacheIndexStore::takePassedBy()
{
    const std::lock_guard lock(passedByMutex_);
    // Hands the list over and leaves an empty one in the same step, so a path noted by another
    // thread is reported by this call or by the next one, and not lost between.
    return std::exchange(passedBy_, {});
}

void CacheIndexStore::notePassedBy(const IndexBuilder &builder)
{
    const std::lock_guard lock(passedByMutex_);
    for (const QStringList &paths : builder.passedBy()) {
        for (const QString &path : paths) {
            if (!passedBy_.contains(path))
                passedBy_.append(path);
        }
    }
}

// Works in two steps: picks the folders worth keeping, then copies the index and trims the copy
// down to them. The trimming is done on the private copy after the lock is released.
std::unique_ptr<IndexData> CacheIndexStore::entriesBelow(const GroupRoots &folders, QSet<QString> *found) const
{
    GroupRoots known;
    {
        std::shared_lock lock(mutex_);
        for (auto it = folders.cbegin(); it != folders.cend(); ++it) {
            const QStringList roots = data_->groupRoots.value(it.key());
            for (const QString &folder : it.value()) {
                // The folder must lie under a root the index lists for this same collection. A
                // folder known only through another collection is not kept for this one, so it
                // does not gain entries it never had.
                const bool belowRoot = std::any_of(roots.cbegin(), roots.cend(),
                                                   [&](const QString &root) { return IndexTokens::isPathUnder(folder, root); });
                if (belowRoot && data_->folderRecord(data_->findFolder(folder))) {
                    known[it.key()].append(folder);
                    if (found)
                        found->insert(folder);
                }
            }
        }
    }
    // Spares the copy of the whole index when no folder qualified.
    if (known.isEmpty())
        return nullptr;

    auto kept = std::make_unique<IndexData>();
    {
        std::shared_lock lock(mutex_);
        kept->merge(*data_);
        kept->groupRoots = data_->groupRoots;
    }
    IndexSync::keepOnlyBelow(*kept, known);
    return kept;
}

// ---- Queries -----------------------------------------------------------------------------------

QList<FileInfo> CacheIndexStore::fileInfos(const IndexData &index, const std::vector<IndexData::Id> &paths) const
{
    QList<FileInfo> files;
    files.reserve(qsizetype(paths.size()));
    for (const IndexData::Id path : paths) {
        const IndexData::Id record = index.fileRecordOf(path);
        if (record != IndexData::none) {
            files.append(index.fileInfo(record));
        } else {
            // A token index may name a path that fileIndex lacks: show it by its name.
            const QString fullPath = index.filePath(path);
            files.append(fileInfoFromName(fullPath, IndexTokens::displayName(fullPath)));
        }
    }
    return files;
}

namespace {

// Whether a display name in UTF-8 has a MIDI extension, as AudioFileTypes::isMIDIName tells.
bool isMIDIName(std::string_view name)
{
    // Only the last dot counts: "take.mid.wav" has the extension "wav" and is no MIDI name, while
    // "take.wav.mid" is one.
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    const std::string_view extension = name.substr(dot + 1);
    // Bytes of 0x80 and above belong to characters outside ASCII, for which the bit trick below
    // does not hold; these rare names take the slower way through a QString.
    if (std::any_of(extension.begin(), extension.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return AudioFileTypes::isMIDIName(QString::fromUtf8(extension.data(), qsizetype(extension.size())));
    if (extension.size() != 3 && extension.size() != 4)
        return false;
    // An ASCII letter and its other case differ in the bit 0x20 alone, and no other character
    // gives a lower-case letter with that bit set.
    const auto isLetter = [&](size_t i, char lower) { return char(extension[i] | 0x20) == lower; };
    return isLetter(0, 'm') && isLetter(1, 'i') && isLetter(2, 'd') && (extension.size() == 3 || isLetter(3, 'i'));
}

// A folder's file records in the listing order of the options, from the kept name ordinals: the
// order IndexOrder::sortFileListing gives their FileInfos (rank, roman numeral, BPM, name
// ordinal, then the folder's own order), worked out from the records without making a FileInfo.
std::vector<IndexData::Id> recordsInListingOrder(const IndexData &index, const std::vector<IndexData::Id> &records,
                                                 const NameOrdinals &names, const ListingOptions &options)
{
    // The criteria packed into three integers compared in turn: rank, roman numeral (a present
    // one first) and whether a BPM is missing; the BPM; the name ordinal and the place.
    struct Key {
        // From the top: bit 63 is the rank, bit 62 a missing numeral, bits 61 to 30 the numeral,
        // bit 0 a missing BPM. Bits 1 to 29 stay zero.
        quint64 front = 0;
        quint64 bpm = 0;
        quint64 back = 0;
    };
    std::vector<Key> keys;
    keys.reserve(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        const IndexData::Id record = records[i];
        const IndexData::FileRecord &file = index.fileRecord(record);
        quint64 rank = options.separateMIDIFiles && isMIDIName(index.fileNameText(record)) ? 1 : 0;
        quint64 noNumeral = 0;
        quint64 numeral = 0;
        if (options.names.sortRomanNumerals) {
            const std::optional<int> value = NameComparator::romanNumeralValue(index.fileName(record));
            noNumeral = value ? 0 : 1;
            // Flipping the top bit makes signed values compare rightly as unsigned ones: 4 becomes
            // 0x80000004, above the 0x80000000 that stands for 0. Files without a numeral all
            // share that last value and are told apart from real ones by noNumeral.
            numeral = quint64(quint32(value.value_or(0)) ^ 0x80000000u);
        }
        Key key;
        if (options.names.sortByBPM) {
            key.front = quint64(file.hasBPM ? 0 : 1);
            // The same flip for 64 bits: 120 is stored as 2^63 + 120. A missing BPM is stored like
            // 0, but bit 0 of front has already put those files behind the ones that have a BPM.
            key.bpm = (file.hasBPM ? quint64(file.bpm) : 0) ^ (quint64(1) << 63);
        }
        // With numerals and BPM both in use, an audio file with numeral 4 and no BPM gives
        // 0x2000000100000001. A MIDI file set apart, with a BPM but no numeral, gives
        // 0xE000000000000000 and so sorts after it.
        key.front |= rank << 63 | noNumeral << 62 | numeral << 30;
        // Ordinal 7 at place 3 gives 0x0000000700000003. The place serves below to find the record
        // again after sorting, so it must survive in the key.
        key.back = quint64(names.ordinals[record]) << 32 | quint64(i);
        keys.push_back(key);
    }
    // The keys come in the order of their places, which a stable sort by the rest keeps among
    // equals: the order of the whole key.
    stableRadixSort<3>(keys, [](const Key &key) {
        // The place is masked out because the stable sort already keeps equal keys in it; only the
        // upper half, the name ordinal, has to be sorted.
        return std::array<quint64, 3>{key.front, key.bpm, key.back & ~quint64(0xFFFFFFFFu)};
    });
    std::vector<IndexData::Id> ordered;
    ordered.reserve(keys.size());
    for (const Key &key : keys)
        ordered.push_back(records[size_t(key.back & 0xFFFFFFFFu)]);
    return ordered;
}

} // namespace

QList<FileInfo> CacheIndexStore::filesInFolder(const QString &path, const ListingOptions &options, bool *inListingOrder) const
{
    QList<FileInfo> files;
    forEachFileInFolder(
        path, options,
        [&](qsizetype total, bool listed) {
            // The total arrives before the first file, so the list can be given its full size once
            // instead of growing as files are added.
            files.reserve(total);
            if (inListingOrder)
                *inListingOrder = listed;
        },
        [&](FileInfo &&file) { files.append(std::move(file)); });
    return files;
}

std::optional<FileRows> CacheIndexStore::listedFileRows(const QString &path, const ListingOptions &options) const
{
    std::shared_lock lock(mutex_);
    const IndexData &index = *data_;
    const IndexData::FolderRecord *record = index.folderRecord(index.findFolder(path));
    if (!record)
        return std::nullopt;
    std::shared_ptr<const NameOrdinals> order;
    {
        std::lock_guard keeping(nameOrderMutex_);
        // Only looks at the kept order and does not call nameOrder, which might start a build over
        // the whole index for the sake of one folder.
        if (nameOrder_ && nameOrder_->covers(index))
            order = nameOrder_;
    }
    if (!order)
        return std::nullopt;
    return FileRows::fromRecords(index, recordsInListingOrder(index, record->files, *order, options));
}

bool CacheIndexStore::holdsFolder(const QString &path) const
{
    std::shared_lock lock(mutex_);
    return data_->folderRecord(data_->findFolder(path)) != nullptr;
}

// Takes one of three ways: records sorted by the kept name order, copies sorted by name
// comparison, or a listing of the disk. Each calls start once before any file, with the exact
// number of files that follow.
void CacheIndexStore::forEachFileInFolder(const QString &path, const ListingOptions &options, const FolderStart &start,
                                          const FolderFile &each) const
{
    QList<FileInfo> files;
    {
        std::shared_lock lock(mutex_);
        const IndexData &index = *data_;
        if (const IndexData::FolderRecord *record = index.folderRecord(index.findFolder(path))) {
            // The kept name order, when it covers the index; a folder's listing never waits
            // for a new one to be built over the whole index.
            std::shared_ptr<const NameOrdinals> order;
            // One file or none needs no order, so such a folder goes straight to the plain way
            // below without touching the mutex.
            if (record->files.size() > 1) {
                std::lock_guard keeping(nameOrderMutex_);
                if (nameOrder_ && nameOrder_->covers(index))
                    order = nameOrder_;
            }
            if (order) {
                // The records put in order first, so that each file is made as it is handed over.
                const std::vector<IndexData::Id> ordered = recordsInListingOrder(index, record->files, *order, options);
                start(qsizetype(ordered.size()), true);
                // The shared lock is still held during these calls, because the files are made
                // from the index one at a time. A slow receiver therefore delays installs and
                // edits.
                for (const IndexData::Id file : ordered)
                    each(index.fileInfo(file));
                return;
            }
            files.reserve(qsizetype(record->files.size()));
            for (const IndexData::Id file : record->files)
                files.append(index.fileInfo(file));
            // The files are copies by now, so sorting and handing over can go on without the lock.
            // The record pointer must not be used after this line.
            lock.unlock();
            IndexOrder::sortFileListing(files, options);
            start(files.size(), true);
            for (FileInfo &file : files)
                each(std::move(file));
            return;
        }
    }
    // A folder the index does not hold is listed from the disk, in the disk's order. An entry
    // that leads to another mount is looked at through the gate: one on a mount that does not
    // answer is left out, and the folder's other files still come.
    if (const auto entries = DirectoryListing::list(path)) {
        for (const DirectoryListing::Entry &entry : *entries) {
            if (!AudioFileTypes::isIndexedName(entry.name))
                continue;
            const QString filePath = IndexTokens::appendingPathComponent(path, entry.name);
            if (!entry.elsewhere.isEmpty()) {
                // One known not to answer is passed by without a look.
                if (!FileThreads::answers(entry.elsewhere)
                    || DirectoryListing::examineElsewhere(filePath).kind != DirectoryListing::Kind::File)
                    continue;
            } else if (entry.kind != DirectoryListing::Kind::File) {
                continue;
            }
            files.append(fileInfoFromName(filePath, IndexTokens::displayName(filePath)));
        }
    }
    // A folder that could not be listed ends here as well: start is called with 0 and no file
    // follows, so the caller sees an empty folder and no error.
    start(files.size(), false);
    for (FileInfo &file : files)
        each(std::move(file));
}

QList<FileInfo> CacheIndexStore::allFiles(const QUuid &collectionID, bool sorted, const ListingOptions &options) const
{
    QList<FileInfo> files;
    std::vector<quint32> ordinals;
    {
        std::shared_lock lock(mutex_);
        const IndexData &index = *data_;
        const CollectionFolders collection(index, collectionID);
        if (collection.isEmpty())
            return {};
        // These pointers lead into the installed maps and hold only while the shared lock does, so
        // both passes over them are made inside this block.
        std::vector<const IndexData::FolderRecord *> members;
        size_t count = 0;
        index.forEachFolderRecord([&](IndexData::Id folder, const IndexData::FolderRecord &record) {
            if (collection.holds(folder)) {
                members.push_back(&record);
                count += record.files.size();
            }
        });
        files.reserve(qsizetype(count));
        for (const IndexData::FolderRecord *record : members) {
            for (const IndexData::Id file : record->files)
                files.append(index.fileInfo(file));
        }
        if (sorted) {
            if (const std::shared_ptr<const NameOrdinals> order = nameOrder(index)) {
                ordinals.reserve(count);
                // Walks the members and their files in exactly the order used for the list above,
                // because the sort matches ordinals to files by position.
                for (const IndexData::FolderRecord *record : members) {
                    for (const IndexData::Id file : record->files)
                        ordinals.push_back(order->ordinals[file]);
                }
            }
        }
    }
    // No ordinals means that another thread is building the name order, or that there are no
    // files; the sort then compares the names themselves. Either sort runs after the lock is
    // released.
    if (sorted && ordinals.empty())
        IndexOrder::sortFileListing(files, options);
    else if (sorted)
        IndexOrder::sortFileListing(files, ordinals, options);
    return files;
}

// ---- Reads for the index manager ---------------------------------------------------------------

std::optional<DirectoryInfo> CacheIndexStore::directoryInfo(const QString &folderPath) const
{
    std::shared_lock lock(mutex_);
    const IndexData::FolderRecord *record = data_->folderRecord(data_->findFolder(folderPath));
    if (!record)
        return std::nullopt;
    DirectoryInfo info;
    info.path = folderPath;
    for (const IndexData::Id file : record->files)
        info.files.append(data_->fileInfo(file));
    for (const IndexData::Id subdirectory : record->subdirectories)
        info.subdirectories.append(data_->folderPath(subdirectory));
    info.lastModified = CacheDate::toDateTime(record->lastModified);
    // Left unset when the record has no such time, so a caller can tell an unknown time from a
    // real one.
    if (record->contentModified)
        info.contentModified = CacheDate::toDateTime(*record->contentModified);
    info.inode = record->inode;
    return info;
}

std::optional<FileInfo> CacheIndexStore::fileInfo(const QString &filePath) const
{
    std::shared_lock lock(mutex_);
    const IndexData::Id path = data_->findFilePath(filePath);
    // A path can be known to the index without having a file record, so both ids are tested before
    // the record is read.
    if (path == IndexData::none || data_->fileRecordOf(path) == IndexData::none)
        return std::nullopt;
    return data_->fileInfo(data_->fileRecordOf(path));
}

CacheIndexStore::GroupRoots CacheIndexStore::groupRoots() const
{
    std::shared_lock lock(mutex_);
    return data_->groupRoots;
}

QList<QUuid> CacheIndexStore::groupsContaining(const QString &path) const
{
    std::shared_lock lock(mutex_);
    return data_->groupsContaining(path);
}

BuildTable<QString> CacheIndexStore::indexedFilePathTable() const
{
    std::shared_lock lock(mutex_);
    BuildTable<QString> paths;
    paths.reserve(data_->filePathCount());
    // Path ids run from 0 without gaps in the numbering, but some have no file record; those are
    // skipped, so the table may end up shorter than the room reserved.
    for (IndexData::Id path = 0; path < data_->filePathCount(); ++path) {
        if (data_->fileRecordOf(path) != IndexData::none)
            paths.push_back(data_->filePath(path));
    }
    return paths;
}

QStringList CacheIndexStore::indexedFolderPaths() const
{
    std::shared_lock lock(mutex_);
    QStringList paths;
    data_->forEachFolderRecord([&](IndexData::Id folder, const IndexData::FolderRecord &) { paths.append(data_->folderPath(folder)); });
    return paths;
}

qsizetype CacheIndexStore::heldRecordCount() const
{
    std::shared_lock lock(mutex_);
    return data_->fileRecordCount();
}

bool CacheIndexStore::isEmpty() const
{
    std::shared_lock lock(mutex_);
    // Stricter than hasData in loadCache: maps that list a root but hold no folder and no token
    // are not empty here.
    return data_->folderRecordCount() == 0 && data_->searchIndex.isEmpty() && data_->groupRoots.isEmpty();
}

IndexProgressHandler queuedProgressHandler(QObject *context, std::function<void(const IndexProgress &)> handler)
{
    // Holds the context through a QPointer, which turns null when the object is destroyed, so
    // reports that come after that are dropped here instead of being posted.
    return [context = QPointer<QObject>(context), handler = std::move(handler)](const IndexProgress &progress) {
        if (!context)
            return;
        // The call posted takes copies of the handler and the report, so it stays valid after the
        // scan has moved on or ended. The queued connection also means that a scan on the
        // context's own thread gets its reports delivered later, from the event loop.
        QMetaObject::invokeMethod(
            context.data(), handOver([handler, progress] { handler(progress); }), Qt::QueuedConnection);
    };
}
