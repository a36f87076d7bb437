#pragma once

// The options dialog of an analysis as the analysis frame sees it: one instance for
// the application, which the shell's forms register; the frame never includes them.

#include "Documents/zkDocument.h"

#include <functional>

class TFinance;

class IOptionsDialog
{
public:
    virtual ~IOptionsDialog() = default;

    // Opens on "Common" instead of "Base parameters"; cleared when the dialog closes.
    virtual void SetShowCommonTab(bool AValue) = 0;
    // Modal; True when confirmed with at least one column chosen (then applied to the kernel).
    virtual bool Execute(TFinance *AKernel, const IDocument &ADocument) = 0;
    virtual bool Result() const = 0;
    virtual bool IsReloadRequired() const = 0;
    // The ratios' view settings as they were saved.
    virtual void RatesRestore() = 0;
};

// The single dialog, made on first use; null until the shell registers it.
using TOptionsDialogAccess = std::function<IOptionsDialog *()>;
IOptionsDialog *OptionsDialog();
void SetOptionsDialogAccess(TOptionsDialogAccess AAccess);
