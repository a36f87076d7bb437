/*
 * Backs a developer self-test: it turns command-line arguments into switches, formats and saves
 * log lines, and connects to the test CRM accounts. TestAllKcr calls TestTemplatesDirectory for
 * one connector after the other; that method catches a failure, logs it and leaves a mark in
 * FExceptionsText, which TestAllKcr reads after both runs to decide whether to raise. Each run
 * replaces the document held in FDocument.
 */
#include "Forms/zkSelfTester.h"

#include "Documents/zkDataManager.h"
#include "Foundation/Runtime/zkAtomicFile.h"
#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Runtime/zkFunctions.h"
#include "Foundation/Text/zkDateTime.h"
#include "Foundation/Text/zkFormat.h"
#include "Online/zkDataSourceOnline.h"

TSelfTestSwitches ParseSelfTestSwitches(const QStringList &AArguments)
{
    // The whole text after the dash is compared, so "-TestKcr" sets Templates alone and does not
    // also count as "test".
    const auto has = [&AArguments](const QString &AName) {
        for (const QString &argument : AArguments)
            if (argument.startsWith(QLatin1Char('-')) && argument.mid(1).compare(AName, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    const bool full = has(QStringLiteral("testfull"));
    return {full || has(QStringLiteral("testkcr")), full || has(QStringLiteral("test"))};
}

QString SelfTestFolder(const QStringList &AArguments)
{
    return AArguments.value(1);
}

QString SelfTestBeganLine(const QString &APath, const QString &AWhen)
{
    return QStringLiteral("File ") + APath + QStringLiteral(" began to load on ") + AWhen;
}

QString SelfTestSuccessLine(const QString &APath, const QString &AWhen)
{
    return QStringLiteral("Success ") + APath + QStringLiteral(" finished: ") + AWhen;
}

QString SelfTestExceptionLine(const QString &APath)
{
    return QStringLiteral("Exception ") + APath;
}

QString SelfTestNowText()
{
    return DateTimeToStr(Now());
}

void SaveSelfTestLines(const QStringList &ALines, const QString &AFileName)
{
    QByteArray bytes;
    for (const QString &line : ALines)
        bytes += line.toUtf8() + '\n';
    TAtomicFile::Save(AFileName, bytes);
}

TZkSelfTester::TZkSelfTester() : FOutputStrings(std::make_unique<QStringList>())
{}

TZkSelfTester::~TZkSelfTester() = default;

void TZkSelfTester::SetOutputDirectory(const QString &AFolder, const QString &AVersion)
{
    // With only one part given there is no partial path. Otherwise "/out" and "1.2" give
    // "/out/1.2/", and a slash already at the end is not doubled.
    if (AFolder.isEmpty() || AVersion.isEmpty()) {
        FOutputDirectory.clear();
        return;
    }
    const auto withDelimiter = [](const QString &APath) {
        return APath.endsWith(QLatin1Char('/')) ? APath : APath + QLatin1Char('/');
    };
    FOutputDirectory = withDelimiter(AFolder) + withDelimiter(AVersion);
}

void TZkSelfTester::TestAllKcr(const TSelfTestAccounts &AAccounts)
{
    TestTemplatesDirectory(QStringLiteral("AmoCRM"), AAccounts.AmoCrmPortal, AAccounts.AmoCrmLogin,
                           AAccounts.AmoCrmApiKey);
    TestTemplatesDirectory(QStringLiteral("Bitrix24"), AAccounts.Bitrix24Portal, QString(), QString());
    // Checked only here, so a failure of the first connector does not keep the second from being
    // tried.
    if (!FExceptionsText.isEmpty())
        throw EUserReview(QStringLiteral("Self testing: Unhandled Exceptions. See log..."));
}

void TZkSelfTester::TestTemplatesDirectory(const QString &ADefineName, const QString &APortal, const QString &ALogin,
                                           const QString &AKey)
{
    try {
        // Drops the previous connector's document first, so it does not linger if creating the
        // next one fails.
        FDocument.reset();
        TDataManager::CreateDocument(ADefineName, FDocument);
        TCrmDocumentBase *crm = nullptr;
        CheckObjectClass(crm, FDocument.get(), true);
        crm->SetApiParams(APortal, ALogin, AKey);
        crm->ConnectREST(false, false);
        crm->StepStateConnected();
        // The walk is quiet; the logger speaks again however it ends.
        AppLog().SetIsSilent(true);
        struct TAudible
        {
            // Unwinding destroys this object before the handler below runs, so the warning is
            // logged with the logger no longer silent.
            ~TAudible() { AppLog().SetIsSilent(false); }
        } audible;
        for (int i = 0; i < crm->TemplateCount(); ++i) {
            // What each template should be checked for is still open.
        }
    } catch (const std::exception &e) {
        // Only whether this text is empty matters; the details of the failure go to the log.
        FExceptionsText = QStringLiteral("(not empty)");
        AppLog().ExceptionHandlerWarn(this, e);
    }
}
