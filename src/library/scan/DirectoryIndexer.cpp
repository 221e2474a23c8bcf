#include "library/scan/DirectoryIndexer.h"

#include "library/metadata/AudioFileTypes.h"
#include "library/metadata/AudioMetadataReader.h"
#include "library/index/CacheDate.h"
#include "platform/Logging.h"
#include "platform/MountTable.h"
#include "platform/ThreadHandOver.h"
#include "library/scan/DirectoryListing.h"
#include "library/scan/WalkBounds.h"
#include "library/index/IndexTokens.h"

#include <QHash>
#include <QSet>
#include <QThread>
#include <QThreadPool>

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Files whose metadata is read together; large enough to keep the readers busy, small enough
// that progress and cancellation stay prompt.
constexpr size_t metadataBatch = 256;
// Batches read at once.
constexpr size_t batchesReading = 4;

QThreadPool &metadataReaders()
{
    // Reading metadata waits on the disk far more than it computes. The pool lives as long as
    // the process, so that no scan can outlive it.
    static QThreadPool *pool = [] {
        auto *readers = new QThreadPool;
        readers->setMaxThreadCount(std::max(4, 2 * QThread::idealThreadCount()));
        return readers;
    }();
    return *pool;
}

std::optional<DirectoryIndexer::CountedFolder> takeCountedFolder(DirectoryIndexer::CountedFolders *counted, const QString &path,
                                                                const DirectoryListing::FolderIdentity &identity)
{
    if (!counted)
        return std::nullopt;
    const auto found = counted->find(path);
    if (found == counted->end())
        return std::nullopt;
    std::optional<DirectoryIndexer::CountedFolder> taken;
    if (found->identity == identity && found->identity.contentModified == identity.contentModified)
        taken = std::move(*found);
    counted->erase(found);
    return taken;
}

} // namespace

// Reading a file relative to its open folder spares the kernel a lookup of every component of
// its path. The handles are made on the walking thread only and dropped on any; past a bound on
// how many are open at once (each batch being read keeps its folders open), files are read by path.
class DirectoryIndexer::FolderHandle {
public:
    static std::shared_ptr<const FolderHandle> open(const QString &path)
    {
        if (openHandles >= maxOpenHandles)
            return nullptr;
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        return std::shared_ptr<const FolderHandle>(new FolderHandle(fd));
    }
    ~FolderHandle()
    {
        ::close(fd_);
        --openHandles;
    }
    FolderHandle(const FolderHandle &) = delete;
    FolderHandle &operator=(const FolderHandle &) = delete;

    int descriptor() const { return fd_; }

private:
    explicit FolderHandle(int fd)
        : fd_(fd)
    {
        ++openHandles;
    }

    static constexpr int maxOpenHandles = 256;
    static inline std::atomic<int> openHandles = 0;
    int fd_;
};

DirectoryIndexer::DirectoryIndexer(IndexBuilder &builder, ScanProgress *progress, std::stop_token stop,
                                   CountedFolders *counted)
    : builder_(builder)
    , progress_(progress)
    , stop_(std::move(stop))
    , counted_(counted)
{
}

DirectoryIndexer::~DirectoryIndexer()
{
    for (const auto &batch : reading_)
        batch->waitUntilRead();
}

const QString &DirectoryIndexer::keywordRootOf(const QString &folder, const QString &rootPath) const
{
    for (const QString &root : keywordRoots_) {
        if (IndexTokens::isPathUnder(folder, root))
            return root;
    }
    return rootPath;
}

