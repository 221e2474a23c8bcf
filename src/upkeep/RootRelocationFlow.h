#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class MissingFileTracker;
class PopUpPresenter;

// Shows the application where a missing root folder is now: a folder dialog that only accepts
// the folder itself (any letter case) or a folder holding it, then the checks of the choice
// ("Wrong folder" with "Try again" when it does not fit), then the relocation in the index.
// Main thread; the dialog runs modally. The disk is looked at off the main thread (the dialog's
// look, resolveFolder, containsAudioFiles, the index), each answer handed back here.
class RootRelocationFlow {
public:
    // The folder that held missing roots before the move, and the folder holding them now.
    struct Scope {
        QString oldPath;
        QUrl newURL;
        friend bool operator==(const Scope &, const Scope &) = default;
    };

    // How a relocation in the index ended. Only Relocated changed anything; the folder stays
    // missing otherwise.
    enum class Outcome {
        Relocated,
        Unchanged, // refused (not a root any more, a folder that cannot be read): nothing to add
        FoundNothing, // nothing could be indexed at the new place, where the old one had files
    };

    // Why the dialog refuses a folder; it shows this and stays open.
    struct Refusal {
        QString description;
        QString recoverySuggestion;
    };

    // What the folder dialog is asked to do.
    struct PanelRequest {
        QString message;
        QString startFolder;
        QString prompt; // the confirming button
        // Answers for each folder the user tries to confirm; a refusal keeps the dialog open.
        std::function<std::optional<Refusal>(const QUrl &)> validate;
    };

    struct Hooks {
        // Runs the folder dialog; the chosen folder, or nothing when it was cancelled.
        std::function<std::optional<QUrl>(const PanelRequest &)> runPanel;
        // How many other missing roots lie in the same parent folder.
        std::function<int(const QString &missingRoot)> rootsSharingParent;
        // Finds the folder of the expected name at the chosen place (resolveRelocatedFolder) and
        // answers on the main thread. Unset, the flow looks on a file thread (FileThreads): the
        // folder may lie on a share that does not answer, and then the flow goes no further.
        std::function<void(const QUrl &chosen, const QString &expectedName, std::function<void(std::optional<QUrl>)> answer)>
            resolveFolder;
        // Looks (off the main thread: the folder may lie on a slow drive) whether the folder
        // holds an audio or MIDI file somewhere below it, then answers on the main thread.
        std::function<void(const QUrl &folder, std::function<void(bool)> answer)> containsAudioFiles;
        // Moves the root (and what the scope covers) to its new place in the index, and tells
        // `done`, on the main thread, how that ended (at once when nothing was begun).
        std::function<void(const QString &missingRoot, const QUrl &newFolder, const Scope &scope,
                           std::function<void(Outcome)> done)>
            relocateRoot;
    };

    RootRelocationFlow(Hooks hooks, PopUpPresenter &popUps, MissingFileTracker &tracker);
    ~RootRelocationFlow();

    // Runs the dialog for the missing root, starting in startFolder or else in the root's parent.
    void relocateMissingFolder(const QString &missingRoot, const std::optional<QString> &startFolder = std::nullopt);

    // "Choose the new location of "name"", with the offer to restore the others beside it.
    static QString panelMessage(const QString &name, int othersSharingParent);
    // The folder's own name (any letter case) accepts it; so does a folder that cannot be
    // listed (the flow reports it afterwards); otherwise it needs a subfolder of that name.
    static std::optional<Refusal> validate(const QUrl &folder, const QString &expectedName);
    // The chosen folder when it has the expected name, else its first subfolder that has it.
    // Lists the folder: any thread but the main one.
    static std::optional<QUrl> resolveRelocatedFolder(const QUrl &chosen, const QString &expectedName);
    // The root itself moved when the user chose it; its whole parent moved when the user chose
    // the folder holding it.
    static Scope scopeFor(const QString &missingRoot, const QUrl &chosen, const QUrl &resolved);
    static QString notContainedMessage(const QString &name);
    static QString noAudioMessage(const QString &folderName);
    static QString nothingIndexedMessage(const QString &folderName);

    // "Wrong folder" with "Cancel" and "Try again", the latter starting in retryFolder.
    void presentWrongFolderPopUp(const QString &message, const QString &missingRoot, const QString &retryFolder);

private:
    void resolveFolder(const QUrl &chosen, const QString &expectedName, std::function<void(std::optional<QUrl>)> answer);
    void relocateResolved(const QString &missingRoot, const QUrl &chosen, const std::optional<QUrl> &resolved);

    Hooks hooks_;
    PopUpPresenter &popUps_;
    MissingFileTracker &tracker_;
    // What a file thread's answer checks before it is taken: gone with the flow.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};
