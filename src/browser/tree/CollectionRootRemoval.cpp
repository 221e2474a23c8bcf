/*
 * Takes root folders out of one collection once the user agrees. The pop-up's Remove button leads
 * to removeFolders(), which finds the collection by its id, matches each folder to a root by
 * recorded path and removes that root by position. The id is fixed at construction, while
 * positions are worked out just before each use.
 */
#include "browser/tree/CollectionRootRemoval.h"

#include "platform/Bookmark.h"
#include "platform/FolderRules.h"
#include "ui/Palette.h"
#include "ui/PopUpPresenter.h"
#include "upkeep/RootRemoval.h"
#include "settings/UserSettings.h"

#include <algorithm>

// QList::value() gives a default-constructed group when the selected index is out of range, so the
// lookup needs no bounds check.
CollectionRootRemoval::CollectionRootRemoval(UserSettings &settings, PopUpPresenter &popUps,
                                             std::function<void()> indexCatchUp)
    : settings_(settings)
    , popUps_(popUps)
    , indexCatchUp_(std::move(indexCatchUp))
    , collectionId_(settings.bookmarks().value(settings.selectedGroup()).id)
{
}

void CollectionRootRemoval::confirm(const QList<QUrl> &folders) const
{
    if (folders.isEmpty())
        return;
    // The buttons outlive this call: they hold a copy of the removal.
    const CollectionRootRemoval removal = *this;
    if (folders.size() == 1) {
        RootRemoval::confirmRemoveFolderFromCollection(popUps_, folders.first(),
                                                       [removal, folders] { removal.removeFolders(folders); });
        return;
    }
    const QString count = QString::number(folders.size());
    AppPopUpConfig config;
    config.title = QStringLiteral("Remove ") + count + QStringLiteral(" folders?");
    config.message = QStringLiteral("Remove these ") + count +
                     QStringLiteral(" folders from this collection? The folders will remain on disk.");
    config.bottomButtons = {popUps_.button(QStringLiteral("Cancel"), Palette::white),
                            popUps_.button(QStringLiteral("Remove"), Palette::warningRed,
                                           [removal, folders] { removal.removeFolders(folders); })};
    popUps_.setConfig(std::move(config));
}

int CollectionRootRemoval::removeFolders(const QList<QUrl> &folders) const
{
    int removed = 0;
    for (const QUrl &folder : folders) {
        // The collection and its roots are looked up afresh for each folder: every removal
        // shifts the roots after it, and collections may have moved meanwhile.
        const QList<BookmarkGroup> &groups = settings_.bookmarks();
        const auto group = std::find_if(groups.cbegin(), groups.cend(),
                                        [&](const BookmarkGroup &g) { return g.id == collectionId_; });
        // The id stays the same through the loop, so without a matching collection no later folder
        // can succeed either. Leaving by break still runs the catch-up for roots already removed.
        if (group == groups.cend() || collectionId_.isNull())
            break;
        const std::optional<int> index = rootIndexOf(group->paths, FolderRules::normalizedPath(folder.toLocalFile()));
        if (!index)
            continue;
        // With roots A, B and C, removing A and then B passes position 0 both times.
        settings_.removeRoot(*index, int(group - groups.cbegin()));
        ++removed;
    }
    // Calling an empty std::function throws, so a removal made without a catch-up skips it.
    if (removed > 0 && indexCatchUp_)
        indexCatchUp_();
    return removed;
}

std::optional<int> CollectionRootRemoval::rootIndexOf(const QList<QByteArray> &roots, const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; i < roots.size(); ++i) {
        // A root resolves to the folder it records, normalised: the record alone decides.
        const std::optional<QString> stored = Bookmark::storedPath(roots.at(i));
        // Both sides must be normalised for the comparison to hold; with duplicate roots the first
        // one wins.
        if (stored && FolderRules::normalizedPath(*stored) == path)
            return int(i);
    }
    return std::nullopt;
}
