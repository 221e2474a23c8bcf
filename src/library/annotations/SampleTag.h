#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

// A user tag. Its id never changes; its name is empty only while a new tag waits for one.
struct SampleTag {
    QUuid id;
    QString name;

    bool operator==(const SampleTag &) const = default;
};

// Tag ids by file or folder path. No entry holds an empty set.
using TagPathMap = QHash<QString, QSet<QUuid>>;
