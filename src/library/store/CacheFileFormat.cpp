// The reading half of the cache file's format; CacheFileWriter.cpp writes it.
#include "library/store/CacheFileFormat.h"

#include "library/index/IndexTokens.h"
#include "library/index/PoolSlices.h"
#include "library/store/CacheFileBatches.h"
#include "platform/Uuid.h"

#include <QIODevice>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace CacheFileFormat {
namespace {

// ---- Reading -------------------------------------------------------------------------------

constexpr size_t maxNesting = 8;

enum class Context { Start, Top, DirectoryMap, Directory, Files, File, Subdirectories, SearchArray, TokenMap, TokenPaths, RootsArray, RootList, End };

enum class Field {
    None,
    Unknown,
    DirectoryIndex,
    SearchIndex,
    GroupRoots,
    LastUpdate,
    Version,
    DirectoryValue,
    Path,
    Files,
    Subdirectories,
    LastModified,
    ContentModified,
    Inode,
    Id,
    Name,
    BPM,
    Key,
    Duration,
    URL,
    TokenValue,
};

// The parser hands each string for the time of its call only: a file's path and name are kept
// in the handler's own buffers until the record ends.
struct PendingFile {
    bool hasName = false;
    std::optional<qint64> bpm;
    const QString *key = nullptr; // in the reading's table of keys, or null
    std::optional<double> duration;
    bool hasURL = false;
};

struct PendingFolder {
    QString key;
    bool hasPath = false;
    bool hasFiles = false;
    bool hasSubdirectories = false;
    bool hasLastModified = false;
    IndexData::FolderRecord record;
};

// Whether the string the parser reads holds an escape: set by the text as it meets one, and
// cleared by the handler when the string is handed to it.
struct Escapes {
    bool seen = false;
};

// The threads that look the search index's paths up, apart from those of the name order worked
// out meanwhile.
QThreadPool &lookupThreads()
{
    static QThreadPool *const pool = keptPool(std::clamp(QThread::idealThreadCount() - 1, 1, 4));
    return *pool;
}

// The threads for the slices of the work on the file records done meanwhile (FilesRead): those
// the reading and the lookups leave free, so that the reading keeps a processor of its own.
QThreadPool &filesReadThreads()
{
    static QThreadPool *const pool = keptPool(std::max(1, QThread::idealThreadCount() - 2 - lookupThreads().maxThreadCount()));
    return *pool;
}

// Aligned to whole cache lines, so that what lies beside it shares none with the filing's members.
class alignas(64) Handler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Handler> {
public:
    // `size`: the text's length in bytes, which sizes the batches handed to other threads.
    Handler(qsizetype size, const FilesRead &filesRead, Threads threads)
        : index_(std::make_unique<IndexData>())
        , batchBytes_(std::clamp(size_t(std::max<qsizetype>(size, 0)) / 256, size_t(16) << 10, size_t(128) << 10))
        , filesRead_(filesRead)
        , threads_(threads == Threads::Available && QThread::idealThreadCount() <= 1 ? Threads::One : threads)
    {
    }
    Handler(const Handler &) = delete;
    Handler &operator=(const Handler &) = delete;
    // A parse stopped inside the search index leaves work running on what this holds.
    ~Handler()
    {
        filingLine_.reset();
        for (QFuture<void> &lookup : lookingUp_)
            lookup.waitForFinished();
        handOverAcquire(&lookingUp_); // the lookups' ends
        settleFilesRead();
    }

    QString error;

    bool Default()
    {
        if (skipScalar())
            return true;
        return fail(QStringLiteral("unexpected value"));
    }
    bool Null() { return optionalAbsent(); }
    bool Int(int value) { return integer(value); }
    bool Int64(int64_t value) { return integer(value); }
    bool Uint(unsigned value) { return integer(qint64(value)); }
    bool Uint64(uint64_t value)
    {
        if (skipScalar())
            return true;
        if (context() == Context::Directory && field_ == Field::Inode) {
            folder_.record.inode = value;
            field_ = Field::None;
            return true;
        }
        if (value > uint64_t(std::numeric_limits<qint64>::max()))
            return fail(QStringLiteral("number out of range"));
        return integer(qint64(value));
    }
    bool Double(double value) { return number(value); }

    // Numbers arrive as their text and are converted here, exactly (correctly rounded).
    bool RawNumber(const char *text, rapidjson::SizeType length, bool)
    {
        if (skipScalar())
            return true;
        const char *end = text + length;
        if (std::none_of(text, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; })) {
            int64_t signedValue = 0;
            if (const auto parsed = std::from_chars(text, end, signedValue); parsed.ec == std::errc() && parsed.ptr == end)
                return integer(signedValue);
            uint64_t unsignedValue = 0;
            if (const auto parsed = std::from_chars(text, end, unsignedValue); parsed.ec == std::errc() && parsed.ptr == end)
                return Uint64(unsignedValue);
        }
        double value = 0;
        const auto parsed = std::from_chars(text, end, value);
        if (parsed.ec != std::errc() || parsed.ptr != end)
            return fail(QStringLiteral("number out of range"));
        return number(value);
    }

    bool String(const char *text, rapidjson::SizeType length, bool)
    {
        if (std::exchange(escapes_.seen, false) && holdsSurrogate(std::string_view(text, length)))
            return surrogateFault();
        return string(std::string_view(text, length));
    }

