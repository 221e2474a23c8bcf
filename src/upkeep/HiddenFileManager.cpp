#include "upkeep/HiddenFileManager.h"

#include "platform/Defaults.h"
#include "platform/StoredRead.h"
#include "upkeep/MissingFileTracker.h"
#include "settings/PathSet.h"
#include "platform/Uuid.h"

#include <algorithm>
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

bool anyPathHasPrefix(const QSet<QString> &paths, const QString &prefix)
{
    return std::any_of(paths.cbegin(), paths.cend(), [&](const QString &path) { return path.startsWith(prefix); });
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
    return sets;
}

void HiddenFileManager::store(const QString &key, const QSet<QString> &set)
{
    defaults_.set(key, QStringList(set.cbegin(), set.cend()));
}

void HiddenFileManager::setHiddenPaths(QSet<QString> paths)
{
    hiddenPaths_ = std::move(paths);
    store(hiddenPathsKey, hiddenPaths_);
    emit hiddenPathsChanged();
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
    store(skippedPathsKey, skippedPaths_);
    emit skippedPathsChanged();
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
    const QString prefix = folderPrefix(folderPath);
    return anyPathHasPrefix(hiddenPaths_, prefix) || anyPathHasPrefix(skippedPaths_, prefix);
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

void HiddenFileManager::setHidden(bool hidden, const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    QSet<QString> hiddenCopy = hiddenPaths_;
    QSet<QString> skippedCopy = skippedPaths_;
    for (const QString &path : paths) {
        if (hidden) {
            hiddenCopy.insert(path);
            skippedCopy.remove(path);
        } else {
            hiddenCopy.remove(path);
        }
    }
    if (hiddenCopy != hiddenPaths_)
        setHiddenPaths(std::move(hiddenCopy));
    if (skippedCopy != skippedPaths_)
        setSkippedPaths(std::move(skippedCopy));
}

void HiddenFileManager::setSkipped(bool skipped, const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    QSet<QString> skippedCopy = skippedPaths_;
    QSet<QString> hiddenCopy = hiddenPaths_;
    for (const QString &path : paths) {
        if (skipped) {
            skippedCopy.insert(path);
            hiddenCopy.remove(path);
        } else {
            skippedCopy.remove(path);
        }
    }
    if (skippedCopy != skippedPaths_)
        setSkippedPaths(std::move(skippedCopy));
    if (hiddenCopy != hiddenPaths_)
        setHiddenPaths(std::move(hiddenCopy));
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

void HiddenFileManager::remapPaths(const QString &oldPath, const QString &newPath)
{
    if (oldPath == newPath)
        return;
    if (QSet<QString> hidden = remapped(hiddenPaths_, oldPath, newPath); hidden != hiddenPaths_)
        setHiddenPaths(std::move(hidden));
    if (QSet<QString> skipped = remapped(skippedPaths_, oldPath, newPath); skipped != skippedPaths_)
        setSkippedPaths(std::move(skipped));
    if (QSet<QString> exempt = remapped(nestedSkipExemptPaths_, oldPath, newPath); exempt != nestedSkipExemptPaths_)
        setNestedSkipExemptPaths(std::move(exempt));
}

void HiddenFileManager::reloadFromDefaults()
{
    StoredSets sets = read(defaults_);
    take(sets);
}

// A stored set already in its stored form is not written again: with hundreds of thousands of
// paths, turning the set back into a list held the window.
void HiddenFileManager::take(StoredSets &sets)
{
    const auto takeSet = [this](QSet<QString> &field, StoredSets::Set &set, const QString &key, void (HiddenFileManager::*changed)()) {
        field.swap(set.items);
        if (set.rewrite)
            defaults_.set(key, *set.rewrite);
        std::invoke(changed, this); // emits the set's change signal
    };
    takeSet(hiddenPaths_, sets.hiddenPaths, hiddenPathsKey, &HiddenFileManager::hiddenPathsChanged);
    takeSet(hiddenGroupIDs_, sets.hiddenGroupIDs, hiddenGroupIDsKey, &HiddenFileManager::hiddenGroupIDsChanged);
    takeSet(skippedPaths_, sets.skippedPaths, skippedPathsKey, &HiddenFileManager::skippedPathsChanged);
    takeSet(nestedSkipExemptPaths_, sets.nestedSkipExemptPaths, exemptPathsKey, &HiddenFileManager::nestedSkipExemptPathsChanged);
    isHideModeActive_ = false;
    isShowOnlyHiddenActive_ = false;
    autoDeselectedGroupStack_.clear();
    emit modesChanged();
}