void DirectoryIndexer::indexDirectory(const QString &path, const QUuid &groupID, const QString &rootPath,
                                      const QStringList &collectionRoots, const IndexedFolders *indexed)
{
    indexed_ = indexed;
    start_ = path;
    keywordRoots_ = collectionRoots.isEmpty() ? QStringList{rootPath} : collectionRoots;
    bounds_ = std::make_unique<WalkBounds>(WalkBounds::boundingRoot(path, keywordRoots_));
    nameLists_.clear();
    // A folder a refresh found new may lie where the walk of its root never goes; below a link
    // the walk follows, the link's target bounds it too.
    std::optional<QStringList> followed = bounds_->linksOnTheWay(path);
    if (!followed) {
        bounds_.reset();
        return;
    }
    followed_ = std::move(*followed);
    // The counting pass knows how many files the walks of this scan find, at most.
    if (progress_ && builder_.data().fileRecordCount() == 0) {
        // Their names take about as many bytes as the listings' names have characters.
        qsizetype nameBytes = 0;
        if (counted_) {
            for (const CountedFolder &folder : std::as_const(*counted_)) {
                for (const DirectoryListing::Entry &entry : folder.entries)
                    nameBytes += entry.kind == DirectoryListing::Kind::File ? entry.name.size() : 0;
            }
        }
        builder_.data().reserveFiles(progress_->progTotal, nameBytes);
    }
    // Below the root each folder's names are its own name's and then its parent's; a folder
    // walked from elsewhere works out every folder's whole chain.
    namesFromParent_ = IndexTokens::isPathUnder(path, rootPath);
    walk(path, groupID, rootPath, bounds_->depthOf(path), AudioMetadataReader::folderNameMetadataOf(path, rootPath));
    bounds_.reset();
    // What the count listed and the walk did not take (a cancelled walk, a folder gone) is dropped.
    if (counted_)
        counted_->removeIf([&](const auto &folder) { return IndexTokens::isPathUnder(folder.key(), path); });
    // Whatever was found before a cancellation keeps its metadata, as if read one by one.
    readPendingMetadata();
    while (!reading_.empty())
        takeReadMetadata();
}

