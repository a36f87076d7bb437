#pragma once

#include "Foundation/Vocabulary/zkConstants.h"
#include "Kernel/KernelFin.h"

#include <memory>

// What the options dialog's OK does when the user takes what it offers: every source
// column but the rating column is analysed (unless the test chose), and the chosen date
// and amount columns go into the project file.
inline bool AcceptOfferedSettings(TFinance *AFin)
{
    if (AFin->Parameters().empty())
        for (const std::unique_ptr<TParameter> &p : AFin->ParametersInitial())
            if (p->Name() != GlobalStrings.TalvexRating && !p->IsVirtual())
                AFin->Parameters().push_back(p.get());
    AFin->QRD()->Time = AFin->ParameterTime() ? AFin->ParameterTime()->Name() : QString();
    AFin->QRD()->Money = AFin->ParameterMoney() ? AFin->ParameterMoney()->Name() : QString();
    return true;
}
