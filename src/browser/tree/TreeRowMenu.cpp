#include "browser/tree/TreeRowMenu.h"

#include "browser/tree/BrowserTree.h"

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

} // namespace

QList<TreeRowMenuEntry> TreeRowMenu::entries(const BrowserTree &tree, const LightweightNode &node,
                                             const Options &options)
{
    const std::optional<QUrl> url = node.url();
    if (!url)
        return {};
    const bool missing = tree.isMissing(node);
    QList<TreeRowMenuEntry> menu;

    if (missing) {
        menu.append(entry(Action::attemptResync, QStringLiteral("Attempt re-sync"),
                          QStringLiteral("arrow.triangle.2.circlepath")));
        if (node.isDirectory && options.canRelocate && missingTargets(tree, node).size() <= 1) {
            TreeRowMenuEntry locate = entry(Action::locateInFileManager, QStringLiteral("Locate in file manager"),
                                            QStringLiteral("arrow.up.forward.square"));
            locate.path = node.path;
            menu.append(locate);
        }
    } else {
        if (!node.isDirectory) {
            TreeRowMenuEntry hotkeys = entry(Action::assignHotkey, QStringLiteral("Assign hotkey"), QStringLiteral("keyboard"));
            hotkeys.urls = tree.selectedURLs(node.id, 9);
            if (hotkeys.urls.isEmpty())
                hotkeys.urls = {*url};
            menu.append(hotkeys);
        }
        TreeRowMenuEntry show = entry(Action::showInFileManager, QStringLiteral("Show in file manager"),
                                      QStringLiteral("folder"));
        show.urls = tree.finderTargets(node);
        if (show.urls.isEmpty())
            show.urls = {*url};
        menu.append(show);
    }

    // A root folder row: its removal from the collection.
    if (node.isDirectory && isDrawnRoot(tree, node.id)) {
        const QList<QUrl> targets = removeTargets(tree, node).value_or(QList<QUrl>{*url});
        if (!targets.isEmpty()) {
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
    if (targets.isEmpty())
        targets = {node};
    return targets;
}

std::optional<QList<QUrl>> TreeRowMenu::removeTargets(const BrowserTree &tree, const LightweightNode &node)
{
    QList<QUrl> urls;
    for (const LightweightNode &target : actionTargets(tree, node)) {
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
        if (tree.isMissing(target) && !tree.isRootNode(target.id))
            missing.append(target);
    }
    if (missing.isEmpty())
        missing = {node};
    return missing;
}

QString TreeRowMenu::removeTitle(qsizetype count, const QString &noun)
{
    if (count < 2)
        return QStringLiteral("Remove");
    return QStringLiteral("Remove %1 %2").arg(count).arg(noun);
}

QString TreeRowMenu::actionText(const QString &title)
{
    QString text = title;
    return text.replace(u'&', QStringLiteral("&&"));
}
