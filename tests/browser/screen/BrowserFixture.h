/*
 * Answers the browser's searches from rows held in memory and builds a browser state ready to be
 * driven by a test. A query first stops at the gate, then picks its collection's rows by name and
 * by filters, and returns them in the shape of a real answer. The gate lets a test hold one
 * collection's query back while other things happen. Only the gate is guarded by the mutex, so the
 * rows have to be in place before a search starts.
 */
#pragma once

#include "audition/AudioPlayerManager.h"
#include "BrowserModels.h"
#include "browser/screen/BrowserState.h"
#include "library/annotations/ResultFiltering.h"
#include "platform/Defaults.h"
#include "upkeep/HiddenFileManager.h"
#include "library/annotations/MetadataOverrideStore.h"
#include "upkeep/MissingFileTracker.h"
#include "ui/OverlayStatus.h"
#include "library/index/StableFileID.h"
#include "settings/SyncSettings.h"
#include "library/annotations/TagStore.h"
#include "TempDir.h"
#include "settings/UserSettings.h"

#include <QHash>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>

// An index held in memory. A collection can be gated: its queries wait until it is opened.
class FakeIndex : public BrowserIndexQueries {
public:
    QHash<QUuid, QList<FileInfo>> files;
    QHash<QUuid, QList<FolderEntry>> folders;
    // Mutable, because queries are const, and atomic, because they may run off the test's thread.
    mutable std::atomic<int> queries{0};

    // Holds back one collection at a time: a second call replaces the first.
    void gate(const QUuid &collection)
    {
        std::lock_guard lock(mutex_);
        gated_ = collection;
    }
    void open()
    {
        {
            std::lock_guard lock(mutex_);
            gated_.reset();
        }
        // Several queries may be waiting, so all are woken, and after the lock is released so that
        // they can take it at once.
        opened_.notify_all();
    }

    QList<FileInfo> filesInFolder(const QString &, const ListingOptions &) const override { return {}; }
    // A name matches when it holds the lower-cased text; filters and order as the pipeline
    // has them: filter-only listings in the listing order, the rest in the index's order.
    CollectionRows collectionRows(const CollectionQuery &query, const QUuid &collection, MetadataInheritance &snapshot,
                                  std::stop_token) const override
    {
        // The stop token is not looked at, so a stop request does not release a query held here.
        wait(collection);
        const QString lowered = query.text.toLower();
        const bool narrow = ResultFiltering::narrows(query.filters);
        CollectionRows rows;
        if (query.filters.mode == SearchFilters::Mode::Files) {
            // An empty text is contained in every name, so a search by filters alone starts from
            // all the collection's files. An unknown collection gives an empty list.
            QList<FileInfo> found;
            for (const FileInfo &info : files.value(collection)) {
                if (info.name.toLower().contains(lowered))
                    found.append(info);
            }
            if (narrow)
                found = ResultFiltering::fileMatchesFilters(found, query.filters, snapshot);
            if (narrow && query.text.isEmpty())
                IndexOrder::sortFileListing(found, query.options);
            rows.files = FileRows::fromInfos(found);
            return rows;
        }
        // In this mode an empty search gives no rows, while the files mode above gives every file.
        if (query.text.isEmpty() && !narrow)
            return rows;
        for (const FolderEntry &folder : folders.value(collection)) {
            if (folder.name.toLower().contains(lowered))
                rows.folders.append(folder);
        }
        if (narrow)
            rows.folders = ResultFiltering::filterFolderResults(rows.folders, query.filters, snapshot);
        // Collapsing comes after the filters: when /A/Kits fails them and /A/Kits/Snares passes,
        // Snares has to stay.
        rows.folders = ResultFiltering::topMostFolders(rows.folders);
        return rows;
    }

private:
    void wait(const QUuid &collection) const
    {
        // Counted before the wait, so a test can see that a query has arrived while it is still
        // held.
        ++queries;
        std::unique_lock lock(mutex_);
        // An empty gate equals no collection, so the query passes at once. The condition is tested
        // under the lock before sleeping, so an earlier open() is not missed.
        opened_.wait(lock, [&] { return gated_ != collection; });
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable opened_;
    std::optional<QUuid> gated_;
};

// The id comes from the path, so a node built separately for the same path matches the one in the
// search results.
inline FileInfo fakeFile(const QString &path, std::optional<qint64> bpm = std::nullopt)
{
    FileInfo info;
    info.path = path;
    info.name = path.section(u'/', -1);
    info.id = stableFileID(path);
    info.bpm = bpm;
    return info;
}

// A browser state over private defaults, three collections A, B and C, and a fake index.
struct BrowserFixture : BrowserModels {
    std::shared_ptr<FakeIndex> index = std::make_shared<FakeIndex>();
    QUuid a = QUuid::createUuid();
    QUuid b = QUuid::createUuid();
    QUuid c = QUuid::createUuid();
    // Declared last, so it is destroyed before the index handle and before the models in the base
    // class.
    std::unique_ptr<BrowserState> state;

    BrowserFixture()
    {
        // The collections and the selection are set before the state is built, so it starts on A.
        settings.setBookmarks({BookmarkGroup{a, "A", {}, "EF5356"}, BookmarkGroup{b, "B", {}, "EF5356"},
                               BookmarkGroup{c, "C", {}, "EF5356"}});
        settings.setSelectedGroup(0);
        index->files[a] = {fakeFile("/A/kick 120.wav", 120), fakeFile("/A/snare.wav", 90), fakeFile("/A/Loops/kick loop.wav")};
        index->files[b] = {fakeFile("/B/kick b.wav", 120), fakeFile("/B/hat.wav")};
        index->files[c] = {fakeFile("/C/kick c.wav")};
        state = std::make_unique<BrowserState>(services(index));
    }

    QStringList resultPaths() const
    {
        QStringList list;
        for (const LightweightNode &node : state->tree().searchResults())
            list.append(node.path);
        return list;
    }
};

// Whether the state has no search running nor waiting on a timer.
inline bool searchDone(const BrowserState &state)
{
    return !state.isSearching() && !state.pipeline().isSearchTimerActive() && !state.pipeline().isFilterDebounceActive();
}
