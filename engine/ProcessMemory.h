#pragma once

namespace nolu::engine {

// Called first thing in the process (the host's main, and the app module's
// entry for processes that start it otherwise). glibc raises its mmap and
// trim thresholds after the first large block is freed (a video encoder's
// context is 7 MiB, a page's JSON or a message text of megabytes); from then
// on such blocks come from the heap, and freed space at the end of every
// streaming thread's arena stays resident: each call left megabytes behind,
// and a 10 MB text kept its memory after it was gone. Fixed thresholds keep
// large blocks mapped apart, handed back when freed, and the arenas trimmed.
// Does nothing where the C library is not glibc.
void keepFreedMemoryReturnable();

// Hands the free pages at the ends and in the middle of every malloc arena
// back to the system (glibc's malloc_trim). Costs a walk of the heap: for
// moments after much was freed, never on a hot path. Does nothing where the
// C library is not glibc.
void giveFreedMemoryBack();

} // namespace nolu::engine
