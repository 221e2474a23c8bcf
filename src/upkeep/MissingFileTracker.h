#pragma once

#include "upkeep/SyncIssue.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <memory>

class MountTable;
struct LibraryCheckFindings;

// What is known, for this run, about items of the library gone from disk: the paths known to
// be missing, and the queue of issues that wait for the user (the first one is shown). Fed by
// the library check, which replaces everything, and by single reports when a vanished row is
// tapped or a vanished file previewed. Main thread only; nothing is stored. What a single report
// is (which folders around it are gone) is looked at on a file thread (FileThreads): those
// folders may lie on a share that no longer answers.
class MissingFileTracker : public QObject {
    Q_OBJECT
public:
    explicit MissingFileTracker(QObject *parent = nullptr);
    ~MissingFileTracker() override;

    static MissingFileTracker &shared();

    const QSet<QString> &missingPaths() const { return missingPaths_; }
    const QList<SyncIssue> &promptQueue() const { return promptQueue_; }
    const QSet<QString> &skippedPromptPaths() const { return skippedPromptPaths_; }

    // Every root of every collection as the index last recorded them; only the index writes it.
    const QStringList &syncedRootPaths() const { return syncedRootPaths_; }
    void setSyncedRootPaths(const QStringList &paths);

    // Raised by every workspace switch; a library check hands its findings over only when it
    // is unchanged since the check began.
    quint64 generation() const { return generation_; }
    // A workspace switch: the next generation, with nothing missing, queued or skipped.
    void resetForWorkspaceSwitch();

    // A file the player was asked to play, or a folder whose row was tapped, is gone. Its path
    // counts as missing at once; its issue (classify) is queued once the look at the folders
    // around it is back (reports looked at together are queued as their answers come), unless by then the path no longer counts as missing (found again,
    // cleared, replaced by a check) or a workspace switch came between.
    void reportMissingFile(const QUrl &url) { reportMissing(url, false); }
    void reportMissingFolder(const QUrl &url) { reportMissing(url, true); }
    void reportMissing(const QUrl &url, bool isFolder);

    // The issue a gone item raises: its unplugged drive; else the missing root folder; else the
    // file beside a folder that is there; else the top-most missing folder below the innermost
    // root that holds it.
    static SyncIssue classify(const QString &path, bool isFolder, const QStringList &roots, const MountTable &mounts);
    // The roots equal to the path or above it, in their order.
    static QStringList rootsContaining(const QStringList &roots, const QString &path);

    // A library check's findings replace the missing paths and rebuild the queue: unplugged
    // drives, then missing root folders (each in name order), then the moved folders already
    // queued and the newly found ones. Skipped paths are left out.
    void updateFromScan(const LibraryCheckFindings &findings);
    QList<SyncIssue> filterSkipped(const QList<SyncIssue> &issues) const;

    // Folders that could not be looked at (their drive does not answer) count as missing, beside
    // what is missing already; no issue is queued for them.
    void markUnreachable(const QStringList &paths);

    // The exact path is no longer missing, queued or skipped.
    void forgetPath(const QString &path);
    // The item is on disk after all.
    void markPresent(const QUrl &url);
    // The path and everything below it are no longer missing, queued or skipped.
    void clearMissing(const QString &path);

    // The shown issue is skipped; checks no longer queue its path.
    void skipCurrentIssue();
    // Every queued issue of the shown issue's category is skipped.
    void skipIssuesLikeCurrent();

    // Moves the issues with the path to the end of the queue, the others keeping their order;
    // returns where they begin.
    static qsizetype removeIssuesWithPath(QList<SyncIssue> &queue, const QString &path);

signals:
    void missingPathsChanged();
    void promptQueueChanged();

private:
    struct Mailbox;
    void classified(const QString &path, quint64 generation, const SyncIssue &issue);
    void setMissingPaths(QSet<QString> paths);
    void setPromptQueue(QList<SyncIssue> queue);
    void forget(const QString &path);

    QSet<QString> missingPaths_;
    QList<SyncIssue> promptQueue_;
    QSet<QString> skippedPromptPaths_;
    QStringList syncedRootPaths_;
    quint64 generation_ = 0;
    std::shared_ptr<Mailbox> mailbox_;
};
