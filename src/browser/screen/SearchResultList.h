#pragma once

#include "browser/screen/LightweightNode.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>

class BrowserState;

// What a file row of the result list shows besides its node.
struct SearchResultFlags {
    bool isSelected = false;
    bool isMissing = false;           // the path or a folder above it is missing
    bool isHideMode = false;
    bool isOnlyHiddenMode = false;
    bool isMarkedHidden = false;      // the path itself is hidden
    bool isEffectivelyHidden = false; // the path or a folder above it is hidden

    // Hidden rows are dimmed while hide mode shows them among the others.
    double opacity() const { return isHideMode && !isOnlyHiddenMode && isEffectivelyHidden ? 0.4 : 1.0; }
    bool operator==(const SearchResultFlags &) const = default;
};

// One entry of a result row's context menu, as plain data.
struct SearchResultMenuEntry {
    enum class Action {
        attemptResync,      // check the library again with every check on
        removeMissing,      // forget and re-index the missing paths
    };

    Action action = Action::attemptResync;
    QString title; // plain text; a QAction needs its "&" doubled
    QString iconName;
    bool destructive = false;
    QStringList paths;

    friend bool operator==(const SearchResultMenuEntry &, const SearchResultMenuEntry &) = default;
};

// What a result row's menu is built from, read when the menu opens.
struct SearchResultMenuInput {
    LightweightNode node;
    SearchResultFlags flags;
    std::optional<QStringList> removalPaths; // none: the row's own path
};

// The result list of the browser screen over its state: the rows the search published for the
// shown collection (read in place, never copied per redraw), what each row shows, the paths a
// missing row offers for removal, the menu entries and reveal in the tree, which leaves the
// search. Window-free; main thread.
class SearchResultList {
public:
    explicit SearchResultList(BrowserState &state);

    qsizetype size() const;
    bool isEmpty() const;
    LightweightNode at(qsizetype index) const;
    // Position of the row with that id; -1 when it is not in the list.
    qsizetype indexOf(const QUuid &id) const;

    SearchResultFlags flags(const LightweightNode &node) const;
    bool isMissing(const LightweightNode &node) const;

    // A file's name without its last extension when extensions are hidden; folders keep theirs.
    static QString displayName(const LightweightNode &node, bool hideFileExtensions);
    // "PhMidi" for .mid and .midi files, "PhWaveform" for other files, "PhFolder" for folders.
    static QString iconName(const LightweightNode &node);

    // The paths "Remove" of a missing row works on: the selection's missing files in selection
    // order when the row is selected (orderedSelected: the selected rows in selection order),
    // else, or when none is missing, the row's own path; nothing when the row left the list.
    QStringList missingRemovalPaths(const QUuid &id, const QList<LightweightNode> &orderedSelected) const;

    static QList<SearchResultMenuEntry> menuEntries(const SearchResultMenuInput &input);
    // "Remove" for fewer than two paths, else "Remove <count> files".
    static QString removeTitle(qsizetype count);

    // The collection whose root folders hold the URL, the shown one tried first.
    std::optional<int> groupIndexContaining(const QUrl &url) const;
    // Leaves the search (text, filters, filter panel, search strip) and shows the file in its
    // collection's tree, switching collections first when it lies in another one.
    void revealInBrowser(const QUrl &url);

private:
    BrowserState &state_;
};
