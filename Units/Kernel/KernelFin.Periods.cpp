// Periods and period columns of the kernel.

#include "Kernel/KernelFin.h"

#include "Foundation/Runtime/zkGlobals.h"

void TFinance::RecalculatePeriods(bool AIsCalcClusters)
{
    Q_UNUSED(AIsCalcClusters);
    TzkSysUtils::RaiseNotImplemented(QStringLiteral("TFinance"), QStringLiteral("RecalculatePeriods"));
}
