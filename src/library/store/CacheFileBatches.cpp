/*
 * Runs the work a cache reading hands to other threads. Folder batches pass through a queue to one
 * kept thread, which files them outside the lock and returns the emptied batches for refilling.
 * Search paths are resolved to ids part by part against an index and folder map that must stay
 * unchanged meanwhile. A part that meets an unknown path is only marked, since adding paths is
 * left to the reading thread.
 */
#include "library/store/CacheFileBatches.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>

namespace CacheFileFormat {

QThreadPool *keptPool(int threads)
{
    auto *pool = new QThreadPool;
    pool->setMaxThreadCount(threads);
    pool->setExpiryTimeout(keptPoolExpiryMs);
    return pool;
}

QThreadPool &keptLines()
{
    static QThreadPool *const pool = keptPool(keptLineThreads);
    return *pool;
}

FilingLine::FilingLine(File file)
    : file_(std::move(file))
{
    running_ = QtConcurrent::run(&keptLines(), handOver([this] { run(); }, this));
}

void FilingLine::run()
{
    std::unique_lock keeping(mutex_);
    for (;;) {
        changed_.wait(keeping, [this] { return closed_ || !waiting_.empty(); });
        // Tested even while batches wait, so closing without a drain first drops them.
        if (closed_) // a reading given up: what is left is not filed
            return;
        std::unique_ptr<FolderBatch> batch = std::move(waiting_.front());
        waiting_.pop_front();
        // Set under the same lock as the pop: otherwise drain() could see an empty queue and
        // return while this batch is still being filed.
        filing_ = true;
        // Wakes a hand() blocked on a full queue: eight may wait while a ninth is filed.
        changed_.notify_all();
        keeping.unlock();
        file_(*batch);
        batch->clear();
        keeping.lock();
        spare_.push_back(std::move(batch));
        filing_ = false;
        changed_.notify_all();
    }
}

void lookUp(TokenBatch &batch, const IndexData &index, const ByText<IndexData::Id> &folders, SpareTexts &spare)
{
    struct Looked {
        IndexData::Id folder = IndexData::none;
        std::string_view component;
        size_t hash = 0;
    };
    constexpr auto step = quint32(pathsLookedUpTogether);
    std::array<Looked, step> looked;
    std::string_view folderText;
    IndexData::Id folder = IndexData::none;
    bool anyMissed = false;
    for (TokenBatch::Part &part : batch.parts) {
        part.ids.reserve(part.pathCount); // room the reading thread took, where it did
        // A part of 150 paths goes in groups of 64, 64 and 22.
        for (quint32 from = 0; from < part.pathCount && !part.missed; from += step) {
            const quint32 count = std::min(step, part.pathCount - from);
            for (quint32 i = 0; i < count && !part.missed; ++i) {
                const std::string_view path = batch.path(part.firstPath + from + i);
                Looked &next = looked[i];
                next.folder = IndexData::none;
                next.component = path;
                if (const size_t slash = path.rfind('/'); slash != std::string_view::npos) {
                    // The null test tells "no folder yet" from the empty folder text of a path
                    // such as "/a".
                    if (folderText.data() == nullptr || path.substr(0, slash) != folderText) {
                        const auto known = folders.find(path.substr(0, slash));
                        if (known == folders.end()) {
                            part.missed = true;
                            break;
                        }
                        // Views the map's own key, so it stays valid from one part to the next.
                        folderText = known->first;
                        folder = known->second;
                    }
                    next.folder = folder;
                    next.component = path.substr(slash + 1);
                }
                next.hash = IndexData::filePathHash(next.folder, next.component);
                index.prefetchFilePathSlot(next.hash);
            }
            if (part.missed)
                break;
            findPrefetched(index, std::span(looked.data(), count), [&](const Looked &path) {
                const IndexData::Id id = index.findFilePath(path.folder, path.component, path.hash);
                if (id == IndexData::none) {
                    part.missed = true;
                    return false;
                }
                part.ids.push_back(id);
                return true;
            });
        }
        if (part.missed) {
            // Ids found before the miss are dropped, as the reading thread goes through the whole
            // part again.
            part.ids = {};
            anyMissed = true;
            continue;
        }
        std::sort(part.ids.begin(), part.ids.end());
        part.ids.erase(std::unique(part.ids.begin(), part.ids.end()), part.ids.end());
        // Five paths with one repeat leave four ids in room for five; the exact-size copy lets the
        // list be moved into the index as it is.
        if (part.ids.size() != part.ids.capacity())
            part.ids = std::vector<IndexData::Id>(part.ids.begin(), part.ids.end());
    }
    // One missed part keeps the whole text, which its paths are read from again.
    if (!anyMissed)
        spare.put(batch);
}

} // namespace CacheFileFormat
