/*
 * Removes roots from the user's collections and missing items from the index, and builds the
 * pop-ups that ask first. A confirmed issue is sorted by its kind: an indexed root leaves the
 * stored collections, while another missing folder or a file goes through the index hooks.
 * Settings are changed before the index is asked to resync, so that the resync can work from the
 * new roots. The tracker is cleared along the way, so a removed item is no longer reported as
 * missing.
 */
#include "upkeep/RootRemoval.h"

#include "platform/Bookmark.h"
#include "upkeep/MissingFileTracker.h"
#include "ui/Palette.h"
#include "ui/PopUpPresenter.h"
#include "settings/UserSettings.h"

#include <QDir>

namespace {

QString shownFolderName(const QString &path)
{
    // Without the cleaning, "/a/Drums/" would give an empty name instead of "Drums".
    const QString cleaned = QDir::cleanPath(path);
    return cleaned.mid(cleaned.lastIndexOf(u'/') + 1);
}

// A root matches by the path its data records, or else by where the data resolved to last.
bool rootNames(const UserSettings &settings, const QByteArray &data, const QString &path)
{
    if (const std::optional<QString> stored = Bookmark::storedPath(data); stored && *stored == path)
        return true;
    // Reached when the bookmark records no path or a different one, so a root is also found by the
    // place it resolves to.
    return settings.resolveBookmark(data) == path;
}

} // namespace

RootRemoval::RootRemoval(Hooks hooks, UserSettings &settings, MissingFileTracker &tracker, PopUpPresenter &popUps)
    : hooks_(std::move(hooks))
    , settings_(settings)
    , tracker_(tracker)
    , popUps_(popUps)
{
}

void RootRemoval::removeRootFromCollections(const QString &path)
{
    int removed = 0;
    for (int group = 0; group < settings_.bookmarks().size(); ++group) {
        // Last to first, so that a removal does not move the roots still to be looked at; the
        // list is read afresh before each root.
        for (qsizetype root = settings_.bookmarks().at(group).paths.size() - 1; root >= 0; --root) {
            const QList<QByteArray> &roots = settings_.bookmarks().at(group).paths;
            // The size is tested again before the entry is read, since the list may be shorter
            // than when the loop began.
            if (root >= roots.size() || !rootNames(settings_, roots.at(root), path))
                continue;
            // The loop goes on after a hit: the same folder can be in several collections, or more
            // than once in one, and each entry has to go.
            settings_.removeRoot(int(root), group);
            ++removed;
        }
    }
    tracker_.clearMissing(path);
    if (removed == 0) {
        // No collection holds it any more; only the index may still list it as a root.
        if (hooks_.removeRootEverywhere)
            hooks_.removeRootEverywhere(path);
        return;
    }
    // Called once after the loops, however many entries were removed, so the index follows a
    // single time.
    if (hooks_.resyncAfterRootChange)
        hooks_.resyncAfterRootChange();
}

void RootRemoval::confirmRemoveFromBrowser()
{
    if (tracker_.promptQueue().isEmpty())
        return;
    // A copy, not a reference: the queue may change while the pop-up is open, and "Remove" must
    // act on the item the user was shown.
    const SyncIssue issue = tracker_.promptQueue().first();
    AppPopUpConfig config;
    config.title = QStringLiteral("Remove from browser?");
    // The name goes into markup, so it is escaped: a folder called "A<B" is shown as such and not
    // read as a tag.
    config.attributedMessage = QStringLiteral("<span style=\"white-space:pre-wrap\">This removes <b>") +
                               shownFolderName(issue.path).toHtmlEscaped() +
                               QStringLiteral("</b> from your library. Files on disk are not affected.</span>");
    config.bottomButtons = {popUps_.button(QStringLiteral("Cancel"), Palette::white),
                            popUps_.button(QStringLiteral("Remove"), Palette::warningRed,
                                           [this, issue] { removeMissingItem(issue); })};
    popUps_.setConfig(std::move(config));
}

void RootRemoval::removeMissingItem(const SyncIssue &issue)
{
    switch (issue.kind) {
    case SyncIssue::Kind::missingFolder:
        // The same kind covers a root and a folder inside one; only a path equal to an indexed
        // root takes the way through the collections. Without the hook the folder is handled as
        // one inside a root.
        if (hooks_.indexedRoots && hooks_.indexedRoots().contains(issue.path)) {
            removeRootFromCollections(issue.path);
            return;
        }
        if (hooks_.reindexFolders)
            hooks_.reindexFolders(issue.path);
        tracker_.clearMissing(issue.path);
        return;
    case SyncIssue::Kind::missingFile:
        if (hooks_.reindexFiles)
            hooks_.reindexFiles(issue.path);
        tracker_.forgetPath(issue.path);
        return;
    case SyncIssue::Kind::unreachableDrive:
    case SyncIssue::Kind::movedFolder:
        return; // their cards offer no removal
    }
}

void RootRemoval::confirmRemoveFolderFromCollection(PopUpPresenter &popUps, const QUrl &folder,
                                                    std::function<void()> removal)
{
    AppPopUpConfig config;
    config.title = QStringLiteral("Remove folder?");
    config.message = QStringLiteral("Remove \"") + shownFolderName(folder.toLocalFile()) +
                     QStringLiteral("\" from this collection? The folder will remain on disk.");
    // The caller's removal is attached to "Remove" alone; this function does not run it, and
    // "Cancel" is given no action.
    config.bottomButtons = {popUps.button(QStringLiteral("Cancel"), Palette::white),
                            popUps.button(QStringLiteral("Remove"), Palette::warningRed, std::move(removal))};
    popUps.setConfig(std::move(config));
}
