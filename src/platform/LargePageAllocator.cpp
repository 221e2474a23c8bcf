/*
 * Maps, trims and unmaps blocks aligned to 2 MiB, and keeps a running total of their bytes. Sizes
 * are rounded the same way in each function that handles such a block, so a caller must pass the
 * byte count it asked for; the total and the unmapped range depend on it.
 */
#include "platform/LargePageAllocator.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace {

constexpr std::size_t pageBytes = std::size_t(2) << 20;

std::size_t rounded(std::size_t bytes)
{
    // Rounds up to whole huge pages: 5 MiB becomes 6 MiB, and 4 MiB stays as it is.
    return (bytes + pageBytes - 1) / pageBytes * pageBytes;
}

std::atomic<std::size_t> mappedTotal = 0;

} // namespace

namespace LargePages {

void *take(std::size_t bytes)
{
    const std::size_t size = rounded(bytes);
    // A mapping of its own, aligned by mapping a page more and unmapping what lies outside.
    void *mapped = mmap(nullptr, size + pageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    // Say a 4 MiB block is mapped at 3 MiB, so up to 9 MiB: `aligned` is 4 MiB, and 1 MiB is cut
    // off at either end.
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

void give(void *block, std::size_t bytes) noexcept
{
    const std::size_t size = rounded(bytes);
    munmap(block, size);
    mappedTotal -= size;
}

void releaseHeapBeyond(void *block, std::size_t bytes, std::size_t used) noexcept
{
    static const auto smallPage = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    // Rounded inwards, since a page shared with used bytes or with a neighbouring heap block must
    // keep its contents.
    const std::uintptr_t from = (start + used + smallPage - 1) / smallPage * smallPage;
    const std::uintptr_t to = (start + bytes) / smallPage * smallPage;
    if (to > from)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED);
}

void releaseBeyond(void *block, std::size_t bytes, std::size_t used) noexcept
{
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t usedEnd = start + used;
    // With 5 MiB used of 8, small pages are asked for from 4 MiB on, and the pages from 5 MiB on
    // are dropped.
    const std::uintptr_t hugeFrom = usedEnd / pageBytes * pageBytes;
    const std::size_t size = rounded(bytes);
    // Before the pages go, so that nothing faults a huge page in there in between.
    if (hugeFrom < usedEnd && hugeFrom < start + size)
        madvise(reinterpret_cast<void *>(hugeFrom), start + size - hugeFrom, MADV_NOHUGEPAGE);
    releaseHeapBeyond(block, size, used);
}

std::size_t mappedBytes() noexcept
{
    return mappedTotal;
}

} // namespace LargePages
