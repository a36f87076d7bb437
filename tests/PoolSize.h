#pragma once

#include <QThreadPool>

// Restores the pool's size a test changed, also when an assertion ends the test early.
struct TPoolSize
{
    int Saved = QThreadPool::globalInstance()->maxThreadCount();
    ~TPoolSize() { QThreadPool::globalInstance()->setMaxThreadCount(Saved); }
};
