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

std::optional<QList<BookmarkGroup>> BookmarkGroup::decodeList(const QByteArray &data)
{
    const std::optional<QVariant> root = PropertyList::decode(data);
    if (!root || root->typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QList<BookmarkGroup> groups;
    for (const QVariant &item : root->toList()) {
        if (item.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        const QVariantMap map = item.toMap();
        const QVariant name = map.value(QStringLiteral("name"));
        const QVariant paths = map.value(QStringLiteral("paths"));
        if (name.typeId() != QMetaType::QString || paths.typeId() != QMetaType::QVariantList)
            return std::nullopt;
        BookmarkGroup group;
        group.name = name.toString();
        for (const QVariant &path : paths.toList()) {
            if (path.typeId() != QMetaType::QByteArray)
                return std::nullopt;
            group.paths.append(path.toByteArray());
        }
        const QVariant id = map.value(QStringLiteral("id"));
        std::optional<QUuid> uuid;
        if (id.typeId() == QMetaType::QString)
            uuid = Uuid::parse(id.toString());
        group.id = uuid.value_or(Uuid::random());
        const QVariant color = map.value(QStringLiteral("colorHex"));
        if (color.typeId() == QMetaType::QString)
            group.colorHex = color.toString();
        groups.append(std::move(group));
    }
    return groups;
}
