#pragma once

#include "library/scan/DirectoryListing.h"
#include "platform/MountTable.h"

#include <QList>
#include <QMultiHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <utility>

class IndexedFolders;

// Which folders a walk below a root enters. A walk is bounded by the root it lies under,
// whichever folder it starts at (the root itself, or a folder a refresh found new below it),
// and below a link it followed out of the root also by that link's target: a link to such a
// bound, to a folder above it (up to "/") or to a folder inside it is never followed, so that a
// walk never comes back to where it is and every folder inside a bound is indexed at its own
// path there, however the listing orders its links. A root that is itself a link is walked
// through it, its target being the bound. Virtual file systems (proc, sysfs, ...) are never
// entered, nor folders nested deeper than maxDepth below the root, nor a real folder a second
// time (a second link to a folder outside the root). Shared by the walk, its counting pass, the
// checks that look for folders a walk has not seen yet and the tree's listings, so that they
// agree on what a walk leaves out. The const members may be called from any thread; check() only
// from the one that owns the bounds.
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
    // The root with its links resolved; empty when it cannot be.
    const QString &canonicalRoot() const { return canonicalRoot_; }
    const MountTable &mounts() const { return mounts_; }

    // Whether the folder is the root or one above it.
    bool holdsRoot(const DirectoryListing::FolderIdentity &identity) const;
    // What the folder itself says of a walk that reaches it, however it was reached: Virtual for
    // one on a virtual file system, HoldsRoot for the root (unless it is the root, `isRoot`) or
    // one above it, else Enter.
    Verdict judge(const DirectoryListing::FolderIdentity &identity, bool isRoot) const;
    // Where a folder entry reached at the path leads, for the walk: a link to the root, to a
    // folder above it or inside it is left out, and so is one to a bound the walk went into
    // (`followed`: the targets of the links it followed on its way to the entry, outermost
    // first), to a folder above that or inside it. `link`: whether the entry is a symbolic link
    // (a listing tells); only links are looked at further. `target`, when given, is set to where
    // a followed link leads, the bound below it.
    enum class Link { Followed, HoldsRoot, InsideRoot };
    Link linkTarget(const QString &path, bool link, const QStringList &followed = {}, QString *target = nullptr) const;
    bool leavesOutLink(const QString &path, bool link) const { return linkTarget(path, link) != Link::Followed; }
    // The targets of the links a walk from the root follows on its way to the path (the path
    // included), outermost first; nullopt when it leaves one of them out, and so never reaches
    // the path. Looks at every folder between the root and the path: for the few folders a
    // refresh or a check asks about, and a walk that starts below the root.
    std::optional<QStringList> linksOnTheWay(const QString &path) const;
    // Whether a walk from the root enters and reads the folder at the path: one it leaves out
    // on the way, or one that cannot be read now, is not worth a walk; nor, with `indexed`, a
    // real folder the index holds at another path the walk reaches (the walk enters it once).
    // For the checks, which ask about a few folders each.
    bool wouldEnter(const QString &path, const IndexedFolders *indexed = nullptr) const;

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

// The folders an index holds, by file number, for what starts below a root and must leave out a
// real folder the walk of the root entered at another path: the checks that look for new
// folders, and the walks of the folders they find. The index keeps no device, so a folder of
// the same number is looked at on disk: a few calls for a folder reached twice, none for the
// others. Filled on one thread, then asked from any.
class IndexedFolders {
public:
    void add(quint64 inode, const QString &path) { paths_.insert(inode, path); }
    // Whether the walk of the bounds holds the real folder reached at `path` at another path:
    // an indexed folder that is this folder now, below the root, that the walk reaches through
    // the links on its way. Folders at or below `except` do not count (a folder being walked,
    // whose records the walk replaces).
    bool holdElsewhere(const WalkBounds &bounds, const DirectoryListing::FolderIdentity &identity, const QString &path,
                       const QString &except = {}) const;

private:
    QMultiHash<quint64, QString> paths_;
};

// The bounds of the walks of several collections, each made once, for the checks that look for
// folders no walk has seen yet and the refresh that walks them. With `indexed`, a folder the
// index holds at another path is not entered (WalkBounds::wouldEnter). One thread.
class WalkBoundsCache {
public:
    explicit WalkBoundsCache(const IndexedFolders *indexed = nullptr)
        : indexed_(indexed)
    {
    }

    // Whether the walk of a collection with these roots enters the folder (within the bounds of
    // its outermost root holding it).
    bool wouldEnter(const QString &path, const QStringList &collectionRoots);
    // Whether the walk of one of the collections holding the folder enters it.
    bool anyWouldEnter(const QString &path, const QList<QStringList> &collections);

private:
    WalkBounds &boundsOf(const QString &root);

    const IndexedFolders *indexed_;
    std::map<QString, std::unique_ptr<WalkBounds>> bounds_;
};

// What a new entry of a listed folder that leads to another mount (DirectoryListing::Entry's
// `elsewhere`) is, for the checks that look for what came into an indexed folder: looked at in that
// mount's lane through MountGate, a folder only when the walk of one of the collections would enter
// it (Other when it would not); nothing when it is gone or that mount does not answer. The look owns
// what it reads (it may end long after its caller passed it by). Any thread but the window's.
std::optional<DirectoryListing::Kind> examineNewcomer(const QString &path, const QList<QStringList> &collections,
                                                      std::shared_ptr<const IndexedFolders> indexed);
