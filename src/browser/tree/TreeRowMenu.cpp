/*
 * Builds the context menu of a tree row as a list of plain entries, each carrying the action and
 * the paths, nodes or field it works on. entries() first splits on whether the row is missing,
 * then adds the removal of a root folder in either case. The target helpers widen an action from
 * the clicked row to the selection when the row belongs to it, and the counts in the titles come
 * from those same lists. Nothing is carried out here: the tree and its state are only read.
 */
#include "browser/tree/TreeRowMenu.h"

#include "browser/screen/BrowserState.h"
#include "browser/tree/BrowserTree.h"
#include "browser/tree/VisibleRows.h"
#include "upkeep/HiddenFileManager.h"

#include <algorithm>

namespace {

using Action = TreeRowMenuEntry::Action;

TreeRowMenuEntry entry(Action action, const QString &title, const QString &iconName)
{
    TreeRowMenuEntry made;
    made.action = action;
    made.title = title;
    made.iconName = iconName;
    return made;
}

bool isDrawnRoot(const BrowserTree &tree, const QUuid &id)
{
    const QList<LightweightNode> &roots = tree.state().tree().rootNodes();
    return std::any_of(roots.cbegin(), roots.cend(), [&](const LightweightNode &root) { return root.id == id; });
}

// "Unhide" undoes a skip (or the merge of a lone nested folder) unless the path is hidden
// itself; "Hide" hides.
TreeRowMenuEntry hideEntry(const BrowserTree &tree, const LightweightNode &node)
{
    const HiddenFileManager &hidden = tree.state().services().hiddenFiles;
    const bool hiddenPath = hidden.hiddenPaths().contains(node.path);
    const bool skipped = node.isDirectory && hidden.skippedPaths().contains(node.path);
    // An exempt path is never treated as merged, whatever isAutoSkipped says. For a file both skip
    // flags are false, so only its hidden path decides the entry.
    const bool autoSkipped = node.isDirectory && !hidden.nestedSkipExemptPaths().contains(node.path)
        && tree.state().visibility().isAutoSkipped(node);
    if (!hiddenPath && !skipped && !autoSkipped)
        return entry(Action::toggleHidden, QStringLiteral("Hide"), QStringLiteral("eye.slash"));
    // The hidden path is tested first: a folder both hidden and skipped gets toggleHidden, not
    // toggleSkipped.
    return entry(hiddenPath ? Action::toggleHidden : Action::toggleSkipped, QStringLiteral("Unhide"),
                 QStringLiteral("eye"));
}

} // namespace

