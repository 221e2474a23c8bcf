#include "browser/tree/FolderListing.h"

#include "browser/screen/BrowserIndexQueries.h"
#include "library/scan/DirectoryListing.h"
#include "library/scan/WalkBounds.h"
#include "library/index/IndexTokens.h"
#include "library/index/StableFileID.h"
#include "platform/FileThreads.h"
#include "platform/TrueMount.h"

namespace FolderListing {
namespace {

QString lastComponent(const QString &path)
{
    QString name = path.section(u'/', -1);
    return name.isEmpty() ? path : name;
}

} // namespace

LightweightNode folderNode(const QString &path, const QString &name)
{
    return {stableFileID(path), name, path, true, true, std::nullopt, std::nullopt};
}

LightweightNode folderNode(const QString &path)
{
    return folderNode(path, lastComponent(path));
}

QString childPath(const QString &folderPath, const QString &name)
{
    if (folderPath.endsWith(u'/'))
        return folderPath + name;
    return folderPath + u'/' + name;
}

std::optional<QList<LightweightNode>> subfolders(const QString &folderPath, const BrowserIndexQueries *index)
{
    // Names that are not valid UTF-8 never reach the library; the indexer reports them. Links
    // are listed unexamined: what one points to may lie on another mount, looked at below only
    // when it does not.
    const std::optional<std::vector<DirectoryListing::Entry>> entries = DirectoryListing::listFolders(folderPath, false);
    if (!entries)
        return std::nullopt;
    // The tree shows what a walk would index: a folder on a file system the kernel makes up
    // (/proc, /sys, the cgroups, ...) holds no sample library, and one that
    // holds the folder listed (a link to "/" or to a folder above) would show the whole machine
    // again. The walk's own judgement of each folder decides, as if a walk started here.
    const WalkBounds bounds(folderPath);
    const auto leftOut = [&](const std::optional<DirectoryListing::FolderIdentity> &identity, bool isRoot) {
        return identity && bounds.judge(*identity, isRoot) != WalkBounds::Verdict::Enter;
    };
    QList<LightweightNode> folders;
    if (leftOut(DirectoryListing::identify(folderPath), true))
        return folders;
    // Only links and mount points are looked at: the other folders lie on the listed folder's
    // own file system, and none of them holds it, so a listing tells them apart for free. One
    // that leads to another mount is judged from the paths alone: this runs on a thread of the
    // listed folder's mount, and a call to a share that stopped answering would hold it and
    // every listing queued behind it.
    const QString canonical = bounds.canonicalRoot().isEmpty() ? folderPath : bounds.canonicalRoot();
    const QString mount = TrueMount::textMount(bounds.mounts(), canonical);
    std::optional<QStringList> recorded;
    const auto recordedByIndex = [&](const QString &path) {
        if (!index)
            return true;
        if (!recorded)
            recorded = index->recordedSubfolders(folderPath);
        return recorded->contains(path);
    };
    for (const DirectoryListing::Entry &entry : *entries) {
        const QString path = childPath(folderPath, entry.name);
        const QString truePath = childPath(canonical, entry.name);
        if (entry.link || bounds.mounts().isMountPoint(truePath)) {
            const TrueMount::Step step = TrueMount::walk(bounds.mounts(), truePath, mount, {});
            if (step.settled) {
                // On this mount: looked at as a walk looks at it. A link must lead to a folder.
                const std::optional<DirectoryListing::FolderIdentity> identity = DirectoryListing::identify(path);
                if ((entry.link && !identity) || leftOut(identity, false))
                    continue;
            } else {
                // On another mount: left out when it is one the kernel makes up or it holds the
                // listed folder. A link's target may be no folder at all: the index tells it was
                // one (without an index it is taken for one); else it is looked at in its own
                // mount's lane through the gate, and left out when that mount does not answer. A
                // mount point is a folder.
                if (bounds.mounts().isVirtualMountPoint(step.mount) || IndexTokens::isPathUnder(canonical, step.path)
                    || IndexTokens::isPathUnder(folderPath, step.path))
                    continue;
                if (entry.link && !recordedByIndex(path)
                    && (!FileThreads::answers(step.mount)
                        || DirectoryListing::examineElsewhere(path).kind != DirectoryListing::Kind::Folder))
                    continue;
            }
        }
        folders.append(folderNode(path, entry.name));
    }
    return folders;
}

Contents list(const QString &folderPath, const BrowserIndexQueries *index, const ListingOptions &options,
              bool indexFallback)
{
    Contents contents;
    if (std::optional<QList<LightweightNode>> folders = subfolders(folderPath, index)) {
        contents.folders = std::move(*folders);
    } else {
        contents.listedFromDisk = false;
        if (indexFallback && index) {
            for (const QString &path : index->recordedSubfolders(folderPath))
                contents.folders.append(folderNode(path));
        }
    }
    if (index)
        contents.files = index->filesInFolder(folderPath, options);
    return contents;
}

QList<LightweightNode> rows(const Contents &contents)
{
    QList<LightweightNode> all;
    all.reserve(contents.folders.size() + contents.files.size());
    all.append(contents.folders);
    for (const FileInfo &info : contents.files)
        all.append(LightweightNode::file(info));
    return all;
}

} // namespace FolderListing
