#pragma once

#include "platform/StoredSource.h"

#include <QList>
#include <QVariantMap>

// A copy of stored values (Defaults::dictionaryRepresentation, or the values a workspace is
// about to set) for the owners of keys to read off the window's thread. Marks are not made
// here but noted, to be made on the defaults by the thread that hands them the values read, so
// that the mark and the value it keeps aside belong to the same state.
// Thread rules: one thread at a time; the noted marks travel on as plain values.
class StoredValues : public StoredSource {
public:
    struct Mark {
        QString key;
        QString problem;
        UnreadableKeys::Keep keep;
    };

    explicit StoredValues(QVariantMap values);

    bool contains(const QString &key) const override;
    QVariant object(const QString &key) const override;
    // Noted, not marked.
    void markUnreadable(const QString &key, const QString &problem, UnreadableKeys::Keep keep = {}) override;

    // The marks noted so far, in order; none are left here.
    QList<Mark> takeMarks();
    // Makes the marks on the store the values came from.
    static void markOn(StoredSource &store, const QList<Mark> &marks);

private:
    QVariantMap values_;
    QList<Mark> marks_;
};
