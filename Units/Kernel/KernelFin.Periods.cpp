// Periods and period columns of the kernel.

#include "KernelFin.h"

#include "zkGlobals.h"

void TFinance::RecalculatePeriods(bool AIsCalcClusters)
{
    Q_UNUSED(AIsCalcClusters);
    TzkSysUtils::RaiseNotImplemented(QStringLiteral("TFinance"), QStringLiteral("RecalculatePeriods"));
}
