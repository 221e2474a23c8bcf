#pragma once

#include <cstddef>
#include <new>

// Storage for big tables (the index's record tables, a search answer's rows), kept apart from
// the heap. A block of a few megabytes or more is aligned to 2 MiB and offered to the kernel
// for transparent huge pages, so filling it costs a few page faults instead of one per 4 KiB
// page. A short-lived table's block, given back, may be kept, up to a bound, for the next table
// of about its size: a search answer is often followed by another as big, and memory already
// faulted in costs nothing to fill again, where fresh pages cost a fault and zeroing each.
// Any thread.
namespace LargePages {

// Blocks of at least this many bytes are large pages; smaller ones come from the heap.
constexpr std::size_t largeBytes = std::size_t(4) << 20;

// A block of at least `bytes` (a kept one when one fits), 2 MiB aligned; throws bad_alloc.
void *take(std::size_t bytes);
// Gives back a block `take` returned for the same `bytes`: with `keep`, kept while the kept
// blocks stay within their bound; freed otherwise.
void give(void *block, std::size_t bytes, bool keep) noexcept;
// Frees every kept block (at the end of a load or a build, when memory is handed back anyway).
void releaseKept() noexcept;

} // namespace LargePages

// An allocator over LargePages for containers of big tables; smaller storage comes from the
// heap as usual. With `Reuse`, for short-lived tables, blocks given back are kept for the next
// table. Stateless; any thread.
template <typename T, bool Reuse = false>
class LargePageAllocator {
public:
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = LargePageAllocator<U, Reuse>;
    };

    LargePageAllocator() = default;
    template <typename U>
    LargePageAllocator(const LargePageAllocator<U, Reuse> &) noexcept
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
            LargePages::give(memory, bytes, Reuse);
    }

    template <typename U>
    bool operator==(const LargePageAllocator<U, Reuse> &) const noexcept
    {
        return true;
    }
};
