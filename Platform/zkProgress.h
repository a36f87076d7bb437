#pragma once

#include <QtGlobal>

#include <functional>

// How far a long read of the platform layer has come: `ADone` of `ATotal` (0 or less
// when the total is not known). The callback may throw to stop the read; the reader
// then leaves whatever it would have replaced as it was.
using TProgressCallback = std::function<void(qint64 ADone, qint64 ATotal)>;
