#pragma once

// The batches a cache file's reading hands to other threads: the folder map's records to file,
// and the search index's paths to look up. Internal to the cache file's reading. A batch is used
// by one thread at a time, handed over through FilingLine or a thread pool's task; SpareTexts
// and FilingLine may be used from any thread.

#include "library/index/IndexData.h"
#include "platform/ThreadHandOver.h"

#include <QFuture>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QThreadPool;

namespace CacheFileFormat {

// A pool of up to `threads` threads for a cache load's work, created once and never destroyed.
// Its threads stay from one load to the next while loads come within keptPoolExpiryMs of one
// another (loads in quick succession, a benchmark's runs), so that a load neither starts
// its threads nor waits for them to end; a thread idle longer ends by itself, off any load.
QThreadPool *keptPool(int threads);
constexpr int keptPoolExpiryMs = 30000;

// Threads for each reading's own lines of work (its filing line, its work on the file records),
// which each must start at once: a reading hands batches to its filing line and waits when the
// line falls behind. A thread started for each reading would cost more to start and end than to
// wake, and its end hands its stack's pages back, which stops every processor the process runs on
// for a moment, while the reading waits for it. Any thread.
QThreadPool &keptLines();
// Each reading holds two lines at most: this many lets more readings run at once than are ever
// asked for (the application reads one cache at a time; tests and benchmarks a few), and
// threads not needed are never started.
constexpr int keptLineThreads = 64;

// File paths are looked up some at a time, so that their lookups wait for memory together
// instead of one after another: as each one's folder and hash are known, its slot in the hash
// table is asked into the cache (IndexData::prefetchFilePathSlot); then findPrefetched asks in
// each one's entry, then each one's text, and only then hands them to `find` one by one, while
// it returns true. Each of `paths` has the `hash` of its path.
constexpr size_t pathsLookedUpTogether = 64;
template <typename Path, typename Find>
inline void findPrefetched(const IndexData &index, std::span<Path> paths, Find &&find)
{
    for (const Path &path : paths)
        index.prefetchFilePathEntry(path.hash);
    for (const Path &path : paths)
        index.prefetchFilePathText(path.hash);
    for (Path &path : paths) {
        if (!find(path))
            return;
    }
}

// Maps keyed by UTF-8 text that are asked with views.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};
template <typename Value>
using ByText = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

// About a thousand of the search index's paths, as read: whole tokens' lists or a part of a long
// one, each part to be looked up into its own sorted list of path ids.
struct TokenBatch {
    struct Part {
        std::vector<IndexData::Id> *list = nullptr; // where the token's paths go in the index
        size_t batch = 0; // the batch's place in reading order
        quint32 firstPath = 0;
        quint32 pathCount = 0;
        bool missed = false; // a path of it is not in the index yet
        std::vector<IndexData::Id> ids; // sorted and each once, unless missed
    };
    std::string text; // the paths one after another
    std::vector<quint32> ends; // where each path's text ends
    std::vector<Part> parts;

    // Starts a part of the given token's list with the next path.
    void open(std::vector<IndexData::Id> *list, size_t place)
    {
        Part part;
        part.list = list;
        part.batch = place;
        part.firstPath = quint32(ends.size());
        parts.push_back(std::move(part));
    }

