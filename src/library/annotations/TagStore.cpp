/*
 * Keeps a list of tags and two maps, assignments and exclusions by path, and works out which tags
 * are in effect at a path. Loading goes through read, which builds everything apart from the
 * object, and take, which swaps it in and announces it. An edit that is saved changes the members
 * first, then emits the signals, then writes. The path maps have a second, encoded copy that is
 * what gets written, so an edit of a map must be followed by one of the savePathMaps calls to
 * bring that copy up to date.
 */
#include "library/annotations/TagStore.h"

#include "platform/Logging.h"
#include "platform/Defaults.h"
#include "settings/NameText.h"
#include "platform/StoredRead.h"
#include "platform/Uuid.h"

#include <QVariantList>
#include <QVariantMap>

#include <algorithm>

namespace {

const QString &kSampleTags = TagStore::tagsKey;
const QString &kFileTagAssignments = TagStore::assignmentsKey;
const QString &kFileTagExclusions = TagStore::exclusionsKey;
const QString kIdField = QStringLiteral("id");
const QString kNameField = QStringLiteral("name");

// Stores the set at the path, or drops the path's entry when the set is empty.
void storeSet(TagPathMap &map, const QString &path, const QSet<QUuid> &set)
{
    if (set.isEmpty())
        map.remove(path);
    else
        map.insert(path, set);
}



QVariantList encodeSet(const QSet<QUuid> &set)
{
    QVariantList ids;
    ids.reserve(set.size());
    for (const QUuid &id : set)
        ids.append(Uuid::toString(id));
    return ids;
}

QVariantMap encodePathMap(const TagPathMap &map)
{
    QVariantMap stored;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!it.value().isEmpty())
            stored.insert(it.key(), encodeSet(it.value()));
    }
    return stored;
}

// The stored form follows the map at the paths only.
void updateStoredPaths(QVariantMap &stored, const TagPathMap &map, const QStringList &paths)
{
    for (const QString &path : paths) {
        const auto found = map.constFind(path);
        if (found == map.cend() || found->isEmpty())
            stored.remove(path);
        else
            stored.insert(path, encodeSet(*found));
    }
}

} // namespace

TagStore::TagStore(Defaults &defaults, QObject *parent)
    : QObject(parent)
    , defaults_(defaults)
{
    Stored stored = read(defaults_);
    take(stored);
}

TagStore &TagStore::shared()
{
    static TagStore *instance = new TagStore(Defaults::standard());
    return *instance;
}

// MARK: - Loading and saving

// Every entry that can be read is kept, also when others beside it are malformed: the next
// save writes what was loaded, so dropping a whole table for one bad entry would lose it all.
QList<SampleTag> TagStore::loadTags(StoredSource &source)
{
    QList<SampleTag> tags;
    const std::optional<QVariantList> stored = StoredRead::array(source, kSampleTags);
    if (!stored)
        return tags;
    qsizetype skipped = 0;
    for (const QVariant &entry : *stored) {
        // An entry of another type becomes an empty map, whose missing fields then fail the check
        // below and count it as skipped.
        const QVariantMap fields = entry.typeId() == QMetaType::QVariantMap ? entry.toMap() : QVariantMap();
        const QVariant id = fields.value(kIdField);
        const QVariant name = fields.value(kNameField);
        std::optional<QUuid> uuid;
        if (id.typeId() == QMetaType::QString)
            uuid = Uuid::parse(id.toString());
        if (!uuid || name.typeId() != QMetaType::QString || name.toString().isEmpty()) {
            ++skipped;
            continue;
        }
        tags.append(SampleTag{*uuid, name.toString()});
    }
    StoredRead::skipped(source, kSampleTags, skipped);
    return tags;
}

TagPathMap TagStore::loadPathMap(StoredSource &source, const QString &key)
{
    TagPathMap map;
    const std::optional<QVariantMap> stored = StoredRead::dictionary(source, key);
    if (!stored)
        return map;
    qsizetype skipped = 0;
    for (auto it = stored->cbegin(); it != stored->cend(); ++it) {
        if (it.value().typeId() != QMetaType::QVariantList) {
            ++skipped;
            continue;
        }
        QSet<QUuid> ids;
        // Good ids survive bad neighbours: a path with two readable ids and one unreadable keeps
        // the two and adds one to the count.
        for (const QVariant &item : it.value().toList()) {
            std::optional<QUuid> id;
            if (item.typeId() == QMetaType::QString)
                id = Uuid::parse(item.toString());
            if (id)
                ids.insert(*id);
            else
                ++skipped;
        }
        // A path left without a readable id gets no entry, which keeps empty sets out of the map.
        if (!ids.isEmpty())
            map.insert(it.key(), ids);
    }
    StoredRead::skipped(source, key, skipped);
    return map;
}

