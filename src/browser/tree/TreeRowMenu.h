#pragma once

#include "browser/screen/LightweightNode.h"
#include "browser/tree/MetadataMenuInfo.h"
#include "editors/MetadataEditContext.h"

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
        removeMissingItems,    // forget the missing nodes and index them again
        toggleHidden,          // hide or unhide the row and the rows it works on
        toggleSkipped,         // "Unhide" of a skipped or merged folder: undo the skip
        editMetadata,          // open the editor of field for the row and the rows it works on
        revealInBrowser,       // "Locate": show the row's item in the folder tree
    };

    Action action = Action::separator;
    QString title;    // plain text; see TreeRowMenu::actionText for QAction text
    QString iconName; // a name of the icon table; empty for separators
    bool destructive = false;
    QList<QUrl> urls;
    QString path;
    QList<LightweightNode> nodes;
    MetadataEditField field = MetadataEditField::bpm;

    friend bool operator==(const TreeRowMenuEntry &, const TreeRowMenuEntry &) = default;
};

// Builds the context menu of a row of the folder tree (or of the result list) from the tree's
// state. A missing row (its path or an ancestor is missing) offers the re-sync, for a folder
// that is the only target its relocation, and below the roots the removal of the missing items.
// A present row offers, in order: the hotkey submenu of a file over its batch (the selection, at
// most nine), hiding or unhiding, the BPM, key and tags editors, "Locate" for result rows, and
// "Show in File Manager". A root folder row of the tree ends with its removal from the
// collection, for the selection of roots it belongs to. Window-free; main thread.
class TreeRowMenu {
public:
    struct Options {
        // Whether the screen can run the relocation dialog; without it the entry is left out.
        bool canRelocate = false;
        // Whether the row can be hidden and unhidden.
        bool canHide = true;
        // The titles and values of the BPM, key and tags entries; none leaves them out.
        std::optional<MetadataMenuInfo> metadata;
        // A result row that can be located in the tree: "Locate", and no root removal.
        bool canRevealInBrowser = false;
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
