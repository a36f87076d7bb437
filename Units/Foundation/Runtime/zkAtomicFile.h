#pragma once

// A file the user keeps, written atomically: until Commit the old file stays, and a
// file never committed is thrown away.

#include "Platform/Exception.h"

#include <QByteArray>
#include <QSaveFile>
#include <QString>

class TFeedback;

// "Cannot save "<file>": <reason>".
ZK_DECLARE_EXCEPTION(EFileSaveError, Exception)

// QSaveFile::commit() reports neither a short write nor a failed final flush (it then
// puts a torn file in place), and a short write leaves its reason (disk full) to the
// next attempt: every step is checked here, and a failed flush is tried once more.
class TAtomicFile
{
public:
    // Bytes written between two reports and cancel checks.
    static constexpr qint64 Chunk = 256 * 1024;
    // Raises the failure's message; must not return.
    using TRaise = void (*)(const QString &AMessage);

    explicit TAtomicFile(const QString &AFileName, TRaise ARaise = nullptr);
    TAtomicFile(const TAtomicFile &) = delete;
    TAtomicFile &operator=(const TAtomicFile &) = delete;

    // Raises ELoadCancelled once AFeedback is cancelled, also after the last byte.
    void Write(const QByteArray &ABytes, TFeedback &AFeedback);
    void Write(const QByteArray &ABytes);
    void Commit();

    // The whole file at once; raises EFileSaveError and keeps the old file on a failure.
    static void Save(const QString &AFileName, const QByteArray &ABytes);

private:
    [[noreturn]] void Fail();

    QString FFileName;
    QSaveFile FFile;
    TRaise FRaise = nullptr;
};
