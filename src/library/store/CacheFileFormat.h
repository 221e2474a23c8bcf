#pragma once

#include "library/index/IndexData.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The index cache file "SearchIndex.json": one compact JSON object with the keys
// "directoryIndex", "searchIndex", "groupRoots", "lastUpdate" and "version". Dates are seconds
// since 2001-01-01, collections are upper-case UUID strings, maps keyed by collection are
// arrays alternating key and value, "/" is written "\/", and absent optional values leave their
// key out. Read and written as a stream of events; no document tree is built.
namespace CacheFileFormat {

inline constexpr const char *currentVersion = "2.9";

enum class EncodeStatus { Written, NoJSONForm, WriteFailed };

// The file's text for the maps of the index (fileIndex and keywordIndex are derived and not
// written), written to `out` a mebibyte at a time as it is made: the whole text is never held.
// NoJSONForm when a value has none (what was written is then no cache file); WriteFailed when
// `out` took less than it was given.
EncodeStatus encode(const IndexData &index, double lastUpdate, QIODevice &out);
// The same text whole. Empty when a value has no JSON form.
QByteArray encode(const IndexData &index, double lastUpdate);

struct Decoded {
    std::unique_ptr<IndexData> index; // with fileIndex and keywordIndex rebuilt
    double lastUpdate = 0;
    QString version;
};

struct DecodeResult {
    std::optional<Decoded> decoded;
    QString error; // why the text is not a cache file, when decoded is empty
};

// Work on the file records and their names while the rest of the text is read: called on a
// thread of its own once the folder map has been read, when the text is laid out as this
// writes it (the folder map first), at most once; decode returns after it. It may read the
// index's file records and their names (fileRecordCount, fileRecord, fileName, fileNameText)
// and nothing else. Its pool slices (forEachPoolSlice) run on the threads that the reading and
// its lookups leave free. A text that adds records after (one that names the folder map twice)
// adds them once it is done: what it made of the index may then miss records.
using FilesRead = std::function<void(const IndexData &)>;

// How a decode reads; whichever, the index comes out the same.
// - One: everything on the calling thread, each of the search index's paths interned as it is
//   read, some at a time.
// - LookupsHere: the folder map's records filed on a thread of their own while the parse reads
//   on; once the folder map has been read (a text laid out as this writes it), the search
//   index's paths gathered into batches and looked up on the calling thread between batches:
//   the tables they ask stay in its cache, and a batch costs less than handing it over.
// - LookupsOnPool: the same, with the batches looked up on a pool of their own while the parse
//   reads on.
// - Available: One on a machine with one processor; otherwise LookupsHere for an index of fewer
//   than ownLookupPaths paths when the search index starts, LookupsOnPool from there.
enum class Threads { One, Available, LookupsHere, LookupsOnPool };
// Where LookupsHere stops paying: bench/IndexStoreBench.cpp's BM_DecodeCacheThreads weighs the
// ways on either side of it.
inline constexpr quint32 ownLookupPaths = 20000;

// Reads any key order and escaped or plain slashes; ignores unknown keys and the files' "id".
// Text nested deeper than a cache file ever is, or not well-formed UTF-8, is rejected where it
// starts.
DecodeResult decode(QByteArrayView bytes, const FilesRead &filesRead = {}, Threads threads = Threads::Available);
// The same for an open file, read piece by piece as the parse reaches it into one small buffer:
// a file rejected early is not read whole, and a big one takes no memory of its size.
DecodeResult decode(QIODevice &file, const FilesRead &filesRead = {}, Threads threads = Threads::Available);

} // namespace CacheFileFormat
