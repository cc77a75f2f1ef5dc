/*
 * Keeps one process-wide pointer, not owned, that starts at a static placeholder and returns to it
 * on null, so callStarterProvider() can dereference it.
 */
#include "core/services/placeholders/CallStarter.h"

namespace nolu {

namespace {
PlaceholderCallStarter &placeholder()
{
    static PlaceholderCallStarter starter;
    return starter;
}
CallStarter *&slot()
{
    static CallStarter *starter = &placeholder();
    return starter;
}
} // namespace

CallStarter &callStarterProvider()
{
    return *slot();
}

void setCallStarter(CallStarter *starter)
{
    slot() = starter ? starter : &placeholder();
}

} // namespace nolu
