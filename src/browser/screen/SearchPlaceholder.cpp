/*
 * Picks the line an empty result list shows and gives its wording, from the arguments alone, with
 * blankness judged by the pipeline's own trimming.
 */
#include "browser/screen/SearchPlaceholder.h"

#include "browser/screen/SearchPipeline.h"

namespace SearchPlaceholder {

Kind choose(const QString &searchText, const SearchFilters &filters, bool isSearchPending)
{
    const bool blank = SearchPipeline::trimmedQuery(searchText).isEmpty();
    const bool bpmOrKey = filters.minBPM || filters.maxBPM || filters.key;
    if (filters.mode == SearchFilters::Mode::Folder && blank && !bpmOrKey)
        return Kind::FolderPrompt;
    if (blank && filters.mode == SearchFilters::Mode::Files && !bpmOrKey && filters.tags.isEmpty())
        return Kind::TypePrompt;
    // Asked only after both prompts, so a blank search keeps its prompt even while a run is
    // pending. Tags alone in files mode get past them and land here.
    if (isSearchPending)
        return Kind::Searching;
    return Kind::NoResults;
}

QString text(Kind kind)
{
    switch (kind) {
    case Kind::FolderPrompt:
        return QStringLiteral("Type or add a filter to search folders");
    case Kind::TypePrompt:
        return QStringLiteral("Type to search");
    case Kind::Searching:
        return QStringLiteral("Searching...");
    case Kind::NoResults:
        break;
    }
    return QStringLiteral("No results found");
}

} // namespace SearchPlaceholder
