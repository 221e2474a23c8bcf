/*
 * Builds the root rows of the selected collection by choosing between each entry's stored and
 * resolved path, then giving the row the id held for the chosen path.
 */
#include "browser/screen/CollectionRoots.h"

#include "browser/screen/BrowserIndexQueries.h"
#include "platform/Bookmark.h"
#include "platform/FolderRules.h"
#include "settings/UserSettings.h"

namespace {

QString displayName(const QString &path)
{
    QString name = path.section(u'/', -1);
    // The last section is empty for "/" or a path ending in a slash; the whole path serves as the
    // name then.
    if (name.isEmpty())
        name = path;
    return name;
}

} // namespace

QList<LightweightNode> CollectionRoots::rootNodes(const UserSettings &settings, const BrowserLibraryControl *library)
{
    const int index = settings.selectedGroup();
    if (index < 0 || index >= settings.bookmarks().size())
        return {};
    const BookmarkGroup &collection = settings.bookmarks().at(index);
    const QStringList indexedRoots = library ? library->cachedRootsByGroup().value(collection.id) : QStringList{};
    QList<LightweightNode> roots;
    for (qsizetype i = 0; i < collection.paths.size(); ++i) {
        const std::optional<QString> bookmarkPath = Bookmark::storedPath(collection.paths.at(i));
        const std::optional<QString> resolved = settings.rootURL(int(i));
        std::optional<QString> root;
        // With /a/Kicks stored and /b/Kicks resolved outside the trash, the row stays at /a/Kicks
        // while the index lists that root and moves to /b/Kicks once it does not.
        if (!resolved)
            root = bookmarkPath;
        else if (FolderRules::isInTrash(*resolved))
            root = bookmarkPath ? bookmarkPath : resolved;
        else if (bookmarkPath && *bookmarkPath != *resolved && indexedRoots.contains(*bookmarkPath))
            root = bookmarkPath;
        else
            root = resolved;
        if (!root)
            continue;
        // An unknown path gets a null id here, filled at once; entries that end at the same path
        // share one id.
        QUuid &id = ids_[*root];
        if (id.isNull())
            id = QUuid::createUuid();
        roots.append({id, displayName(*root), *root, true, true, std::nullopt, std::nullopt});
    }
    return roots;
}
