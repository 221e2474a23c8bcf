#include "library/store/CollectionFolders.h"

#include "library/index/IndexTokens.h"
#include "library/store/StoreQueryParts.h"

#include <QSet>

#include <algorithm>

using StoreQueryParts::isUnderAnyRoot;

CollectionFolders::CollectionFolders(const IndexData &index, const QUuid &collection)
    : index_(index)
    , roots_(index.groupRoots.value(collection))
{
    for (auto group = index.groupRoots.cbegin(); group != index.groupRoots.cend(); ++group) {
        if (group.key() == collection)
            continue;
        for (const QString &root : group.value()) {
            const bool nests = std::any_of(roots_.begin(), roots_.end(), [&](const QString &own) {
                return IndexTokens::isPathUnder(root, own) || IndexTokens::isPathUnder(own, root);
            });
            if (nests && !nestedRoots_.contains(root))
                nestedRoots_.append(root);
        }
    }
    if (nestedRoots_.isEmpty())
        return;
    if (const auto names = index.searchIndex.constFind(collection); names != index.searchIndex.constEnd())
        names_ = &names.value();
    verdicts_.assign(index.folderCount(), unknown);
    below_.assign(index.folderCount(), 0);
    // The records with files first, each telling the records above it what lies below them; a
    // climb ends where an earlier one passed with as much.
    std::vector<IndexData::Id> fileless;
    index.forEachFolderRecord([&](IndexData::Id folder, const IndexData::FolderRecord &record) {
        const QString &path = index.folderPath(folder);
        if (!isShared(path))
            return;
        if (record.files.empty()) {
            fileless.push_back(folder);
            return;
        }
        const bool reached = listsFile(record.files.front());
        verdicts_[folder] = reached ? held : leftOut;
        const quint8 flags = filesBelow | (reached ? heldFilesBelow : 0);
        QStringView above = path;
        for (QStringView next = IndexTokens::deletingLastPathComponent(above); next != above && isShared(next);
             next = IndexTokens::deletingLastPathComponent(above)) {
            above = next;
            const IndexData::Id id = index.findFolder(above);
            if (id == IndexData::none)
                continue;
            if ((below_[id] & flags) == flags)
                break;
            below_[id] |= flags;
        }
    });
    if (fileless.empty())
        return;
    // The collection's own records outside the shared ones that may be the same real folder as
    // one of those without files, reached there through a link.
    QSet<quint64> filelessInodes;
    for (const IndexData::Id folder : fileless) {
        if (const std::optional<quint64> inode = index.folderRecord(folder)->inode)
            filelessInodes.insert(*inode);
    }
    index.forEachFolderRecord([&](IndexData::Id folder, const IndexData::FolderRecord &record) {
        if (!record.inode || !filelessInodes.contains(*record.inode))
            return;
        const QString &path = index.folderPath(folder);
        if (isUnderAnyRoot(path, roots_) && !isUnderAnyRoot(path, nestedRoots_))
            ownByInode_.insert(*record.inode, folder);
    });
    for (const IndexData::Id folder : fileless)
        verdictOf(folder);
}

bool CollectionFolders::holds(IndexData::Id folder) const
{
    return isUnderAnyRoot(index_.folderPath(folder), roots_) && (verdicts_.empty() || verdicts_[folder] != leftOut);
}

bool CollectionFolders::isShared(QStringView path) const
{
    return isUnderAnyRoot(path, roots_) && isUnderAnyRoot(path, nestedRoots_);
}

bool CollectionFolders::listsFile(IndexData::Id record) const
{
    TokenVocabulary::Id token = TokenVocabulary::none;
    IndexTokens::forEachToken(index_.fileNameText(record), 1, [&](std::string_view text) {
        if (token == TokenVocabulary::none)
            token = index_.vocabulary().find(text);
    });
    // A name without a token tells nothing: the file stays listed, as it always was.
    if (token == TokenVocabulary::none)
        return true;
    if (!names_)
        return false;
    const auto paths = names_->find(token);
    return paths != names_->end()
        && std::binary_search(paths->second.begin(), paths->second.end(), index_.fileRecord(record).path);
}

CollectionFolders::Verdict CollectionFolders::verdictOf(IndexData::Id folder)
{
    if (verdicts_[folder] != unknown)
        return verdicts_[folder];
    Verdict verdict = held;
    // A file of the collection's below it tells that its walk reached it; a root of the
    // collection is always its own.
    if (const QString &path = index_.folderPath(folder); !(below_[folder] & heldFilesBelow) && !roots_.contains(path)) {
        // Otherwise its walk reached it with its parent, unless it is a real folder the walk
        // holds at another path (where a link the walk left out leads).
        const QStringView parentPath = IndexTokens::deletingLastPathComponent(path);
        const IndexData::Id parent = parentPath != path ? index_.findFolder(parentPath) : IndexData::none;
        if (parent != IndexData::none && index_.folderRecord(parent) && isShared(parentPath))
            verdict = verdictOf(parent);
        if (verdict == held && isOwnElsewhere(folder))
            verdict = leftOut;
    }
    verdicts_[folder] = verdict;
    return verdict;
}

bool CollectionFolders::isOwnElsewhere(IndexData::Id folder) const
{
    const std::optional<quint64> inode = index_.folderRecord(folder)->inode;
    if (!inode)
        return false;
    const QString &path = index_.folderPath(folder);
    // A folder above it is not the one it is reached as: every walk leaves a link above out.
    for (auto own = ownByInode_.constFind(*inode); own != ownByInode_.cend() && own.key() == *inode; ++own) {
        if (!IndexTokens::isPathUnder(path, index_.folderPath(own.value())))
            return true;
    }
    return false;
}
