/*
 * Interns tokens into one text block and maps text to ids, ids to text and offsets to ids.
 */
#include "library/index/TokenVocabulary.h"

#include <algorithm>
#include <functional>

TokenVocabulary::Id TokenVocabulary::intern(std::string_view token)
{
    const size_t hash = hashOf(token);
    const Id found = ids_.find(hash, [&](Id id) { return this->token(id) == token; });
    if (found != none)
        return found;
    const Id id = Id(starts_.size());
    // Must precede the append, while the size is still this token's offset.
    starts_.push_back(quint32(text_.size()));
    text_.append(token);
    text_.push_back('\0');
    ids_.insert(id, hash, [&](Id filed) { return hashOf(this->token(filed)); });
    return id;
}

TokenVocabulary::Id TokenVocabulary::find(std::string_view token) const
{
    return ids_.find(hashOf(token), [&](Id id) { return this->token(id) == token; });
}

std::string_view TokenVocabulary::token(Id id) const
{
    const size_t start = starts_[id];
    // Leaves out the closing NUL: with "ab\0c\0" the starts are 0 and 3, so token 0 ends at 2.
    const size_t end = id + 1 < starts_.size() ? starts_[id + 1] - 1 : text_.size() - 1;
    return std::string_view(text_).substr(start, end - start);
}

TokenVocabulary::Id TokenVocabulary::tokenAt(size_t offset) const
{
    // The first start past the offset: for starts 0 and 3, offset 2 gives 1 - 1 = 0.
    const auto next = std::upper_bound(starts_.begin(), starts_.end(), quint32(offset));
    return Id(next - starts_.begin() - 1);
}
