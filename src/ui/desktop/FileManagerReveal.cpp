/*
 * Shows items through a chain of fallbacks in which each step runs only when the one before it
 * failed. reveal keeps the local items and hands them to showItems with a callback; a refusal
 * there opens the containing folders, and a folder that fails to open leads to reportFailure. The
 * steps are passed in as Backends, so the chain itself knows nothing of D-Bus or pop-ups. With the
 * system backends the callback usually runs later, from the event loop, after reveal has returned.
 */
#include "ui/desktop/FileManagerReveal.h"

#include "platform/Logging.h"
#include "ui/Palette.h"
#include "ui/PopUpPresenter.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

namespace FileManagerReveal {

QList<QUrl> containingFolders(const QList<QUrl> &items)
{
    QList<QUrl> folders;
    QSet<QString> seen;
    for (const QUrl &item : items) {
        if (!item.isLocalFile())
            continue;
        // Works on the path text alone: "/a/b.txt" gives "/a", but a path ending in a slash, such
        // as "/a/b/", gives "/a/b", the folder itself.
        const QString folder = QFileInfo(item.toLocalFile()).path();
        if (!seen.contains(folder)) {
            seen.insert(folder);
            folders.append(QUrl::fromLocalFile(folder));
        }
    }
    return folders;
}

namespace {

void showItemsOverDBus(const QList<QUrl> &items, std::function<void(bool)> done)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus, done runs before this function returns; otherwise it runs when the
    // reply arrives. Callers must cope with both.
    if (!bus.isConnected()) {
        done(false);
        return;
    }
    QStringList uris;
    // The call expects URIs, not paths, so a space in a name has to travel as %20.
    for (const QUrl &item : items)
        uris.append(item.toString(QUrl::FullyEncoded));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    // No reply within 5000 ms counts as an error, which sends the caller on to its fallback.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done = std::move(done)](QDBusPendingCallWatcher *finished) {
                         const bool accepted = !finished->isError();
                         if (!accepted) {
                             qCWarning(lcUi).noquote() << (QStringLiteral("Error showing items in the file manager: %1")
                                                .arg(finished->error().message()));
                         }
                         // Not a plain delete: the watcher is still emitting the signal that runs
                         // this lambda, and the lambda that holds done belongs to that connection.
                         finished->deleteLater();
                         done(accepted);
                     });
}

} // namespace

Backends systemBackends(PopUpPresenter &popUps)
{
    Backends backends;
    backends.showItems = showItemsOverDBus;
    backends.openFolder = [](const QUrl &folder) { return QDesktopServices::openUrl(folder); };
    // The presenter is held by reference and may be used as late as the D-Bus reply, so it must
    // outlive any pending call.
    backends.reportFailure = [&popUps](const QList<QUrl> &items) {
        const QList<QUrl> folders = containingFolders(items);
        AppPopUpConfig config;
        config.title = QStringLiteral("No file manager");
        // Only the first folder is named, even when the items lie in several.
        config.message = QStringLiteral("No file manager could be opened to show this. It is in:\n%1")
                             .arg(folders.isEmpty() ? QString() : QDir::toNativeSeparators(folders.first().toLocalFile()));
        config.bottomButtons = {popUps.button(QStringLiteral("OK"), Palette::white)};
        popUps.setConfig(config);
    };
    return backends;
}

void reveal(const QList<QUrl> &items, const Backends &backends)
{
    QList<QUrl> local;
    for (const QUrl &item : items) {
        if (item.isLocalFile())
            local.append(item);
    }
    if (local.isEmpty())
        return;
    // Both captures are copies, because the reply can come after the caller's list and backends
    // are gone.
    backends.showItems(local, [local, backends](bool accepted) {
        if (accepted)
            return;
        bool opened = true;
        // openFolder stands left of && so that it runs for every folder, even after a failure: if
        // the second of three fails, the third is still opened and opened ends false.
        for (const QUrl &folder : containingFolders(local))
            opened = backends.openFolder(folder) && opened;
        if (!opened) {
            qCWarning(lcUi).noquote() << (QStringLiteral("Error showing items: no file manager could open their folder"));
            backends.reportFailure(local);
        }
    });
}

void reveal(const QList<QUrl> &items, PopUpPresenter &popUps)
{
    reveal(items, systemBackends(popUps));
}

} // namespace FileManagerReveal
