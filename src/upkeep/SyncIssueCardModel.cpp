/*
 * Turns the queue of missing items into the card shown for its first issue, and that card into a
 * pop-up configuration. make() fixes the texts, counts and rows from the queue as it is at that
 * moment; config() then adds the actions and colours. The message is kept as pieces with an
 * emphasis flag, so one source serves both plain text and HTML. The skip buttons act on the
 * tracker's current issue when pressed, so a card should be made anew when the queue changes.
 */
#include "upkeep/SyncIssueCardModel.h"

#include "upkeep/MissingFileTracker.h"
#include "ui/Palette.h"

#include <QDir>
#include <QPointer>
#include <QSet>

#include <algorithm>

namespace {

using Kind = SyncIssue::Kind;
using Piece = SyncIssueCardModel::Piece;

Piece plain(const QString &text)
{
    return {text, false};
}

Piece emphasised(const QString &text)
{
    return {text, true};
}

// Unlike a plain cut at the last slash, this keeps the root folder: "/a/b" gives "/a", "/a" gives
// "/", and a bare "a" gives an empty string.
QString pathWithoutLastComponent(const QString &path)
{
    const QString cleaned = QDir::cleanPath(path);
    const qsizetype slash = cleaned.lastIndexOf(u'/');
    if (slash < 0)
        return QString();
    return slash == 0 ? QStringLiteral("/") : cleaned.left(slash);
}

} // namespace

QString SyncIssueCardModel::lastComponent(const QString &path)
{
    const QString cleaned = QDir::cleanPath(path);
    return cleaned.mid(cleaned.lastIndexOf(u'/') + 1);
}

// For "/Music/Drums/kick.wav" this is "Drums". A file directly under "/" has an empty parent name.
QString SyncIssueCardModel::parentName(const QString &path)
{
    return lastComponent(pathWithoutLastComponent(path));
}

int SyncIssueCardModel::countRootsInside(const QStringList &rootPaths, const QString &folder)
{
    // The closing slash keeps neighbours apart: for "/Volumes/USB", the root "/Volumes/USB/Loops"
    // counts and "/Volumes/USB2/Loops" does not. A folder that already ends in a slash gets no
    // second one, which would match nothing.
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    // A set, because the same root can be listed by several collections and should count once.
    QSet<QString> inside;
    for (const QString &root : rootPaths) {
        if (root == folder || root.startsWith(prefix))
            inside.insert(root);
    }
    return int(inside.size());
}

QString SyncIssueCardModel::abbreviatingHome(const QString &path, const QString &homeFolder)
{
    // An empty home would make the prefix below a lone "/", and each absolute path would then be
    // shown as lying in the home folder.
    if (homeFolder.isEmpty() || homeFolder == QStringLiteral("/"))
        return path;
    if (path == homeFolder)
        return QStringLiteral("~");
    // The slash in the test keeps "/home/me2/Loops" as it is when the home is "/home/me", while
    // "/home/me/Loops" becomes "~/Loops".
    if (path.startsWith(homeFolder + u'/'))
        return u'~' + path.mid(homeFolder.size());
    return path;
}

std::optional<SyncIssueCardModel> SyncIssueCardModel::make(const QList<SyncIssue> &queue, const QStringList &rootPaths,
                                                           const QString &homeFolder)
{
    if (queue.isEmpty())
        return std::nullopt;
    SyncIssueCardModel card;
    card.first = queue.first();
    const SyncIssue &first = card.first;
    // Both counts are over the whole queue, the shown issue included.
    card.kindCount = int(std::count_if(queue.begin(), queue.end(), [&](const SyncIssue &i) { return i.kind == first.kind; }));
    // The kind count goes into the title, the category count decides about "Skip All". With one
    // missing file first and two missing folders behind it, the title says "File missing", yet the
    // category holds 3, so skipping all is offered.
    card.categoryCount = int(std::count_if(queue.begin(), queue.end(),
                                           [&](const SyncIssue &i) { return i.category() == first.category(); }));
    const bool hasMore = card.categoryCount >= 2;
    const QString name = lastComponent(first.path);

    switch (first.kind) {
    case Kind::unreachableDrive: {
        // At least 1, so the sentence never speaks of 0 root folders when no listed root lies
        // under the mount point.
        const int roots = std::max(1, countRootsInside(rootPaths, first.path));
        // The shown drive is part of the count and is taken off again: three unreachable drives
        // give " + 2 more."
        const QString moreSuffix =
            hasMore ? QStringLiteral(" + %1 more.").arg(card.categoryCount - 1) : QStringLiteral(".");
        card.title = QStringLiteral("Can't reach external drive");
        card.message = {emphasised(name), plain(QStringLiteral(" containing ")),
                        emphasised(QStringLiteral("%1 root folder%2").arg(roots).arg(roots == 1 ? QString() : QStringLiteral("s"))),
                        plain(QStringLiteral(" can't be reached") + moreSuffix)};
        card.rows = {Row::attemptResync};
        break;
    }
    case Kind::missingFolder:
        card.title = card.kindCount == 1 ? QStringLiteral("Folder missing")
                                         : QStringLiteral("%1 folders missing").arg(card.kindCount);
        card.message = {plain(QStringLiteral("Can't locate ")), emphasised(name), plain(QStringLiteral("."))};
        // Only a missing folder can be located by the user; a missing file gets the other two
        // rows.
        card.rows = {Row::attemptResync, Row::locateInFileManager, Row::removeFromBrowser};
        break;
    case Kind::missingFile:
        card.title = card.kindCount < 2 ? QStringLiteral("File missing")
                                        : QStringLiteral("%1 files missing").arg(card.kindCount);
        card.message = {plain(QStringLiteral("Can't locate ")), emphasised(name), plain(QStringLiteral(" in ")),
                        emphasised(parentName(first.path)), plain(QStringLiteral("."))};
        card.rows = {Row::attemptResync, Row::removeFromBrowser};
        break;
    case Kind::movedFolder:
        card.title = card.kindCount == 1 ? QStringLiteral("Update detected")
                                         : QStringLiteral("%1 updates detected").arg(card.kindCount);
        // Without a new path the piece stays empty rather than dereferencing an empty optional.
        card.message = {plain(QStringLiteral("Folder ")), emphasised(name), plain(QStringLiteral(" updated to ")),
                        emphasised(first.newPath ? abbreviatingHome(*first.newPath, homeFolder) : QString()),
                        plain(QStringLiteral("."))};
        card.rows = {Row::showInFileManager};
        break;
    }

    // A moved folder is news and not a problem to decide on, so its buttons say "Close"; they
    // still run the same skip calls in config().
    const bool moved = first.kind == Kind::movedFolder;
    card.skipTitle = moved ? QStringLiteral("Close") : QStringLiteral("Skip");
    // Left unset for a lone issue, which is how config() knows to leave the second button out.
    if (hasMore)
        card.skipAllTitle = moved ? QStringLiteral("Close All") : QStringLiteral("Skip All");
    return card;
}

