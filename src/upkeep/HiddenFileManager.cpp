/*
 * Keeps the four sets in memory, writes them to the defaults and signals their changes. Edits of
 * single hidden or skipped paths go through insertMarked and removeMarked, which update the marked
 * folders too, and then through storeMarked, which writes the array and asks the worker for the
 * next spare. A finished spare returns through the event queue, with the id of the array it was
 * copied from. The other two sets are replaced whole and converted afresh. Loading is split into
 * read, which touches no member, and take, which swaps everything in before it signals.
 */
#include "upkeep/HiddenFileManager.h"

#include "platform/Defaults.h"
#include "platform/StoredRead.h"
#include "platform/ThreadHandOver.h"
#include "upkeep/MissingFileTracker.h"
#include "settings/PathSet.h"
#include "platform/Uuid.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <functional>
#include <utility>

namespace {

// A reference rather than a copy, so it does not depend on the order in which statics are built.
const QString &hiddenGroupIDsKey = HiddenFileManager::hiddenCollectionIDsKey;

QString folderPrefix(const QString &path)
{
    // The closing slash keeps siblings apart: /a/b must match /a/b/c but not /a/bc.
    return path.endsWith(u'/') ? path : path + u'/';
}

// Builds a new set, in which two entries that end up at the same path become one. With /old moved
// to /new, /old/x keeps its rest "/x" and becomes /new/x, and /old itself has an empty rest.
QSet<QString> remapped(const QSet<QString> &paths, const QString &oldPath, const QString &newPath)
{
    const QString prefix = folderPrefix(oldPath);
    QSet<QString> result;
    result.reserve(paths.size());
    for (const QString &path : paths) {
        if (path == oldPath || path.startsWith(prefix))
            result.insert(newPath + path.sliced(oldPath.size()));
        else
            result.insert(path);
    }
    return result;
}

} // namespace

HiddenFileManager::HiddenFileManager(Defaults &defaults, MissingFileTracker &missingFiles, QObject *parent)
    : QObject(parent)
    , defaults_(defaults)
    , missingFiles_(missingFiles)
{
    // The constructor only reads: a rewrite that read() asks for is not written here, and no
    // signal is sent.
    StoredSets sets = read(defaults_);
    hidden_ = std::move(sets.hiddenPaths.kept);
    hiddenGroupIDs_ = std::move(sets.hiddenGroupIDs.items);
    skipped_ = std::move(sets.skippedPaths.kept);
    nestedSkipExemptPaths_ = std::move(sets.nestedSkipExemptPaths.items);
    markedFolders_ = std::move(sets.markedFolders);
    // One thread, so copies and releases run one after another.
    worker_.setMaxThreadCount(1);
    makeSpare(&HiddenFileManager::hidden_);
    makeSpare(&HiddenFileManager::skipped_);
    // A copy the worker makes while the application's objects go would outlive them.
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &HiddenFileManager::stopWorker);
}

HiddenFileManager::~HiddenFileManager()
{
    // The worker's jobs hold `this` and the pool, so none may still run when the members go.
    stopWorker();
}

HiddenFileManager &HiddenFileManager::shared()
{
    // Never deleted, so its destructor does not run at exit; the aboutToQuit connection stops the
    // worker instead.
    static HiddenFileManager *manager = new HiddenFileManager(Defaults::standard(), MissingFileTracker::shared());
    return *manager;
}

namespace {

// The paths that can be read are kept, also beside items that are not paths.
HiddenFileManager::StoredSets::Set readSet(StoredSource &source, const QString &key)
{
    const QStringList list = StoredRead::strings(source, key);
    HiddenFileManager::StoredSets::Set set{QSet<QString>(list.cbegin(), list.cend()), std::nullopt, {}};
    std::optional<QVariantList> stored = source.array(key);
    // A differing size shows entries that were skipped or repeated: an array of "a", "a" and a
    // number has three entries, its set one.
    if (!stored || stored->size() != set.items.size())
        set.rewrite = StoredPathSet::sortedArray(set.items);
    // Without a rewrite, `stored` is sure to hold a value here and can be moved from, which spares
    // a conversion.
    set.kept = StoredPathSet(set.items, set.rewrite ? *set.rewrite : std::move(*stored));
    return set;
}

} // namespace

