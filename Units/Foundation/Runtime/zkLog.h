#pragma once

#include <QVariant>
#include <QVariantList>

// The connector trace log. Its sink has no effect in this system; the calls
// stay so the connectors keep their trace points.
void TraceLogValues(const QVariantList &AValues);
void TraceLog(const QVariant &A1);
void TraceLog(const QVariant &A1, const QVariant &A2);
void TraceLog(const QVariant &A1, const QVariant &A2, const QVariant &A3, const QVariant &A4);
