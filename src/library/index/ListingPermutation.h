#pragma once

#include "library/index/IndexData.h"
#include "library/index/NameOrdinals.h"
#include "settings/NameComparator.h"

#include <memory>
#include <vector>

// Every file record of an index in the listing order of one pair of name options: roman
// numerals first (when on), then files with a BPM by BPM (when on), then the name order
// (NameOrdinals), ties by file path id. A search walks it and keeps the records it matched,
// so a result of any size comes out in display order without a sort. Built once per index
// and options; read-only afterwards, any thread.
struct ListingPermutation {
    std::shared_ptr<const NameOrdinals> names; // the name order it was built from
    NameOrderOptions options;
    std::vector<IndexData::Id> records; // every file record id, in order
    // By file record id: its place in records, the integer to sort a few records by.
    std::vector<quint32> positions;
    // For records[i]: the same number for neighbours the order tells apart only by path id.
    std::vector<quint32> tieGroups;
    // By file record id: the shown name has a MIDI extension.
    std::vector<bool> isMIDI;
    // For records[i]: the length of the shown name in UTF-8 bytes, up to nameLengthCap, with
    // midiName set when the name has a MIDI extension. A walk of the order reads them beside the
    // records, in its own order, rather than each record's name.
    static constexpr quint8 midiName = 0x80;
    static constexpr quint8 nameLengthCap = 0x7f;
    std::vector<quint8> nameFacts;

    static std::shared_ptr<const ListingPermutation> build(const IndexData &index,
                                                           std::shared_ptr<const NameOrdinals> names,
                                                           NameOrderOptions options);

    // A place for each of the four pairs of options, 0 to 3.
    static int slotOf(NameOrderOptions options) { return int(options.sortRomanNumerals) * 2 + int(options.sortByBPM); }

    // True when it was built from that name order with those options.
    bool matches(const NameOrdinals *order, NameOrderOptions other) const
    {
        return names.get() == order && options.sortRomanNumerals == other.sortRomanNumerals
            && options.sortByBPM == other.sortByBPM;
    }
};
