#pragma once

#include "library/index/IdHashTable.h"

#include <QtGlobal>

#include <string>
#include <string_view>
#include <vector>

// The distinct tokens of an index, each with a small id. The tokens sit one after another in
// one block of text, so that finding every token that contains a piece is one scan of memory.
class TokenVocabulary {
public:
    using Id = quint32;

    Id intern(std::string_view token);
    // The id of a token, or -1 cast to Id when the vocabulary lacks it.
    Id find(std::string_view token) const;
    std::string_view token(Id id) const;
    qsizetype size() const { return qsizetype(starts_.size()); }

    // Calls sink with the id of every token that contains the piece as a substring, each once,
    // in id order. An empty piece matches nothing.
    template <typename Sink>
    void forEachContaining(std::string_view piece, Sink &&sink) const;

    static constexpr Id none = ~Id(0);

private:
    Id tokenAt(size_t offset) const;

    std::string text_; // "token\0token\0..."
    std::vector<quint32> starts_;
    static size_t hashOf(std::string_view token) { return std::hash<std::string_view>()(token); }

    IdHashTable ids_; // ids by their token's text
};

template <typename Sink>
void TokenVocabulary::forEachContaining(std::string_view piece, Sink &&sink) const
{
    if (piece.empty())
        return;
    const std::string_view text(text_);
    size_t from = 0;
    while (from < text.size()) {
        const size_t hit = text.find(piece, from);
        if (hit == std::string_view::npos)
            return;
        const Id id = tokenAt(hit);
        sink(id);
        // Go on after the end of this token: one report per token.
        from = id + 1 < starts_.size() ? starts_[id + 1] : text.size();
    }
}