    bool Key(const char *text, rapidjson::SizeType length, bool)
    {
        const std::string_view name(text, length);
        if (std::exchange(escapes_.seen, false) && holdsSurrogate(name))
            return surrogateFault();
        if (skipDepth_ > 0)
            return true;
        switch (context()) {
        case Context::Top:
            field_ = name == "directoryIndex" ? Field::DirectoryIndex
                : name == "searchIndex"       ? Field::SearchIndex
                : name == "groupRoots"        ? Field::GroupRoots
                : name == "lastUpdate"        ? Field::LastUpdate
                : name == "version"           ? Field::Version
                                              : Field::Unknown;
            return true;
        case Context::DirectoryMap:
            folder_ = PendingFolder();
            folder_.key = QString::fromUtf8(text, length);
            field_ = Field::DirectoryValue;
            return true;
        case Context::Directory:
            field_ = name == "path"     ? Field::Path
                : name == "files"          ? Field::Files
                : name == "subdirectories" ? Field::Subdirectories
                : name == "lastModified"   ? Field::LastModified
                : name == "contentModified" ? Field::ContentModified
                : name == "inode"          ? Field::Inode
                                           : Field::Unknown;
            return true;
        case Context::File:
            field_ = name == "id"   ? Field::Id
                : name == "path"     ? Field::Path
                : name == "name"     ? Field::Name
                : name == "bpm"      ? Field::BPM
                : name == "key"      ? Field::Key
                : name == "duration" ? Field::Duration
                : name == "url"      ? Field::URL
                                     : Field::Unknown;
            return true;
        case Context::TokenMap:
            token_ = index_->vocabulary().intern(name);
            field_ = Field::TokenValue;
            return true;
        default:
            return fail(QStringLiteral("unexpected key"));
        }
    }

    bool StartObject()
    {
        if (!mayNest())
            return false;
        if (beginSkip())
            return true;
        switch (context()) {
        case Context::Start:
            return enter(Context::Top);
        case Context::Top:
            if (field_ == Field::DirectoryIndex) {
                seen_.directoryIndex = true;
                beginFiling();
                return enter(Context::DirectoryMap);
            }
            break;
        case Context::DirectoryMap:
            if (field_ == Field::DirectoryValue)
                return enter(Context::Directory);
            break;
        case Context::Files:
            file_ = PendingFile();
            hasFilePath_ = false;
            return enter(Context::File);
        case Context::SearchArray:
            if (collection_) {
                index_->searchIndex[*collection_]; // a collection without tokens still counts
                return enter(Context::TokenMap);
            }
            break;
        default:
            break;
        }
        return fail(QStringLiteral("unexpected object"));
    }

    bool EndObject(rapidjson::SizeType) { return leave(); }

    bool StartArray()
    {
        if (!mayNest())
            return false;
        if (beginSkip())
            return true;
        switch (context()) {
        case Context::Top:
            if (field_ == Field::SearchIndex) {
                seen_.searchIndex = true;
                collection_.reset();
                beginLookups();
                return enter(Context::SearchArray);
            }
            if (field_ == Field::GroupRoots) {
                seen_.groupRoots = true;
                collection_.reset();
                return enter(Context::RootsArray);
            }
            break;
        case Context::Directory:
            if (field_ == Field::Files) {
                folder_.hasFiles = true;
                return enter(Context::Files);
            }
            if (field_ == Field::Subdirectories) {
                folder_.hasSubdirectories = true;
                return enter(Context::Subdirectories);
            }
            break;
        case Context::TokenMap:
            if (field_ == Field::TokenValue) {
                tokenPaths_ = &index_->searchIndex[*collection_][token_];
                if (batch_)
                    batch_->open(tokenPaths_, batches_.size());
                return enter(Context::TokenPaths);
            }
            break;
        case Context::RootsArray:
            if (collection_) {
                roots_.clear();
                return enter(Context::RootList);
            }
            break;
        default:
            break;
        }
        return fail(QStringLiteral("unexpected array"));
    }

    bool EndArray(rapidjson::SizeType) { return leave(); }

    std::optional<Decoded> result()
    {
        if (context() != Context::End)
            return std::nullopt;
        if (!seen_.all()) {
            error = QStringLiteral("missing key in the cache object");
            return std::nullopt;
        }
        settleFilesRead();
        index_->rebuildFileIndex();
        index_->releaseSpareRoom();
        Decoded decoded;
        decoded.lastUpdate = lastUpdate_;
        decoded.version = version_;
        decoded.index = std::move(index_);
        return decoded;
    }

    Escapes &escapes() { return escapes_; }

private:
    struct Seen {
        bool directoryIndex = false;
        bool searchIndex = false;
        bool groupRoots = false;
        bool lastUpdate = false;
        bool version = false;
        bool all() const { return directoryIndex && searchIndex && groupRoots && lastUpdate && version; }
    };

    Context context() const { return stack_.empty() ? Context::Start : stack_.back(); }

    // The text's own bytes are checked as they arrive, so only an escape can put a surrogate
    // into a string: the parser turns a low surrogate that stands alone ("\uDD06") into its
    // three bytes (ED B4 86), which are no well-formed UTF-8. Such a string is rejected as raw
    // bytes of that kind are; kept, it would be written back as a file no reading accepts.
    static bool holdsSurrogate(std::string_view utf8)
    {
        for (size_t at = utf8.find('\xED'); at != std::string_view::npos; at = utf8.find('\xED', at + 1)) {
            if (at + 1 < utf8.size() && quint8(utf8[at + 1]) >= 0xA0)
                return true;
        }
        return false;
    }

    bool surrogateFault()
    {
        return fail(QString::fromUtf8(rapidjson::GetParseError_En(rapidjson::kParseErrorStringUnicodeSurrogateInvalid)));
    }

    bool fail(const QString &message)
    {
        if (error.isEmpty())
            error = message;
        return false;
    }

    bool enter(Context next)
    {
        stack_.push_back(next);
        field_ = Field::None;
        return true;
    }

