#pragma once

#include "library/index/LargePageAllocator.h"

#include <malloc.h>

// Hands the pages the allocator keeps free back to the system. Loads, builds and whole-library
// passes free far more than they keep (texts, parser tables, path lists, previous maps); without
// this their pages stay resident for the life of the process. Any thread; takes a few
// milliseconds, so call it once at the end of such a pass, not inside one.
inline void releaseFreedMemory()
{
    LargePages::releaseKept();
    malloc_trim(0);
}
