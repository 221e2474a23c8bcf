/*
 * Guides the user from a missing root folder to its new place, in a chain of steps where each one
 * starts the next through a callback. The dialog filters choices by name, the chosen place is then
 * resolved to the folder itself, a check for audio follows, and only then is the index asked to
 * move the root. The tracker forgets the root only when the index reports that it was relocated. A
 * wrong choice leads to a pop-up whose "Try again" starts the chain over near the last choice.
 * Because answers may arrive after the call that asked has returned, the callbacks carry their own
 * copies of paths and URLs.
 */
#include "upkeep/RootRelocationFlow.h"

#include "library/scan/DirectoryListing.h"
#include "platform/FileThreads.h"
#include "platform/ThreadHandOver.h"
#include "upkeep/MissingFileTracker.h"
#include "ui/Palette.h"
#include "ui/PopUpPresenter.h"

#include <QCoreApplication>
#include <QDir>

namespace {

QString lastComponent(const QString &path)
{
    // Cleaning first drops a trailing slash, which would otherwise give an empty name: "/a/Drums/"
    // gives "Drums". A path without a slash is returned whole, since lastIndexOf then gives -1 and
    // mid starts at 0. For "/" the result is empty.
    const QString cleaned = QDir::cleanPath(path);
    return cleaned.mid(cleaned.lastIndexOf(u'/') + 1);
}

QString parentPath(const QString &path)
{
    const QString cleaned = QDir::cleanPath(path);
    const qsizetype slash = cleaned.lastIndexOf(u'/');
    // Covers both a slash at the very start and no slash at all: "/Drums" and "Drums" both give
    // "/", while "/a/Drums" gives "/a".
    if (slash <= 0)
        return QStringLiteral("/");
    return cleaned.left(slash);
}

QString quoted(const QString &text)
{
    return u'"' + text + u'"';
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The first visible subfolder with the name (any letter case); nullopt when the folder
// cannot be listed, an empty string when it has no such subfolder.
std::optional<QString> subfolderNamed(const QString &folder, const QString &name)
{
    const std::optional<std::vector<DirectoryListing::Entry>> entries = DirectoryListing::list(folder);
    if (!entries)
        return std::nullopt;
    // Ends at the first match in listing order and returns the name as the listing spells it, so
    // callers can build a path that also works where letter case matters.
    for (const DirectoryListing::Entry &entry : *entries) {
        if (entry.name.startsWith(u'.'))
            continue;
        // Entries that could not be examined are not known to be folders.
        if (entry.kind == DirectoryListing::Kind::Folder && sameName(entry.name, name))
            return entry.name;
    }
    return QString();
}

} // namespace

RootRelocationFlow::RootRelocationFlow(Hooks hooks, PopUpPresenter &popUps, MissingFileTracker &tracker)
    : hooks_(std::move(hooks))
    , popUps_(popUps)
    , tracker_(tracker)
{
}

// The flow holds the lasting reference to alive_, so its end makes answers still on their way from
// a file thread expire instead of reaching a destroyed object.
RootRelocationFlow::~RootRelocationFlow() = default;

QString RootRelocationFlow::panelMessage(const QString &name, int othersSharingParent)
{
    QString message = QStringLiteral("Choose the new location of ") + quoted(name);
    // With no others to restore, the text stops after the name, without a closing full stop.
    if (othersSharingParent < 1)
        return message;
    // The count is filled into this literal alone, before it joins the message, so a folder name
    // that happens to contain "%1" stays as it is. One other gives "1 other missing folder beside
    // it.", three give "3 other missing folders beside it."
    message += QStringLiteral(" \u2014 or the folder that now contains it, to also restore %1 other missing folder")
                   .arg(othersSharingParent);
    if (othersSharingParent != 1)
        message += u's';
    return message + QStringLiteral(" beside it.");
}

QString RootRelocationFlow::notContainedMessage(const QString &name)
{
    return QStringLiteral("This path doesn't contain ") + quoted(name) + QStringLiteral(". Select ") + quoted(name) +
           QStringLiteral(" or a parenting folder that contains it.");
}

QString RootRelocationFlow::noAudioMessage(const QString &folderName)
{
    return quoted(folderName) +
           QStringLiteral(" doesn't contain any compatible audio files. Choose the folder that holds the moved samples.");
}

QString RootRelocationFlow::nothingIndexedMessage(const QString &folderName)
{
    return QStringLiteral("No audio file in ") + quoted(folderName) +
           QStringLiteral(" could be indexed, so the library keeps the files of the old place. Choose the folder that "
                          "holds the moved samples.");
}

std::optional<RootRelocationFlow::Refusal> RootRelocationFlow::validate(const QUrl &folder, const QString &expectedName)
{
    const QString path = folder.toLocalFile();
    // The name decides first, so a folder that already fits is accepted without being listed.
    if (sameName(lastComponent(path), expectedName))
        return std::nullopt;
    const std::optional<QString> found = subfolderNamed(path, expectedName);
    // A folder that cannot be listed passes here; the flow then says what is wrong with it.
    if (!found || !found->isEmpty())
        return std::nullopt;
    return Refusal{QStringLiteral("This path doesn\u2019t contain \u201C") + expectedName + QStringLiteral("\u201D."),
                   QStringLiteral("Select \u201C") + expectedName +
                       QStringLiteral("\u201D or a parenting folder that contains it.")};
}

std::optional<QUrl> RootRelocationFlow::resolveRelocatedFolder(const QUrl &chosen, const QString &expectedName)
{
    const QString path = chosen.toLocalFile();
    if (sameName(lastComponent(path), expectedName))
        return chosen;
    // Unlike validate, this gives nothing both for a folder that cannot be listed and for one
    // without the subfolder. A choice the dialog let through unlisted is therefore still stopped
    // here, and ends in the "Wrong folder" pop-up.
    const std::optional<QString> found = subfolderNamed(path, expectedName);
    if (!found || found->isEmpty())
        return std::nullopt;
    // Built from the name found on disk, not the expected one: choosing "/new" for "Drums" when it
    // holds "drums" gives "/new/drums".
    return QUrl::fromLocalFile(QDir(path).filePath(*found));
}

RootRelocationFlow::Scope RootRelocationFlow::scopeFor(const QString &missingRoot, const QUrl &chosen, const QUrl &resolved)
{
    // Both sides are cleaned, so a trailing slash does not make the same folder look like two. For
    // the missing root "/old/Drums", choosing "/new/Drums" gives the scope "/old/Drums" to
    // "/new/Drums"; choosing "/new", resolved to "/new/Drums", gives "/old" to "/new", which also
    // covers roots that lay beside it.
    const bool choseTheFolderItself = QDir::cleanPath(chosen.toLocalFile()) == QDir::cleanPath(resolved.toLocalFile());
    return {choseTheFolderItself ? missingRoot : parentPath(missingRoot), chosen};
}

void RootRelocationFlow::relocateMissingFolder(const QString &missingRoot, const std::optional<QString> &startFolder)
{
    if (!hooks_.runPanel)
        return;
    const QString name = lastComponent(missingRoot);
    // Without the hook the count is 0, and the message then makes no offer about other folders.
    const int others = hooks_.rootsSharingParent ? hooks_.rootsSharingParent(missingRoot) : 0;

    PanelRequest request;
    request.message = panelMessage(name, others);
    request.startFolder = startFolder.value_or(parentPath(missingRoot));
    request.prompt = QStringLiteral("Relocate");
    request.validate = [name](const QUrl &folder) { return validate(folder, name); };
    const std::optional<QUrl> chosen = hooks_.runPanel(request);
    // Cancelling ends the flow silently: no pop-up appears and the root stays missing.
    if (!chosen || chosen->isEmpty())
        return;

    // The answer can come after this function has returned, so the root's path and the chosen URL
    // are captured by value.
    resolveFolder(*chosen, name, [this, missingRoot, chosen = *chosen](const std::optional<QUrl> &resolved) {
        relocateResolved(missingRoot, chosen, resolved);
    });
}

void RootRelocationFlow::resolveFolder(const QUrl &chosen, const QString &expectedName,
                                       std::function<void(std::optional<QUrl>)> answer)
{
    if (hooks_.resolveFolder)
        return hooks_.resolveFolder(chosen, expectedName, std::move(answer));
    // The work on the file thread calls only a static function with copied arguments and touches
    // no member of the flow. It takes a weak reference, so a slow disk does not keep alive_ from
    // expiring.
    FileThreads::startOn(chosen.toLocalFile(), handOver([alive = std::weak_ptr<char>(alive_), chosen, expectedName,
                                                         answer = std::move(answer)] {
        const std::optional<QUrl> resolved = resolveRelocatedFolder(chosen, expectedName);
        // Queued to the application object, so the answer runs on the main thread. The weak
        // reference is tested there, where the flow lives, and not on the file thread, where the
        // flow could still go away between the test and the call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), handOver([alive, answer, resolved] {
                if (alive.lock())
                    answer(resolved);
            }),
            Qt::QueuedConnection);
    }));
}

