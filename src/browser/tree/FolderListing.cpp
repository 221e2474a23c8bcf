#include "browser/tree/FolderListing.h"

#include "browser/screen/BrowserIndexQueries.h"
#include "library/scan/DirectoryListing.h"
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
    QList<LightweightNode> folders;
    for (const DirectoryListing::Entry &entry : *entries)
        folders.append(folderNode(childPath(folderPath, entry.name), entry.name));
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