    // A cache file nests five deep (the top, its folder map, a folder, its files, a file); the
    // value of an unknown key may nest a little further. Anything deeper is no cache file and
    // is rejected where it starts, before the parser's own stack grows with it.
    bool mayNest()
    {
        if (stack_.size() + size_t(skipDepth_) < maxNesting)
            return true;
        return fail(QStringLiteral("nested deeper than a cache file is"));
    }

    // Values of unknown keys (and the files' "id") are read over whatever their shape, within
    // the bound on nesting.
    bool beginSkip()
    {
        if (skipDepth_ > 0) {
            ++skipDepth_;
            return true;
        }
        if (field_ == Field::Unknown || field_ == Field::Id) {
            skipDepth_ = 1;
            return true;
        }
        return false;
    }

    bool skipScalar()
    {
        if (skipDepth_ > 0)
            return true;
        if (field_ == Field::Unknown || field_ == Field::Id) {
            field_ = Field::None;
            return true;
        }
        return false;
    }

    bool leave()
    {
        if (skipDepth_ > 0) {
            if (--skipDepth_ == 0)
                field_ = Field::None;
            return true;
        }
        if (stack_.empty())
            return fail(QStringLiteral("unbalanced document"));
        const Context closing = stack_.back();
        stack_.pop_back();
        field_ = Field::None;
        switch (closing) {
        case Context::Top:
            stack_.push_back(Context::End);
            return true;
        case Context::Directory:
            return commitFolder();
        case Context::File:
            return commitFile();
        case Context::DirectoryMap:
            endFiling();
            return true;
        case Context::TokenPaths:
            if (!batch_)
                fileTokenPaths();
            tokenPaths_ = nullptr;
            return true;
        case Context::TokenMap:
            collection_.reset();
            return true;
        case Context::RootList:
            index_->groupRoots[*collection_] = roots_;
            collection_.reset();
            return true;
        case Context::SearchArray:
            endLookups();
            if (collection_)
                return fail(QStringLiteral("a collection id without its value"));
            return true;
        case Context::RootsArray:
            if (collection_)
                return fail(QStringLiteral("a collection id without its value"));
            return true;
        default:
            return true;
        }
    }

    bool commitFolder()
    {
        if (!folder_.hasPath || !folder_.hasFiles || !folder_.hasSubdirectories || !folder_.hasLastModified)
            return fail(QStringLiteral("missing key in the folder record of ") + folder_.key);
        if (filing_) {
            FolderBatch::Entry end;
            end.kind = FolderBatch::Kind::FolderEnd;
            end.folder = filing_->folders.size();
            filing_->folders.push_back({std::move(folder_.key), std::move(folder_.record)});
            filing_->entries.push_back(std::move(end));
            handOverWhenFull();
        } else {
            fileFolder(folder_.key, std::move(folder_.record));
        }
        folder_ = PendingFolder();
        return true;
    }

    bool commitFile()
    {
        if (!hasFilePath_ || !file_.hasName || !file_.hasURL)
            return fail(QStringLiteral("missing key in a file record of ") + folder_.key);
        if (filing_) {
            FolderBatch::Entry file;
            file.offset = filing_->addText(filePath_);
            file.length = quint32(filePath_.size());
            filing_->addText(fileName_);
            file.nameLength = quint32(fileName_.size());
            file.bpm = file_.bpm;
            file.key = file_.key;
            file.duration = file_.duration;
            filing_->entries.push_back(std::move(file));
            handOverWhenFull();
        } else {
            fileFile(filePath_, fileName_, file_.bpm, file_.key, file_.duration);
        }
        return true;
    }

    void addSubdirectory(std::string_view utf8)
    {
        if (!filing_) {
            fileSubdirectory(utf8);
            return;
        }
        FolderBatch::Entry subdirectory;
        subdirectory.kind = FolderBatch::Kind::Subdirectory;
        subdirectory.offset = filing_->addText(utf8);
        subdirectory.length = quint32(utf8.size());
        filing_->entries.push_back(std::move(subdirectory));
        handOverWhenFull();
    }

    // ---- Filing the folder map -----------------------------------------------------------------
    // What the folder map's records add to the index, on the reading thread or, while the folder
    // map is read with other threads at hand, on a filing line of its own: the reading hands
    // records over in batches and the line files them in the same order, so the index comes out
    // as from one thread. Only the filing touches the index, the folders and paths met so far and
    // the lists gathered, until the folder map ends and the reading waits for the line.

    void fileFile(std::string_view path, std::string_view name, std::optional<qint64> bpm, const QString *key,
                  std::optional<double> duration)
    {
        settleFilesRead();
        gathered_.files.push_back(index_->addFileRecordUtf8(pathId(path), name, bpm, key, duration));
    }

    void fileSubdirectory(std::string_view utf8)
    {
        gathered_.subdirectories.push_back(index_->internFolder(QString::fromUtf8(utf8.data(), qsizetype(utf8.size()))));
    }

    void fileFolder(const QString &key, IndexData::FolderRecord record)
    {
        record.files.assign(gathered_.files.begin(), gathered_.files.end());
        record.subdirectories.assign(gathered_.subdirectories.begin(), gathered_.subdirectories.end());
        index_->setFolderRecord(index_->internFolder(key), std::move(record));
        gathered_.files.clear();
        gathered_.subdirectories.clear();
    }

    void fileBatch(FolderBatch &batch)
    {
        for (FolderBatch::Entry &entry : batch.entries) {
            switch (entry.kind) {
            case FolderBatch::Kind::File:
                fileFile(batch.textAt(entry.offset, entry.length), batch.textAt(entry.offset + entry.length, entry.nameLength),
                         entry.bpm, entry.key, entry.duration);
                break;
            case FolderBatch::Kind::Subdirectory:
                fileSubdirectory(batch.textAt(entry.offset, entry.length));
                break;
            case FolderBatch::Kind::FolderEnd: {
                FolderBatch::Folder &folder = batch.folders[entry.folder];
                fileFolder(folder.key, std::move(folder.record));
                break;
            }
            }
        }
    }


