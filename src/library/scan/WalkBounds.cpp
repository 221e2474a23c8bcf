/*
 * Decides which folders a walk of a root may enter, to keep links and mounts from making it loop
 * or index a folder twice. Folders are compared by device and inode, links by their resolved
 * paths. A running walk asks check(), which remembers each folder it lets in; wouldEnter() judges
 * one path on its own and asks IndexedFolders, when given, for what a walk would have remembered.
 * WalkBoundsCache reuses the bounds of a root, and examineNewcomer() puts a new item to them
 * through MountGate.
 */
#include "library/scan/WalkBounds.h"

#include "library/index/IndexTokens.h"
#include "platform/Logging.h"
#include "platform/MountGate.h"

#include <QFileInfo>

#include <algorithm>

// For a root /a/b linking to /c/d this gathers /a/b, /a and /, then /c/d and /c. A root that does
// not resolve leaves the second chain empty, and it is skipped.
WalkBounds::WalkBounds(const QString &rootPath)
    : root_(rootPath)
    , canonicalRoot_(QFileInfo(rootPath).canonicalFilePath())
    , mounts_(MountTable::current())
{
    // The root and every folder above it, by the path as given and by the path its links lead
    // to: a link to any of them would walk the root again and everything beside it.
    for (const QString &chain : {rootPath, canonicalRoot_}) {
        QString level = chain;
        while (!level.isEmpty()) {
            if (const auto identity = DirectoryListing::identify(level))
                holdingRoot_.insert({quint64(identity->device), quint64(identity->inode)});
            const QString parent = IndexTokens::deletingLastPathComponent(level).toString();
            if (parent == level)
                break;
            level = parent;
        }
    }
}

// Roots holding the same path lie inside one another, so the shortest is the outermost: /a wins
// over /a/b for /a/b/c. With none holding it, the path stands as its own root.
QString WalkBounds::boundingRoot(const QString &path, const QStringList &roots)
{
    const QString *outermost = nullptr;
    for (const QString &root : roots) {
        if (IndexTokens::isPathUnder(path, root) && (!outermost || root.size() < outermost->size()))
            outermost = &root;
    }
    return outermost ? *outermost : path;
}

int WalkBounds::depthOf(const QString &path) const
{
    if (path == root_ || !IndexTokens::isPathUnder(path, root_))
        return 0;
    const QStringView below = QStringView(path).mid(root_.size());
    // Below root /a, /a/b/c leaves "/b/c", depth 2. Below root /, /b/c leaves "b/c", one slash
    // short, hence the added 1.
    return int(below.count(u'/')) + (root_.endsWith(u'/') ? 1 : 0);
}

bool WalkBounds::holdsRoot(const DirectoryListing::FolderIdentity &identity) const
{
    return holdingRoot_.contains({quint64(identity.device), quint64(identity.inode)});
}

// Followed also covers what is no link, the root, and a link that does not resolve; target is
// written only for a link that resolved and passed the bounds.
WalkBounds::Link WalkBounds::linkTarget(const QString &path, bool link, const QStringList &followed, QString *target) const
{
    // The root is walked through its link, when it is one.
    if (!link || path == root_ || canonicalRoot_.isEmpty())
        return Link::Followed;
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (resolved.isEmpty())
        return Link::Followed;
    const auto leadsTo = [&](const QString &bound) -> std::optional<Link> {
        if (IndexTokens::isPathUnder(bound, resolved))
            return Link::HoldsRoot;
        if (IndexTokens::isPathUnder(resolved, bound))
            return Link::InsideRoot;
        return std::nullopt;
    };
    if (const std::optional<Link> bounded = leadsTo(canonicalRoot_))
        return *bounded;
    // A target already followed bounds the walk as the root does: past a link to /d, one to /d/e
    // or to / is refused too.
    for (const QString &bound : followed) {
        if (const std::optional<Link> bounded = leadsTo(bound))
            return *bounded;
    }
    if (target)
        *target = resolved;
    return Link::Followed;
}

// Nothing means a link on the way is refused, so the walk does not get to the path. For root /a
// and path /a/b/c the levels tried are /a/b and /a/b/c.
std::optional<QStringList> WalkBounds::linksOnTheWay(const QString &path) const
{
    QStringList followed;
    if (path == root_ || !IndexTokens::isPathUnder(path, root_))
        return followed;
    qsizetype from = root_.endsWith(u'/') ? root_.size() : root_.size() + 1;
    while (from <= path.size()) {
        qsizetype end = path.indexOf(u'/', from);
        if (end < 0)
            end = path.size();
        const QString level = path.left(end);
        if (QFileInfo(level).isSymLink()) {
            QString target;
            if (linkTarget(level, true, followed, &target) != Link::Followed)
                return std::nullopt;
            if (!target.isEmpty())
                followed.append(target);
        }
        from = end + 1;
    }
    return followed;
}

