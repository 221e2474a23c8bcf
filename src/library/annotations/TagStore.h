#pragma once

#include "library/annotations/SampleTag.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

class Defaults;
class StoredSource;

// The user's tags and where they apply. A tag set on a folder applies to everything below it
// unless a path below excludes it. Stored in the defaults right after each change; a stored
// value that cannot be read in full is kept aside before it is written over (Defaults). Main thread only
// (readers elsewhere work on copies of the maps), but for read(), which runs on any thread over a
// copy of the stored values.
class TagStore : public QObject {
    Q_OBJECT
public:
    // The keys of the defaults this store keeps its values under.
    static inline const QString tagsKey = QStringLiteral("SampleTags");
    static inline const QString assignmentsKey = QStringLiteral("FileTagAssignments");
    static inline const QString exclusionsKey = QStringLiteral("FileTagExclusions");

    static constexpr qsizetype maxNameLength = 24;

    explicit TagStore(Defaults &defaults, QObject *parent = nullptr);

    static TagStore &shared();

    const QList<SampleTag> &tags() const { return tags_; }
    const TagPathMap &assignments() const { return assignments_; }
    const TagPathMap &exclusions() const { return exclusions_; }

    // Appends a tag with a fresh id and no name, for the tag grid to name with renameTag. It is
    // stored only once it has a name.
    QUuid appendNewTag();

    // Turns a tag on or off for every path: on takes it out of the path's exclusions and assigns
    // it unless the path inherits it; off unassigns it and excludes it where it is inherited.
    // A tag id that no tag has changes nothing.
    void setTag(const QUuid &id, bool on, const QStringList &paths);
    // Leaves no tag in effect at the paths: their assignments go, and what they inherit is
    // excluded there.
    void clearTags(const QStringList &paths);
    void deleteTag(const QUuid &id);
    // Renames to the name trimmed, cut to 24 characters and made unique; an empty result, an
    // unknown id or an unchanged name changes nothing.
    void renameTag(const QUuid &id, const QString &name);
    // Moves the tag to a position counted in the list before the move (negative: the front;
    // past the end: the end).
    void moveTag(const QUuid &id, qsizetype target);
    // Re-keys both path maps after the folder at oldPath moved to newPath. Where a moved path
    // meets a path that had tags of its own, the moved path's assignments and exclusions replace
    // those that were there.
    void movePaths(const QString &oldPath, const QString &newPath);
    // Re-reads the stored tags and maps (after a workspace switch or a restored backup).
    void reload();

    // The tags and maps as stored, the maps also in their stored form.
    struct Stored {
        QList<SampleTag> tags;
        TagPathMap assignments;
        TagPathMap exclusions;
        QVariantMap storedAssignments;
        QVariantMap storedExclusions;
    };
    // Any thread, for the source's.
    static Stored read(StoredSource &source);
    // reload with the values already read: all are taken, then announced. What it held is left
    // in their place, for the caller to free where that holds no window.
    void take(Stored &stored);

    // The tags in effect at the path under the given maps: from the top-most ancestor down to
    // the path, each level adds its assignments and then removes its exclusions.
    static QSet<QUuid> effectiveTagIDs(const QString &path, const TagPathMap &assignments,
                                       const TagPathMap &exclusions);
    // What the path receives from the folders above it under the current maps.
    QSet<QUuid> inheritedTagIDs(const QString &path) const;
    // The name, or the name with a number after it, such that no other tag has it in any letter
    // case; unchanged when it is empty or every number up to 999 is taken.
    QString uniqueTagName(const QString &name, const std::optional<QUuid> &ignoring = std::nullopt) const;
    // The map with its keys at or below oldPath moved below newPath. When a moved key meets an
    // existing one, their tag sets are joined.
    static TagPathMap rekeyPaths(const TagPathMap &map, const QString &oldPath, const QString &newPath);

    // The folder holding the path ("/" for "/a", "" for "a"); a trailing "/" is ignored.
    static QString parentPath(const QString &path);

signals:
    void tagsChanged();
    void assignmentsChanged();
    void exclusionsChanged();

private:
    static QList<SampleTag> loadTags(StoredSource &source);
    static TagPathMap loadPathMap(StoredSource &source, const QString &key);
    void saveTags();
    void savePathMaps();
    // After an edit of these paths alone.
    void savePathMaps(const QStringList &changed);
    void writePathMaps();
    qsizetype indexOf(const QUuid &id) const;
    void setAssignments(TagPathMap map);
    void setExclusions(TagPathMap map);

    Defaults &defaults_;
    QList<SampleTag> tags_;
    TagPathMap assignments_;
    TagPathMap exclusions_;
    // The maps in their stored form, kept in step with them.
    QVariantMap storedAssignments_;
    QVariantMap storedExclusions_;
};
