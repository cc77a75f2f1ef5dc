#pragma once

namespace nolu::engine {

// Called once, first thing in the process. glibc raises its mmap and trim
// thresholds after the first large block is freed (a video encoder's context
// is 7 MiB); from then on freed space at the end of every streaming thread's
// arena stays resident, and each call leaves megabytes behind for good.
// Thresholds fixed at glibc's defaults keep large blocks mapped apart and the
// arenas trimmed. Does nothing where the C library is not glibc.
void keepFreedMemoryReturnable();

} // namespace nolu::engine