HiddenFileManager::StoredSets HiddenFileManager::read(StoredSource &source)
{
    StoredSets sets;
    sets.hiddenPaths = readSet(source, hiddenPathsKey);
    sets.hiddenGroupIDs = readSet(source, hiddenGroupIDsKey);
    sets.skippedPaths = readSet(source, skippedPathsKey);
    sets.nestedSkipExemptPaths = readSet(source, exemptPathsKey);
    // Built during the read, so that its cost falls on the reading thread and take() needs only a
    // swap.
    sets.markedFolders = MarkedFolders(sets.hiddenPaths.items, sets.skippedPaths.items);
    return sets;
}

void HiddenFileManager::store(const QString &key, const QSet<QString> &set)
{
    defaults_.set(key, StoredPathSet::sortedArray(set));
}

void HiddenFileManager::hiddenPathsAssigned()
{
    // Written before the signal, so a listener that looks in the defaults finds the new value.
    storeMarked(&HiddenFileManager::hidden_, hiddenPathsKey);
    emit hiddenPathsChanged();
}

void HiddenFileManager::skippedPathsAssigned()
{
    storeMarked(&HiddenFileManager::skipped_, skippedPathsKey);
    emit skippedPathsChanged();
}

void HiddenFileManager::storeMarked(StoredPathSet HiddenFileManager::*set, const QString &key)
{
    // Collects the arrays the set drops: releasing the last hold on a large one frees each of its
    // strings, which is work for the worker.
    QList<QVariantList> letGo;
    defaults_.set(key, (this->*set).stored(letGo));
    for (QVariantList &array : letGo)
        freeOnWorker(std::move(array));
    if (!(this->*set).hasSpare())
        makeSpare(set);
}

// The worker copies the stored array (touching each of its strings once), unless a later request
// already wants a copy of a newer one.
void HiddenFileManager::makeSpare(StoredPathSet HiddenFileManager::*set)
{
    if (workerStopped_)
        return;
    const QVariantList &array = (this->*set).lastStored();
    const quint64 id = (this->*set).storedId();
    // Each set has its own counter, so a request for one does not cancel a waiting copy of the
    // other.
    const std::shared_ptr<std::atomic<quint64>> &wanted = set == &HiddenFileManager::hidden_ ? hiddenSpareWanted_ : skippedSpareWanted_;
    // Set before the job starts. If ids 5, 6 and 7 are asked for while the worker is busy, the
    // waiting jobs for 5 and 6 see 7 and return without copying.
    wanted->store(id);
    worker_.start(handOver(
        [this, set, array, id, wanted] {
            if (wanted->load() != id)
                return;
            QVariantList spare = StoredPathSet::spareOf(array);
            // Queued to this object's thread, as the sets are not guarded against use from the
            // worker. The set may have been stored again by then, so the id goes along with the
            // spare.
            QMetaObject::invokeMethod(
                this, handOver([this, set, id, spare = std::move(spare)]() mutable {
                    (this->*set).takeSpare(spare, id);
                    freeOnWorker(std::move(spare)); // a spare come too late, or the one it replaces
                }),
                Qt::QueuedConnection);
        },
        &worker_));
}

void HiddenFileManager::freeOnWorker(QVariantList array)
{
    // The job's body is empty: it only owns the array, which is released with the job. Once the
    // worker has stopped, the array goes when this call ends.
    if (!array.isEmpty() && !workerStopped_)
        worker_.start(handOver([array = std::move(array)] {}, &worker_));
}

// From now on a change edits a copy made on the spot when it has no spare, and frees in place.
void HiddenFileManager::stopWorker()
{
    // The flag stays set because a spare already queued to the main thread can still arrive later,
    // and freeing it must not start the pool again. Jobs not yet started are dropped, and a
    // running one is waited for. A second call, from the destructor after aboutToQuit, finds
    // nothing left to do.
    workerStopped_ = true;
    worker_.clear();
    worker_.waitForDone();
    handOverAcquire(&worker_);
}

bool HiddenFileManager::insertMarked(StoredPathSet &set, const QString &path)
{
    // The folders hear only of real changes, so each entry of a set is added once and removed
    // once. A path marked twice in the same set must not be added twice.
    if (!set.insert(path))
        return false;
    markedFolders_.add(path);
    return true;
}

bool HiddenFileManager::removeMarked(StoredPathSet &set, const QString &path)
{
    if (!set.remove(path))
        return false;
    markedFolders_.remove(path);
    return true;
}

