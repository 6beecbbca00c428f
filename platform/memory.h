#pragma once
// How the process's heap gives memory back.
//
// The program watches long lists for days. A check of a long list builds
// large tables for a moment (the echo run's, the sweep's plan when the list
// changed) and frees them; the fault list's text document is rebuilt when the
// faults change. A heap that keeps every freed block for later holds the
// high-water mark of all of them at once, for good: large blocks are better
// mapped on their own and given back whole when freed, and the helper threads
// (the sweep's, the lookups') better share the window's heap than each keep
// one of their own.

namespace platform {

// Called first thing in main(), before any other thread exists.
void tuneHeap();

} // namespace platform
