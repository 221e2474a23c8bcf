#pragma once

#include "library/metadata/AudioMetadataReader.h"
#include "library/index/IndexBuilder.h"
#include "library/scan/ScanProgress.h"

#include "library/scan/DirectoryListing.h"
#include "library/scan/WalkBounds.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <atomic>
#include <deque>
#include <memory>
#include <stop_token>
#include <vector>

#include <sys/types.h>

// The walk of a folder tree below a root of a collection into an IndexBuilder: one folder
// record per folder, one file record per audio or MIDI file, the files' name tokens and folder
// keywords. Depth first in listing order; symbolic links are followed within the bounds of
// WalkBounds: a link to the root or to the target of a link followed on the way, above one of
// them or to a folder inside one of them is left out, so that each folder inside them is
// indexed at its own path and no loop is walked; so is a real folder reached a second time
// (its files are indexed once, under the path first reached). A folder left out is not walked
// and not listed among its parent's subfolders; one that is there but cannot be read is listed
// without a record. The bounds are those of the collection's outermost root holding the folder
// the walk starts at, whichever that is. A folder walked twice in one builder, for collections
// whose bounds differ, lists the subfolders either walk found.
// A file's folder keywords are taken below the first root of the collection's list that holds
// it, as IndexData::rebuildKeywordIndex takes them after a load. A folder that is there but
// cannot be read (permissions, a listing that fails part-way) is named in the builder's
// unreadable folders. File metadata is read on worker threads in batches; the records come
// out in the same order whatever the timing. Runs on the thread that calls it (a worker); the
// readers are its own, one pool for each mount, so that a share that stopped holds only its own.
//
// The walk's thread works on the mount the folder truly lies on (found through MountGate; a
// folder on a mount that does not answer is passed by whole) and makes no call on another: an
// entry that leads to another mount (a mount point, a link into a share) is walked by a job in
// that mount's lane, through MountGate, into a builder of its own that reads its files' metadata
// on its own thread, and what it found is merged in the walk's order. When that mount does not
// answer, the entry is passed by (named in the builder's passed-by folders) and the walk goes on
// with the rest; a passed-by entry that is not named like an indexed file is listed among its
// parent's subfolders, as an unreadable folder is.
class DirectoryIndexer {
public:
    // Folders below the root a walk enters, at most.
    static constexpr int maxDepth = WalkBounds::maxDepth;

    // A folder as the counting pass listed it, kept for the walk that follows, so that each
    // folder is listed once per scan. The walk takes a listing only while the folder's identity
    // and modification time are still the ones the count saw.
    struct CountedFolder {
        DirectoryListing::FolderIdentity identity;
        std::vector<DirectoryListing::Entry> entries;
        std::vector<QByteArray> invalidNames;
    };
    using CountedFolders = QHash<QString, CountedFolder>;

    // `counted`, when given, holds the counting pass's listings; the walk takes those it uses
    // and drops the rest below the folders it walks.
    DirectoryIndexer(IndexBuilder &builder, ScanProgress *progress, std::stop_token stop,
                     CountedFolders *counted = nullptr);
    ~DirectoryIndexer();

    // Walks the folder (normally the root itself, passed as both paths) and returns when the
    // builder holds all of it, or at the first cancellation checkpoint after a stop request.
    // `collectionRoots`: the roots of the collection in its order (none: the root alone), which
    // bound the walk and choose each file's keyword root. `indexed`, for a walk that starts
    // below the root: the folders the index holds, of which a real folder held at a path outside
    // the walked folder is not entered again (as the walk from the root entered it once).
    void indexDirectory(const QString &path, const QUuid &groupID, const QString &rootPath,
                        const QStringList &collectionRoots = {}, const IndexedFolders *indexed = nullptr);

