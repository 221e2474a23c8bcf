#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <vector>

// A hash set of small ids whose keys live elsewhere (in a vocabulary, a path table): each slot
// holds only an id, four bytes, and the caller hashes and compares the keys the ids stand for.
// Open addressing with linear probing, at most half full. Ids are only ever added.
class IdHashTable {
public:
    using Id = quint32;
    static constexpr Id none = ~Id(0);

    // The filed id under the hash for which isKey(id) holds, or none.
    template <typename IsKey>
    Id find(size_t hash, IsKey &&isKey) const
    {
        if (slots_.empty())
            return none;
        const size_t mask = slots_.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            const Id id = slots_[at];
            if (id == none || isKey(id))
                return id;
        }
    }

    // Files an id that is not yet in the table; hashOf(id) gives the hash of any filed id, for
    // when the table grows.
    template <typename HashOf>
    void insert(Id id, size_t hash, HashOf &&hashOf)
    {
        if ((count_ + 1) * 2 > slots_.size())
            rehash(std::max<size_t>(16, slots_.size() * 2), hashOf);
        place(id, hash);
        ++count_;
    }

    // Room for `count` ids without growing.
    template <typename HashOf>
    void reserve(size_t count, HashOf &&hashOf)
    {
        size_t size = 16;
        while (size < 2 * count)
            size *= 2;
        if (size > slots_.size())
            rehash(size, hashOf);
    }

    size_t size() const { return count_; }

    // For lookups made in batches: asks for the slot a hash starts at to be brought into the
    // cache, and gives the id filed there now (none when empty), whose key the caller may ask
    // for in turn. Neither changes anything.
    void prefetch(size_t hash) const
    {
        if (!slots_.empty())
            __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
    }
    Id firstAt(size_t hash) const { return slots_.empty() ? none : slots_[hash & (slots_.size() - 1)]; }

private:
    void place(Id id, size_t hash)
    {
        const size_t mask = slots_.size() - 1;
        size_t at = hash & mask;
        while (slots_[at] != none)
            at = (at + 1) & mask;
        slots_[at] = id;
    }

    template <typename HashOf>
    void rehash(size_t size, HashOf &&hashOf)
    {
        std::vector<Id> old(size, none);
        old.swap(slots_);
        for (const Id id : old) {
            if (id != none)
                place(id, hashOf(id));
        }
    }

    std::vector<Id> slots_;
    size_t count_ = 0;
};