bool HiddenFileManager::markAll(StoredPathSet &set, bool marked, const QStringList &paths)
{
    bool changed = false;
    // `|=` makes the call for each path even after one has changed the set; `||` would stop at the
    // first change.
    for (const QString &path : paths)
        changed |= marked ? insertMarked(set, path) : removeMarked(set, path);
    return changed;
}

void HiddenFileManager::setHiddenPaths(QSet<QString> paths)
{
    hidden_ = StoredPathSet(std::move(paths));
    // Rebuilt from both sets after the assignment, as the old entries leave without passing
    // through removeMarked, and before the signal, so listeners find the folders in step.
    markedFolders_ = MarkedFolders(hidden_.paths(), skipped_.paths());
    hiddenPathsAssigned();
}

void HiddenFileManager::setHiddenGroupIDs(QSet<QString> ids)
{
    hiddenGroupIDs_ = std::move(ids);
    store(hiddenGroupIDsKey, hiddenGroupIDs_);
    emit hiddenGroupIDsChanged();
}

void HiddenFileManager::setSkippedPaths(QSet<QString> paths)
{
    skipped_ = StoredPathSet(std::move(paths));
    markedFolders_ = MarkedFolders(hidden_.paths(), skipped_.paths());
    skippedPathsAssigned();
}

void HiddenFileManager::setNestedSkipExemptPaths(QSet<QString> paths)
{
    nestedSkipExemptPaths_ = std::move(paths);
    store(exemptPathsKey, nestedSkipExemptPaths_);
    emit nestedSkipExemptPathsChanged();
}

std::optional<QUuid> HiddenFileManager::popAutoDeselectedGroup()
{
    // takeLast() needs a list that is not empty.
    if (autoDeselectedGroupStack_.isEmpty())
        return std::nullopt;
    return autoDeselectedGroupStack_.takeLast();
}

bool HiddenFileManager::isExcluded(const QString &path) const
{
    // Tested before hide mode, because show-only-hidden turns hide mode on as well; the other way
    // round, nothing would be excluded in it.
    if (isShowOnlyHiddenActive_)
        return !PathSet::containsPathOrAncestor(path, hidden_.paths());
    if (isHideModeActive_)
        return false;
    // Ancestors count here too: with /a both hidden and missing, /a/b stays in sight.
    if (PathSet::containsPathOrAncestor(path, missingFiles_.missingPaths()))
        return false;
    return PathSet::containsPathOrAncestor(path, hidden_.paths());
}

bool HiddenFileManager::hasMarkedDescendant(const QString &folderPath) const
{
    return markedFolders_.holdsMarkedPath(folderPath);
}

void HiddenFileManager::toggleHideMode()
{
    // Cleared in both directions, so that show-only-hidden is never on without hide mode.
    isShowOnlyHiddenActive_ = false;
    isHideModeActive_ = !isHideModeActive_;
    if (!isHideModeActive_)
        autoDeselectedGroupStack_.clear();
    emit modesChanged();
}

void HiddenFileManager::toggleShowOnlyHidden()
{
    isShowOnlyHiddenActive_ = !isShowOnlyHiddenActive_;
    // Turning show-only-hidden off leaves hide mode on.
    if (isShowOnlyHiddenActive_)
        isHideModeActive_ = true;
    emit modesChanged();
}

// The sets change in place, each path's folders and stored form with it: with hundreds of
// thousands of hidden paths a copy of a set, its comparison and its conversion to a list held
// the window. Hiding first changes (and writes) the hidden paths, then the skipped ones, as
// skipping does the other way round.
void HiddenFileManager::setHidden(bool hidden, const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    if (markAll(hidden_, hidden, paths))
        hiddenPathsAssigned();
    // Unhiding leaves the skipped paths alone. When hiding, hiddenPathsChanged has already gone
    // out by now, so its listeners may still find a path in both sets until skippedPathsChanged
    // follows.
    if (hidden && markAll(skipped_, false, paths))
        skippedPathsAssigned();
}

void HiddenFileManager::setSkipped(bool skipped, const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    if (markAll(skipped_, skipped, paths))
        skippedPathsAssigned();
    if (skipped && markAll(hidden_, false, paths))
        hiddenPathsAssigned();
}