void TagStore::saveTags()
{
    QVariantList stored;
    for (const SampleTag &tag : std::as_const(tags_)) {
        // A tag still waiting for its name is left out; loadTags would refuse it anyway.
        if (tag.name.isEmpty())
            continue;
        stored.append(QVariantMap{{kIdField, Uuid::toString(tag.id)}, {kNameField, tag.name}});
    }
    defaults_.set(kSampleTags, stored);
}

void TagStore::savePathMaps()
{
    storedAssignments_ = encodePathMap(assignments_);
    storedExclusions_ = encodePathMap(exclusions_);
    writePathMaps();
}

// An edit of a few paths re-encodes those paths only: with tens of thousands of tagged paths,
// encoding both maps whole on every click held the window.
void TagStore::savePathMaps(const QStringList &changed)
{
    // Runs after the maps have changed, and the list must name every path touched: one left out
    // would keep its old stored value until the next full encoding.
    updateStoredPaths(storedAssignments_, assignments_, changed);
    updateStoredPaths(storedExclusions_, exclusions_, changed);
    writePathMaps();
}

void TagStore::writePathMaps()
{
    defaults_.set(kFileTagAssignments, storedAssignments_);
    defaults_.set(kFileTagExclusions, storedExclusions_);
}

TagStore::Stored TagStore::read(StoredSource &source)
{
    Stored stored;
    stored.tags = loadTags(source);
    stored.assignments = loadPathMap(source, kFileTagAssignments);
    stored.exclusions = loadPathMap(source, kFileTagExclusions);
    // Encoded here so that take only has to swap. The encoding starts from the loaded maps, so
    // entries that were skipped are absent from it.
    stored.storedAssignments = encodePathMap(stored.assignments);
    stored.storedExclusions = encodePathMap(stored.exclusions);
    return stored;
}

void TagStore::reload()
{
    Stored stored = read(defaults_);
    take(stored);
}

// Everything is taken before anything is announced: an observer of the tags sees the maps that
// go with them.
void TagStore::take(Stored &stored)
{
    tags_.swap(stored.tags);
    assignments_.swap(stored.assignments);
    exclusions_.swap(stored.exclusions);
    storedAssignments_.swap(stored.storedAssignments);
    storedExclusions_.swap(stored.storedExclusions);
    emit tagsChanged();
    emit assignmentsChanged();
    emit exclusionsChanged();
}

void TagStore::setAssignments(TagPathMap map)
{
    assignments_ = std::move(map);
    emit assignmentsChanged();
}

void TagStore::setExclusions(TagPathMap map)
{
    exclusions_ = std::move(map);
    emit exclusionsChanged();
}

qsizetype TagStore::indexOf(const QUuid &id) const
{
    const auto it = std::find_if(tags_.cbegin(), tags_.cend(), [&](const SampleTag &tag) { return tag.id == id; });
    return it == tags_.cend() ? -1 : it - tags_.cbegin();
}

// MARK: - Tags on paths

QUuid TagStore::appendNewTag()
{
    // No save here, as saveTags skips nameless tags; the renameTag that names it stores it.
    const QUuid id = Uuid::random();
    tags_.append(SampleTag{id, QString()});
    emit tagsChanged();
    return id;
}

void TagStore::setTag(const QUuid &id, bool on, const QStringList &paths)
{
    // An assignment of a tag that is gone would stay behind in the stored maps for good.
    if (paths.isEmpty() || indexOf(id) < 0)
        return;
    // Each path sees the edits made for those before it. Turning a tag on for "/a" and then "/a/b"
    // assigns it to "/a" only, as "/a/b" inherits it by then; in the opposite order both get an
    // assignment.
    for (const QString &path : paths) {
        QSet<QUuid> excluded = exclusions_.value(path);
        QSet<QUuid> assigned = assignments_.value(path);
        if (on) {
            excluded.remove(id);
            storeSet(exclusions_, path, excluded);
            if (!inheritedTagIDs(path).contains(id)) {
                assigned.insert(id);
                storeSet(assignments_, path, assigned);
            }
        } else {
            assigned.remove(id);
            storeSet(assignments_, path, assigned);
            // Removing the assignment is not enough where a folder above supplies the tag: with it
            // on "/a", turning it off at "/a/b" needs an exclusion stored at "/a/b".
            if (inheritedTagIDs(path).contains(id)) {
                excluded.insert(id);
                storeSet(exclusions_, path, excluded);
            }
        }
    }
    emit assignmentsChanged();
    emit exclusionsChanged();
    savePathMaps(paths);
}

