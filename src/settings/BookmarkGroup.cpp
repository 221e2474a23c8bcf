/*
 * Converts collections to and from their stored property list, and removes folders from that
 * stored form directly. Decoding checks the exact type of each value instead of converting it, so
 * a number in place of a name counts as damage and not as text. Damage is contained at the
 * smallest level: a bad folder costs only itself, a bad item only that collection, and only a root
 * that is not a list fails the whole.
 */
#include "settings/BookmarkGroup.h"

#include "platform/PropertyList.h"
#include "platform/Uuid.h"

#include <QVariantMap>

QByteArray BookmarkGroup::encodeList(const QList<BookmarkGroup> &groups)
{
    QVariantList list;
    list.reserve(groups.size());
    for (const BookmarkGroup &group : groups) {
        QVariantList paths;
        paths.reserve(group.paths.size());
        // Appended as byte arrays, the type decodeList() and withoutRoots() require of a folder.
        for (const QByteArray &path : group.paths)
            paths.append(path);
        list.append(QVariantMap{
            {QStringLiteral("id"), Uuid::toString(group.id)},
            {QStringLiteral("name"), group.name},
            {QStringLiteral("paths"), paths},
            {QStringLiteral("colorHex"), group.colorHex},
        });
    }
    return PropertyList::encodeBinary(list);
}

std::optional<QList<BookmarkGroup>> BookmarkGroup::decodeList(const QByteArray &data, QStringList *skipped)
{
    const std::optional<QVariant> root = PropertyList::decode(data);
    if (!root || root->typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const auto skip = [&](const QString &line) {
        if (skipped)
            skipped->append(line);
    };
    QList<BookmarkGroup> groups;
    const QVariantList items = root->toList();
    // Positions in the messages are i + 1 and j + 1, so the first item is reported as 1.
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QVariant &item = items[i];
        if (item.typeId() != QMetaType::QVariantMap) {
            skip(QStringLiteral("item %1 is not a collection").arg(i + 1));
            continue;
        }
        const QVariantMap map = item.toMap();
        const QVariant name = map.value(QStringLiteral("name"));
        const QVariant paths = map.value(QStringLiteral("paths"));
        if (name.typeId() != QMetaType::QString) {
            skip(QStringLiteral("collection %1 has no name").arg(i + 1));
            continue;
        }
        if (paths.typeId() != QMetaType::QVariantList) {
            skip(QStringLiteral("collection %1 (\"%2\") has no list of folders").arg(QString::number(i + 1), name.toString()));
            continue;
        }
        BookmarkGroup group;
        group.name = name.toString();
        const QVariantList pathList = paths.toList();
        // A collection stays even if none of its folders can be read; it then has an empty list.
        for (qsizetype j = 0; j < pathList.size(); ++j) {
            if (pathList[j].typeId() == QMetaType::QByteArray)
                group.paths.append(pathList[j].toByteArray());
            else
                skip(QStringLiteral("folder %1 of collection %2 (\"%3\") is not bookmark data")
                         .arg(QString::number(j + 1), QString::number(i + 1), group.name));
        }
        const QVariant id = map.value(QStringLiteral("id"));
        std::optional<QUuid> uuid;
        if (id.typeId() == QMetaType::QString)
            uuid = Uuid::parse(id.toString());
        // A missing or unreadable id is replaced by a random one, so decoding the same data twice
        // gives such a collection two different ids. Code that needs a lasting id has to store the
        // decoded list.
        group.id = uuid.value_or(Uuid::random());
        const QVariant color = map.value(QStringLiteral("colorHex"));
        if (color.typeId() == QMetaType::QString)
            group.colorHex = color.toString();
        groups.append(std::move(group));
    }
    return groups;
}

// Edits the decoded variants rather than going through decodeList() and encodeList(), which would
// lose unreadable items and unknown keys and could change ids.
QByteArray BookmarkGroup::withoutRoots(const QByteArray &data, const std::function<bool(const QByteArray &)> &drop)
{
    const std::optional<QVariant> root = PropertyList::decode(data);
    if (!root || root->typeId() != QMetaType::QVariantList)
        return data;
    QVariantList items = root->toList();
    bool dropped = false;
    for (QVariant &item : items) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        QVariantMap map = item.toMap();
        const QVariant paths = map.value(QStringLiteral("paths"));
        // The same conditions under which decodeList() skips an item, so only collections it would
        // return are edited.
        if (map.value(QStringLiteral("name")).typeId() != QMetaType::QString || paths.typeId() != QMetaType::QVariantList)
            continue;
        QVariantList kept = paths.toList();
        const qsizetype before = kept.size();
        // Entries that are not byte arrays are kept without asking drop.
        kept.removeIf([&](const QVariant &path) { return path.typeId() == QMetaType::QByteArray && drop(path.toByteArray()); });
        if (kept.size() == before)
            continue;
        dropped = true;
        map.insert(QStringLiteral("paths"), kept);
        // The map is a copy, so it has to be written back into the list.
        item = map;
    }
    // Returns the original bytes, so a caller can compare them with its input to see that nothing
    // changed.
    if (!dropped)
        return data;
    const QByteArray encoded = PropertyList::encodeBinary(items);
    // An empty encoding is treated as a failure: keeping the old list, dropped roots included, is
    // better than replacing it with nothing.
    return encoded.isEmpty() ? data : encoded;
}