QList<TreeRowMenuEntry> TreeRowMenu::entries(const BrowserTree &tree, const LightweightNode &node,
                                             const Options &options)
{
    // A row without a URL has no path to act on and gets an empty menu. The fallbacks below rely
    // on this check when they dereference url.
    const std::optional<QUrl> url = node.url();
    if (!url)
        return {};
    const bool missing = tree.isMissing(node);
    QList<TreeRowMenuEntry> menu;

    if (missing) {
        menu.append(entry(Action::attemptResync, QStringLiteral("Attempt re-sync"),
                          QStringLiteral("arrow.triangle.2.circlepath")));
        const QList<LightweightNode> targets = missingTargets(tree, node);
        // Locating points one folder at its new place, so it is left out when several missing rows
        // would be acted on.
        if (node.isDirectory && options.canRelocate && targets.size() <= 1) {
            TreeRowMenuEntry locate = entry(Action::locateInFileManager, QStringLiteral("Locate in file manager"),
                                            QStringLiteral("arrow.up.forward.square"));
            locate.path = node.path;
            menu.append(locate);
        }
        // A missing root folder gets no entry here; the block at the end offers its removal from
        // the collection instead.
        if (!node.isDirectory || !isDrawnRoot(tree, node.id)) {
            TreeRowMenuEntry remove = entry(Action::removeMissingItems, removeTitle(targets.size(), QStringLiteral("items")),
                                            QStringLiteral("trash"));
            remove.nodes = targets;
            menu.append(remove);
        }
    } else {
        if (!node.isDirectory) {
            TreeRowMenuEntry hotkeys = entry(Action::assignHotkey, QStringLiteral("Assign hotkey"), QStringLiteral("keyboard"));
            hotkeys.urls = tree.selectedURLs(node.id, 9);
            // The clicked row stands in when the selection yields no URLs, so the entry carries at
            // least one.
            if (hotkeys.urls.isEmpty())
                hotkeys.urls = {*url};
            menu.append(hotkeys);
        }
        if (options.canHide)
            menu.append(hideEntry(tree, node));
        if (options.metadata) {
            const MetadataMenuInfo &info = *options.metadata;
            menu.append(entry(Action::separator, {}, {}));
            // The titles are finished before the loop; the field tells the three entries apart,
            // since they share one action.
            const struct {
                QString title;
                MetadataEditField field;
            } fields[] = {{MetadataMenuInfo::label(info.bpmTitle, info.bpmValue), MetadataEditField::bpm},
                          {MetadataMenuInfo::label(info.keyTitle, info.keyValue), MetadataEditField::key},
                          {MetadataMenuInfo::label(info.tagsTitle, info.tagsValue), MetadataEditField::tags}};
            for (const auto &field : fields) {
                TreeRowMenuEntry edit = entry(Action::editMetadata, field.title, {});
                edit.field = field.field;
                menu.append(edit);
            }
            menu.append(entry(Action::separator, {}, {}));
        }
        // Only one place can be revealed, so a file within a larger selection loses the entry. A
        // folder keeps it whatever is selected.
        if (options.canRevealInBrowser && (node.isDirectory || tree.selectedURLs(node.id).size() <= 1))
            menu.append(entry(Action::revealInBrowser, QStringLiteral("Locate"), QStringLiteral("folder.badge.gearshape")));
        TreeRowMenuEntry show = entry(Action::showInFileManager, QStringLiteral("Show in File Manager"),
                                      QStringLiteral("folder"));
        show.urls = tree.finderTargets(node);
        if (show.urls.isEmpty())
            show.urls = {*url};
        menu.append(show);
    }

    // A root folder row: its removal from the collection.
    if (node.isDirectory && isDrawnRoot(tree, node.id) && !options.canRevealInBrowser) {
        // The fallback to the clicked row applies only when removeTargets() gives nullopt. With
        // three root folders selected the title reads "Remove 3 folders"; with a file among them
        // only the clicked folder goes, under plain "Remove".
        const QList<QUrl> targets = removeTargets(tree, node).value_or(QList<QUrl>{*url});
        if (!targets.isEmpty()) {
            // The branch for present rows adds no separator here, so only a missing row's repair
            // entries are set apart from the removal.
            if (missing)
                menu.append(entry(Action::separator, {}, {}));
            TreeRowMenuEntry remove = entry(Action::removeRootFolders, removeTitle(targets.size(), QStringLiteral("folders")),
                                            QStringLiteral("minus.circle"));
            remove.destructive = true;
            remove.urls = targets;
            menu.append(remove);
        }
    }
    return menu;
}

QList<LightweightNode> TreeRowMenu::actionTargets(const BrowserTree &tree, const LightweightNode &node)
{
    QList<LightweightNode> targets;
    if (tree.isInSelection(node.id))
        targets = tree.orderedSelectedNodes();
    // Covers both a row outside the selection and a selection that yields no nodes, so callers get
    // at least one target.
    if (targets.isEmpty())
        targets = {node};
    return targets;
}

std::optional<QList<QUrl>> TreeRowMenu::removeTargets(const BrowserTree &tree, const LightweightNode &node)
{
    QList<QUrl> urls;
    for (const LightweightNode &target : actionTargets(tree, node)) {
        // One target that is not a root folder rejects the whole list rather than being dropped,
        // so a mixed selection is never removed in part.
        if (!target.isDirectory || !tree.isRootNode(target.id))
            return std::nullopt;
        if (const std::optional<QUrl> url = target.url())
            urls.append(*url);
    }
    return urls;
}

QList<LightweightNode> TreeRowMenu::missingTargets(const BrowserTree &tree, const LightweightNode &node)
{
    QList<LightweightNode> missing;
    for (const LightweightNode &target : actionTargets(tree, node)) {
        // Present rows and roots are passed over: with two missing files, one present file and a
        // missing root selected, two targets remain.
        if (tree.isMissing(target) && !tree.isRootNode(target.id))
            missing.append(target);
    }
    // The clicked node is returned unchecked, even when it is itself a root, so the list is never
    // empty.
    if (missing.isEmpty())
        missing = {node};
    return missing;
}

QString TreeRowMenu::removeTitle(qsizetype count, const QString &noun)
{
    // A single target, or none, needs no count; the noun is used from two upwards.
    if (count < 2)
        return QStringLiteral("Remove");
    return QStringLiteral("Remove %1 %2").arg(count).arg(noun);
}

QString TreeRowMenu::actionText(const QString &title)
{
    QString text = title;
    // Qt reads a single ampersand in an action's text as a shortcut marker and does not draw it.
    // Doubling keeps it visible: "Drums & Bass" becomes "Drums && Bass".
    return text.replace(u'&', QStringLiteral("&&"));
}