void TagStore::clearTags(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    for (const QString &path : paths) {
        assignments_.remove(path);
        // Replaces the path's exclusions outright. If "/a" gives T and "/a/b" has U, clearing
        // "/a/b" drops U and excludes T; where nothing is inherited, no entry remains.
        storeSet(exclusions_, path, inheritedTagIDs(path));
    }
    emit assignmentsChanged();
    emit exclusionsChanged();
    savePathMaps(paths);
}

// MARK: - The tag list

void TagStore::deleteTag(const QUuid &id)
{
    if (indexOf(id) < 0)
        return;
    tags_.removeIf([&](const SampleTag &tag) { return tag.id == id; });
    const auto removeId = [&](TagPathMap &map) {
        // The tag can sit at any path, so the map is walked whole. Erasing returns the next entry,
        // which keeps the iterator valid when an emptied set is dropped.
        for (auto it = map.begin(); it != map.end();) {
            it.value().remove(id);
            it = it.value().isEmpty() ? map.erase(it) : std::next(it);
        }
    };
    removeId(assignments_);
    removeId(exclusions_);
    emit tagsChanged();
    emit assignmentsChanged();
    emit exclusionsChanged();
    saveTags();
    savePathMaps();
}

void TagStore::renameTag(const QUuid &id, const QString &name)
{
    const QString cut = NameText::graphemePrefix(name.trimmed(), maxNameLength).toString();
    // The tag's own id is ignored, so changing only the letter case of its name is no clash with
    // itself.
    const QString unique = uniqueTagName(cut, id);
    const qsizetype index = indexOf(id);
    if (unique.isEmpty() || index < 0 || tags_[index].name == unique)
        return;
    tags_[index].name = unique;
    emit tagsChanged();
    saveTags();
}

void TagStore::moveTag(const QUuid &id, qsizetype target)
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    qsizetype destination = 0;
    if (target < 0) {
        if (index == 0)
            return;
    } else {
        const qsizetype limit = std::min(target, tags_.size());
        // Taking the tag out shifts those after it one place down, hence the minus one when it
        // moves towards the end. In A B C D, moving A to 3 gives destination 2 and B C A D; moving
        // D to 1 gives A D B C. A target equal to the index or one past it changes nothing.
        destination = index < limit ? limit - 1 : limit;
        if (destination == index)
            return;
    }
    tags_.move(index, destination);
    emit tagsChanged();
    saveTags();
}

QString TagStore::uniqueTagName(const QString &name, const std::optional<QUuid> &ignoring) const
{
    if (name.isEmpty())
        return name;
    QSet<QString> taken;
    for (const SampleTag &tag : tags_) {
        if (!ignoring || tag.id != *ignoring)
            taken.insert(tag.name.toLower());
    }
    if (!taken.contains(name.toLower()))
        return name;

    // A name that already ends in " <number>" counts on from that number.
    QStringView stem = name;
    qint64 first = 2;
    qsizetype digits = name.size();
    while (digits > 0 && name[digits - 1].isDigit())
        --digits;
    // The digits must follow a space. "Kick 7" gives the stem "Kick" and starts at 8, while "808"
    // is all digits, stays whole and becomes "808 2".
    if (digits < name.size() && digits > 0 && name[digits - 1] == u' ') {
        if (const std::optional<qint64> number = NameText::parseInteger(QStringView(name).sliced(digits))) {
            if (*number >= 999)
                return name;
            stem = QStringView(name).first(digits - 1);
            first = *number + 1;
        }
    }
    for (qint64 k = first; k <= 999; ++k) {
        const QString suffix = QStringLiteral(" %1").arg(k);
        // The stem gives way to the suffix: for " 2" its limit is 22, to stay within
        // maxNameLength. Cutting can make it equal to another name, so the whole candidate is
        // checked.
        const QString candidate = NameText::graphemePrefix(stem, maxNameLength - suffix.size()).toString() + suffix;
        if (!taken.contains(candidate.toLower()))
            return candidate;
    }
    return name;
}

// MARK: - Paths

QString TagStore::parentPath(const QString &path)
{
    // Keeps a lone "/" but drops repeated separators: for "/a//b/" the text before the last slash
    // is "/a/", which comes back as "/a".
    const auto withoutTrailingSlashes = [](QStringView p) {
        while (p.size() > 1 && p.back() == u'/')
            p.chop(1);
        return p;
    };
    const QStringView trimmed = withoutTrailingSlashes(path);
    // The root is its own parent, so a loop that climbs must stop when the parent equals the path.
    if (trimmed == u"/")
        return QStringLiteral("/");
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    if (slash < 0)
        return QString();
    if (slash == 0)
        return QStringLiteral("/");
    return withoutTrailingSlashes(trimmed.first(slash)).toString();
}

