#pragma once

#include <cstddef>
#include <new>
#include <vector>

// Storage for big tables (the index's record tables, a build's big temporaries), kept apart from
// the heap. A block of a few megabytes or more is a mapping of its own, aligned to 2 MiB and
// offered to the kernel for transparent huge pages, so filling it costs a few page faults
// instead of one per 4 KiB page. Given back, it is unmapped at once. Were it a heap block, its
// pages would stay resident in the arena of the thread that freed it, and freeing it would raise
// the heap's mmap and trim thresholds, so that every arena then kept that much free room
// resident. Any thread.
namespace LargePages {

// Blocks of at least this many bytes are large pages; smaller ones come from the heap.
constexpr std::size_t largeBytes = std::size_t(4) << 20;
// Spare room of a heap block below this many bytes is not worth handing back (see
// LargePageAllocator::releaseBeyond).
constexpr std::size_t heapRoomWorthReleasing = std::size_t(1) << 20;

// A block of at least `bytes`, 2 MiB aligned; throws bad_alloc.
void *take(std::size_t bytes);
// Unmaps a block `take` returned for the same `bytes`.
void give(void *block, std::size_t bytes) noexcept;
// Hands the pages of a block `take` returned for `bytes` back to the system past its first
// `used` bytes: they read as untouched memory after, faulted in again when written. From the
// huge page the used part ends in, the block keeps to small pages, so that the kernel's
// background merging does not fault the room handed back in again as a huge page.
void releaseBeyond(void *block, std::size_t bytes, std::size_t used) noexcept;
// The same for a heap block: only the whole small pages past `used` go.
void releaseHeapBeyond(void *block, std::size_t bytes, std::size_t used) noexcept;
// The bytes of the blocks mapped now: memory the heap's own figures leave out.
std::size_t mappedBytes() noexcept;

} // namespace LargePages

// An allocator over LargePages for containers of big tables; smaller storage comes from the
// heap as usual. Stateless; any thread.
template <typename T>
class LargePageAllocator {
public:
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = LargePageAllocator<U>;
    };

    LargePageAllocator() = default;
    template <typename U>
    LargePageAllocator(const LargePageAllocator<U> &) noexcept
    {
    }

    T *allocate(std::size_t count)
    {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < LargePages::largeBytes)
            return static_cast<T *>(::operator new(bytes));
        return static_cast<T *>(LargePages::take(bytes));
    }
    void deallocate(T *memory, std::size_t count) noexcept
    {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < LargePages::largeBytes)
            ::operator delete(memory);
        else
            LargePages::give(memory, bytes);
    }
    // Hands the whole pages of storage for `count` elements past its first `used` ones back to
    // the system, the storage staying the caller's (see LargePages::releaseBeyond). A heap
    // block's spare room below LargePages::heapRoomWorthReleasing stays: handing pages back makes
    // every processor the process runs on drop its cached translations, and waits for them all,
    // which on a busy machine costs the caller more than so little room is worth.
    void releaseBeyond(T *memory, std::size_t count, std::size_t used) noexcept
    {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < LargePages::largeBytes) {
            if (bytes - used * sizeof(T) >= LargePages::heapRoomWorthReleasing)
                LargePages::releaseHeapBeyond(memory, bytes, used * sizeof(T));
        } else
            LargePages::releaseBeyond(memory, bytes, used * sizeof(T));
    }

    template <typename U>
    bool operator==(const LargePageAllocator<U> &) const noexcept
    {
        return true;
    }
};

// A big table that lives only while a build runs: on large pages of its own, handed back to
// the system as soon as the build frees it, where a heap block of its size would raise the
// heap's thresholds and leave its pages resident in the building thread's arena.
template <typename T>
using BuildTable = std::vector<T, LargePageAllocator<T>>;
