/*
 * Maps tokens to dense ids and back, keeping the token text in one zero-terminated run so that a
 * position in that run can also be turned into its token.
 */
#include "TokenVocabulary.h"

#include <algorithm>

TokenVocabulary::Id TokenVocabulary::intern(std::string_view token)
{
    const auto found = ids_.find(std::string(token));
    if (found != ids_.end())
        return found->second;
    const Id id = Id(starts_.size());
    starts_.push_back(quint32(text_.size()));
    text_.append(token);
    text_.push_back('\0');
    ids_.emplace(std::string(token), id);
    return id;
}

TokenVocabulary::Id TokenVocabulary::find(std::string_view token) const
{
    const auto found = ids_.find(std::string(token));
    return found == ids_.end() ? none : found->second;
}

std::string_view TokenVocabulary::token(Id id) const
{
    const size_t start = starts_[id];
    // Leaves out the terminator: after "ab" and "cde" the starts are 0 and 3 and the text has 7
    // characters, so the tokens end at 2 and 6.
    const size_t end = id + 1 < starts_.size() ? starts_[id + 1] - 1 : text_.size() - 1;
    return std::string_view(text_).substr(start, end - start);
}

TokenVocabulary::Id TokenVocabulary::tokenAt(size_t offset) const
{
    // The last start at or before the offset wins: with starts 0 and 3, offset 2 (a terminator)
    // still gives id 0.
    const auto next = std::upper_bound(starts_.begin(), starts_.end(), quint32(offset));
    return Id(next - starts_.begin() - 1);
}