    void beginFiling()
    {
        // Work on the file records started before must be done before any is added.
        settleFilesRead();
        if (threads_ == Threads::One)
            return;
        filingLine_ = std::make_unique<FilingLine>([this](FolderBatch &batch) { fileBatch(batch); });
        filing_ = filingLine_->take(batchItems(), batchBytes_ + 8192);
    }

    void handOverWhenFull()
    {
        if (filing_->entries.size() >= batchItems() || filing_->text.size() >= batchBytes_) {
            filingLine_->hand(std::move(filing_));
            filing_ = filingLine_->take(batchItems(), batchBytes_ + 8192);
        }
    }

    void endFiling()
    {
        if (!filingLine_)
            return;
        filingLine_->hand(std::move(filing_));
        filingLine_->drain();
        filingLine_.reset();
    }

    bool optionalAbsent()
    {
        if (skipScalar())
            return true;
        const Context here = context();
        const bool optional = (here == Context::File && (field_ == Field::BPM || field_ == Field::Key || field_ == Field::Duration))
            || (here == Context::Directory && (field_ == Field::ContentModified || field_ == Field::Inode));
        if (!optional)
            return fail(QStringLiteral("null where a value is required"));
        field_ = Field::None;
        return true;
    }

    bool integer(qint64 value)
    {
        if (skipScalar())
            return true;
        if (context() == Context::File && field_ == Field::BPM) {
            file_.bpm = value;
            field_ = Field::None;
            return true;
        }
        if (context() == Context::Directory && field_ == Field::Inode) {
            if (value < 0)
                return fail(QStringLiteral("negative inode"));
            folder_.record.inode = quint64(value);
            field_ = Field::None;
            return true;
        }
        return number(double(value));
    }

    bool number(double value)
    {
        if (skipScalar())
            return true;
        const Context here = context();
        if (here == Context::Top && field_ == Field::LastUpdate) {
            lastUpdate_ = value;
            seen_.lastUpdate = true;
        } else if (here == Context::Directory && field_ == Field::LastModified) {
            folder_.record.lastModified = value;
            folder_.hasLastModified = true;
        } else if (here == Context::Directory && field_ == Field::ContentModified) {
            folder_.record.contentModified = value;
        } else if (here == Context::File && field_ == Field::Duration) {
            file_.duration = value;
        } else {
            return fail(QStringLiteral("unexpected number"));
        }
        field_ = Field::None;
        return true;
    }

    // The id of a folder path met in a file path, by its UTF-8 text. Paths come folder by
    // folder (a folder's files, then each token's paths in folder order), so the folder of the
    // path before is tried first, then the folders after it in reading order, then the folders
    // met so far by their text, and only then the index's own folder table.
    IndexData::Id folderId(std::string_view folder)
    {
        if (lastFolder_ != IndexData::none && folder == lastFolderText_)
            return lastFolder_;
        // A token's paths go through the folders in the order their files were read, most
        // often to the next folder or one soon after.
        IndexData::Id next = lastFolder_;
        for (int hop = 0; hop < nextFolders && next < folderEnd_.size(); ++hop) {
            const IndexData::Id after = folderEnd_[next];
            if (after >= index_->filePathCount())
                break;
            next = index_->folderOfFilePath(after);
            if (next >= folderTexts_.size() || folderTexts_[next].data() == nullptr)
                break;
            if (folderTexts_[next] == folder) {
                lastFolderText_ = folderTexts_[next];
                return lastFolder_ = next;
            }
        }
        auto known = foldersByText_.find(folder);
        if (known == foldersByText_.end()) {
            known = foldersByText_.emplace(folder, index_->internFolder(QString::fromUtf8(folder.data(), qsizetype(folder.size())))).first;
            if (known->second >= folderTexts_.size())
                folderTexts_.resize(size_t(known->second) + 1);
            folderTexts_[known->second] = known->first;
        }
        lastFolderText_ = known->first;
        return lastFolder_ = known->second;
    }

    // Notes a path id given out, for the folders tried after one another.
    void filed(IndexData::Id folder, IndexData::Id path)
    {
        lastPath_ = path;
        if (folder == IndexData::none)
            return;
        if (folder >= folderEnd_.size())
            folderEnd_.resize(size_t(folder) + 1, 0);
        folderEnd_[folder] = std::max(folderEnd_[folder], path + 1);
    }

    // The id of a file path, interned as (folder, last component) without a string of its own.
    IndexData::Id pathId(std::string_view utf8)
    {
        const size_t slash = utf8.rfind('/');
        if (slash == std::string_view::npos)
            return index_->internFilePath(IndexData::none, utf8);
        const IndexData::Id folder = folderId(utf8.substr(0, slash));
        const std::string_view component = utf8.substr(slash + 1);
        // A folder's paths named again follow one another: the paths just after the one before
        // are tried before the hash table.
        const IndexData::Id stop = std::min(index_->filePathCount(), lastPath_ + 1 + nearbyPaths);
        for (IndexData::Id near = lastPath_ + 1; near < stop; ++near) {
            if (index_->folderOfFilePath(near) == folder && index_->filePathComponent(near) == component)
                return lastPath_ = near;
        }
        const IndexData::Id path = index_->internFilePath(folder, component);
        filed(folder, path);
        return path;
    }

