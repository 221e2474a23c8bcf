#include "upkeep/StoredPathSet.h"

#include "platform/ThreadHandOver.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

namespace {

// Names every array made, across all sets, so that a spare is never taken for another array.
quint64 nextStoredId()
{
    static std::atomic<quint64> last = 0;
    return ++last;
}

const QString *pathIn(const QVariant &item)
{
    return item.typeId() == QMetaType::QString ? static_cast<const QString *>(item.constData()) : nullptr;
}

} // namespace

StoredPathSet::StoredPathSet(QSet<QString> paths, QVariantList stored)
    : paths_(std::move(paths))
    , stored_(std::move(stored))
    , storedId_(nextStoredId())
{
}

StoredPathSet::StoredPathSet(QSet<QString> paths)
    : paths_(std::move(paths))
    , stored_(sortedArray(paths_))
    , storedId_(nextStoredId())
{
}

QVariantList StoredPathSet::sortedArray(const QSet<QString> &paths)
{
    QStringList sorted(paths.cbegin(), paths.cend());
    std::sort(sorted.begin(), sorted.end());
    QVariantList array;
    array.reserve(sorted.size());
    for (const QString &path : std::as_const(sorted))
        array.append(path);
    return array;
}

bool StoredPathSet::insert(const QString &path)
{
    if (paths_.contains(path))
        return false;
    paths_.insert(path);
    // A path taken out since the array was made is still in it.
    if (!pending_.removed.remove(path))
        pending_.added.append(path);
    return true;
}

bool StoredPathSet::remove(const QString &path)
{
    const auto found = paths_.constFind(path);
    if (found == paths_.cend())
        return false;
    // A path added since the array was made is not in it yet.
    if (!pending_.added.removeOne(path))
        pending_.removed.insert(*found);
    paths_.erase(found);
    return true;
}

// Whether the spare equals the stored array or the one before, and no one else holds it. Once no
// one else does, no one else can let go of it any more: the copy then taken and dropped makes
// this thread see all that the last thread to let go of it did with it.
bool StoredPathSet::hasSpare() const
{
    if (spareId_ == 0 || (spareId_ != storedId_ && spareId_ != previousId_))
        return false;
    if (!spare_.isDetached())
        return false;
    {
        const QVariantList seen = spare_;
    }
    // The array before went to the defaults, whose writer lets go of it inside Qt's library.
    handOverAcquire(sharedValuesLetGo());
    return true;
}

const QVariantList &StoredPathSet::stored(QList<QVariantList> &letGo)
{
    if (pending_.isEmpty())
        return stored_;
    QVariantList next;
    if (hasSpare()) {
        next.swap(spare_);
        if (spareId_ != storedId_)
            apply(lastChanges_, next);
    } else {
        letGo.append(std::exchange(spare_, {}));
        next = spareOf(stored_);
    }
    apply(pending_, next);
    // The array the defaults hold until they take this one is the next spare.
    spare_.swap(stored_);
    spareId_ = previousId_ = storedId_;
    stored_.swap(next);
    storedId_ = nextStoredId();
    lastChanges_ = std::exchange(pending_, {});
    return stored_;
}

void StoredPathSet::apply(const Changes &changes, QVariantList &array)
{
    if (!changes.removed.isEmpty()) {
        // An entry shares its text with the set's copy of its path: the entries are told apart
        // by where their text lies, without reading it.
        using Text = std::pair<const QChar *, qsizetype>;
        std::vector<Text> texts;
        texts.reserve(size_t(changes.removed.size()));
        for (const QString &path : changes.removed)
            texts.emplace_back(path.constData(), path.size());
        std::sort(texts.begin(), texts.end());
        const qsizetype taken = array.removeIf([&](const QVariant &item) {
            const QString *path = pathIn(item);
            return path && std::binary_search(texts.cbegin(), texts.cend(), Text(path->constData(), path->size()));
        });
        // Entries with text of their own, if any, by their text.
        if (taken < changes.removed.size()) {
            array.removeIf([&](const QVariant &item) {
                const QString *path = pathIn(item);
                return path && changes.removed.contains(*path);
            });
        }
    }
    for (const QString &path : changes.added)
        array.append(path);
}

QVariantList StoredPathSet::spareOf(const QVariantList &stored)
{
    QVariantList spare;
    spare.reserve(stored.size() + std::max<qsizetype>(64, stored.size() / 64));
    spare.append(stored);
    return spare;
}

bool StoredPathSet::takeSpare(QVariantList &spare, quint64 id)
{
    if (id != storedId_)
        return false;
    spare_.swap(spare);
    spareId_ = id;
    return true;
}
