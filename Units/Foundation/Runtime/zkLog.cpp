/*
 * Packs one, two or four values into a list for TraceLogValues, whose empty body drops them.
 */
#include "Foundation/Runtime/zkLog.h"

void TraceLogValues(const QVariantList &)
{}

void TraceLog(const QVariant &A1)
{
    TraceLogValues({A1});
}

void TraceLog(const QVariant &A1, const QVariant &A2)
{
    TraceLogValues({A1, A2});
}

void TraceLog(const QVariant &A1, const QVariant &A2, const QVariant &A3, const QVariant &A4)
{
    TraceLogValues({A1, A2, A3, A4});
}
