#include "upkeep/HiddenFileManager.h"

#include "platform/Defaults.h"
#include "platform/StoredRead.h"
#include "upkeep/MissingFileTracker.h"
#include "settings/PathSet.h"
#include "platform/Uuid.h"

#include <utility>
#include <functional>

namespace {

const QString &hiddenGroupIDsKey = HiddenFileManager::hiddenCollectionIDsKey;

QString folderPrefix(const QString &path)
{
    return path.endsWith(u'/') ? path : path + u'/';
}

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
    StoredSets sets = read(defaults_);
    hiddenPaths_ = std::move(sets.hiddenPaths.items);
    hiddenGroupIDs_ = std::move(sets.hiddenGroupIDs.items);
    skippedPaths_ = std::move(sets.skippedPaths.items);
    nestedSkipExemptPaths_ = std::move(sets.nestedSkipExemptPaths.items);
    markedFolders_ = std::move(sets.markedFolders);
}

HiddenFileManager &HiddenFileManager::shared()
{
    static HiddenFileManager *manager = new HiddenFileManager(Defaults::standard(), MissingFileTracker::shared());
    return *manager;
}

namespace {

// The paths that can be read are kept, also beside items that are not paths.
HiddenFileManager::StoredSets::Set readSet(StoredSource &source, const QString &key)
{
    const QStringList list = StoredRead::strings(source, key);
    HiddenFileManager::StoredSets::Set set{QSet<QString>(list.cbegin(), list.cend()), std::nullopt};
    const std::optional<QVariantList> stored = source.array(key);
    if (!stored || stored->size() != set.items.size()) {
        QVariantList rewrite;
        rewrite.reserve(set.items.size());
        for (const QString &item : std::as_const(set.items))
            rewrite.append(item);
        set.rewrite = std::move(rewrite);
    }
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
    sets.markedFolders = MarkedFolders(sets.hiddenPaths.items, sets.skippedPaths.items);
    return sets;
}

void HiddenFileManager::store(const QString &key, const QSet<QString> &set)
{
    defaults_.set(key, QStringList(set.cbegin(), set.cend()));
}

void HiddenFileManager::hiddenPathsAssigned()
{
    store(hiddenPathsKey, hiddenPaths_);
    emit hiddenPathsChanged();
}

void HiddenFileManager::skippedPathsAssigned()
{
    store(skippedPathsKey, skippedPaths_);
    emit skippedPathsChanged();
}

bool HiddenFileManager::insertMarked(QSet<QString> &set, const QString &path)
{
    if (set.contains(path))
        return false;
    set.insert(path);
    markedFolders_.add(path);
    return true;
}

bool HiddenFileManager::removeMarked(QSet<QString> &set, const QString &path)
{
    if (!set.remove(path))
        return false;
    markedFolders_.remove(path);
    return true;
}

void HiddenFileManager::setHiddenPaths(QSet<QString> paths)
{
    hiddenPaths_ = std::move(paths);
    markedFolders_ = MarkedFolders(hiddenPaths_, skippedPaths_);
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
    skippedPaths_ = std::move(paths);
    markedFolders_ = MarkedFolders(hiddenPaths_, skippedPaths_);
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
    if (autoDeselectedGroupStack_.isEmpty())
        return std::nullopt;
    return autoDeselectedGroupStack_.takeLast();
}

bool HiddenFileManager::isExcluded(const QString &path) const
{
    if (isShowOnlyHiddenActive_)
        return !PathSet::containsPathOrAncestor(path, hiddenPaths_);
    if (isHideModeActive_)
        return false;
    if (PathSet::containsPathOrAncestor(path, missingFiles_.missingPaths()))
        return false;
    return PathSet::containsPathOrAncestor(path, hiddenPaths_);
}

bool HiddenFileManager::hasMarkedDescendant(const QString &folderPath) const
{
    return markedFolders_.holdsMarkedPath(folderPath);
}

void HiddenFileManager::toggleHideMode()
{
    isShowOnlyHiddenActive_ = false;
    isHideModeActive_ = !isHideModeActive_;
    if (!isHideModeActive_)
        autoDeselectedGroupStack_.clear();
    emit modesChanged();
}

void HiddenFileManager::toggleShowOnlyHidden()
{
    isShowOnlyHiddenActive_ = !isShowOnlyHiddenActive_;
    if (isShowOnlyHiddenActive_)
        isHideModeActive_ = true;
    emit modesChanged();
}

// The sets change in place, each path's folders with it: with hundreds of thousands of hidden
// paths a copy of a set and its comparison held the window. Hiding first changes (and writes)
// the hidden paths, then the skipped ones, as skipping does the other way round.
void HiddenFileManager::setHidden(bool hidden, const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    bool hiddenChanged = false;
    for (const QString &path : paths)
        hiddenChanged |= hidden ? insertMarked(hiddenPaths_, path) : removeMarked(hiddenPaths_, path);
    if (hiddenChanged)
        hiddenPathsAssigned();
    if (!hidden)
        return;
    bool skippedChanged = false;
    for (const QString &path : paths)
        skippedChanged |= removeMarked(skippedPaths_, path);
    if (skippedChanged)
        skippedPathsAssigned();
}

void HiddenFileManager::setSkipped(bool skipped, const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    bool skippedChanged = false;
    for (const QString &path : paths)
        skippedChanged |= skipped ? insertMarked(skippedPaths_, path) : removeMarked(skippedPaths_, path);
    if (skippedChanged)
        skippedPathsAssigned();
    if (!skipped)
        return;
    bool hiddenChanged = false;
    for (const QString &path : paths)
        hiddenChanged |= removeMarked(hiddenPaths_, path);
    if (hiddenChanged)
        hiddenPathsAssigned();
}

void HiddenFileManager::setNestedSkipExempt(bool exempt, const QStringList &paths)
{
    if (paths.isEmpty())
        return;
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

bool HiddenFileManager::remapMarked(QSet<QString> &set, const QString &oldPath, const QString &newPath)
{
    const QString prefix = folderPrefix(oldPath);
    QStringList moved;
    for (const QString &path : std::as_const(set)) {
        if (path == oldPath || path.startsWith(prefix))
            moved.append(path);
    }
    // All leave before any comes back, so an entry that takes the place of another stays.
    for (const QString &path : std::as_const(moved))
        removeMarked(set, path);
    for (const QString &path : std::as_const(moved))
        insertMarked(set, newPath + path.sliced(oldPath.size()));
    return !moved.isEmpty();
}

void HiddenFileManager::remapPaths(const QString &oldPath, const QString &newPath)
{
    if (oldPath == newPath)
        return;
    if (remapMarked(hiddenPaths_, oldPath, newPath))
        hiddenPathsAssigned();
    if (remapMarked(skippedPaths_, oldPath, newPath))
        skippedPathsAssigned();
    if (QSet<QString> exempt = remapped(nestedSkipExemptPaths_, oldPath, newPath); exempt != nestedSkipExemptPaths_)
        setNestedSkipExemptPaths(std::move(exempt));
}

void HiddenFileManager::reloadFromDefaults()
{
    StoredSets sets = read(defaults_);
    take(sets);
}

// A stored set already in its stored form is not written again: with hundreds of thousands of
// paths, turning the set back into a list held the window. All four sets and their marked
// folders are taken before any is told of, so that each listener finds them in step.
void HiddenFileManager::take(StoredSets &sets)
{
    hiddenPaths_.swap(sets.hiddenPaths.items);
    hiddenGroupIDs_.swap(sets.hiddenGroupIDs.items);
    skippedPaths_.swap(sets.skippedPaths.items);
    nestedSkipExemptPaths_.swap(sets.nestedSkipExemptPaths.items);
    std::swap(markedFolders_, sets.markedFolders);
    const auto announce = [this](const StoredSets::Set &set, const QString &key, void (HiddenFileManager::*changed)()) {
        if (set.rewrite)
            defaults_.set(key, *set.rewrite);
        std::invoke(changed, this); // emits the set's change signal
    };
    announce(sets.hiddenPaths, hiddenPathsKey, &HiddenFileManager::hiddenPathsChanged);
    announce(sets.hiddenGroupIDs, hiddenGroupIDsKey, &HiddenFileManager::hiddenGroupIDsChanged);
    announce(sets.skippedPaths, skippedPathsKey, &HiddenFileManager::skippedPathsChanged);
    announce(sets.nestedSkipExemptPaths, exemptPathsKey, &HiddenFileManager::nestedSkipExemptPathsChanged);
    isHideModeActive_ = false;
    isShowOnlyHiddenActive_ = false;
    autoDeselectedGroupStack_.clear();
    emit modesChanged();
}
