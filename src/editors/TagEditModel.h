#pragma once

#include "editors/TagButtonState.h"
#include "library/annotations/MetadataInheritance.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QUuid>

#include <optional>

class TagStore;

// The window-free side of the tag pop-up: the state every tag had for the edited items when the
// pop-up appeared (the baseline), the flips made since (the decisions), which flips change
// something, and the writes of "Save" and "Clear". Main thread only, like the tag store.
class TagEditModel {
public:
    explicit TagEditModel(QStringList paths);

    const QStringList &paths() const { return paths_; }

    // Once, when the pop-up appears: per tag of the list, off when it applies to no edited
    // path, mixed when to some, on when to all by their own assignments, inherited when to all
    // and to one at least only through a folder above.
    void computeBaseline(const TagStore &store, MetadataSnapshot snapshot);
    std::optional<TagButtonState> baseline(const QUuid &id) const;

    // The decision when there is one, else the baseline, else off.
    TagButtonState state(const QUuid &id) const;
    // Off and mixed flip to on; on and inherited to off.
    void toggle(const QUuid &id);
    // A tag created in the grid is switched on by "Save".
    void markCreated(const QUuid &id);

    // Whether a decision changes something against the tag's baseline.
    static bool effectiveChange(std::optional<TagButtonState> baseline, bool on);
    // The decisions that count, for tags that still exist in the store (a tag deleted while the
    // pop-up is open is never written).
    QList<QPair<QUuid, bool>> countedDecisions(const TagStore &store) const;
    bool canSave(const TagStore &store) const { return !countedDecisions(store).isEmpty(); }
    // The items carried a tag, directly or inherited, when the pop-up appeared.
    bool hasAnyTag() const;

    // Writes the counted decisions, one setTag per tag over all edited paths.
    void save(TagStore &store) const;
    // Leaves no tag on the edited paths; pending decisions are dropped.
    void clear(TagStore &store) const;

private:
    QStringList paths_;
    QHash<QUuid, TagButtonState> baseline_;
    QHash<QUuid, bool> decisions_;
};
