#include "library/scan/DirectoryIndexer.h"

#include "library/metadata/AudioFileTypes.h"
#include "library/metadata/AudioMetadataReader.h"
#include "library/index/CacheDate.h"
#include "platform/FileThreads.h"
#include "platform/Logging.h"
#include "platform/MountGate.h"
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

#include <map>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Files whose metadata is read together; large enough to keep the readers busy, small enough
// that progress and cancellation stay prompt.
constexpr size_t metadataBatch = 256;
// Batches read at once.
constexpr size_t batchesReading = 4;

// A pool of threads for each mount, made at its first use: a share that stops answering holds
// the threads of its own pool, and the walks of every other mount still get theirs. The pools
// live as long as the process, so that no scan can outlive them.
class PoolsByMount {
public:
    explicit PoolsByMount(int threads)
        : threads_(threads)
    {
    }

    QThreadPool &of(const QString &mount)
    {
        const std::lock_guard lock(mutex_);
        QThreadPool *&pool = pools_[mount];
        if (!pool) {
            pool = new QThreadPool;
            pool->setMaxThreadCount(threads_);
        }
        return *pool;
    }

private:
    int threads_;
    std::mutex mutex_;
    std::map<QString, QThreadPool *> pools_;
};

QThreadPool &metadataReaders(const QString &mount)
{
    // Reading metadata waits on the disk far more than it computes.
    static PoolsByMount *pools = new PoolsByMount(std::max(4, 2 * QThread::idealThreadCount()));
    return pools->of(mount);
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
    // The walk's thread works on the mount the folder truly lies on; a walk of another mount's
    // part runs in that mount's lane already.
    std::optional<FileThreads::CallsOn> callsOn;
    if (readHere_) {
        mount_ = FileThreads::currentMount();
    } else {
        const std::optional<QString> mount = MountGate::trueMount(path, stop_);
        if (!mount) {
            if (!stop_.stop_requested()) {
                qCWarning(lcLibrary).noquote() << QStringLiteral("Passed by %1: its drive does not answer").arg(path);
                builder_.addPassedBy(groupID, path);
            }
            return;
        }
        mount_ = *mount;
        callsOn.emplace(mount_);
    }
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
    // Adds the record of a file of the folder, its metadata yet to come.
    const auto addFile = [&](const QString &name) {
        if (!reading) {
            keywords = index.keywordTokens(path, keywordRootOf(path, rootPath));
            reading = std::make_shared<const FolderReading>(
                FolderReading{path, readHere_ ? nullptr : FolderHandle::open(path), folderNames});
        }
        IndexData::Id file = IndexData::none;
        if (folderID != IndexData::none) {
            component.resize(size_t(name.size()));
            for (qsizetype i = 0; i < name.size(); ++i) {
                const char16_t c = name[i].unicode();
                if (c >= 0x80) {
                    const QByteArray utf8 = name.toUtf8();
                    component.assign(utf8.constData(), size_t(utf8.size()));
                    break;
                }
                component[size_t(i)] = char(c);
            }
            file = index.addFileRecordUtf8(index.internFilePath(folderID, component), component, {}, {}, {});
        } else {
            file = index.addFileRecord(index.internFilePath(IndexTokens::appendingPathComponent(path, name)), name, {}, {}, {});
        }
        record.files.push_back(file);
        index.addNameTokens(file, groupID, nameLists_);
        keywordRun.push_back(index.fileRecord(file).path);
        return file;
    };

    walkStack_.push_back(key);
    for (const DirectoryListing::Entry &entry : *entries) {
        if (stop_.stop_requested()) {
            fileKeywords();
            walkStack_.pop_back();
            return false;
        }
        if (!entry.elsewhere.isEmpty()) {
            fileKeywords();
            const QString entryPath = IndexTokens::appendingPathComponent(path, entry.name);
            AudioFileMetadata read;
            switch (walkElsewhere(entryPath, entry.name, groupID, rootPath, folderNames, read)) {
            case Elsewhere::LeftOut:
                break;
            case Elsewhere::PassedBy:
                // What the walk could not look at is a folder, as far as it knows, unless it is
                // named like a file the index holds.
                if (AudioFileTypes::isIndexedName(entry.name))
                    break;
                [[fallthrough]];
            case Elsewhere::Folder:
                record.subdirectories.push_back(index.internFolder(entryPath));
                break;
            case Elsewhere::File: {
                const IndexData::Id file = addFile(entry.name);
                if (read.duration && !std::isfinite(*read.duration))
                    read.duration.reset();
                index.setFileMetadata(file, read.bpm, read.key, read.duration);
                fileKeywords();
                break;
            }
            }
            continue;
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
        const IndexData::Id file = addFile(entry.name);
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

// What a walk of an entry on another mount found; made and filled by its job, read by the walk
// once the job has ended (MountGate orders the two).
struct DirectoryIndexer::ElsewhereWalk {
    std::optional<DirectoryListing::Kind> kind;
    IndexBuilder builder;
    AudioFileMetadata metadata;
};

DirectoryIndexer::Elsewhere DirectoryIndexer::walkElsewhere(const QString &entryPath, const QString &name,
                                                            const QUuid &groupID, const QString &rootPath,
                                                            const AudioFileMetadata &folderNames,
                                                            AudioFileMetadata &fileMetadata)
{
    auto found = std::make_shared<ElsewhereWalk>();
    // The job may outlive this walk (passed by, it ends once the share answers): it holds only
    // copies and what it shares with this walk.
    if (indexed_ && !indexedCopy_)
        indexedCopy_ = std::make_shared<const IndexedFolders>(*indexed_);
    std::shared_ptr<const IndexedFolders> indexed = indexedCopy_;
    const MountGate::Outcome outcome = MountGate::run(
        entryPath,
        [found, entryPath, name, groupID, rootPath, roots = keywordRoots_, folderNames, indexed, stop = stop_] {
            VirtualDevices virtualDevices;
            found->kind = DirectoryListing::itemKind(entryPath, virtualDevices);
            FileThreads::heard();
            if (found->kind == DirectoryListing::Kind::Folder) {
                DirectoryIndexer walk(found->builder, nullptr, stop);
                walk.readHere_ = true;
                walk.indexDirectory(entryPath, groupID, rootPath, roots, indexed.get());
            } else if (found->kind == DirectoryListing::Kind::File && AudioFileTypes::isIndexedName(name)) {
                found->metadata = AudioMetadataReader::resolveFileMetadata(entryPath, name, folderNames);
                FileThreads::heard();
            }
        },
        stop_);
    if (outcome == MountGate::Outcome::Stopped)
        return Elsewhere::LeftOut;
    if (outcome == MountGate::Outcome::PassedBy) {
        qCWarning(lcLibrary).noquote() << QStringLiteral("Passed by %1: its drive does not answer").arg(entryPath);
        builder_.addPassedBy(groupID, entryPath);
        return Elsewhere::PassedBy;
    }
    if (found->kind == DirectoryListing::Kind::File && AudioFileTypes::isIndexedName(name)) {
        fileMetadata = found->metadata;
        return Elsewhere::File;
    }
    if (found->kind != DirectoryListing::Kind::Folder)
        return Elsewhere::LeftOut;
    // Merged here, the walk's records come in the walk's order.
    builder_.addLeftOut(found->builder);
    IndexData &built = found->builder.data();
    const auto unread = [&](const QMap<QUuid, QStringList> &folders) {
        return std::any_of(folders.cbegin(), folders.cend(), [&](const QStringList &paths) { return paths.contains(entryPath); });
    };
    const bool listed = built.folderRecord(built.findFolder(entryPath)) || unread(found->builder.unreadable())
        || unread(found->builder.passedBy());
    if (built.folderCount() > 0) {
        builder_.data().merge(built, IndexData::Subfolders::Unite);
        // The merge may have moved the name token lists the walk files into.
        nameLists_.clear();
    }
    return listed ? Elsewhere::Folder : Elsewhere::LeftOut;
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
    if (readHere_) {
        // Another mount's part is read by its own walk: no pool waits on that mount.
        batch->readRuns();
        reading_.push_back(std::move(batch));
        return;
    }
    QThreadPool &readers = metadataReaders(mount_);
    // Each reader takes runs of files until none is left. The batches being read share the
    // readers out between them: waking a reader costs about as much as reading a few files.
    const size_t runs = (batch->files.size() + Batch::run - 1) / Batch::run;
    const size_t readerCount = (size_t(readers.maxThreadCount()) + batchesReading - 1) / batchesReading;
    for (size_t reader = std::min(runs, readerCount); reader > 0; --reader)
        readers.start(handOver([batch] { batch->readRuns(); }));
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
            FileThreads::heard(); // on a lane's thread, or the walk's: the file's mount answered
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
    if (!readHere_)
        metadataReaders(mount_).start(handOver([batch = std::move(batch)]() mutable { batch.reset(); }));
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

QThreadPool &folderListers(const QString &mount)
{
    // Listing folders is system calls and name decoding.
    static PoolsByMount *pools = new PoolsByMount(std::clamp(QThread::idealThreadCount(), 2, 6));
    return pools->of(mount);
}

} // namespace

// Lists a folder tree ahead of the counting pass, on the listers: each folder listed sends its
// subfolders to be listed at once, so the whole tree is listed a few folders at a time while the
// pass takes the listings in its own order. The listers enter each real folder once (a folder
// reached again, by a link or a loop, is listed but not entered) and never a virtual file system
// or a folder deeper than the walk goes, nor below the start one that holds the start; a folder
// they did not list, the pass lists itself. They list on the mount the pass works on (a listing
// never steps onto another), in that mount's pool, and their calls are calls on that mount.
// Made, asked and destroyed on the pass's thread; the destructor waits for the listers.
class DirectoryIndexer::ListingAhead {
public:
    ListingAhead(const WalkBounds &bounds, const QString &mount, std::stop_token stop)
        : bounds_(bounds)
        , mount_(mount)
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
        folderListers(mount_).start(handOver([this, folder, depth] { list(folder, depth); }));
    }

    void list(const QString &folder, int depth)
    {
        CountListing listing;
        if (!stop_.stop_requested()) {
            const FileThreads::CallsOn on(mount_);
            listing = listForCount(folder, bounds_.mounts());
        }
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
    const QString mount_;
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
    // entered, and the counting, happen here in that order; the listings are made ahead. Only
    // the folder's own mount is counted: a part on another mount (a mount point, a link into a
    // share) is walked through the gate later, and a folder on a mount that does not answer is
    // not counted at all.
    const std::optional<QString> mount = MountGate::trueMount(path, stop);
    if (!mount)
        return;
    const FileThreads::CallsOn on(*mount);
    WalkBounds bounds(WalkBounds::boundingRoot(path, collectionRoots.isEmpty() ? QStringList{path} : collectionRoots));
    std::optional<QStringList> followed = bounds.linksOnTheWay(path);
    if (!followed)
        return;
    ListingAhead ahead(bounds, *mount, stop);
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
