#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// A collection: named, coloured, holding root folders as bookmark data.
struct BookmarkGroup {
    QUuid id;
    QString name;
    QList<QByteArray> paths; // one bookmark per root folder, in display order
    QString colorHex;        // RRGGBB, empty until a colour is chosen

    friend bool operator==(const BookmarkGroup &, const BookmarkGroup &) = default;

    // The stored form under "bookmarks": a binary property list of an array of dictionaries
    // with the keys "id", "name", "paths" and "colorHex".
    static QByteArray encodeList(const QList<BookmarkGroup> &groups);

    // nullopt when the data is not such a list. "id" and "colorHex" are read leniently (a new
    // UUID, an empty colour); a missing "name" or "paths" makes the whole list undecodable.
    static std::optional<QList<BookmarkGroup>> decodeList(const QByteArray &data);
};