QSet<QUuid> TagStore::effectiveTagIDs(const QString &path, const TagPathMap &assignments,
                                      const TagPathMap &exclusions)
{
    if (assignments.isEmpty() || path.size() < 2)
        return {};
    // The path and its ancestors below "/", the path first.
    QStringList chain{path};
    for (QString current = path;;) {
        QString parent = parentPath(current);
        if (parent == current || parent.size() < 2)
            break;
        chain.append(parent);
        current = std::move(parent);
    }
    QSet<QUuid> tags;
    // Walks from the top down so that a deeper level overrides a higher one. With T assigned at
    // "/a", excluded at "/a/b" and assigned again at "/a/b/c", it is in effect at "/a/b/c" but not
    // at "/a/b". At one level the exclusion comes last and wins.
    for (auto level = chain.crbegin(); level != chain.crend(); ++level) {
        if (const auto assigned = assignments.constFind(*level); assigned != assignments.cend())
            tags.unite(*assigned);
        if (const auto excluded = exclusions.constFind(*level); excluded != exclusions.cend())
            tags.subtract(*excluded);
    }
    return tags;
}

QSet<QUuid> TagStore::inheritedTagIDs(const QString &path) const
{
    const QString parent = parentPath(path);
    // A path directly below "/" inherits nothing, as "/" itself takes no part.
    if (parent.size() < 2 || parent == path)
        return {};
    return effectiveTagIDs(parent, assignments_, exclusions_);
}

TagPathMap TagStore::rekeyPaths(const TagPathMap &map, const QString &oldPath, const QString &newPath)
{
    // The closing separator keeps "/ab" from matching when "/a" moves.
    const QString prefix = oldPath.endsWith(u'/') ? oldPath : oldPath + u'/';
    // Moved entries are collected apart and joined at the end; otherwise an unmoved key visited
    // later would overwrite a moved one that landed on it.
    TagPathMap moved;
    TagPathMap rekeyed;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QString &key = it.key();
        if (key == oldPath) {
            moved[newPath].unite(it.value());
        } else if (key.startsWith(prefix)) {
            // Keep one separator between the new folder and the rest, whichever side has it.
            QString rest = key.mid(oldPath.size());
            // With oldPath "/a/" and newPath "/x", "/a/b" leaves "b" and needs a slash; with "/a"
            // and "/", it leaves "/b" and must lose one.
            if (!rest.startsWith(u'/') && !newPath.endsWith(u'/'))
                rest.prepend(u'/');
            else if (rest.startsWith(u'/') && newPath.endsWith(u'/'))
                rest.remove(0, 1);
            moved[newPath + rest].unite(it.value());
        } else {
            rekeyed.insert(key, it.value());
        }
    }
    for (auto it = moved.cbegin(); it != moved.cend(); ++it)
        rekeyed[it.key()].unite(it.value());
    return rekeyed;
}

void TagStore::movePaths(const QString &oldPath, const QString &newPath)
{
    if (oldPath == newPath)
        return;
    // Where a moved path lands on a path that already had tags, the moved entries win in both
    // maps: the assignments and exclusions that were there go, and the moved ones take over.
    const QString prefix = oldPath.endsWith(u'/') ? oldPath : oldPath + u'/';
    const auto moves = [&](const QString &key) { return key == oldPath || key.startsWith(prefix); };
    // Gathered over both maps, so that an assignment moved to "/x" also clears an exclusion
    // already stored at "/x".
    QSet<QString> landed;
    for (const TagPathMap *map : {&assignments_, &exclusions_}) {
        TagPathMap moving;
        for (auto it = map->cbegin(); it != map->cend(); ++it) {
            if (moves(it.key()))
                moving.insert(it.key(), it.value());
        }
        for (const QString &key : rekeyPaths(moving, oldPath, newPath).keys())
            landed.insert(key);
    }
    const auto withoutLanded = [&](TagPathMap map) {
        // An entry that is itself moving is spared even where another lands on its old key: moving
        // "/a" to "/a/b" takes "/a/b" on to "/a/b/b".
        map.removeIf([&](TagPathMap::iterator it) { return !moves(it.key()) && landed.contains(it.key()); });
        return map;
    };
    // Both results are built from copies, so the comparison below can tell whether anything
    // changed before it is announced and saved.
    TagPathMap assignments = rekeyPaths(withoutLanded(assignments_), oldPath, newPath);
    TagPathMap exclusions = rekeyPaths(withoutLanded(exclusions_), oldPath, newPath);
    if (assignments == assignments_ && exclusions == exclusions_)
        return;
    setAssignments(std::move(assignments));
    setExclusions(std::move(exclusions));
    savePathMaps();
}
