#pragma once

// Shared by the fuzzers of the non-visual code: the Qt application object, a scratch
// folder for readers that take a file, and the check that ends a run with a report.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

// A broken invariant: libFuzzer keeps the input as a crash.
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                         \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

inline void FuzzStartApplication()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// A file in memory where the system has one; the folder lives as long as the run.
inline QString FuzzScratchFile(const QString &AName)
{
    static const std::unique_ptr<QTemporaryDir> dir = [] {
        const QString shm = QStringLiteral("/dev/shm");
        return std::make_unique<QTemporaryDir>((QDir(shm).exists() ? shm : QDir::tempPath()) +
                                               QStringLiteral("/zk-fuzz-XXXXXX"));
    }();
    return dir->filePath(AName);
}

inline QString FuzzWriteFile(const QString &AName, const QByteArray &ABytes)
{
    const QString path = FuzzScratchFile(AName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(ABytes) != ABytes.size())
        std::abort();
    return path;
}
