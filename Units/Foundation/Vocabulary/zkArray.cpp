/*
 * Joins texts in one pass, choosing each separator by the result so far.
 */
#include "Foundation/Vocabulary/zkArray.h"

QString TArrayHelper::ToString(const QStringList &AValues)
{
    QString result;
    for (const QString &value : AValues) {
        if (!result.isEmpty())
            result += QStringLiteral(", ");
        result += value;
    }
    return result;
}
