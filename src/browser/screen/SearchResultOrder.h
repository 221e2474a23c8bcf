#pragma once

#include "browser/screen/SearchResultRows.h"
#include "library/annotations/MetadataInheritance.h"
#include "library/index/IndexOrder.h"

#include <QString>

#include <memory>
#include <mutex>

// The search result order by the BPMs the rows show. The index orders a search's files by their
// detected BPMs; where the user's metadata gives a file another BPM (its own or a folder's
// override, or a cleared value), that file is moved to its place by the effective one, as the
// tree sorts its rows: files named exactly as the query first, then audio before MIDI files
// (when separated), then the name order with BPM as the options say. Files whose BPM is as
// detected keep the index's order among themselves.
namespace SearchResultOrder {

class FolderTempos;
class FolderTempoMemo;

// rows: one collection's file rows in the index's order; query: the trimmed search text (empty
// for a listing). Only the rows whose BPM is not the detected one are looked at closely: the
// others are told apart by their folder. With a memo, what was learnt of the folders is kept
// for the next call (see FolderTempoMemo). Any thread; may fill the snapshot's memos.
SearchResultRows byEffectiveBPM(const SearchResultRows &rows, const QString &query, const ListingOptions &options,
                                MetadataInheritance &snapshot, FolderTempoMemo *memo = nullptr);

// What byEffectiveBPM learns of the rows' folders (which hold a file's own BPM or cleared
// value, which override each inherits), kept from one search to the next while the index's
// folder table and the user's BPMs stay the same: a folder seen before then costs one look
// per row and no text is read. When either changed it is learnt afresh. Any thread: a call
// holds what is kept while it runs, and a call at the same time learns on its own.
class FolderTempoMemo {
public:
    FolderTempoMemo();
    ~FolderTempoMemo();
    FolderTempoMemo(const FolderTempoMemo &) = delete;
    FolderTempoMemo &operator=(const FolderTempoMemo &) = delete;

private:
    friend SearchResultRows byEffectiveBPM(const SearchResultRows &, const QString &, const ListingOptions &,
                                           MetadataInheritance &, FolderTempoMemo *);
    std::unique_ptr<FolderTempos> take();
    void give(std::unique_ptr<FolderTempos> tempos);

    std::mutex mutex_;
    std::unique_ptr<FolderTempos> kept_;
};

} // namespace SearchResultOrder