bool DirectoryIndexer::walk(const QString &path, const QUuid &groupID, const QString &rootPath, int depth,
                            const AudioFileMetadata &folderNames)
{
    if (stop_.stop_requested())
        return false;
    const std::optional<DirectoryListing::FolderIdentity> identity = DirectoryListing::identify(path);
    const FolderKey key = identity ? FolderKey{identity->device, identity->inode} : FolderKey{0, 0};
    if (identity && std::find(walkStack_.begin(), walkStack_.end(), key) != walkStack_.end()) {
        qCWarning(lcLibrary).noquote() << QStringLiteral("Error indexing directory %1: it leads back to a folder being indexed").arg(path);
        return false;
    }
    if (identity) {
        const WalkBounds::Verdict verdict = bounds_->check(*identity, depth, path == bounds_->root());
        if (verdict != WalkBounds::Verdict::Enter) {
            WalkBounds::report(verdict, path);
            return false;
        }
        // Entered before, at the path the index holds it at: no error.
        if (indexed_ && indexed_->holdElsewhere(*bounds_, *identity, path, start_))
            return false;
    }
    std::optional<std::vector<DirectoryListing::Entry>> entries;
    if (std::optional<CountedFolder> counted = identity ? takeCountedFolder(counted_, path, *identity) : std::nullopt) {
        for (const QByteArray &name : counted->invalidNames)
            DirectoryListing::reportInvalidName(path, name);
        entries = std::move(counted->entries);
    } else {
        entries = DirectoryListing::list(path, [&](const QByteArray &name) { DirectoryListing::reportInvalidName(path, name); });
    }
    if (!identity || !entries) {
        const int error = DirectoryListing::failure(path);
        qCWarning(lcLibrary).noquote() << (QStringLiteral("Error indexing directory %1: %2")
                           .arg(path, error ? qt_error_string(error) : QStringLiteral("it changed while being read")));
        // Only a folder the system says is gone has nothing left below it; one that is there
        // stays a subfolder of its parent.
        if (error == ENOENT || error == ENOTDIR)
            return false;
        builder_.addUnreadable(groupID, path);
        return true;
    }

    IndexData &index = builder_.data();
    // The files' paths are this folder and their name, unless the folder ends in "/" (the root "/").
    const IndexData::Id folderID = path.endsWith(u'/') ? IndexData::none : index.internFolder(path);
    std::string component;
    IndexData::FolderRecord record;
    record.contentModified = identity->contentModified;
    record.inode = quint64(identity->inode);
    std::optional<std::vector<TokenVocabulary::Id>> keywords;
    std::shared_ptr<const FolderReading> reading; // made at the folder's first file
    // The paths of the files since the last subfolder: they get the folder's keywords together,
    // before the subfolder's files (whose paths come after theirs) get them.
    std::vector<IndexData::Id> keywordRun;
    const auto fileKeywords = [&] {
        if (keywords)
            index.addKeywordPostings(groupID, *keywords, keywordRun);
        keywordRun.clear();
    };

    walkStack_.push_back(key);
    for (const DirectoryListing::Entry &entry : *entries) {
        if (stop_.stop_requested()) {
            fileKeywords();
            walkStack_.pop_back();
            return false;
        }
        if (entry.kind == DirectoryListing::Kind::Folder) {
            fileKeywords();
            const QString entryPath = IndexTokens::appendingPathComponent(path, entry.name);
            QString bound;
            if (const WalkBounds::Link target = bounds_->linkTarget(entryPath, entry.link, followed_, &bound);
                target != WalkBounds::Link::Followed) {
                // A folder inside a bound is indexed at its own path: no error.
                if (target == WalkBounds::Link::HoldsRoot)
                    WalkBounds::report(WalkBounds::Verdict::HoldsRoot, entryPath);
                continue;
            }
            if (!bound.isEmpty())
                followed_.append(bound);
            // A folder the walk leaves out is no subfolder of this one.
            const bool listed = walk(entryPath, groupID, rootPath, depth + 1,
                                     namesFromParent_ ? AudioMetadataReader::subfolderNameMetadata(folderNames, entry.name)
                                                      : AudioMetadataReader::folderNameMetadataOf(entryPath, rootPath));
            if (!bound.isEmpty())
                followed_.removeLast();
            if (listed)
                record.subdirectories.push_back(index.internFolder(entryPath));
            continue;
        }
        // Only regular files: a pipe or device named like audio would hang the reader.
        if (entry.kind != DirectoryListing::Kind::File || !AudioFileTypes::isIndexedName(entry.name))
            continue;
        if (!reading) {
            keywords = index.keywordTokens(path, keywordRootOf(path, rootPath));
            reading = std::make_shared<const FolderReading>(FolderReading{path, FolderHandle::open(path), folderNames});
        }
        IndexData::Id file = IndexData::none;
        if (folderID != IndexData::none) {
            component.resize(size_t(entry.name.size()));
            for (qsizetype i = 0; i < entry.name.size(); ++i) {
                const char16_t c = entry.name[i].unicode();
                if (c >= 0x80) {
                    const QByteArray utf8 = entry.name.toUtf8();
                    component.assign(utf8.constData(), size_t(utf8.size()));
                    break;
                }
                component[size_t(i)] = char(c);
            }
            file = index.addFileRecordUtf8(index.internFilePath(folderID, component), component, {}, {}, {});
        } else {
            file = index.addFileRecord(index.internFilePath(IndexTokens::appendingPathComponent(path, entry.name)), entry.name, {}, {}, {});
        }
        record.files.push_back(file);
        index.addNameTokens(file, groupID, nameLists_);
        keywordRun.push_back(index.fileRecord(file).path);
        // The readers make what they need of the name and the folder's path.
        pending_.push_back({file, entry.name, reading});
        if (pending_.size() >= metadataBatch)
            readPendingMetadata();
    }
    fileKeywords();
    walkStack_.pop_back();

    record.lastModified = CacheDate::now();
    const IndexData::Id recordID = folderID != IndexData::none ? folderID : index.internFolder(path);
    // Walked already in this scan, for another collection whose bounds differ: the folder's
    // subfolders are those either walk found.
    if (const IndexData::FolderRecord *earlier = index.folderRecord(recordID))
        IndexData::uniteSubfolders(record, *earlier);
    index.setFolderRecord(recordID, std::move(record));
    return true;
}

void DirectoryIndexer::readPendingMetadata()
{
    if (reading_.size() >= batchesReading)
        takeReadMetadata();
    if (pending_.empty())
        return;
    auto batch = std::make_shared<Batch>();
    batch->files.swap(pending_);
    batch->read.assign(batch->files.size(), {});
    // Each reader takes runs of files until none is left. The batches being read share the
    // readers out between them: waking a reader costs about as much as reading a few files.
    const size_t runs = (batch->files.size() + Batch::run - 1) / Batch::run;
    const size_t readers = (size_t(metadataReaders().maxThreadCount()) + batchesReading - 1) / batchesReading;
    for (size_t reader = std::min(runs, readers); reader > 0; --reader)
        metadataReaders().start(handOver([batch] { batch->readRuns(); }));
    reading_.push_back(std::move(batch));
}

