#pragma once

#include "library/metadata/KeyFilter.h"

#include <QSet>
#include <QUuid>

#include <optional>

// What the browser's search is narrowed by besides its text. Held in memory only.
struct SearchFilters {
    enum class Mode {
        Files,
        Folder,
    };

    Mode mode = Mode::Files;
    // Alone: the exact BPM required; with maxBPM: the inclusive lower bound.
    std::optional<qint64> minBPM;
    // Inclusive upper bound; alone: at most this BPM.
    std::optional<qint64> maxBPM;
    std::optional<KeyFilter> key;
    // Every result must carry all of these tags.
    QSet<QUuid> tags;
    // Shuffles the ordered results; nothing means not shuffled.
    std::optional<quint64> shuffleSeed;

    bool operator==(const SearchFilters &) const = default;

    // The default value: the search goes by its text alone.
    bool isEmpty() const { return *this == SearchFilters{}; }
};