QString SyncIssueCardModel::rowTitle(Row row)
{
    switch (row) {
    case Row::attemptResync: return QStringLiteral("Attempt re-sync");
    case Row::locateInFileManager: return QStringLiteral("Locate in file manager");
    case Row::removeFromBrowser: return QStringLiteral("Remove from browser");
    case Row::showInFileManager: return QStringLiteral("Show in file manager");
    }
    // Reached only by a value outside the enumeration, since each named row returns above.
    return QString();
}

QString SyncIssueCardModel::rowIcon(Row row)
{
    switch (row) {
    case Row::attemptResync: return QStringLiteral("arrow.triangle.2.circlepath");
    case Row::locateInFileManager:
    case Row::showInFileManager: return QStringLiteral("arrow.up.forward.square");
    case Row::removeFromBrowser: return QStringLiteral("trash");
    }
    return QString();
}

// The pieces carry their own spaces and full stops, so they are joined without a separator.
QString SyncIssueCardModel::messageText() const
{
    QString text;
    for (const Piece &piece : message)
        text += piece.text;
    return text;
}

QString SyncIssueCardModel::messageHtml() const
{
    // pre-wrap keeps runs of spaces in folder names as they are.
    QString html = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    for (const Piece &piece : message) {
        // Each piece is escaped before the tags go round it, so the only markup in the result is
        // what is added here, and a folder named "<b>" appears literally.
        const QString escaped = piece.text.toHtmlEscaped();
        html += piece.emphasised ? QStringLiteral("<b>") + escaped + QStringLiteral("</b>") : escaped;
    }
    return html + QStringLiteral("</span>");
}

AppPopUpConfig SyncIssueCardModel::config(MissingFileTracker &tracker, const Actions &actions, const QColor &rowTint) const
{
    AppPopUpConfig config;
    config.title = title;
    config.attributedMessage = messageHtml();
    for (Row row : rows) {
        std::function<void()> action;
        switch (row) {
        case Row::attemptResync: action = actions.attemptResync; break;
        case Row::locateInFileManager: action = actions.locateMissingFolder; break;
        case Row::removeFromBrowser: action = actions.confirmRemoveFromBrowser; break;
        // This handler needs the issue, so it is wrapped with copies of both, which lets the row
        // outlive the card. The test keeps an unset handler as an empty action; a wrapper round it
        // would look callable and throw when pressed.
        case Row::showInFileManager:
            if (actions.revealInFileManager)
                action = [reveal = actions.revealInFileManager, issue = first] { reveal(issue); };
            break;
        }
        const QColor tint = row == Row::removeFromBrowser ? Palette::warningRed : rowTint;
        // Rows and buttons get new identifiers on each call, so two configurations built from the
        // same card share none.
        config.actionRows.append({QUuid::createUuid(), rowTitle(row), rowIcon(row), tint, std::move(action)});
    }
    // The pop-up can outlive the tracker. The guarded pointer turns null when the tracker is
    // destroyed, and the buttons then do nothing.
    const QPointer<MissingFileTracker> owner(&tracker);
    config.bottomButtons.append({QUuid::createUuid(), skipTitle, Palette::white, [owner] {
                                     if (owner)
                                         owner->skipCurrentIssue();
                                 }});
    if (skipAllTitle) {
        config.bottomButtons.append({QUuid::createUuid(), *skipAllTitle, Palette::white, [owner] {
                                         if (owner)
                                             owner->skipIssuesLikeCurrent();
                                     }});
    }
    return config;
}
