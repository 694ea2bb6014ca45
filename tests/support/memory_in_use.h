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

// What a long run may gain: a leak of one picture, packet or context per
// recording or per picture grows far past it, the allocator's noise stays
// far below.
constexpr long kMemoryAllowance = 1536 * 1024;

// Under AddressSanitizer malloc is its own, which glibc's count does not see;
// its leak check at exit watches the same runs instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryMeasured = false;
#else
constexpr bool kMemoryMeasured = true;
#endif

inline long MemoryInUse() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<long>(m.uordblks + m.hblkhd);
}

}  // namespace tormel_test

#endif
