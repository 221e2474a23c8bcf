#pragma once

#include "browser/screen/LightweightNode.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

class BrowserTree;

// One entry of a tree row's context menu, as plain data: what it says, how it looks and what
// choosing it does, with the items the action works on.
struct TreeRowMenuEntry {
    enum class Action {
        separator,
        attemptResync,         // check the library again with every check on
        locateInFileManager,   // the relocation dialog for the missing folder at path
        showInFileManager,     // open the folders holding urls
        removeRootFolders,     // confirm, then take the root folders urls out of the collection
        assignHotkey,          // the "Assign hotkey" submenu over the files urls
    };

    Action action = Action::separator;
    QString title;    // plain text; see TreeRowMenu::actionText for QAction text
    QString iconName; // a name of the icon table; empty for separators
    bool destructive = false;
    QList<QUrl> urls;
    QString path;

    friend bool operator==(const TreeRowMenuEntry &, const TreeRowMenuEntry &) = default;
};

// Builds the context menu of a row of the folder tree from the tree's state. A missing row
// (its path or an ancestor is missing) offers the re-sync and, for a folder that is the only
// target, its relocation; a present row opens its folder in the file manager, and a present
// file row starts with the hotkey submenu over its batch (the selection, at most nine). A root folder
// row ends with its removal from the collection, for the selection of roots it belongs to.
// Window-free; main thread.
class TreeRowMenu {
public:
    struct Options {
        // Whether the screen can run the relocation dialog; without it the entry is left out.
        bool canRelocate = false;
    };

    // The entries in menu order; none for a row without a URL.
    static QList<TreeRowMenuEntry> entries(const BrowserTree &tree, const LightweightNode &node,
                                           const Options &options);

    // The rows an action started from the row works on: the selection in selection order when
    // the row belongs to it, else the row alone.
    static QList<LightweightNode> actionTargets(const BrowserTree &tree, const LightweightNode &node);
    // The root folders the removal works on: nothing when some target is not a root folder,
    // else the targets' URLs in order.
    static std::optional<QList<QUrl>> removeTargets(const BrowserTree &tree, const LightweightNode &node);
    // The missing rows below the roots among the targets; the row alone when there are none.
    static QList<LightweightNode> missingTargets(const BrowserTree &tree, const LightweightNode &node);

    // "Remove" for fewer than two items, else "Remove <count> <noun>".
    static QString removeTitle(qsizetype count, const QString &noun);
    // A title as QAction text: a QAction takes "&" as the mark of its shortcut letter, so each
    // is doubled to show as itself ("Drums & Bass" must not read "Drums  Bass").
    static QString actionText(const QString &title);
};
