#pragma once

#include "upkeep/MarkedFolders.h"
#include "upkeep/StoredPathSet.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUuid>
#include <QVariantList>

#include <atomic>
#include <memory>
#include <optional>

class Defaults;
class MissingFileTracker;
class StoredSource;

// What the user chose not to see: hidden files and folders, hidden collections, skipped folders
// (a skipped folder shows its contents in its place) and folders exempt from the automatic
// skipping of nested subfolders; and the two marking modes: hide mode (marks are set, hidden
// items stay visible until it ends) and show-only-hidden mode (only hidden items show). The four
// sets live in the defaults and are written after every assignment; a stored set that cannot be
// read in full is kept aside before that write (Defaults). Main thread only, but for read(),
// which runs on any thread over a copy of the stored values; a worker thread of its own makes
// the spare copies of the stored arrays of hidden and skipped paths that changes edit (see
// StoredPathSet) and lets go of the arrays they replace.
class HiddenFileManager : public QObject {
    Q_OBJECT
public:
    // The keys of the defaults this store keeps its values under.
    static inline const QString hiddenPathsKey = QStringLiteral("HiddenFilePaths");
    static inline const QString hiddenCollectionIDsKey = QStringLiteral("HiddenCollectionIDs");
    static inline const QString skippedPathsKey = QStringLiteral("SkippedFolderPaths");
    static inline const QString exemptPathsKey = QStringLiteral("NestedSkipExemptPaths");

    HiddenFileManager(Defaults &defaults, MissingFileTracker &missingFiles, QObject *parent = nullptr);
    // Waits for the worker (see storeMarked).
    ~HiddenFileManager() override;

    static HiddenFileManager &shared();

    const QSet<QString> &hiddenPaths() const { return hidden_.paths(); }
    const QSet<QString> &hiddenGroupIDs() const { return hiddenGroupIDs_; } // upper-case UUID strings
    const QSet<QString> &skippedPaths() const { return skipped_.paths(); }
    const QSet<QString> &nestedSkipExemptPaths() const { return nestedSkipExemptPaths_; }
    void setHiddenPaths(QSet<QString> paths);
    void setHiddenGroupIDs(QSet<QString> ids);
    void setSkippedPaths(QSet<QString> paths);
    void setNestedSkipExemptPaths(QSet<QString> paths);
    // The folders that hold a hidden or skipped path below them, kept in step with both sets.
    const MarkedFolders &markedFolders() const { return markedFolders_; }

    bool isHideModeActive() const { return isHideModeActive_; }
    bool isShowOnlyHiddenActive() const { return isShowOnlyHiddenActive_; }

    // The collections that were selected when the user hid them, most recent last.
    const QList<QUuid> &autoDeselectedGroupStack() const { return autoDeselectedGroupStack_; }
    void pushAutoDeselectedGroup(const QUuid &id) { autoDeselectedGroupStack_.append(id); }
    std::optional<QUuid> popAutoDeselectedGroup();

    // Whether the browser leaves the path out. Show-only-hidden: everything not hidden. Hide
    // mode: nothing. Otherwise what is hidden, unless it is missing (a missing item must stay in
    // sight so the user can deal with it). A folder stands for everything below it.
    bool isExcluded(const QString &path) const;
    // Something strictly below the folder is hidden or skipped.
    bool hasMarkedDescendant(const QString &folderPath) const;
    // Whether the next change of either set edits a spare of its stored array rather than a copy
    // made on the spot (storeMarked); the worker makes them a moment after each change.
    bool hasSpares() const { return hidden_.hasSpare() && skipped_.hasSpare(); }

    void toggleHideMode();
    void toggleShowOnlyHidden();

    // Hiding a path unskips it and skipping a path unhides it. A set is written only when it
    // changed.
    void setHidden(bool hidden, const QStringList &paths);
    void setSkipped(bool skipped, const QStringList &paths);
    void setNestedSkipExempt(bool exempt, const QStringList &paths);
    void setCollectionHidden(bool hidden, const QUuid &id);

    // A folder moved: every marked path at or below the old place moves with it.
    void remapPaths(const QString &oldPath, const QString &newPath);
    // Re-reads the four sets (after a workspace switch or a restored backup) and ends both modes.
    void reloadFromDefaults();

    // The four sets as stored, and for each key whose stored value is not the set's stored form
    // already (absent, of another type, with entries skipped or repeated) that form, to be
    // written back when the sets are taken.
    struct StoredSets {
        struct Set {
            QSet<QString> items;
            std::optional<QVariantList> rewrite;
            StoredPathSet kept; // items with the array that stores them (rewrite, or the one read)
        };
        Set hiddenPaths;
        Set hiddenGroupIDs;
        Set skippedPaths;
        Set nestedSkipExemptPaths;
        MarkedFolders markedFolders; // of hiddenPaths and skippedPaths
    };
    // Reads the four keys; any thread, for the source's.
    static StoredSets read(StoredSource &source);
    // reloadFromDefaults with the sets already read: each set is taken (and written back where
    // read found it must be) and announced, then both modes end. The sets it held, and their
    // marked folders, are left in their place, for the caller to free where that holds no window.
    void take(StoredSets &sets);

signals:
    void hiddenPathsChanged();
    void hiddenGroupIDsChanged();
    void skippedPathsChanged();
    void nestedSkipExemptPathsChanged();
    void modesChanged();

private:
    void store(const QString &key, const QSet<QString> &set);
    // Writes the set and tells of its change.
    void hiddenPathsAssigned();
    void skippedPathsAssigned();
    // Writes the set's array, made for the changes since it was last written, and has a spare
    // copy of it made on the worker for the next change when the array before is still held
    // elsewhere (StoredPathSet). The arrays the set lets go of are freed on the worker too.
    void storeMarked(StoredPathSet HiddenFileManager::*set, const QString &key);
    void makeSpare(StoredPathSet HiddenFileManager::*set);
    void freeOnWorker(QVariantList array);
    void stopWorker();
    // The path's entry in the set, with the marked folders in step; true when the set changed.
    bool insertMarked(StoredPathSet &set, const QString &path);
    bool removeMarked(StoredPathSet &set, const QString &path);
    // Each path entered (marked) or taken out of the set; true when the set changed.
    bool markAll(StoredPathSet &set, bool marked, const QStringList &paths);
    // Every entry at or below oldPath moves below newPath; true when one did.
    bool remapMarked(StoredPathSet &set, const QString &oldPath, const QString &newPath);

    Defaults &defaults_;
    MissingFileTracker &missingFiles_;
    StoredPathSet hidden_;
    QSet<QString> hiddenGroupIDs_;
    StoredPathSet skipped_;
    QSet<QString> nestedSkipExemptPaths_;
    MarkedFolders markedFolders_;
    bool isHideModeActive_ = false;
    bool isShowOnlyHiddenActive_ = false;
    QList<QUuid> autoDeselectedGroupStack_;
    // The newest array of each set a spare is wanted of, read by the worker.
    std::shared_ptr<std::atomic<quint64>> hiddenSpareWanted_ = std::make_shared<std::atomic<quint64>>(0);
    std::shared_ptr<std::atomic<quint64>> skippedSpareWanted_ = std::make_shared<std::atomic<quint64>>(0);
    bool workerStopped_ = false; // the application quits
    QThreadPool worker_;
};
