#pragma once

#include <QByteArray>
#include <QStringView>
#include <QtGlobal>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

class UserSettings;

// The two listing preferences that shape the order of names. Take them once when a sort starts,
// on the main thread, and hand them to the comparator; a sort never reads the settings itself.
struct NameOrderOptions {
    bool sortRomanNumerals = false;
    bool sortByBPM = false;

    static NameOrderOptions from(const UserSettings &settings);
};

// The order of names in listings: chord degrees written as roman numerals first (when on), then
// items with a BPM by BPM (when on), then the file-browser order of the names.
class NameComparator {
public:
    // The whole order of one item as bytes, worked out once per item for big sorts: two keys
    // compare with one byte comparison.
    struct Key {
        QByteArray bytes;
    };

    explicit NameComparator(NameOrderOptions options = {})
        : options_(options)
    {
    }

    NameOrderOptions options() const { return options_; }

    // The chord degree a name starts with: twice the numeral's value, one less after a leading
    // "b", one more after "#" (bII 3, II 4, #II 5, V 10). Nothing when the name starts with none.
    static std::optional<int> romanNumeralValue(QStringView name);

    // True when item A sorts before item B.
    bool compare(QStringView nameA, std::optional<qint64> bpmA, QStringView nameB, std::optional<qint64> bpmB) const;

    Key key(QStringView name, std::optional<qint64> bpm) const;
    // True when the item of `a` sorts before the item of `b`; a strict weak ordering.
    bool operator()(const Key &a, const Key &b) const;

    // Stable sort of a random-access container by the names and BPMs the two functions give.
    // Works out each item's key once.
    template <typename Container, typename NameOf, typename BPMOf>
    void sort(Container &items, NameOf nameOf, BPMOf bpmOf) const
    {
        sort(items, [](const auto &) { return 0; }, nameOf, bpmOf);
    }

    // The same, with items of a lower rank before all items of a higher one (for example audio
    // files before MIDI files).
    template <typename Container, typename RankOf, typename NameOf, typename BPMOf>
    void sort(Container &items, RankOf rankOf, NameOf nameOf, BPMOf bpmOf) const
    {
        std::vector<std::pair<QByteArray, qsizetype>> entries;
        entries.reserve(size_t(items.size()));
        for (qsizetype i = 0; i < qsizetype(items.size()); ++i) {
            const auto &item = std::as_const(items)[i];
            QByteArray bytes;
            appendRank(bytes, int(rankOf(item)));
            appendKey(bytes, nameOf(item), bpmOf(item));
            entries.emplace_back(std::move(bytes), i);
        }
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        Container sorted;
        sorted.reserve(items.size());
        for (const auto &entry : entries)
            sorted.push_back(std::move(items[entry.second]));
        items = std::move(sorted);
    }

private:
    static void appendRank(QByteArray &bytes, int rank);
    void appendKey(QByteArray &bytes, QStringView name, std::optional<qint64> bpm) const;
    // Negative, zero or positive for the roman-numeral and BPM criteria alone.
    int compareLeadingCriteria(std::optional<int> romanA, std::optional<qint64> bpmA, std::optional<int> romanB,
                               std::optional<qint64> bpmB) const;

    NameOrderOptions options_;
};
