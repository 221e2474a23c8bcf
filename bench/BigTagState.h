#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>
#include <QVariantList>
#include <QVariantMap>

// The stored state of a big library's tags: 200,000 files, 10,000 tags, 50,000 paths with tags
// of their own and 50,000 with a tempo set by the user. Shared by the benchmarks that weigh
// the window's thread against it.
namespace BigTagState {

constexpr int files = 200000;
constexpr int tagCount = 10000;
constexpr int taggedPaths = 50000;
constexpr int tempoPaths = 50000;

inline QString filePath(int i)
{
    return QStringLiteral("/Samples/Pack %1/Kit %2/Loop %3.wav").arg(i / 2000).arg(i / 20).arg(i);
}

// Stores the tags, their assignments and the tempos through the stores' own defaults, reloads
// the tag store, and returns the tags' ids in order. Stores has defaults, tags and overrides.
template <class Stores>
QList<QUuid> store(Stores &stores)
{
    QList<QUuid> tagIDs;
    QVariantList storedTags;
    for (int i = 0; i < tagCount; ++i) {
        tagIDs.append(QUuid::createUuid());
        storedTags.append(QVariantMap{{QStringLiteral("id"), tagIDs.last().toString(QUuid::WithoutBraces)},
                                      {QStringLiteral("name"), QStringLiteral("Tag %1").arg(i)}});
    }
    QVariantMap assignments;
    for (int i = 0; i < taggedPaths; ++i) {
        assignments.insert(filePath(i * (files / taggedPaths) + 1),
                           QVariantList{tagIDs.at(i % tagCount).toString(QUuid::WithoutBraces)});
    }
    stores.defaults.set(QStringLiteral("SampleTags"), storedTags);
    stores.defaults.set(QStringLiteral("FileTagAssignments"), assignments);
    stores.tags.reload();
    QHash<QString, qint64> tempos;
    for (int i = 0; i < tempoPaths; ++i)
        tempos.insert(filePath(i * (files / tempoPaths) + 2), 120);
    stores.overrides.setBPMOverrides(tempos);
    return tagIDs;
}

} // namespace BigTagState
