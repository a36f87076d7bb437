/*
 * Writes bytes through QSaveFile, which collects them in a temporary file and replaces the target
 * in Commit. The order of calls is construct, Write, Commit, as in Save. An error at any of these
 * steps ends in Fail, which does not return, so a failed Write keeps Commit from being reached.
 */
#include "Foundation/Runtime/zkAtomicFile.h"

#include "Foundation/Runtime/zkFeedback.h"

#include <QFile>

#include <algorithm>

TAtomicFile::TAtomicFile(const QString &AFileName, TRaise ARaise)
    : FFileName(AFileName), FFile(AFileName), FRaise(ARaise)
{
    if (!FFile.open(QIODevice::WriteOnly))
        Fail();
}

void TAtomicFile::Write(const QByteArray &ABytes, TFeedback &AFeedback)
{
    for (qint64 done = 0; done < ABytes.size();) {
        AFeedback.Advance(done, ABytes.size());
        const qint64 written = FFile.write(ABytes.constData() + done, std::min(Chunk, ABytes.size() - done));
        // Zero counts as a failure too, because done would not move and the loop would not end.
        if (written <= 0)
            Fail();
        done += written;
    }
    if (!FFile.flush() && !FFile.flush())
        Fail();
    AFeedback.Advance(ABytes.size(), ABytes.size());
}

void TAtomicFile::Write(const QByteArray &ABytes)
{
    for (qint64 done = 0; done < ABytes.size();) {
        const qint64 written = FFile.write(ABytes.constData() + done, ABytes.size() - done);
        if (written <= 0)
            Fail();
        done += written;
    }
    if (!FFile.flush() && !FFile.flush())
        Fail();
}

void TAtomicFile::Commit()
{
    if (!FFile.commit())
        Fail();
}

void TAtomicFile::Save(const QString &AFileName, const QByteArray &ABytes)
{
    TAtomicFile file(AFileName);
    file.Write(ABytes);
    file.Commit();
}

void TAtomicFile::Fail()
{
    QString reason = FFile.errorString();
    // A fresh QFile supplies Qt's generic text, which gives the user no reason.
    if (FFile.error() == QFileDevice::NoError || reason == QFile().errorString())
        reason = QStringLiteral("the data could not be written completely");
    const QString message = QStringLiteral("Cannot save \"%1\": %2").arg(FFileName, reason);
    if (FRaise)
        FRaise(message);
    throw EFileSaveError(message);
}
