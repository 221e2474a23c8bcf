#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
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

    // nullopt when the data is not such a list. What can be read of it is kept: an item that is
    // not a dictionary or lacks "name" or "paths" is left out, and so is a root that is not data;
    // each is described, one line each, in `skipped` when given. "id" and "colorHex" are read
    // leniently (a new UUID, an empty colour). Any thread.
    static std::optional<QList<BookmarkGroup>> decodeList(const QByteArray &data, QStringList *skipped = nullptr);

    // The stored list with the roots `drop` picks taken out of the collections that can be read,
    // and everything else as it was, items that cannot be read included (so that the owner who
    // reads it keeps them aside as it does its own). The data itself when nothing is dropped or
    // it is not such a list. Any thread.
    static QByteArray withoutRoots(const QByteArray &data, const std::function<bool(const QByteArray &)> &drop);
};
