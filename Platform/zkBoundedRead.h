#pragma once

#include <QByteArray>
#include <QIODevice>

#include <algorithm>

// Reads at most AMaxSize bytes. QIODevice::read(n) takes a buffer of n bytes before it
// reads, so a bound given to it directly costs that bound on every small file.
inline QByteArray ReadAtMost(QIODevice &ADevice, qint64 AMaxSize)
{
    constexpr qint64 Chunk = qint64(1) << 20;
    QByteArray data;
    if (const qint64 size = ADevice.size(); size > 0 && !ADevice.isSequential())
        data.reserve(qsizetype(std::min(size, AMaxSize)));
    while (data.size() < AMaxSize) {
        const QByteArray chunk = ADevice.read(std::min(Chunk, AMaxSize - data.size()));
        if (chunk.isEmpty())
            break;
        data.append(chunk);
    }
    return data;
}
