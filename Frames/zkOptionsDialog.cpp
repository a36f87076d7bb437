/*
 * Keeps the registered accessor in a function-local static and calls it anew for each request.
 */
#include "Frames/zkOptionsDialog.h"

namespace {

TOptionsDialogAccess &Access()
{
    static TOptionsDialogAccess access;
    return access;
}

} // namespace

IOptionsDialog *OptionsDialog()
{
    return Access() ? Access()() : nullptr;
}

void SetOptionsDialogAccess(TOptionsDialogAccess AAccess)
{
    Access() = std::move(AAccess);
}
