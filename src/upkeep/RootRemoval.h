#pragma once

#include "upkeep/SyncIssue.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class MissingFileTracker;
class PopUpPresenter;
class UserSettings;

// Takes missing items out of the library: a root folder out of every collection that holds
// it, a folder inside a root or a file out of the index; with the confirmations asked first.
// Main thread only.
class RootRemoval {
public:
    struct Hooks {
        // The root folders of every collection as the index recorded them.
        std::function<QStringList()> indexedRoots;
        // Drops a path from the index's roots of every collection (nothing is indexed again).
        std::function<void(const QString &)> removeRootEverywhere;
        // The collections' roots changed: a sync, or a rebuild when the index is not fresh.
        std::function<void()> resyncAfterRootChange;
        // Takes a file, or a folder with everything below it, out of the index.
        std::function<void(const QString &)> reindexFiles;
        std::function<void(const QString &)> reindexFolders;
    };

    RootRemoval(Hooks hooks, UserSettings &settings, MissingFileTracker &tracker, PopUpPresenter &popUps);

    // Removes every root whose bookmark records or resolves to the path from every collection,
    // clears the path from the tracker and has the index follow.
    void removeRootFromCollections(const QString &path);

    // "Remove from browser?" for the tracker's first issue; "Remove" closes it, then runs
    // removeMissingItem.
    void confirmRemoveFromBrowser();
    // A missing root leaves the collections; a folder inside a root or a file leaves the index
    // and the tracker. It leaves the pop-ups alone.
    void removeMissingItem(const SyncIssue &issue);

    // The browser tree's "Remove folder?" before a root leaves the shown collection.
    static void confirmRemoveFolderFromCollection(PopUpPresenter &popUps, const QUrl &folder,
                                                  std::function<void()> removal);

private:
    Hooks hooks_;
    UserSettings &settings_;
    MissingFileTracker &tracker_;
    PopUpPresenter &popUps_;
};