    std::string_view path(quint32 at) const
    {
        const quint32 begin = at > 0 ? ends[at - 1] : 0;
        return {text.data() + begin, size_t(ends[at] - begin)};
    }
};

// The text buffers of batches looked up, for the batches after: a buffer used again lies in
// memory already faulted in, where a new one of its size would fault in every page (any thread).
class SpareTexts {
public:
    void put(TokenBatch &batch)
    {
        batch.text.clear();
        batch.ends.clear();
        std::lock_guard keeping(mutex_);
        texts_.push_back(std::move(batch.text));
        ends_.push_back(std::move(batch.ends));
    }
    void take(TokenBatch &batch, size_t bytes, size_t paths)
    {
        {
            std::lock_guard keeping(mutex_);
            if (!texts_.empty()) {
                batch.text = std::move(texts_.back());
                batch.ends = std::move(ends_.back());
                texts_.pop_back();
                ends_.pop_back();
                return;
            }
        }
        batch.text.reserve(bytes);
        batch.ends.reserve(paths);
    }

private:
    std::mutex mutex_;
    std::vector<std::string> texts_;
    std::vector<std::vector<quint32>> ends_;
};

// Folder records read from the folder map and not yet filed: their files, subdirectories and
// ends, in reading order, with their texts one after another.
struct FolderBatch {
    enum class Kind : quint8 { File, Subdirectory, FolderEnd };
    struct Entry {
        Kind kind = Kind::File;
        quint32 offset = 0; // a file's path and then its name, or a subdirectory's path
        quint32 length = 0;
        quint32 nameLength = 0;
        std::optional<qint64> bpm;
        const QString *key = nullptr; // in the reading's table of keys, which only grows meanwhile
        std::optional<double> duration;
        size_t folder = 0; // of a folder's end: its place in folders
    };
    struct Folder {
        QString key;
        IndexData::FolderRecord record; // without its files and subdirectories
    };
    std::string text;
    std::vector<Entry> entries;
    std::vector<Folder> folders;

    std::string_view textAt(quint32 offset, quint32 length) const { return {text.data() + offset, length}; }
    quint32 addText(std::string_view more)
    {
        const auto offset = quint32(text.size());
        text.append(more);
        return offset;
    }
    void clear()
    {
        text.clear();
        entries.clear();
        folders.clear();
    }
};

// One thread (of keptLines) that files batches in the order they are handed to it, while the
// hand-over goes on reading; batches filed are kept for the hand-over to fill again. Handing over
// waits while many batches are still to be filed, so that a reading far ahead of the filing holds
// no more than those in memory.
class FilingLine {
public:
    using File = std::function<void(FolderBatch &)>;

    explicit FilingLine(File file);
    FilingLine(const FilingLine &) = delete;
    FilingLine &operator=(const FilingLine &) = delete;
    ~FilingLine()
    {
        {
            std::lock_guard keeping(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
        running_.waitForFinished();
        handOverAcquire(this); // the run's end
    }

    // Reading thread: a batch to fill, one filed before where there is one.
    std::unique_ptr<FolderBatch> take(size_t entries, size_t bytes)
    {
        std::lock_guard keeping(mutex_);
        if (spare_.empty()) {
            auto batch = std::make_unique<FolderBatch>();
            batch->entries.reserve(entries);
            batch->text.reserve(bytes);
            return batch;
        }
        std::unique_ptr<FolderBatch> batch = std::move(spare_.back());
        spare_.pop_back();
        return batch;
    }

    // Reading thread: hands a filled batch over.
    void hand(std::unique_ptr<FolderBatch> batch)
    {
        std::unique_lock keeping(mutex_);
        changed_.wait(keeping, [this] { return waiting_.size() < maxWaiting; });
        waiting_.push_back(std::move(batch));
        changed_.notify_all();
    }

    // Reading thread: returns once every batch handed over is filed.
    void drain()
    {
        std::unique_lock keeping(mutex_);
        changed_.wait(keeping, [this] { return waiting_.empty() && !filing_; });
    }

private:
    static constexpr size_t maxWaiting = 8;

    void run();

    File file_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<FolderBatch>> waiting_;
    std::vector<std::unique_ptr<FolderBatch>> spare_;
    bool filing_ = false;
    bool closed_ = false;
    QFuture<void> running_; // its run on the kept thread, started once the rest is made
};

// Looks a batch's paths up among the folders and file paths known so far, which nothing may
// change meanwhile: any number of batches at once, on any threads. A part with a path not found
// is left for the reading thread, with the batch's text. The paths of a folder come together, so
// a folder's text is looked up once per run; and pathsLookedUpTogether at a time (findPrefetched).
void lookUp(TokenBatch &batch, const IndexData &index, const ByText<IndexData::Id> &folders, SpareTexts &spare);

} // namespace CacheFileFormat
