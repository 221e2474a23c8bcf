#pragma once

#include "library/scan/DirectoryListing.h"
#include "platform/MountTable.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <utility>

// Which folders a walk below a root enters. A walk is bounded by the root it lies under,
// whichever folder it starts at (the root itself, or a folder a refresh found new below it):
// a link to that root, to a folder above it (up to "/") or to a folder inside it is never
// followed, so that every folder inside the root is indexed at its own path, however the
// listing orders its links; a root that is itself a link is walked through it, its target
// being the bound. Virtual file systems (proc, sysfs, ...) are never entered, nor
// folders nested deeper than maxDepth below the root, nor a real folder a second time (a
// second link to a folder outside the root). Shared by the walk, its counting pass and the
// checks that look for folders a walk has not seen yet, so that they agree on what a walk
// leaves out. The const members may be called from any thread; check() only from the one
// that owns the bounds.
class WalkBounds {
public:
    // Folders below the root a walk enters, at most.
    static constexpr int maxDepth = 128;

    enum class Verdict { Enter, Visited, Virtual, TooDeep, HoldsRoot };

    explicit WalkBounds(const QString &rootPath);

    // The root that bounds a walk of the path among a collection's roots: the outermost that
    // holds it (a nested root's walk is bounded as its outer root's walk is); the path itself
    // when none does.
    static QString boundingRoot(const QString &path, const QStringList &roots);
    // How many folders below the root the path lies (0 for the root, or a path not below it).
    int depthOf(const QString &path) const;

    const QString &root() const { return root_; }
    const MountTable &mounts() const { return mounts_; }

    // Whether the folder is the root or one above it.
    bool holdsRoot(const DirectoryListing::FolderIdentity &identity) const;
    // Where a folder entry reached at the path leads, for the walk: a link to the root or above
    // it, or to a folder inside the root, is left out. `link`: whether the entry is a symbolic
    // link (a listing tells); only links are looked at further.
    enum class Link { Followed, HoldsRoot, InsideRoot };
    Link linkTarget(const QString &path, bool link) const;
    bool leavesOutLink(const QString &path, bool link) const { return linkTarget(path, link) != Link::Followed; }
    // Whether a walk that reaches the folder at the path (listed in its parent, a link or not)
    // enters and reads it: a folder it leaves out, or one that cannot be read now, is not
    // worth a walk. For the checks, which ask about a few folders each.
    bool wouldEnter(const QString &path, bool link) const;

    // Whether a folder at the depth below the root is entered (`isRoot`: the folder is the
    // root itself, by path); a folder entered once is never entered again.
    Verdict check(const DirectoryListing::FolderIdentity &identity, int depth, bool isRoot);
    // The console line for a folder not entered, if any: a folder entered before is no error.
    static void report(Verdict verdict, const QString &path);

private:
    QString root_;
    QString canonicalRoot_;
    MountTable mounts_;
    QSet<std::pair<quint64, quint64>> holdingRoot_;
    QSet<std::pair<quint64, quint64>> visited_;
};
