// User filters read from the project file.

#include "Kernel/KernelFin.h"

#include "Foundation/Runtime/zkGlobals.h"

void TFinance::ReadUserFilters()
{
    // A project without filters has nothing to read.
    const TQRDCode *code = FQRD ? FQRD->Code() : nullptr;
    if (!code || code->Filters()->IsEmpty())
        return;
    TzkSysUtils::RaiseNotImplemented(QStringLiteral("TFinance"), QStringLiteral("ReadUserFilters"));
}

void TFinance::AddAutoFilter()
{
    TzkSysUtils::RaiseNotImplemented(QStringLiteral("TFinance"), QStringLiteral("AddAutoFilter"));
}
