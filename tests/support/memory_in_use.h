// The memory a test process has taken from the allocator and not given back,
// for the tests that watch many recordings for leaks (header only).
//
// Counted are the bytes malloc has handed out, in every arena and in its own
// mappings for large blocks. Resident memory is no good measure here: how
// many arenas glibc makes and how many thread stacks it keeps cached depend
// on how the encoder threads of successive recordings overlap, which shifts
// with the load of the machine by more than the leaks looked for.
#ifndef TORMEL_TESTS_MEMORY_IN_USE_H
#define TORMEL_TESTS_MEMORY_IN_USE_H

#include <malloc.h>

namespace tormel_test {

inline long MemoryInUse() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<long>(m.uordblks + m.hblkhd);
}

}  // namespace tormel_test

#endif
