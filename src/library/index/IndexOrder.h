#pragma once

#include "library/index/FileInfo.h"
#include "settings/NameComparator.h"

#include <QList>
#include <QStringView>

#include <vector>

class UserSettings;

// The three listing preferences, taken once per sort (on the main thread) and handed to the
// sorts; a sort never reads the settings itself.
struct ListingOptions {
    bool separateMIDIFiles = true;
    NameOrderOptions names{false, true};

    static ListingOptions from(const UserSettings &settings);
};

// The display orders of the index's results. All three sorts are stable.
namespace IndexOrder {

// Audio files before MIDI files (when separated; MIDI by the extension of the shown name),
// then the name order with roman numerals and BPM as the options say.
void sortFileListing(QList<FileInfo> &files, const ListingOptions &options);

// By name in the file-browser order; paths and preferences play no part.
void sortFolderListing(QList<FolderEntry> &folders);

// Files whose lower-cased name equals the query exactly first, then the file listing order.
void sortSearchResults(QList<FileInfo> &files, QStringView query, const ListingOptions &options);

// The two file orders again, with each file's name ordinal given (nameOrdinals[i] for files[i],
// from NameOrdinals) in place of its collation key: the same order, without a key per file.
void sortFileListing(QList<FileInfo> &files, const std::vector<quint32> &nameOrdinals, const ListingOptions &options);
void sortSearchResults(QList<FileInfo> &files, const std::vector<quint32> &nameOrdinals, QStringView query,
                       const ListingOptions &options);

} // namespace IndexOrder
