#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>

// An allocator for big, short-lived tables (a search answer's rows): storage of a few megabytes
// or more is aligned to 2 MiB and offered to the kernel for transparent huge pages, so filling
// it costs a few page faults instead of one per 4 KiB page. Smaller storage comes from the heap
// as usual. Where huge pages are off the hint is ignored. Stateless; any thread.
template <typename T>
class LargePageAllocator {
public:
    using value_type = T;

    LargePageAllocator() = default;
    template <typename U>
    LargePageAllocator(const LargePageAllocator<U> &) noexcept
    {
    }

    T *allocate(std::size_t count)
    {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < largeBytes) {
            if (void *memory = std::malloc(bytes ? bytes : 1))
                return static_cast<T *>(memory);
            throw std::bad_alloc();
        }
        const std::size_t rounded = (bytes + pageBytes - 1) / pageBytes * pageBytes;
        void *memory = std::aligned_alloc(pageBytes, rounded);
        if (!memory)
            throw std::bad_alloc();
        madvise(memory, rounded, MADV_HUGEPAGE);
        return static_cast<T *>(memory);
    }
    void deallocate(T *memory, std::size_t) noexcept { std::free(memory); }

    template <typename U>
    bool operator==(const LargePageAllocator<U> &) const noexcept
    {
        return true;
    }

private:
    static constexpr std::size_t pageBytes = std::size_t(2) << 20;
    static constexpr std::size_t largeBytes = std::size_t(4) << 20;
};
