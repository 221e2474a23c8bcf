/*
 * Answers what the result list draws and offers by asking the browser state afresh on each call,
 * with no rows kept here. A row's id leads to its place and from there to its node; flags and
 * missing state are then worked out from the node's path. Those flags and the removal paths feed
 * the context menu, which is built as plain data. Revealing a file goes the other way and changes
 * the state and the selected collection.
 */
#include "browser/screen/SearchResultList.h"

#include "browser/screen/BrowserState.h"
#include "library/index/IndexTokens.h"
#include "settings/NameText.h"
#include "settings/PathSet.h"
#include "settings/UserSettings.h"
#include "ui/OverlayStatus.h"
#include "upkeep/HiddenFileManager.h"
#include "upkeep/MissingFileTracker.h"

#include <QSet>

namespace {

using Action = SearchResultMenuEntry::Action;

SearchResultMenuEntry entry(Action action, const QString &title, const QString &iconName = {})
{
    SearchResultMenuEntry made;
    made.action = action;
    made.title = title;
    made.iconName = iconName;
    return made;
}

bool isInSelection(const BrowserState &state, const QUuid &id)
{
    return state.tree().selectedNodeId() == id || state.tree().selectedNodeIds().contains(id);
}

} // namespace

SearchResultList::SearchResultList(BrowserState &state)
    : state_(state)
{
}

qsizetype SearchResultList::size() const
{
    return state_.tree().searchResults().size();
}

bool SearchResultList::isEmpty() const
{
    return state_.tree().searchResults().isEmpty();
}

// The index is passed on unchecked, so a place from indexOf must be tested for -1 first, as
// missingRemovalPaths does.
LightweightNode SearchResultList::at(qsizetype index) const
{
    return state_.tree().resultAt(index);
}

qsizetype SearchResultList::indexOf(const QUuid &id) const
{
    return state_.tree().resultPlace(id);
}

bool SearchResultList::isMissing(const LightweightNode &node) const
{
    return PathSet::containsPathOrAncestor(node.path, state_.services().missingFiles.missingPaths());
}

SearchResultFlags SearchResultList::flags(const LightweightNode &node) const
{
    const HiddenFileManager &hidden = state_.services().hiddenFiles;
    SearchResultFlags flags;
    flags.isSelected = isInSelection(state_, node.id);
    flags.isMissing = isMissing(node);
    flags.isHideMode = hidden.isHideModeActive();
    flags.isOnlyHiddenMode = hidden.isShowOnlyHiddenActive();
    flags.isMarkedHidden = hidden.hiddenPaths().contains(node.path);
    // With only "/a" hidden, "/a/b.wav" is not marked but is effectively hidden, and its row is
    // dimmed when hide mode is on without the only-hidden mode.
    flags.isEffectivelyHidden = flags.isMarkedHidden || PathSet::containsPathOrAncestor(node.path, hidden.hiddenPaths());
    return flags;
}

QString SearchResultList::displayName(const LightweightNode &node, bool hideFileExtensions)
{
    if (hideFileExtensions && !node.isDirectory)
        return NameText::withoutExtension(node.name).toString();
    return node.name;
}

QString SearchResultList::iconName(const LightweightNode &node)
{
    if (node.isDirectory)
        return QStringLiteral("PhFolder");
    const qsizetype dot = node.name.lastIndexOf(QLatin1Char('.'));
    // Only the text after the last dot counts, in lower case: "take.1.MID" gives "mid". A name
    // without a dot gives an empty extension and so the waveform.
    const QString extension = dot >= 0 ? node.name.mid(dot + 1).toLower() : QString();
    return extension == QLatin1String("mid") || extension == QLatin1String("midi") ? QStringLiteral("PhMidi")
                                                                                   : QStringLiteral("PhWaveform");
}

QStringList SearchResultList::missingRemovalPaths(const QUuid &id, const QList<LightweightNode> &orderedSelected) const
{
    QStringList paths;
    if (isInSelection(state_, id)) {
        QSet<QString> taken;
        for (const LightweightNode &node : orderedSelected) {
            // Folders are passed over even when missing, and a path met twice is taken once, so
            // the count in the menu title matches the files.
            if (node.isDirectory || taken.contains(node.path) || !isMissing(node))
                continue;
            taken.insert(node.path);
            paths.append(node.path);
        }
        if (!paths.isEmpty())
            return paths;
    }
    // The row's own path is taken without asking whether it is missing or a folder; that is left
    // to the caller.
    const qsizetype index = indexOf(id);
    if (index >= 0)
        paths.append(at(index).path);
    return paths;
}

QString SearchResultList::removeTitle(qsizetype count)
{
    if (count < 2)
        return QStringLiteral("Remove");
    return QStringLiteral("Remove %1 files").arg(count);
}

QList<SearchResultMenuEntry> SearchResultList::menuEntries(const SearchResultMenuInput &input)
{
    // A present file has the tree's row menu; a missing one offers a re-sync or its removal.
    if (!input.node.hasURL || !input.flags.isMissing)
        return {};
    SearchResultMenuEntry resync = entry(Action::attemptResync, QStringLiteral("Attempt re-sync"),
                                         QStringLiteral("arrow.triangle.2.circlepath"));
    SearchResultMenuEntry remove = entry(Action::removeMissing, {}, QStringLiteral("trash"));
    // Only an absent list falls back to the row's path. A list that is given but empty stays
    // empty, and the title is then the plain "Remove".
    remove.paths = input.removalPaths.value_or(QStringList{input.node.path});
    remove.title = removeTitle(remove.paths.size());
    remove.destructive = true;
    return {resync, remove};
}

std::optional<int> SearchResultList::groupIndexContaining(const QUrl &url) const
{
    const QString path = url.toLocalFile();
    const QList<BookmarkGroup> collections = state_.services().settings.bookmarks();
    const auto holds = [&](int index) {
        for (const QByteArray &bookmark : collections.at(index).paths) {
            const QString root = QString::fromUtf8(bookmark);
            if (path == root || IndexTokens::isPathUnder(path, root))
                return true;
        }
        return false;
    };
    // The shown index is range-checked because it may not fit the list read above. When several
    // collections hold the file, the shown one wins, then the lowest index.
    const int shown = state_.currentGroupIndex();
    if (shown >= 0 && shown < collections.size() && holds(shown))
        return shown;
    for (int i = 0; i < collections.size(); ++i) {
        if (i != shown && holds(i))
            return i;
    }
    return std::nullopt;
}

void SearchResultList::revealInBrowser(const QUrl &url)
{
    // Comes before the switch because revealTargetInTree takes no URL: the target has to be noted
    // by then.
    state_.beginReveal(url);
    UserSettings &settings = state_.services().settings;
    const std::optional<int> target = groupIndexContaining(url);
    // Compared with the selected group in the settings, not the shown index. A file that no
    // collection holds is also looked for in the present tree.
    if (target && *target != settings.selectedGroup()) {
        // The collection switch shows the target once the other collection is loaded.
        settings.setSelectedGroup(*target);
    } else {
        state_.revealTargetInTree();
    }
    emit state_.changed();
}
