#include "platform/memory.h"

namespace platform {

// Windows' heap (the low-fragmentation heap of the process) already serves
// large blocks from their own mappings and gives them back when freed.
void tuneHeap() {}

} // namespace platform
