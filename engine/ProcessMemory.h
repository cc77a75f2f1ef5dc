#pragma once

namespace nolu::engine {

// Called first thing in the process (the host's main, and the app module's
// entry for processes that start it otherwise). Fixed mmap and trim
// thresholds keep glibc from raising them after the first large block is
// freed, so large blocks stay mapped apart and go back when freed; why, with
// the figures: docs/decisions/call-media.md (bench/call) and
// docs/decisions/host-engine-and-build.md ("Memory given back").
// Does nothing where the C library is not glibc.
void keepFreedMemoryReturnable();

// Hands the free pages at the ends and in the middle of every malloc arena
// back to the system (glibc's malloc_trim). Costs a walk of the heap: for
// moments after much was freed, never on a hot path. Does nothing where the
// C library is not glibc.
void giveFreedMemoryBack();

} // namespace nolu::engine