    // The counting pass: adds every indexed file below the folder to progTotal and every folder
    // met to progFolders, reporting every 50th folder, entering the folders the walk would.
    // Reads no file. The listings go into `keep`, when given, for the walk that follows.
    static void countAudioFiles(const QString &path, ScanProgress &progress, std::stop_token stop,
                                CountedFolders *keep = nullptr, const QStringList &collectionRoots = {});

private:
    // An open folder its files are read relative to; closed with the last file read from it.
    class FolderHandle;
    // What the readers need of a folder, shared by its files.
    struct FolderReading {
        QString path;
        std::shared_ptr<const FolderHandle> handle; // null: its files are read by their full paths
        AudioFileMetadata names; // the tempo and key the folder names give its files
    };
    struct PendingFile {
        IndexData::Id record;
        QString name; // as displayed and as on disk
        std::shared_ptr<const FolderReading> folder;
    };
    struct FolderKey {
        dev_t device;
        ino_t inode;
        friend bool operator==(const FolderKey &, const FolderKey &) = default;
    };
    // The counting pass's listings, made ahead of it on other threads.
    class ListingAhead;
    // What a walk of an entry on another mount hands back.
    struct ElsewhereWalk;
    enum class Elsewhere { LeftOut, Folder, File, PassedBy };

    // Files handed to the readers together, with what they found, by the place in `files`.
    // The readers take runs of files from the front; the batch lives as long as one holds it.
    struct Batch {
        static constexpr size_t run = 8; // files a reader takes at once
        std::vector<PendingFile> files;
        std::vector<AudioFileMetadata> read;
        std::atomic<size_t> next = 0; // the first file no reader has taken
        std::atomic<size_t> done = 0; // files read
        std::atomic<bool> finished = false;

        // Reads runs of files until none is left to take (any thread).
        void readRuns();
        // Returns once every file is read, reading what is left on this thread.
        void waitUntilRead();
    };

    // `folderNames`: the tempo and key the folder names give the folder's files. Returns
    // whether the folder is a subfolder of its parent: walked, or there but unreadable.
    bool walk(const QString &path, const QUuid &groupID, const QString &rootPath, int depth,
              const AudioFileMetadata &folderNames);
    // Walks, or reads, an entry of the folder being walked that leads to another mount, through
    // MountGate: a folder's records are merged into the builder, a file's metadata is handed back
    // in `fileMetadata` (`folderNames`: the tempo and key the walked folder's names give it).
    Elsewhere walkElsewhere(const QString &entryPath, const QString &name, const QUuid &groupID,
                            const QString &rootPath, const AudioFileMetadata &folderNames,
                            AudioFileMetadata &fileMetadata);
    // Hands the pending files to the readers and goes on walking. A few batches are read at once,
    // so that the readers never wait for the slowest file of one batch; the oldest is taken in
    // first when that many are out.
    void readPendingMetadata();
    // Waits for the oldest batch being read and writes its metadata into the records, in order.
    void takeReadMetadata();

    IndexBuilder &builder_;
    ScanProgress *progress_;
    std::stop_token stop_;
    CountedFolders *counted_;
    // The first of the collection's roots that holds the folder; `rootPath` when none does.
    const QString &keywordRootOf(const QString &folder, const QString &rootPath) const;

    // A walk of another mount's part, in that mount's lane: its files are read on its own thread.
    bool readHere_ = false;
    QString mount_; // the mount the walk's thread works on
    std::unique_ptr<WalkBounds> bounds_;
    const IndexedFolders *indexed_ = nullptr;
    // A copy of indexed_ for the walks of entries on other mounts, which may outlive this walk;
    // made once, at the first.
    std::shared_ptr<const IndexedFolders> indexedCopy_;
    QString start_; // the folder indexDirectory walks
    QStringList followed_; // the targets of the links followed down to the folder being walked
    QStringList keywordRoots_;
    bool namesFromParent_ = false; // whether a folder's names follow from its parent's
    std::vector<FolderKey> walkStack_;
    std::vector<PendingFile> pending_;
    IndexData::TokenLists nameLists_; // the collection's name token lists, for addNameTokens
    std::deque<std::shared_ptr<Batch>> reading_; // the batches the readers have, oldest first
};
