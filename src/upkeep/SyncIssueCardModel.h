#pragma once

#include "ui/AppPopUpConfig.h"
#include "upkeep/SyncIssue.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class MissingFileTracker;

// What the card of the first queued sync issue shows: its title, its message (plain pieces
// and emphasised names), the action rows that fit the issue's kind and the skip buttons.
// Built afresh from the queue each time it changes; holds no state of its own.
struct SyncIssueCardModel {
    enum class Row {
        attemptResync, // check the library again
        locateInFileManager, // choose the folder's new place
        removeFromBrowser, // take the item out of the library, after a confirmation
        showInFileManager, // open the moved folder's new place
    };

    struct Piece {
        QString text;
        bool emphasised = false;
        friend bool operator==(const Piece &, const Piece &) = default;
    };

    SyncIssue first;
    // Queued issues of first's kind, and of its category (files and folders count together).
    int kindCount = 0;
    int categoryCount = 0;
    QString title;
    QList<Piece> message;
    QList<Row> rows;
    QString skipTitle; // "Skip", or "Close" for a moved folder
    std::optional<QString> skipAllTitle; // only when more issues of the category wait

    // The card of the queue's first issue; nothing for an empty queue. rootPaths are the
    // indexed root folders of every collection (for a drive's count of roots); homeFolder is
    // shortened to "~" in a moved folder's new place.
    static std::optional<SyncIssueCardModel> make(const QList<SyncIssue> &queue, const QStringList &rootPaths,
                                                  const QString &homeFolder);

    // The number of distinct roots equal to the folder or below it.
    static int countRootsInside(const QStringList &rootPaths, const QString &folder);
    // The path with the home folder at its start written as "~".
    static QString abbreviatingHome(const QString &path, const QString &homeFolder);
    // The last path component, and the one before it.
    static QString lastComponent(const QString &path);
    static QString parentName(const QString &path);

    static QString rowTitle(Row row);
    static QString rowIcon(Row row);

    QString messageText() const;
    // The message as rich text for the card: emphasised pieces bold, names escaped.
    QString messageHtml() const;

    // What the rows do. None of them dismisses the card: it changes only with the queue.
    struct Actions {
        std::function<void()> attemptResync;
        std::function<void()> locateMissingFolder;
        std::function<void()> confirmRemoveFromBrowser;
        std::function<void(const SyncIssue &)> revealInFileManager;
    };

    // The card as a pop-up configuration; "Skip" and "Skip All" act on the tracker.
    AppPopUpConfig config(MissingFileTracker &tracker, const Actions &actions, const QColor &rowTint) const;
};
