/*
 * show() passes its context to the installed opener; while that std::function is empty, as it is
 * at start, an info toast appears instead.
 */
#include "core/services/placeholders/UnsavedChatDialog.h"

#include "core/ui/NoluToast.h"

namespace nolu {

namespace {
UnsavedChatOpener &opener()
{
    static UnsavedChatOpener installed;
    return installed;
}
} // namespace

void setUnsavedChatOpener(UnsavedChatOpener open)
{
    opener() = std::move(open);
}

void UnsavedChatDialog::show(QObject *context)
{
    if (opener())
        opener()(context);
    else
        NoluToast::info(snackBarHostProvider(), kUnavailable);
}

} // namespace nolu
