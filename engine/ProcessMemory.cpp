#include "engine/ProcessMemory.h"

#include <cstdlib> // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace nolu::engine {

void keepFreedMemoryReturnable()
{
#if defined(__GLIBC__)
    // Setting a threshold stops glibc's dynamic adjustment of both.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
    // Media and network threads come and go with each call; glibc gives each
    // new thread its own arena and never frees one, so a process that made
    // many calls keeps their fragments. A few shared arenas keep that bounded.
    mallopt(M_ARENA_MAX, 4);
#endif
}

void giveFreedMemoryBack()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace nolu::engine
