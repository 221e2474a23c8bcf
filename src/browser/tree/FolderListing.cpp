#include "browser/tree/FolderListing.h"

#include "browser/screen/BrowserIndexQueries.h"
#include "library/scan/DirectoryListing.h"
#include "library/scan/WalkBounds.h"
#include "library/index/StableFileID.h"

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

std::optional<QList<LightweightNode>> subfolders(const QString &folderPath)
{
    // Names that are not valid UTF-8 never reach the library; the indexer reports them.
    const std::optional<std::vector<DirectoryListing::Entry>> entries = DirectoryListing::listFolders(folderPath);
    if (!entries)
        return std::nullopt;
    // The tree shows what a walk would index: a folder on a file system the kernel makes up
    // (/proc, /sys, the cgroups, ...) holds no sample library, and one that
    // holds the folder listed (a link to "/" or to a folder above) would show the whole machine
    // again. The walk's own judgement of each folder decides, as if a walk started here.
    const WalkBounds bounds(folderPath);
    const auto leftOut = [&](const QString &path, bool isRoot) {
        const std::optional<DirectoryListing::FolderIdentity> identity = DirectoryListing::identify(path);
        return identity && bounds.judge(*identity, isRoot) != WalkBounds::Verdict::Enter;
    };
    QList<LightweightNode> folders;
    if (leftOut(folderPath, true))
        return folders;
    // Only links and mount points are looked at: the other folders lie on the listed folder's
    // own file system, and none of them holds it, so a listing tells them apart for free.
    const QString canonical = bounds.canonicalRoot().isEmpty() ? folderPath : bounds.canonicalRoot();
    for (const DirectoryListing::Entry &entry : *entries) {
        const QString path = childPath(folderPath, entry.name);
        if ((entry.link || bounds.mounts().isMountPoint(childPath(canonical, entry.name))) && leftOut(path, false))
            continue;
        folders.append(folderNode(path, entry.name));
    }
    return folders;
}

Contents list(const QString &folderPath, const BrowserIndexQueries *index, const ListingOptions &options,
              bool indexFallback)
{
    Contents contents;
    if (std::optional<QList<LightweightNode>> folders = subfolders(folderPath)) {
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
