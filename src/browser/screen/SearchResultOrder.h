#pragma once

#include "browser/screen/SearchResultRows.h"
#include "library/annotations/MetadataInheritance.h"
#include "library/index/IndexOrder.h"

#include <QString>

// The search result order by the BPMs the rows show. The index orders a search's files by their
// detected BPMs; where the user's metadata gives a file another BPM (its own or a folder's
// override, or a cleared value), that file is moved to its place by the effective one, as the
// tree sorts its rows: files named exactly as the query first, then audio before MIDI files
// (when separated), then the name order with BPM as the options say. Files whose BPM is as
// detected keep the index's order among themselves.
namespace SearchResultOrder {

// rows: one collection's file rows in the index's order; query: the trimmed search text (empty
// for a listing). Only the rows whose BPM is not the detected one are looked at closely: the
// others are told apart by their folder. Any thread; may fill the snapshot's memos.
SearchResultRows byEffectiveBPM(const SearchResultRows &rows, const QString &query, const ListingOptions &options,
                                MetadataInheritance &snapshot);

} // namespace SearchResultOrder