void RootRelocationFlow::relocateResolved(const QString &missingRoot, const QUrl &chosen, const std::optional<QUrl> &resolved)
{
    const QString name = lastComponent(missingRoot);
    // One level above the choice, so that "Try again" shows the chosen folder among its
    // neighbours: after "/new/Loops" the dialog starts in "/new".
    const QString retryFolder = parentPath(chosen.toLocalFile());
    if (!resolved) {
        presentWrongFolderPopUp(notContainedMessage(name), missingRoot, retryFolder);
        return;
    }
    const Scope scope = scopeFor(missingRoot, chosen, *resolved);
    // Runs once it is known whether there is audio, possibly much later, and so owns copies of all
    // it needs, the scope included.
    auto relocateIfAudio = [this, missingRoot, folder = *resolved, scope, retryFolder](bool hasAudio) {
        if (!hasAudio) {
            presentWrongFolderPopUp(noAudioMessage(lastComponent(folder.toLocalFile())), missingRoot, retryFolder);
            return;
        }
        if (!hooks_.relocateRoot)
            return;
        hooks_.relocateRoot(missingRoot, folder, scope, [this, missingRoot, folder, retryFolder](Outcome outcome) {
            switch (outcome) {
            // The tracker is told only now, when the index has confirmed the move; clearing the
            // root earlier would lose the issue if the move then failed.
            case Outcome::Relocated: tracker_.clearMissing(missingRoot); break;
            case Outcome::FoundNothing:
                presentWrongFolderPopUp(nothingIndexedMessage(lastComponent(folder.toLocalFile())), missingRoot,
                                        retryFolder);
                break;
            // Ends without a message, and the root stays in the tracker.
            case Outcome::Unchanged: break;
            }
        });
    };
    // Without the hook the answer counts as no: the pop-up is shown and relocateRoot is not
    // called.
    if (!hooks_.containsAudioFiles) {
        relocateIfAudio(false);
        return;
    }
    hooks_.containsAudioFiles(*resolved, std::move(relocateIfAudio));
}

void RootRelocationFlow::presentWrongFolderPopUp(const QString &message, const QString &missingRoot,
                                                 const QString &retryFolder)
{
    AppPopUpConfig config;
    config.title = QStringLiteral("Wrong folder");
    config.message = message;
    // "Try again" copies the root and the retry folder, because the pop-up stays after this call's
    // references are gone. It enters relocateMissingFolder anew, so the user can go round as often
    // as needed.
    config.bottomButtons = {popUps_.button(QStringLiteral("Cancel"), Palette::white),
                            popUps_.button(QStringLiteral("Try again"), Palette::white, [this, missingRoot, retryFolder] {
                                relocateMissingFolder(missingRoot, retryFolder);
                            })};
    popUps_.setConfig(std::move(config));
}