    // A token's paths are looked up pathsLookedUpTogether at a time (findPrefetched): each one's
    // folder, hash and slot as it arrives, the rest once they are as many. Paths not known yet
    // are added in the order they came.
    void queueTokenPath(std::string_view utf8)
    {
        const size_t slash = utf8.rfind('/');
        QueuedPath queued;
        std::string_view component = utf8;
        if (slash != std::string_view::npos) {
            queued.folder = folderId(utf8.substr(0, slash));
            component = utf8.substr(slash + 1);
        }
        queued.offset = queuedText_.size();
        queued.length = component.size();
        queued.hash = IndexData::filePathHash(queued.folder, component);
        queuedText_.append(component);
        index_->prefetchFilePathSlot(queued.hash);
        queued_.push_back(queued);
        if (queued_.size() == pathsLookedUpTogether)
            resolveTokenPaths();
    }

    void resolveTokenPaths()
    {
        settleFilesRead();
        const std::string_view texts(queuedText_);
        findPrefetched(*index_, std::span<const QueuedPath>(queued_), [&](const QueuedPath &queued) {
            const IndexData::Id path = index_->internFilePath(queued.folder, texts.substr(queued.offset, queued.length), queued.hash);
            filed(queued.folder, path);
            gathered_.paths.push_back(path);
            return true;
        });
        queued_.clear();
        queuedText_.clear();
    }

    // Files the paths gathered for tokenPaths_ under it, with those it already holds (a token
    // named twice).
    void fileTokenPaths()
    {
        resolveTokenPaths();
        fileSorted(*tokenPaths_, gathered_.paths);
        gathered_.paths.clear();
    }

    // Unites a list of path ids with a token's: sorted, each once, and kept in one allocation
    // of the exact size, so that no room grown while reading stays behind in the index.
    void fileSorted(std::vector<IndexData::Id> &paths, std::vector<IndexData::Id> &more)
    {
        if (paths.empty() && std::is_sorted(more.begin(), more.end()) && std::adjacent_find(more.begin(), more.end()) == more.end()
            && more.size() == more.capacity()) {
            paths = std::move(more);
            return;
        }
        more.insert(more.end(), paths.begin(), paths.end());
        std::sort(more.begin(), more.end());
        more.erase(std::unique(more.begin(), more.end()), more.end());
        paths = std::vector<IndexData::Id>(more.begin(), more.end());
    }

    // ---- The search index's paths, looked up on other threads ----------------------------------
    // Once the folder map has been read whole, the search index names paths the index knows, and
    // nothing adds to the folders or paths until the search index ends: its paths are then only
    // looked up, which other threads do while the parse reads on (or, in a small index, the
    // reading thread between batches, while the name order goes on). Each batch's lists are filed
    // when the search index ends, in reading order, and a path not found then is added as a path
    // read alone would be: the index comes out as it would from one thread.

    void beginLookups()
    {
        if (!seen_.directoryIndex || threads_ == Threads::One)
            return;
        lookUpHere_ = threads_ == Threads::LookupsHere || (threads_ == Threads::Available && index_->filePathCount() < ownLookupPaths);
        newBatch();
        if (filesRead_ && !filesReadStarted_) {
            filesReadStarted_ = true;
            filesReadRunning_ = true;
            filesReading_ = QtConcurrent::run(&keptLines(), handOver([&read = filesRead_, &index = *index_] {
                const SlicePoolScope sideThreads(filesReadThreads());
                read(index);
            }, &filesReading_));
        }
    }

    // Waits for the work on the file records before they or their names change, and at the end.
    void settleFilesRead()
    {
        if (!filesReadRunning_)
            return;
        filesReadRunning_ = false;
        filesReading_.waitForFinished();
        handOverAcquire(&filesReading_); // the work's end
    }

    void newBatch()
    {
        batch_ = std::make_unique<TokenBatch>();
        spareTexts_.take(*batch_, batchBytes_ + 4096, batchItems());
    }

    void addLookup(std::string_view utf8)
    {
        batch_->text.append(utf8);
        batch_->ends.push_back(quint32(batch_->text.size()));
        ++batch_->parts.back().pathCount;
        if (batch_->ends.size() >= batchItems() || batch_->text.size() + 4096 >= batchBytes_) {
            std::vector<IndexData::Id> *list = batch_->parts.back().list;
            dispatchBatch();
            batch_->open(list, batches_.size());
        }
    }

    // Hands the batch being gathered to the lookups' threads, or looks it up here in a small
    // index, and starts the next; the parse waits for the oldest batches when it has run far
    // ahead of them.
    void dispatchBatch()
    {
        // The lists' room is taken here and kept by the index: from the reading thread's heap
        // rather than those of the lookups' threads, where what the index keeps would lie
        // among what the reading frees.
        for (TokenBatch::Part &part : batch_->parts)
            part.ids.reserve(part.pathCount);
        TokenBatch *batch = batch_.get();
        batches_.push_back(std::move(batch_));
        if (lookUpHere_) {
            lookUp(*batch, *index_, foldersByText_, spareTexts_);
        } else {
            QThreadPool &lookups = lookupThreads();
            while (firstRunning_ < lookingUp_.size() && lookingUp_[firstRunning_].isFinished())
                ++firstRunning_;
            if (lookingUp_.size() - firstRunning_ >= 2 * size_t(lookups.maxThreadCount()))
                lookingUp_[firstRunning_++].waitForFinished();
            lookingUp_.push_back(QtConcurrent::run(&lookups, handOver([batch, index = index_.get(), folders = &foldersByText_, spare = &spareTexts_] {
                lookUp(*batch, *index, *folders, *spare);
            }, &lookingUp_)));
        }
        newBatch();
    }

