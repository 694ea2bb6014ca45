/*
 * A preloaded allocator that fails one chosen allocation of a recording.
 *
 * Loaded with LD_PRELOAD, it stands in for malloc, calloc, realloc,
 * posix_memalign, aligned_alloc, memalign, valloc and pvalloc, and passes
 * every call on to glibc's own. Nothing is counted until the program calls
 * failing_alloc_arm (found with dlsym), so the loader's and the static
 * initialisers' allocations do not move the numbers: after
 * failing_alloc_arm(N) the N-th allocation from then on, on any thread,
 * fails once (returns NULL with errno ENOMEM, or ENOMEM for posix_memalign);
 * every other one
 * succeeds. N = 0 only counts. failing_alloc_disarm stops the counting and
 * returns how many allocations were counted. With FAILING_ALLOC_TRACE set
 * in the environment, the stack of the failed allocation goes to stderr
 * (to find the caller that mishandles it).
 */
#define _GNU_SOURCE
#include <errno.h>
#include <execinfo.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

extern void *__libc_malloc(size_t size);
extern void *__libc_calloc(size_t count, size_t size);
extern void *__libc_realloc(void *old, size_t size);
extern void *__libc_memalign(size_t alignment, size_t size);
extern void *__libc_valloc(size_t size);
extern void *__libc_pvalloc(size_t size);

static int armed;
static long failing;
static long counted;

void failing_alloc_arm(long n) {
    __atomic_store_n(&counted, 0, __ATOMIC_SEQ_CST);
    __atomic_store_n(&failing, n, __ATOMIC_SEQ_CST);
    __atomic_store_n(&armed, 1, __ATOMIC_SEQ_CST);
}

long failing_alloc_disarm(void) {
    __atomic_store_n(&armed, 0, __ATOMIC_SEQ_CST);
    return __atomic_load_n(&counted, __ATOMIC_SEQ_CST);
}

static void Trace(void) {
    if (!getenv("FAILING_ALLOC_TRACE")) return;
    void *frames[48];
    backtrace_symbols_fd(frames, backtrace(frames, 48), 2);
}

/* Counts one allocation; true when it is the one to fail. */
static int Fails(void) {
    if (!__atomic_load_n(&armed, __ATOMIC_RELAXED)) return 0;
    const long n = __atomic_add_fetch(&counted, 1, __ATOMIC_SEQ_CST);
    if (n != __atomic_load_n(&failing, __ATOMIC_RELAXED)) return 0;
    Trace();
    errno = ENOMEM; /* as glibc's own failure leaves it */
    return 1;
}

void *malloc(size_t size) { return Fails() ? NULL : __libc_malloc(size); }

void *calloc(size_t count, size_t size) { return Fails() ? NULL : __libc_calloc(count, size); }

/* A failed realloc leaves the old block as it was. */
void *realloc(void *old, size_t size) {
    if (size == 0 && old) return __libc_realloc(old, size); /* a release, not an allocation */
    return Fails() ? NULL : __libc_realloc(old, size);
}

void *memalign(size_t alignment, size_t size) { return Fails() ? NULL : __libc_memalign(alignment, size); }

void *aligned_alloc(size_t alignment, size_t size) { return Fails() ? NULL : __libc_memalign(alignment, size); }

int posix_memalign(void **out, size_t alignment, size_t size) {
    if (alignment < sizeof(void *) || (alignment & (alignment - 1)) != 0) return EINVAL;
    if (Fails()) return ENOMEM;
    void *p = __libc_memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

void *valloc(size_t size) { return Fails() ? NULL : __libc_valloc(size); }

void *pvalloc(size_t size) { return Fails() ? NULL : __libc_pvalloc(size); }
