/*
 * Works out which tag changes the pop-up has to write. computeBaseline records how each tag
 * applied to the edited paths, and later flips go into a separate map, so the baseline itself
 * stays untouched. state lays a decision over the baseline for display, while countedDecisions
 * compares the two and drops flips that lead back to where the tag began. save writes just that
 * remainder.
 */
#include "editors/TagEditModel.h"

#include "library/annotations/MetadataResolution.h"
#include "library/annotations/TagStore.h"

#include <algorithm>

TagEditModel::TagEditModel(QStringList paths)
    : paths_(std::move(paths))
{
}

void TagEditModel::computeBaseline(const TagStore &store, MetadataSnapshot snapshot)
{
    struct Sets {
        QSet<QUuid> resolved;
        QSet<QUuid> direct;
    };
    // Resolving a path does not depend on the tag, so it is done once per path here and not again
    // for each tag in the loop below.
    QList<Sets> perPath;
    perPath.reserve(paths_.size());
    for (const QString &path : std::as_const(paths_))
        perPath.append({resolvedTagIDs(snapshot, path), store.assignments().value(path)});

    baseline_.clear();
    const qsizetype count = paths_.size();
    for (const SampleTag &tag : store.tags()) {
        qsizetype applied = 0;
        qsizetype direct = 0;
        for (const Sets &sets : std::as_const(perPath)) {
            if (!sets.resolved.contains(tag.id))
                continue;
            ++applied;
            // Direct assignments count only where the tag also resolves, so direct never exceeds
            // applied.
            if (sets.direct.contains(tag.id))
                ++direct;
        }
        TagButtonState state = TagButtonState::off;
        // With three paths, a tag resolved on two is mixed. Resolved on all three it is on if all
        // three carry it directly, and inherited if only two do. Without paths both counts stay 0
        // and the tag is off.
        if (applied > 0 && applied < count)
            state = TagButtonState::mixed;
        else if (applied > 0)
            state = direct == applied ? TagButtonState::on : TagButtonState::inherited;
        baseline_.insert(tag.id, state);
    }
}

std::optional<TagButtonState> TagEditModel::baseline(const QUuid &id) const
{
    const auto found = baseline_.constFind(id);
    return found == baseline_.cend() ? std::nullopt : std::optional<TagButtonState>(*found);
}

TagButtonState TagEditModel::state(const QUuid &id) const
{
    // A decision hides the baseline completely, so an inherited tag flipped twice shows as on, not
    // as inherited; effectiveChange still treats that as no change.
    if (const auto decision = decisions_.constFind(id); decision != decisions_.cend())
        return *decision ? TagButtonState::on : TagButtonState::off;
    return baseline(id).value_or(TagButtonState::off);
}

void TagEditModel::toggle(const QUuid &id)
{
    const TagButtonState shown = state(id);
    // Mixed is never stored: the first flip of a mixed tag records true, the next false, and there
    // is no way back to mixed.
    decisions_.insert(id, shown == TagButtonState::off || shown == TagButtonState::mixed);
}

void TagEditModel::markCreated(const QUuid &id)
{
    // The tag has no baseline entry, which effectiveChange reads as off, so this decision counts
    // as a change.
    decisions_.insert(id, true);
}

bool TagEditModel::effectiveChange(std::optional<TagButtonState> baseline, bool on)
{
    switch (baseline.value_or(TagButtonState::off)) {
    case TagButtonState::off:
        return on;
    case TagButtonState::on:
    case TagButtonState::inherited:
        return !on;
    case TagButtonState::mixed:
        // Either value changes at least one path, since some carry the tag and some do not.
        return true;
    }
    return false;
}

QList<QPair<QUuid, bool>> TagEditModel::countedDecisions(const TagStore &store) const
{
    QList<QPair<QUuid, bool>> counted;
    const QList<SampleTag> &tags = store.tags();
    for (auto it = decisions_.cbegin(); it != decisions_.cend(); ++it) {
        const bool exists = std::any_of(tags.cbegin(), tags.cend(), [&](const SampleTag &tag) { return tag.id == it.key(); });
        if (exists && effectiveChange(baseline(it.key()), it.value()))
            counted.append({it.key(), it.value()});
    }
    return counted;
}

bool TagEditModel::hasAnyTag() const
{
    // Looks at the baseline alone, so pending flips do not alter the answer.
    return std::any_of(baseline_.cbegin(), baseline_.cend(), [](TagButtonState state) { return state != TagButtonState::off; });
}

void TagEditModel::save(TagStore &store) const
{
    // The list is a copy made before the first write, so the loop does not depend on what the
    // store does during setTag.
    for (const auto &[id, on] : countedDecisions(store))
        store.setTag(id, on, paths_);
}

void TagEditModel::clear(TagStore &store) const
{
    store.clearTags(paths_);
}