    void endLookups()
    {
        if (!batch_)
            return;
        // A search index of one batch is looked up here.
        if (lookingUp_.empty()) {
            lookUp(*batch_, *index_, foldersByText_, spareTexts_);
            batches_.push_back(std::move(batch_));
        } else {
            dispatchBatch();
        }
        batch_.reset();
        for (QFuture<void> &lookup : lookingUp_)
            lookup.waitForFinished();
        handOverAcquire(&lookingUp_); // the lookups' ends
        lookingUp_.clear();
        firstRunning_ = 0;
        // A long list comes in parts, one after another: each list is filed once, whole.
        std::vector<TokenBatch::Part *> parts;
        const auto fileParts = [&] {
            if (parts.empty())
                return;
            std::vector<IndexData::Id> &gathered = gathered_.paths;
            if (parts.size() == 1 && !parts.front()->missed) {
                fileSorted(*parts.front()->list, parts.front()->ids);
            } else {
                for (TokenBatch::Part *part : parts) {
                    if (part->missed) {
                        // Added in reading order, as they would be read alone.
                        const TokenBatch &batch = *batches_[part->batch];
                        for (quint32 at = part->firstPath; at < part->firstPath + part->pathCount; ++at)
                            queueTokenPath(batch.path(at));
                        resolveTokenPaths();
                    } else {
                        gathered.insert(gathered.end(), part->ids.begin(), part->ids.end());
                    }
                }
                fileSorted(*parts.front()->list, gathered);
                gathered.clear();
            }
            parts.clear();
        };
        for (std::unique_ptr<TokenBatch> &batch : batches_) {
            for (TokenBatch::Part &part : batch->parts) {
                if (!parts.empty() && parts.front()->list != part.list)
                    fileParts();
                parts.push_back(&part);
            }
        }
        fileParts();
        batches_.clear();
        tokenPaths_ = nullptr;
    }

    bool string(std::string_view utf8)
    {
        if (skipScalar())
            return true;
        if (context() == Context::TokenPaths) {
            if (batch_)
                addLookup(utf8);
            else
                queueTokenPath(utf8);
            return true;
        }
        // The file's path stays UTF-8 and its "url" is only checked for; nothing else is long.
        if (context() == Context::File && field_ == Field::Path) {
            filePath_.assign(utf8);
            hasFilePath_ = true;
            field_ = Field::None;
            return true;
        }
        if (context() == Context::File && field_ == Field::Name) {
            fileName_.assign(utf8);
            file_.hasName = true;
            field_ = Field::None;
            return true;
        }
        if (context() == Context::File && field_ == Field::URL) {
            file_.hasURL = true;
            field_ = Field::None;
            return true;
        }
        // Keys are few and repeat: each is made a string once, and records point at it. A copy
        // in each record would count references to one string from the reading and the filing
        // threads at once, and its memory would pass between their caches file after file.
        if (context() == Context::File && field_ == Field::Key) {
            auto known = keyTexts_.find(utf8);
            if (known == keyTexts_.end())
                known = keyTexts_.emplace(utf8, QString::fromUtf8(utf8.data(), qsizetype(utf8.size()))).first;
            file_.key = &known->second;
            field_ = Field::None;
            return true;
        }
        // A folder's "path" repeats its key and is only checked for.
        if (context() == Context::Directory && field_ == Field::Path) {
            folder_.hasPath = true;
            field_ = Field::None;
            return true;
        }
        if (context() == Context::Subdirectories) {
            addSubdirectory(utf8);
            return true;
        }
        const QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        switch (context()) {
        case Context::Top:
            if (field_ != Field::Version)
                break;
            version_ = text;
            seen_.version = true;
            field_ = Field::None;
            return true;
        case Context::SearchArray:
        case Context::RootsArray:
            if (collection_)
                break;
            collection_ = Uuid::parse(text);
            if (!collection_)
                return fail(QStringLiteral("not a collection id: ") + text);
            return true;
        case Context::RootList:
            roots_.append(text);
            return true;
        default:
            break;
        }
        return fail(QStringLiteral("unexpected string"));
    }

    std::unique_ptr<IndexData> index_;
    ByText<QString> keyTexts_;
    std::string filePath_; // the file's path as the file spells it, UTF-8
    std::string fileName_;
    std::vector<IndexData::Id> *tokenPaths_ = nullptr; // the paths of token_, while inside them
    // While the search index's paths are looked up on other threads: the batch being gathered,
    // those handed over in reading order, their lookups and the first that may still run.
    // While the folder map is filed on a line of its own: the batch being filled.
    std::unique_ptr<FolderBatch> filing_;
    std::unique_ptr<TokenBatch> batch_;
    std::vector<std::unique_ptr<TokenBatch>> batches_;
    SpareTexts spareTexts_;
    std::vector<QFuture<void>> lookingUp_;
    size_t firstRunning_ = 0;
    // The batches are looked up on the reading thread (Threads::LookupsHere); the name order
    // still goes on meanwhile, since the lookups change nothing.
    bool lookUpHere_ = false;
    // The text of a batch handed to another thread, and so how many items it holds: a 256th of
    // the whole, from 16 to 128 KiB, so that a small text is not read into batches of fresh
    // memory whose pages cost more than the work they hand over.
    const size_t batchBytes_;
    size_t batchItems() const { return batchBytes_ / 128; }
    const FilesRead &filesRead_;
    const Threads threads_; // Available only where there are other threads
    bool filesReadStarted_ = false;
    QFuture<void> filesReading_;
    bool filesReadRunning_ = false;
    std::unique_ptr<FilingLine> filingLine_; // its thread files into the index and the filing's own members
    bool hasFilePath_ = false;
    std::vector<Context> stack_;
    Field field_ = Field::None;
    int skipDepth_ = 0;
    Seen seen_;
    PendingFolder folder_;
    PendingFile file_;
    std::optional<QUuid> collection_;
    TokenVocabulary::Id token_ = TokenVocabulary::none;
    QStringList roots_;
    double lastUpdate_ = 0;
    QString version_;
    Escapes escapes_;
    // What the filing writes, apart from what the reading does: the filing may run on its own
    // thread, and memory the two threads write side by side would pass between their caches.
    alignas(64) IndexData::Id lastFolder_ = IndexData::none;
    static constexpr IndexData::Id nearbyPaths = 8;
    IndexData::Id lastPath_ = IndexData::none; // the path pathId gave last; none + 1 is 0
    std::string_view lastFolderText_; // a key of foldersByText_
    ByText<IndexData::Id> foldersByText_;
    // By folder id: its key in foldersByText_ (null where none), and one past the last path id
    // filed in it so far (0 where none).
    std::vector<std::string_view> folderTexts_;
    std::vector<IndexData::Id> folderEnd_;
    static constexpr int nextFolders = 4;
    // A token's paths waiting to be looked up: their last components one after another.
    struct QueuedPath {
        IndexData::Id folder = IndexData::none;
        size_t offset = 0;
        size_t length = 0;
        size_t hash = 0;
    };
    std::vector<QueuedPath> queued_;
    std::string queuedText_;
    // The lists being read, reused from one folder or token to the next.
    struct Gathered {
        std::vector<IndexData::Id> files;
        std::vector<IndexData::Id> subdirectories;
        std::vector<IndexData::Id> paths;
    } gathered_;
};

