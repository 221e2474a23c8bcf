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

#include <deque>
#include <functional>
#include <memory>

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
        tree->setListingExecutor([this](std::function<void()> job) { jobs.push_back(std::move(job)); });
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
