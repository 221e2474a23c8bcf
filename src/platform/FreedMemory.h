#pragma once

// Hands the pages the allocator keeps free back to the system. Loads, builds and whole-library
// passes free far more than they keep (texts, parser tables, path lists, previous maps); without
// this their pages stay resident for the life of the process. The trim walks every free list of
// every arena (tens of milliseconds on a large heap), so it runs on a thread of its own, started
// at the first call, and the pass that asks for it finishes without waiting; asking again while
// one runs trims once more after it. Any thread; call it once at the end of such a pass, not
// inside one.
void releaseFreedMemory();
