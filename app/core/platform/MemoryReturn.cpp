#include "core/platform/MemoryReturn.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace nolu {

void returnLargeBlocksToTheSystem()
{
#if defined(__GLIBC__)
    // Fixed values also turn off glibc's adjusting of both.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
#endif
}

} // namespace nolu
