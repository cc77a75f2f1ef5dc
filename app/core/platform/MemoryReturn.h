#pragma once

namespace nolu {

// Large blocks (a message text of megabytes, a page's JSON) get pages of
// their own from the system and give them back when freed. glibc otherwise
// raises its mapping threshold after the first such block is freed, serves
// the next ones from its heap, and keeps that memory after the texts are gone.
// Called once at start; does nothing where the C library has no such switch.
void returnLargeBlocksToTheSystem();

} // namespace nolu