// Leaves visited_ alone, so that asking about a folder does not make a later check() turn it away.
bool WalkBounds::wouldEnter(const QString &path, const IndexedFolders *indexed) const
{
    if (!linksOnTheWay(path))
        return false;
    const std::optional<DirectoryListing::FolderIdentity> identity = DirectoryListing::identify(path);
    if (!identity || judge(*identity, path == root_) != Verdict::Enter || depthOf(path) > maxDepth
        || (indexed && indexed->holdElsewhere(*this, *identity, path)))
        return false;
    // A folder can be identified without the right to read it, so a trial of the listing settles
    // it.
    return DirectoryListing::failure(path) == 0;
}

// The root is in holdingRoot_ itself, so without isRoot a walk would be refused at its start.
WalkBounds::Verdict WalkBounds::judge(const DirectoryListing::FolderIdentity &identity, bool isRoot) const
{
    if (mounts_.isVirtualDevice(identity.device))
        return Verdict::Virtual;
    if (!isRoot && holdsRoot(identity))
        return Verdict::HoldsRoot;
    return Verdict::Enter;
}

WalkBounds::Verdict WalkBounds::check(const DirectoryListing::FolderIdentity &identity, int depth, bool isRoot)
{
    if (depth > maxDepth)
        return Verdict::TooDeep;
    if (const Verdict verdict = judge(identity, isRoot); verdict != Verdict::Enter)
        return verdict;
    if (visited_.contains({quint64(identity.device), quint64(identity.inode)}))
        return Verdict::Visited;
    // Recorded only once let in: a folder refused as too deep can still be entered later by a
    // shorter way.
    visited_.insert({quint64(identity.device), quint64(identity.inode)});
    return Verdict::Enter;
}

void WalkBounds::report(Verdict verdict, const QString &path)
{
    if (verdict == Verdict::Virtual)
        qCWarning(lcLibrary).noquote() << (QStringLiteral("Error indexing directory %1: a virtual file system is never indexed").arg(path));
    else if (verdict == Verdict::TooDeep)
        qCWarning(lcLibrary).noquote() << (QStringLiteral("Error indexing directory %1: nested more than %2 folders deep").arg(path).arg(maxDepth));
    else if (verdict == Verdict::HoldsRoot)
        qCWarning(lcLibrary).noquote() << (QStringLiteral("Error indexing directory %1: it leads to a folder that holds the one being indexed").arg(path));
}

bool IndexedFolders::holdElsewhere(const WalkBounds &bounds, const DirectoryListing::FolderIdentity &identity,
                                   const QString &path, const QString &except) const
{
    // The key is the inode alone, which another file system may use too, and the path may have
    // changed since; so a match is identified afresh and must be reachable through links the walk
    // follows.
    for (auto held = paths_.constFind(quint64(identity.inode)); held != paths_.cend() && held.key() == quint64(identity.inode);
         ++held) {
        const QString &other = held.value();
        if (other == path || !IndexTokens::isPathUnder(other, bounds.root())
            || (!except.isEmpty() && IndexTokens::isPathUnder(other, except)))
            continue;
        const std::optional<DirectoryListing::FolderIdentity> now = DirectoryListing::identify(other);
        if (now && *now == identity && bounds.linksOnTheWay(other))
            return true;
    }
    return false;
}

// Bounds are made once per root, as making them looks at each folder above it; the mount table
// they took then also serves later questions.
WalkBounds &WalkBoundsCache::boundsOf(const QString &root)
{
    std::unique_ptr<WalkBounds> &bounds = bounds_[root];
    if (!bounds)
        bounds = std::make_unique<WalkBounds>(root);
    return *bounds;
}

bool WalkBoundsCache::wouldEnter(const QString &path, const QStringList &collectionRoots)
{
    return boundsOf(WalkBounds::boundingRoot(path, collectionRoots)).wouldEnter(path, indexed_);
}

bool WalkBoundsCache::anyWouldEnter(const QString &path, const QList<QStringList> &collections)
{
    return std::any_of(collections.cbegin(), collections.cend(), [&](const QStringList &roots) {
        // For a collection that does not hold the path, boundingRoot() would return the path
        // itself, and it would be judged as a root.
        const bool holds = std::any_of(roots.cbegin(), roots.cend(),
                                       [&](const QString &root) { return IndexTokens::isPathUnder(path, root); });
        return holds && wouldEnter(path, roots);
    });
}

std::optional<DirectoryListing::Kind> examineNewcomer(const QString &path, const QList<QStringList> &collections,
                                                      std::shared_ptr<const IndexedFolders> indexed)
{
    using Kind = DirectoryListing::Kind;
    // The lambda owns copies, the shared_ptr among them, so the raw pointer given to
    // WalkBoundsCache stays valid for as long as the call runs.
    const auto kind = MountGate::call<std::optional<Kind>>(path, [path, collections, indexed]() -> std::optional<Kind> {
        VirtualDevices virtualDevices;
        const std::optional<Kind> kind = DirectoryListing::itemKind(path, virtualDevices);
        if (kind != Kind::Folder)
            return kind;
        WalkBoundsCache bounds(indexed.get());
        return bounds.anyWouldEnter(path, collections) ? Kind::Folder : Kind::Other;
    });
    // No answer from the mount and an item that is gone both come out as nothing here.
    return kind ? *kind : std::nullopt;
}
