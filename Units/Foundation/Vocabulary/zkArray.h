#pragma once

#include <QString>
#include <QStringList>

struct TArrayHelper
{
    // Joined with ", "; texts that come while the result is still empty add no
    // separator ("", "a", "", "b" give "a, , b").
    static QString ToString(const QStringList &AValues);
};
