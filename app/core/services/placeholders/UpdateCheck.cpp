/*
 * The provider dereferences a static pointer without a check, since it begins at the placeholder
 * and a null install restores that; an installed object is not owned.
 */
#include "core/services/placeholders/UpdateCheck.h"

namespace nolu {

namespace {
PlaceholderUpdateCheck &placeholder()
{
    static PlaceholderUpdateCheck check;
    return check;
}
UpdateCheckPort *&slot()
{
    static UpdateCheckPort *check = &placeholder();
    return check;
}
} // namespace

UpdateCheckPort &updateCheckProvider()
{
    return *slot();
}

void setUpdateCheck(UpdateCheckPort *check)
{
    slot() = check ? check : &placeholder();
}

} // namespace nolu
