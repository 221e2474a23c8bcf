#pragma once

#include "library/metadata/SearchFilters.h"

#include <QString>

// What the result list says while it has no rows: a prompt to type (or, in folder mode, to add
// a filter), "Searching..." while the search is behind, else "No results found". A pure
// choice; any thread.
namespace SearchPlaceholder {

enum class Kind {
    FolderPrompt, // "Type or add a filter to search folders"
    TypePrompt,   // "Type to search"
    Searching,    // a spinner and "Searching..."
    NoResults,    // "No results found"
};

// The first rule that holds wins: folder mode with a blank text and no BPM or key bound (tags
// are not looked at); a blank text in files mode without any BPM, key or tag filter (a shuffle
// seed does not count); a pending search; else no results. Blank is empty once spaces and tabs
// are stripped at both ends.
Kind choose(const QString &searchText, const SearchFilters &filters, bool isSearchPending);
QString text(Kind kind);

} // namespace SearchPlaceholder