void DirectoryIndexer::Batch::readRuns()
{
    const size_t count = files.size();
    for (;;) {
        const size_t first = next.fetch_add(run);
        if (first >= count)
            return;
        const size_t last = std::min(count, first + run);
        for (size_t i = first; i < last; ++i) {
            const PendingFile &file = files[i];
            const FolderReading &folder = *file.folder;
            read[i] = folder.handle
                ? AudioMetadataReader::resolveFileMetadataAt(folder.handle->descriptor(), folder.path, file.name, folder.names)
                : AudioMetadataReader::resolveFileMetadata(IndexTokens::appendingPathComponent(folder.path, file.name),
                                                           file.name, folder.names);
        }
        if (done.fetch_add(last - first) + (last - first) == count) {
            finished.store(true);
            finished.notify_all();
        }
    }
}

void DirectoryIndexer::Batch::waitUntilRead()
{
    // Rather than wait idle, this thread reads what no reader has taken yet.
    readRuns();
    finished.wait(false);
}

void DirectoryIndexer::takeReadMetadata()
{
    if (reading_.empty())
        return;
    const std::shared_ptr<Batch> batch = std::move(reading_.front());
    reading_.pop_front();
    batch->waitUntilRead();
    IndexData &index = builder_.data();
    for (size_t i = 0; i < batch->files.size(); ++i) {
        AudioFileMetadata &metadata = batch->read[i];
        // A length that is not a finite number has no JSON form: such a file has no duration.
        if (metadata.duration && !std::isfinite(*metadata.duration))
            metadata.duration.reset();
        index.setFileMetadata(batch->files[i].record, metadata.bpm, metadata.key, metadata.duration);
        // Once stopped, the files still read are not reported as progress.
        if (progress_ && !stop_.stop_requested())
            progress_->fileIndexed();
    }
    // What the readers made was allocated on their threads, and is freed there, off the walk.
    metadataReaders().start(handOver([batch = std::move(batch)]() mutable { batch.reset(); }));
}

namespace {

// A folder as listed for the counting pass.
struct CountListing {
    std::optional<DirectoryListing::FolderIdentity> identity;
    std::optional<std::vector<DirectoryListing::Entry>> entries; // none: not listed
    std::vector<QByteArray> invalidNames;
};

// A folder's identity and, unless it lies on a virtual file system, its listing.
CountListing listForCount(const QString &folder, const MountTable &mounts)
{
    CountListing listing;
    listing.identity = DirectoryListing::identify(folder);
    if (listing.identity && !mounts.isVirtualDevice(listing.identity->device))
        listing.entries = DirectoryListing::list(folder, [&](const QByteArray &name) { listing.invalidNames.push_back(name); });
    return listing;
}

QThreadPool &folderListers()
{
    // Listing folders is system calls and name decoding. The pool lives as long as the process,
    // so that no pass can outlive it.
    static QThreadPool *pool = [] {
        auto *listers = new QThreadPool;
        listers->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 2, 6));
        return listers;
    }();
    return *pool;
}

} // namespace

// Lists a folder tree ahead of the counting pass, on the listers: each folder listed sends its
// subfolders to be listed at once, so the whole tree is listed a few folders at a time while the
// pass takes the listings in its own order. The listers enter each real folder once (a folder
// reached again, by a link or a loop, is listed but not entered) and never a virtual file system
// or a folder deeper than the walk goes, nor below the start one that holds the start; a folder
// they did not list, the pass lists itself.
// Made, asked and destroyed on the pass's thread; the destructor waits for the listers.
class DirectoryIndexer::ListingAhead {
public:
    ListingAhead(const WalkBounds &bounds, std::stop_token stop)
        : bounds_(bounds)
        , stop_(std::move(stop))
    {
    }
    ~ListingAhead()
    {
        std::unique_lock lock(mutex_);
        listed_.wait(lock, [this] { return running_ == 0; });
    }
    ListingAhead(const ListingAhead &) = delete;
    ListingAhead &operator=(const ListingAhead &) = delete;

