#pragma once

#include "../screen/BrowserModels.h"
#include "browser/screen/BrowserState.h"
#include "browser/tree/BrowserTree.h"
#include "platform/Defaults.h"
#include "browser/tree/FolderListing.h"
#include "upkeep/HiddenFileManager.h"
#include "library/annotations/MetadataOverrideStore.h"
#include "upkeep/MissingFileTracker.h"
#include "ui/OverlayStatus.h"
#include "library/index/StableFileID.h"
#include "settings/SyncSettings.h"
#include "library/annotations/TagStore.h"
#include "TempDir.h"
#include "settings/UserSettings.h"

#include <QCoreApplication>
#include <QHash>
#include <QThreadPool>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// An index held in memory that answers the two folder questions of the tree.
class FolderIndex : public BrowserIndexQueries {
public:
    QHash<QString, QList<FileInfo>> filesByFolder;
    QHash<QString, QStringList> subfolders;

    QList<FileInfo> filesInFolder(const QString &path, const ListingOptions &) const override
    {
        return filesByFolder.value(path);
    }
    QStringList recordedSubfolders(const QString &path) const override { return subfolders.value(path); }
    // With answersRows, a folder's files also come as rows in the listing order, as a real
    // index gives them.
    bool answersRows = false;
    std::optional<FileRows> listedFileRows(const QString &path, const ListingOptions &options) const override
    {
        if (!answersRows)
            return std::nullopt;
        QList<FileInfo> files = filesByFolder.value(path);
        IndexOrder::sortFileListing(files, options);
        return FileRows::fromInfos(files);
    }
    CollectionRows collectionRows(const CollectionQuery &, const QUuid &, MetadataInheritance &, std::stop_token) const override
    {
        return {};
    }
};

// An index whose answers about some folders do not come until the test lets them, as a listing
// on a drive that stopped answering does not: what a folder that cannot be read recorded
// (recordedSubfolders, asked by the tree's listing of the folder) and its files
// (filesInFolder, asked by a reveal's listing). The file rows of an expansion come as rows
// (listedFileRows), which never wait.
class StuckIndex : public FolderIndex {
public:
    QSet<QString> stuck;

    StuckIndex() { answersRows = true; }
    ~StuckIndex() override { release(); }

    QList<FileInfo> filesInFolder(const QString &path, const ListingOptions &options) const override
    {
        waitIfStuck(path);
        return FolderIndex::filesInFolder(path, options);
    }
    QStringList recordedSubfolders(const QString &path) const override
    {
        waitIfStuck(path);
        return FolderIndex::recordedSubfolders(path);
    }
    // How many calls wait now.
    int waiting() const
    {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    // Lets every waiting call (and every later one) answer, and waits until they have.
    void release()
    {
        std::unique_lock lock(mutex_);
        released_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return waiting_ == 0; });
    }

private:
    void waitIfStuck(const QString &path) const
    {
        if (!stuck.contains(path))
            return;
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.wait(lock, [this] { return released_; });
        --waiting_;
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable int waiting_ = 0;
    bool released_ = false;
};

inline FileInfo indexedFile(const QString &path)
{
    FileInfo info;
    info.path = path;
    info.name = path.section(u'/', -1);
    info.id = stableFileID(path);
    return info;
}

inline LightweightNode folderRow(const QString &path)
{
    return FolderListing::folderNode(path);
}

inline LightweightNode fileRow(const QString &path)
{
    return LightweightNode::file(indexedFile(path));
}

// A browser state over private defaults with two collections A and B, an in-memory index and
// a tree whose listing jobs wait until the test runs them.
struct TreeOpsFixture : BrowserModels {
    std::shared_ptr<FolderIndex> index = std::make_shared<FolderIndex>();
    QUuid a = QUuid::createUuid();
    QUuid b = QUuid::createUuid();
    std::unique_ptr<BrowserState> state;
    std::unique_ptr<BrowserTree> tree;
    std::deque<std::function<void()>> jobs;

    TreeOpsFixture()
    {
        settings.setBookmarks({BookmarkGroup{a, "A", {}, "EF5356"}, BookmarkGroup{b, "B", {}, "EF5356"}});
        settings.setSelectedGroup(0);
        state = std::make_unique<BrowserState>(services(index));
        tree = std::make_unique<BrowserTree>(*state);
        tree->setListingExecutor([this](const QString &, std::function<void()> job) { jobs.push_back(std::move(job)); });
    }

    // Delivers what finished jobs posted to the main thread.
    static void deliver()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Runs every waiting listing job (and any it leads to) and applies the results.
    void runJobs()
    {
        while (!jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.pop_front();
            job();
            deliver();
        }
    }
};
