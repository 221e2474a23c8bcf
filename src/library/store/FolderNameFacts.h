#pragma once

#include "library/annotations/MetadataInheritance.h"
#include "library/index/IndexData.h"
#include "library/index/NameOrdinals.h"
#include "library/metadata/SearchFilters.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// What each folder path of an index says by its name, worked out once per index: the shown name,
// the tempo and key it states, its place in the folders' listing order and its nearest ancestor
// that is a folder of the index. A folder path never changes once interned, so the table stays
// right until folders are added (then it is built again). Read-only once built; any thread.
struct FolderNameFacts {
    static constexpr qint16 noKey = -1;

    std::shared_ptr<const NameOrdinals> names; // the file name order it was built beside
    IndexData::Id folderCount = 0;
    std::vector<QString> displayNames;
    std::vector<std::optional<qint64>> bpms;
    std::vector<qint16> keys; // into keyStrings, or noKey
    std::vector<QString> keyStrings;
    // Places in the folder listing order (the file-browser order of the shown names); equal
    // names share one.
    std::vector<quint32> ordinals;
    // The nearest ancestor path (below "/") that is a folder of the index, or none.
    std::vector<IndexData::Id> parents;

    static std::shared_ptr<const FolderNameFacts> build(const IndexData &index, std::shared_ptr<const NameOrdinals> names);

    // True when it was built for these maps and that name order, and no folder came since.
    bool covers(const IndexData &index, const NameOrdinals *order) const
    {
        return names.get() == order && folderCount == index.folderCount();
    }
};

// The search filters tested on folders by id, with the values their names state as the detected
// ones: the rule of ResultFiltering::folderMatchesFilters, with the user's values looked up once
// per folder id and each folder's inherited value worked out once. One search, one thread.
class FolderFilter {
public:
    FolderFilter(const IndexData &index, const FolderNameFacts &facts, const SearchFilters &filters,
                 MetadataInheritance &snapshot);

    bool passes(IndexData::Id folder);

private:
    template <typename Value>
    struct Inherited {
        QHash<IndexData::Id, Value> own; // the user's value on a folder path
        std::vector<bool> cleared; // by folder id
        // When a value is set on a path that is no folder of the index, an ancestor above a root
        // may hold it: the values are then resolved by path.
        bool byPath = false;
        // By folder id: the nearest user value at or above the folder, once worked out.
        std::vector<std::optional<std::optional<Value>>> above;
    };

    template <typename Value>
    void fill(Inherited<Value> &into, const QHash<QString, Value> &overrides, const QSet<QString> &cleared);
    template <typename Value>
    std::optional<Value> nearest(Inherited<Value> &from, IndexData::Id folder);
    template <typename Value>
    std::optional<Value> effective(Inherited<Value> &from, IndexData::Id folder, const std::optional<Value> &detected);

    bool keyPasses(IndexData::Id folder);

    const IndexData &index_;
    const FolderNameFacts &facts_;
    const SearchFilters &filters_;
    MetadataInheritance &snapshot_;
    Inherited<qint64> bpm_;
    Inherited<QString> key_;
    std::vector<qint8> keyVerdicts_; // by key of the facts: -1 not yet known
    QHash<QString, bool> stringVerdicts_;
};
