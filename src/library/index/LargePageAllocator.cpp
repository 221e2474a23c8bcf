#include "library/index/LargePageAllocator.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace {

constexpr std::size_t pageBytes = std::size_t(2) << 20;
// At most this much is kept: the rows and text of a broad answer over a library of about half
// a million files.
constexpr std::size_t keptLimit = std::size_t(96) << 20;

std::size_t rounded(std::size_t bytes)
{
    return (bytes + pageBytes - 1) / pageBytes * pageBytes;
}

struct KeptBlock {
    void *memory;
    std::size_t bytes; // rounded
};

struct Kept {
    std::mutex mutex;
    std::vector<KeptBlock> blocks;
    std::size_t total = 0;
};

Kept &kept()
{
    static Kept *instance = new Kept; // never destroyed: blocks may be given back at exit
    return *instance;
}

std::atomic<std::size_t> mappedTotal = 0;

void unmap(void *memory, std::size_t bytes) noexcept
{
    munmap(memory, bytes);
    mappedTotal -= bytes;
}

} // namespace

namespace LargePages {

void *take(std::size_t bytes)
{
    const std::size_t size = rounded(bytes);
    {
        Kept &store = kept();
        std::lock_guard lock(store.mutex);
        // The smallest kept block that is big enough, and not more than twice the size, so a
        // small table does not hold the block a big one will want.
        auto best = store.blocks.end();
        for (auto block = store.blocks.begin(); block != store.blocks.end(); ++block) {
            if (block->bytes >= size && block->bytes <= 2 * size && (best == store.blocks.end() || block->bytes < best->bytes))
                best = block;
        }
        if (best != store.blocks.end()) {
            void *memory = best->memory;
            // The block is given back with this size: what lies beyond it goes now.
            if (best->bytes > size)
                unmap(static_cast<char *>(memory) + size, best->bytes - size);
            store.total -= best->bytes;
            store.blocks.erase(best);
            return memory;
        }
    }
    // A mapping of its own, aligned by mapping a page more and unmapping what lies outside.
    void *mapped = mmap(nullptr, size + pageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + pageBytes - 1) / pageBytes * pageBytes;
    if (aligned > start)
        munmap(mapped, aligned - start);
    if (const std::uintptr_t after = start + size + pageBytes - (aligned + size); after > 0)
        munmap(reinterpret_cast<void *>(aligned + size), after);
    void *memory = reinterpret_cast<void *>(aligned);
    madvise(memory, size, MADV_HUGEPAGE);
    mappedTotal += size;
    return memory;
}

void give(void *block, std::size_t bytes, bool keep) noexcept
{
    const std::size_t size = rounded(bytes);
    Kept &store = kept();
    if (keep) {
        std::lock_guard lock(store.mutex);
        if (store.total + size <= keptLimit) {
            try {
                store.blocks.push_back({block, size});
                store.total += size;
                return;
            } catch (const std::bad_alloc &) {
            }
        }
    }
    unmap(block, size);
}

void releaseHeapBeyond(void *block, std::size_t bytes, std::size_t used) noexcept
{
    static const auto smallPage = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t from = (start + used + smallPage - 1) / smallPage * smallPage;
    const std::uintptr_t to = (start + bytes) / smallPage * smallPage;
    if (to > from)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED);
}

void releaseBeyond(void *block, std::size_t bytes, std::size_t used) noexcept
{
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t usedEnd = start + used;
    const std::uintptr_t hugeFrom = usedEnd / pageBytes * pageBytes;
    const std::size_t size = rounded(bytes);
    // Before the pages go, so that nothing faults a huge page in there in between.
    if (hugeFrom < usedEnd && hugeFrom < start + size)
        madvise(reinterpret_cast<void *>(hugeFrom), start + size - hugeFrom, MADV_NOHUGEPAGE);
    releaseHeapBeyond(block, size, used);
}

void releaseKept() noexcept
{
    std::vector<KeptBlock> blocks;
    {
        Kept &store = kept();
        std::lock_guard lock(store.mutex);
        blocks.swap(store.blocks);
        store.total = 0;
    }
    for (const KeptBlock &block : blocks)
        unmap(block.memory, block.bytes);
}

std::size_t mappedBytes() noexcept
{
    return mappedTotal;
}

} // namespace LargePages
