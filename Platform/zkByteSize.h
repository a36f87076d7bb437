#pragma once

#include <QString>

// A memory bound as messages show it: "64 MB" for whole megabytes, else "1500 bytes".
inline QString ByteSizeText(qint64 ABytes)
{
    constexpr qint64 MB = 1024 * 1024;
    if (ABytes >= MB && ABytes % MB == 0)
        return QStringLiteral("%1 MB").arg(ABytes / MB);
    return QStringLiteral("%1 bytes").arg(ABytes);
}
