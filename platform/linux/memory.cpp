#include "platform/memory.h"

#include <malloc.h>

namespace platform {

void tuneHeap() {
    // glibc raises its mapping threshold to the size of each large block
    // freed (up to 32 MB), after which such blocks stay in the heap: a fixed
    // threshold keeps them mapped. The trim threshold gives back what is free
    // at the heap's top soon; one arena for all threads (they are few, and
    // rarely allocate at once) keeps the freed tables of the sweep's thread
    // for the window's next use.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024);
    mallopt(M_ARENA_MAX, 1);
}

} // namespace platform
