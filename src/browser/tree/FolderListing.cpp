#include "browser/tree/FolderListing.h"

#include "browser/screen/BrowserIndexQueries.h"
#include "library/scan/DirectoryListing.h"
#include "library/index/StableFileID.h"
#include "platform/MountTable.h"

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
    QList<LightweightNode> folders;
    VirtualDevices virtualDevices;
    for (const DirectoryListing::Entry &entry : *entries) {
        const QString path = childPath(folderPath, entry.name);
        // A link into a file system the kernel makes up (/proc, /sys, /dev) is left out, as the
        // walk leaves it out: what lies behind it is no sample library, and may hold links to
        // the whole machine. Only links are looked at: a listing tells them apart for free.
        if (entry.link) {
            const std::optional<DirectoryListing::FolderIdentity> target = DirectoryListing::identify(path);
            if (target && virtualDevices.holds(target->device))
                continue;
        }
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
