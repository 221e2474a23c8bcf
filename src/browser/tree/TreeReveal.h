#pragma once

#include "browser/screen/LightweightNode.h"
#include "browser/tree/DelayedSteps.h"
#include "browser/tree/TreeScrollDriver.h"
#include "platform/FileReads.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class BrowserTree;
class BrowserState;

// Walks the shown collection's tree down to a file or folder met outside it (a search result):
// starts at the innermost root holding the path, lists the folders on the way that are not open
// and loaded, opens them, selects the target (the first drawn row instead of a folder the tree
// does not draw), prepares a file in the preview without playing it, saves the collection's
// state and hands the row to the scroll driver, which ends the reveal once the row is in view.
// Window-free; main thread.
//
// Each run remembers the collection it began in, the reveal it belongs to and its own serial. A
// step that arrives after a newer run began, or after another reveal began, does nothing; one
// that arrives after the collection changed under the same reveal only ends the reveal. A listing
// that does not answer ends the reveal, and the folder is said not to answer
// (BrowserTree::tellNotAnswering). Listings and the redirect's wait are owned by this object:
// none outlives it.
class TreeReveal : public QObject {
public:
    static constexpr int redirectRetryMs = 300;

    // Lists a folder and hands the rows (unsorted) back on the main thread. A folder that cannot
    // be read gives its files only. By default the listing runs in the lane of the folder's
    // mount, one out per folder (FileReads). A listing of another lister is never said not to
    // answer: it is waited for until it answers or the walk ends.
    using Lister = std::function<void(const QString &folderPath, std::function<void(QList<LightweightNode>)> done)>;
    using Scheduler = StepScheduler;

    explicit TreeReveal(BrowserTree &tree, QObject *parent = nullptr);
    ~TreeReveal() override;

    void setLister(Lister lister);
    void setScheduler(Scheduler scheduler);

    // Starts a walk to the URL's path in the shown tree; a walk under way is abandoned.
    void reveal(const QUrl &url);
    // Scrolls the selected target into view and ends the reveal.
    TreeScrollDriver &scrollDriver() { return scroll_; }

private:
    struct Run {
        quint64 serial = 0;
        quint64 reveal = 0;
        std::optional<QUuid> collection;
    };

    // True while the run may still act; a run overtaken by a collection switch ends the reveal.
    bool isLive(const Run &run);
    void end();
    void descend(const Run &run, const LightweightNode &node, QStringList components);
    void loadFolder(const Run &run, const QUuid &id, const QString &next, QStringList components);
    void findChild(const Run &run, const QUuid &id, const QString &next, QStringList components, bool retried);
    void relist(const Run &run, const QUuid &id, std::function<void()> then);
    // Ends the walk, and says the folder does not answer, once the mount the run's listing of it
    // waits on does not answer (FileReadWatch::notAnswering, asked every
    // BrowserTree::lookWatchMs while the listing is out).
    void watchListing(const Run &run, const QString &path, std::shared_ptr<const bool> answered);
    void step(const Run &run, const QUuid &id, bool retried);
    void select(const LightweightNode &target);
    std::optional<QUuid> shownCollection() const;

    BrowserTree &tree_;
    BrowserState &state_;
    Lister lister_;
    Scheduler scheduler_;
    TreeScrollDriver scroll_;
    quint64 serial_ = 0;
    FileReads<QList<LightweightNode>> listings_;
};