    void start(const QString &start, int depth)
    {
        std::lock_guard lock(mutex_);
        send(start, depth);
    }

    // The folder's listing once it is made; none when the listers leave the folder alone.
    std::optional<CountListing> take(const QString &folder)
    {
        std::unique_lock lock(mutex_);
        const auto found = slots_.find(folder);
        if (found == slots_.end())
            return std::nullopt;
        listed_.wait(lock, [&] { return found->second.done; });
        auto slot = slots_.extract(found);
        return std::move(slot.mapped().listing);
    }

private:
    struct Slot {
        bool done = false;
        CountListing listing;
    };

    // Called with the mutex held.
    void send(const QString &folder, int depth)
    {
        slots_.try_emplace(folder);
        ++running_;
        folderListers().start(handOver([this, folder, depth] { list(folder, depth); }));
    }

    void list(const QString &folder, int depth)
    {
        CountListing listing;
        if (!stop_.stop_requested())
            listing = listForCount(folder, bounds_.mounts());
        std::lock_guard lock(mutex_);
        if (listing.entries && depth < WalkBounds::maxDepth && !stop_.stop_requested()
            && (folder == bounds_.root() || !bounds_.holdsRoot(*listing.identity))
            && entered_.insert({quint64(listing.identity->device), quint64(listing.identity->inode)}).second) {
            for (const DirectoryListing::Entry &entry : *listing.entries) {
                if (entry.kind != DirectoryListing::Kind::Folder)
                    continue;
                const QString entryPath = IndexTokens::appendingPathComponent(folder, entry.name);
                if (!bounds_.leavesOutLink(entryPath, entry.link))
                    send(entryPath, depth + 1);
            }
        }
        Slot &slot = slots_[folder];
        slot.listing = std::move(listing);
        slot.done = true;
        --running_;
        listed_.notify_all();
    }

    const WalkBounds &bounds_;
    std::stop_token stop_;
    std::mutex mutex_;
    std::condition_variable listed_;
    std::unordered_map<QString, Slot> slots_;
    std::set<std::pair<quint64, quint64>> entered_;
    int running_ = 0;
};

void DirectoryIndexer::countAudioFiles(const QString &path, ScanProgress &progress, std::stop_token stop,
                                       CountedFolders *keep, const QStringList &collectionRoots)
{
    // Depth first, entering the folders the walk will enter, in the same order. Which folders are
    // entered, and the counting, happen here in that order; the listings are made ahead.
    WalkBounds bounds(WalkBounds::boundingRoot(path, collectionRoots.isEmpty() ? QStringList{path} : collectionRoots));
    std::optional<QStringList> followed = bounds.linksOnTheWay(path);
    if (!followed)
        return;
    ListingAhead ahead(bounds, stop);
    ahead.start(path, bounds.depthOf(path));
    const std::function<void(const QString &, int)> count = [&](const QString &folder, int depth) {
        if (stop.stop_requested())
            return;
        std::optional<CountListing> listing = ahead.take(folder);
        if (!listing)
            listing = listForCount(folder, bounds.mounts());
        if (!listing->identity || bounds.check(*listing->identity, depth, folder == bounds.root()) != WalkBounds::Verdict::Enter
            || !listing->entries)
            return;
        for (const DirectoryListing::Entry &entry : *listing->entries) {
            if (stop.stop_requested())
                break;
            if (entry.kind == DirectoryListing::Kind::Folder) {
                const QString entryPath = IndexTokens::appendingPathComponent(folder, entry.name);
                QString bound;
                if (bounds.linkTarget(entryPath, entry.link, *followed, &bound) != WalkBounds::Link::Followed)
                    continue;
                progress.folderCounted();
                if (!bound.isEmpty())
                    followed->append(bound);
                count(entryPath, depth + 1);
                if (!bound.isEmpty())
                    followed->removeLast();
            } else if (entry.kind == DirectoryListing::Kind::File && AudioFileTypes::isIndexedName(entry.name)) {
                ++progress.progTotal;
            }
        }
        if (keep)
            keep->emplace(folder, CountedFolder{*listing->identity, std::move(*listing->entries), std::move(listing->invalidNames)});
    };
    count(path, bounds.depthOf(path));
}
