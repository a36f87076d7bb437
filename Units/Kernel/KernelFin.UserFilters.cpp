// User filters, user ratios and the plan read from the project file.

#include "Kernel/KernelFin.h"

#include "Foundation/Runtime/zkGlobals.h"

void TFinance::ReadUserFilters()
{
    TzkSysUtils::RaiseNotImplemented(QStringLiteral("TFinance"), QStringLiteral("ReadUserFilters"));
}

void TFinance::ReadUserRatios()
{
    TzkSysUtils::RaiseNotImplemented(QStringLiteral("TFinance"), QStringLiteral("ReadUserRatios"));
}