// Checks bytes for well-formed UTF-8: no stray or missing continuation bytes, overlong forms,
// surrogates or code points above U+10FFFF (the reader's own rule). Runs of ASCII, most of a
// cache file, are checked 32 and then eight bytes at a time. Returns where checking stopped:
// `end`; the start of a sequence cut short by `end` when more bytes follow (`more`); or the
// first byte of an ill-formed sequence, with illFormed set.
const char *checkUtf8(const char *from, const char *end, bool more, bool &illFormed)
{
    const auto *at = reinterpret_cast<const unsigned char *>(from);
    const auto *const stop = reinterpret_cast<const unsigned char *>(end);
    const auto done = [&](bool bad) {
        illFormed = bad;
        return reinterpret_cast<const char *>(at);
    };
    while (at < stop) {
        while (stop - at >= 32) {
            quint64 words[4];
            std::memcpy(words, at, sizeof words);
            if ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ull)
                break;
            at += 32;
        }
        while (stop - at >= 8) {
            quint64 word;
            std::memcpy(&word, at, sizeof word);
            if (word & 0x8080808080808080ull)
                break;
            at += 8;
        }
        if (at == stop)
            break;
        const unsigned char lead = *at;
        if (lead < 0x80) {
            ++at;
            continue;
        }
        int continuations = 0;
        unsigned char low = 0x80; // the range of the first continuation byte
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuations = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuations = 2;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuations = 3;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return done(true);
        }
        const qsizetype available = stop - at - 1;
        if (available >= 1 && (at[1] < low || at[1] > high))
            return done(true);
        for (int i = 2; i <= continuations && i <= available; ++i) {
            if (at[i] < 0x80 || at[i] > 0xBF)
                return done(true);
        }
        if (available < continuations)
            return done(!more);
        at += continuations + 1;
    }
    return done(false);
}

// The text being parsed, read piece by piece into one buffer of 256 KiB as the parser
// reaches it (the parser copies what it keeps), each piece checked for well-formed UTF-8 as it
// arrives: a text rejected early is never read whole, and however big the text, the load
// touches no more fresh memory for it than the one buffer. The stream interface is the JSON
// library's.
class StreamedText {
public:
    using Ch = char;
    // Fills up to `size` bytes at `into`; returns how many, 0 at the end, -1 on a read error.
    using Source = std::function<qsizetype(char *into, qsizetype size)>;

    // Reads at most `size` bytes from `source`.
    StreamedText(qsizetype size, Source source)
        : buffer_(new char[size_t(piece + maxCarried + 1)])
        , raw_(buffer_.get())
        , filled_(buffer_.get())
        , src_(buffer_.get())
        , unread_(size)
        , source_(std::move(source))
    {
    }

    Ch Peek()
    {
        if (src_ == filled_)
            fill();
        return *src_;
    }
    Ch Take()
    {
        if (src_ == filled_)
            fill();
        return *src_++;
    }
    size_t Tell() const { return size_t(before_ + (src_ - buffer_.get())); }
    // Writing is for parsing in place, which this text is not.
    Ch *PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    size_t PutEnd(Ch *) { return 0; }

    // Copies the characters of a string from here to `copy`, up to its closing quote, a control
    // character or an escape other than "\/": the parser copies them at once instead of one by
    // one. A path is written with every slash escaped, a fifth of its characters, so an escaped
    // slash is taken here as a plain one. Eight bytes are looked at a time while none of them
    // stops the run. An escape left to the parser is noted: only one can put a surrogate into a
    // string.
    template <typename Copy>
    void copyPlainRun(Copy &&copy)
    {
        const char *start = src_;
        for (;;) {
            const char *const at = plainRunEnd(src_);
            src_ = const_cast<char *>(at);
            if (at < filled_ && *at == '\\' && filled_ - at >= 2 && at[1] == '/') {
                // The slash starts the next run: one copy for each stretch between slashes.
                if (at > start)
                    copy(start, size_t(at - start));
                start = at + 1;
                src_ += 2;
                continue;
            }
            if (at > start)
                copy(start, size_t(at - start));
            if (at < filled_) {
                if (*at == '\\' && escapes_)
                    escapes_->seen = true;
                return;
            }
            if (finished_)
                return;
            fill();
            start = src_;
        }
    }

    // Where to note the escapes met in strings.
    void noteEscapesIn(Escapes &escapes) { escapes_ = &escapes; }

    // Where the text stopped being well-formed UTF-8, or -1.
    qsizetype illFormedAt() const { return illFormedAt_; }
    bool readFailed() const { return readFailed_; }

private:
    static constexpr qsizetype piece = qsizetype(1) << 18;
    static constexpr qsizetype maxCarried = 3; // the start of a sequence cut short by a piece's end