void HiddenFileManager::setNestedSkipExempt(bool exempt, const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    // Edits a copy and compares, so a call that changes nothing neither writes nor signals.
    QSet<QString> exemptCopy = nestedSkipExemptPaths_;
    for (const QString &path : paths) {
        if (exempt)
            exemptCopy.insert(path);
        else
            exemptCopy.remove(path);
    }
    if (exemptCopy != nestedSkipExemptPaths_)
        setNestedSkipExemptPaths(std::move(exemptCopy));
}

void HiddenFileManager::setCollectionHidden(bool hidden, const QUuid &id)
{
    QSet<QString> ids = hiddenGroupIDs_;
    if (hidden)
        ids.insert(Uuid::toString(id));
    else
        ids.remove(Uuid::toString(id));
    setHiddenGroupIDs(std::move(ids));
}

bool HiddenFileManager::remapMarked(StoredPathSet &set, const QString &oldPath, const QString &newPath)
{
    const QString prefix = folderPrefix(oldPath);
    // Gathered first, since removing entries inside the loop would change the set being walked.
    QStringList moved;
    for (const QString &path : set.paths()) {
        if (path == oldPath || path.startsWith(prefix))
            moved.append(path);
    }
    // All leave before any comes back, so an entry that takes the place of another stays.
    for (const QString &path : std::as_const(moved))
        removeMarked(set, path);
    // With /a and /a/b marked and /a moved to /a/b, the result is /a/b and /a/b/b. Moved one at a
    // time, the first would land on the second and then leave with it.
    for (const QString &path : std::as_const(moved))
        insertMarked(set, newPath + path.sliced(oldPath.size()));
    return !moved.isEmpty();
}

void HiddenFileManager::remapPaths(const QString &oldPath, const QString &newPath)
{
    // Otherwise every matching entry would leave and come back, and be written and announced for
    // nothing.
    if (oldPath == newPath)
        return;
    if (remapMarked(hidden_, oldPath, newPath))
        hiddenPathsAssigned();
    if (remapMarked(skipped_, oldPath, newPath))
        skippedPathsAssigned();
    if (QSet<QString> exempt = remapped(nestedSkipExemptPaths_, oldPath, newPath); exempt != nestedSkipExemptPaths_)
        setNestedSkipExemptPaths(std::move(exempt));
}

void HiddenFileManager::reloadFromDefaults()
{
    StoredSets sets = read(defaults_);
    // The former sets are now in `sets` and are released here, on the calling thread.
    take(sets);
}

// A stored set already in its stored form is not written again: with hundreds of thousands of
// paths, turning the set back into a list held the window. All four sets and their marked
// folders are taken before any is told of, so that each listener finds them in step.
void HiddenFileManager::take(StoredSets &sets)
{
    std::swap(hidden_, sets.hiddenPaths.kept);
    hiddenGroupIDs_.swap(sets.hiddenGroupIDs.items);
    std::swap(skipped_, sets.skippedPaths.kept);
    nestedSkipExemptPaths_.swap(sets.nestedSkipExemptPaths.items);
    std::swap(markedFolders_, sets.markedFolders);
    // The sets came with other arrays, so each needs a spare of its new one.
    makeSpare(&HiddenFileManager::hidden_);
    makeSpare(&HiddenFileManager::skipped_);
    const auto announce = [this](const StoredSets::Set &set, const QString &key, void (HiddenFileManager::*changed)()) {
        // The set was built with this same array, so writing it keeps the set and the defaults in
        // step.
        if (set.rewrite)
            defaults_.set(key, *set.rewrite);
        std::invoke(changed, this); // emits the set's change signal
    };
    announce(sets.hiddenPaths, hiddenPathsKey, &HiddenFileManager::hiddenPathsChanged);
    announce(sets.hiddenGroupIDs, hiddenGroupIDsKey, &HiddenFileManager::hiddenGroupIDsChanged);
    announce(sets.skippedPaths, skippedPathsKey, &HiddenFileManager::skippedPathsChanged);
    announce(sets.nestedSkipExemptPaths, exemptPathsKey, &HiddenFileManager::nestedSkipExemptPathsChanged);
    // The modes end after the sets are announced, so listeners to those signals still see the old
    // modes. modesChanged comes last, even if neither mode was on.
    isHideModeActive_ = false;
    isShowOnlyHiddenActive_ = false;
    autoDeselectedGroupStack_.clear();
    emit modesChanged();
}
