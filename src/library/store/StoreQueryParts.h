#pragma once

#include "library/index/IndexData.h"
#include "library/index/IndexTokens.h"

#include <QString>
#include <QStringList>

#include <QUuid>

#include <algorithm>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <vector>

// Pieces the store's queries share: the query's tokens, the roots test and a set of file path
// ids. Internal to the store; any thread.
namespace StoreQueryParts {

// The distinct tokens of a query, as the vocabulary holds them.
inline std::vector<std::string> queryTokens(const QString &query)
{
    std::vector<std::string> tokens;
    IndexTokens::forEachToken(query, 1, [&](std::string_view token) { tokens.emplace_back(token); });
    std::sort(tokens.begin(), tokens.end());
    tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
    return tokens;
}

inline bool isUnderAnyRoot(QStringView path, const QStringList &roots)
{
    return std::any_of(roots.begin(), roots.end(), [&](const QString &root) { return IndexTokens::isPathUnder(path, root); });
}

// One bit per id (file path ids, or file record ids).
class PathSet {
public:
    explicit PathSet(IndexData::Id size)
        : words_((size_t(size) + 63) / 64, 0)
    {
    }
    void insert(IndexData::Id id) { words_[id / 64] |= quint64(1) << (id % 64); }
    bool contains(IndexData::Id id) const
    {
        return id / 64 < words_.size() && (words_[id / 64] >> (id % 64) & 1) != 0;
    }
    void intersect(const PathSet &other)
    {
        for (size_t i = 0; i < words_.size(); ++i)
            words_[i] &= other.words_[i];
    }
    bool isEmpty() const
    {
        return std::all_of(words_.begin(), words_.end(), [](quint64 word) { return word == 0; });
    }
    // Visits the ids in increasing order; a visitor that returns a bool ends the walk with false
    // (forEach then returns false).
    template <typename Visit>
    bool forEach(Visit &&visit) const
    {
        return forEachInWords(0, words_.size(), visit);
    }
    // The same for the ids of the words [begin, end): the ids from 64 * begin below 64 * end.
    template <typename Visit>
    bool forEachInWords(size_t begin, size_t end, Visit &&visit) const
    {
        for (size_t i = begin; i < end; ++i) {
            for (quint64 word = words_[i]; word != 0; word &= word - 1) {
                const auto id = IndexData::Id(i * 64 + size_t(__builtin_ctzll(word)));
                if constexpr (std::is_same_v<std::invoke_result_t<Visit &, IndexData::Id>, bool>) {
                    if (!visit(id))
                        return false;
                } else {
                    visit(id);
                }
            }
        }
        return true;
    }
    size_t wordCount() const { return words_.size(); }
    size_t count() const
    {
        size_t ids = 0;
        for (const quint64 word : words_)
            ids += size_t(__builtin_popcountll(word));
        return ids;
    }
    std::vector<IndexData::Id> ids() const
    {
        std::vector<IndexData::Id> result;
        forEach([&](IndexData::Id id) { result.push_back(id); });
        return result;
    }

private:
    std::vector<quint64> words_;
};

// The file paths of the collection that match every token: each token a part of a name token
// or (with the keywords) of a folder keyword. Nothing when none matches.
// Nothing as well when stopped.
inline std::optional<PathSet> matchingPaths(const IndexData &index, const std::vector<std::string> &tokens,
                                            const QUuid &collectionID, bool includeFolderKeywords,
                                            std::stop_token stop = {})
{
    const auto names = index.searchIndex.constFind(collectionID);
    if (tokens.empty() || names == index.searchIndex.constEnd())
        return std::nullopt;
    const IndexData::Postings *keywords = nullptr;
    if (includeFolderKeywords) {
        const auto found = index.keywordIndex.constFind(collectionID);
        if (found != index.keywordIndex.constEnd())
            keywords = &found.value();
    }
    std::optional<PathSet> result;
    for (const std::string &token : tokens) {
        PathSet matches(index.filePathCount());
        // A short piece is in many tokens: the stop token is looked at every so many of them.
        size_t seen = 0;
        bool stopped = false;
        index.vocabulary().forEachContaining(token, [&](TokenVocabulary::Id id) {
            if (stopped || (++seen % 256 == 0 && stop.stop_requested())) {
                stopped = true;
                return;
            }
            for (const IndexData::Postings *postings : {&names.value(), keywords}) {
                if (!postings)
                    continue;
                const auto found = postings->find(id);
                if (found == postings->end())
                    continue;
                for (const IndexData::Id path : found->second)
                    matches.insert(path);
            }
        });
        if (stopped || stop.stop_requested())
            return std::nullopt;
        if (result)
            result->intersect(matches);
        else
            result = std::move(matches);
        if (result->isEmpty())
            return std::nullopt;
    }
    return result;
}

} // namespace StoreQueryParts