    // Where the run of plain characters from `at` ends: at a quote, a backslash, a control
    // character or the end of what was checked.
    const char *plainRunEnd(const char *at) const
    {
        constexpr quint64 ones = 0x0101010101010101ull;
        constexpr quint64 highs = 0x8080808080808080ull;
        const auto hasZeroByte = [](quint64 word) { return (word - ones) & ~word & highs; };
        while (filled_ - at >= 8) {
            quint64 word;
            std::memcpy(&word, at, sizeof word);
            const quint64 stops = ((word - ones * 0x20) & ~word & highs) // a byte below 0x20
                | hasZeroByte(word ^ (ones * '"')) | hasZeroByte(word ^ (ones * '\\'));
            // A borrow can mark bytes after the first that stops, never one before it: in a
            // little-endian word the lowest mark is the first stop.
            if (stops) {
                if constexpr (std::endian::native == std::endian::little)
                    return at + (std::countr_zero(stops) >> 3);
                break;
            }
            at += 8;
        }
        while (at < filled_) {
            const auto c = quint8(*at);
            if (c == '"' || c == '\\' || c < 0x20)
                break;
            ++at;
        }
        return at;
    }

    void fill()
    {
        while (src_ == filled_ && !finished_) {
            // All that was checked has been parsed: only a sequence cut short is carried over.
            char *const start = buffer_.get();
            const qsizetype carried = raw_ - filled_;
            before_ += filled_ - start;
            std::memmove(start, filled_, size_t(carried));
            raw_ = start + carried;
            filled_ = src_ = start;
            bool more = false;
            if (unread_ > 0) {
                const qsizetype got = source_(raw_, std::min(piece, unread_));
                if (got < 0) {
                    readFailed_ = true;
                } else {
                    raw_ += got;
                    unread_ -= got;
                }
                more = got > 0 && unread_ > 0;
            }
            bool illFormed = false;
            filled_ = const_cast<char *>(checkUtf8(filled_, raw_, more, illFormed));
            if (illFormed)
                illFormedAt_ = before_ + (filled_ - start);
            if (illFormed || !more) {
                // The parser meets the end of the text where the well-formed part ends.
                *filled_ = '\0';
                finished_ = true;
            }
        }
    }

    std::unique_ptr<char[]> buffer_;
    char *raw_; // the end of what was read
    char *filled_; // the end of what was checked, and handed to the parser
    char *src_;
    qsizetype before_ = 0; // bytes of the text before the buffer's start
    qsizetype unread_;
    Source source_;
    qsizetype illFormedAt_ = -1;
    Escapes *escapes_ = nullptr;
    bool finished_ = false;
    bool readFailed_ = false;
};

} // namespace
} // namespace CacheFileFormat

// The JSON library copies a string's plain characters one by one unless told how to take them
// from a stream at once, as here for the cache's text.
template <>
template <>
inline void rapidjson::Reader::ScanCopyUnescapedString(CacheFileFormat::StreamedText &text, StackStream<char> &copy)
{
    text.copyPlainRun([&copy](const char *from, size_t size) {
        char *const into = static_cast<char *>(copy.Push(rapidjson::SizeType(size)));
        // Most runs are a path's component: short copies are made inline, without a call.
        if (size >= 8 && size <= 16) {
            std::memcpy(into, from, 8);
            std::memcpy(into + size - 8, from + size - 8, 8);
        } else if (size >= 4 && size < 8) {
            std::memcpy(into, from, 4);
            std::memcpy(into + size - 4, from + size - 4, 4);
        } else if (size < 4) {
            for (size_t at = 0; at < size; ++at)
                into[at] = from[at];
        } else {
            std::memcpy(into, from, size);
        }
    });
}

namespace CacheFileFormat {
namespace {

DecodeResult decodeText(qsizetype size, StreamedText::Source source, const FilesRead &filesRead, Threads threads)
{
    rapidjson::Reader reader;
    StreamedText text(size, std::move(source));
    Handler handler(size, filesRead, threads);
    text.noteEscapesIn(handler.escapes());
    constexpr unsigned flags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;
    const rapidjson::ParseResult parsed = reader.Parse<flags>(text, handler);
    DecodeResult result;
    if (text.readFailed()) {
        result.error = QStringLiteral("the file could not be read");
        return result;
    }
    if (text.illFormedAt() >= 0) {
        result.error = QStringLiteral("%1 (at byte %2)")
                           .arg(QString::fromUtf8(rapidjson::GetParseError_En(rapidjson::kParseErrorStringInvalidEncoding)))
                           .arg(text.illFormedAt());
        return result;
    }
    if (!parsed) {
        result.error = !handler.error.isEmpty()
            ? handler.error
            : QStringLiteral("%1 (at byte %2)").arg(QString::fromUtf8(rapidjson::GetParseError_En(parsed.Code()))).arg(parsed.Offset());
        return result;
    }
    result.decoded = handler.result();
    if (!result.decoded)
        result.error = handler.error.isEmpty() ? QStringLiteral("incomplete document") : handler.error;
    return result;
}

} // namespace

DecodeResult decode(QByteArrayView bytes, const FilesRead &filesRead, Threads threads)
{
    qsizetype copied = 0;
    return decodeText(
        bytes.size(),
        [&](char *into, qsizetype size) {
            std::memcpy(into, bytes.data() + copied, size_t(size));
            copied += size;
            return size;
        },
        filesRead, threads);
}

DecodeResult decode(QIODevice &file, const FilesRead &filesRead, Threads threads)
{
    return decodeText(
        file.size(), [&](char *into, qsizetype size) { return qsizetype(file.read(into, size)); }, filesRead, threads);
}

} // namespace CacheFileFormat
