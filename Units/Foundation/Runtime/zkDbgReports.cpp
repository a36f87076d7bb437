/*
 * Writes log lines to a file and turns caught exceptions into log entries and, for errors, an
 * error form. Both exception handlers meet in HandleException, which builds the entry, logs it,
 * then shows the form and quits if the user chose to close the application. Log and
 * HandleException swallow whatever is thrown inside them, so they can be called from a catch block
 * without raising again. AppLog holds the shared log, and the loggers of TZkLogFactory write to
 * the same file under their own names.
 */
#include "Foundation/Runtime/zkDbgReports.h"

#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Platform/Exception.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// A static inside a function exists from its first use, so the hook can be set however early
// SetQuitHook is called.
std::function<void()> &QuitHook()
{
    static std::function<void()> hook;
    return hook;
}

void RequestQuit()
{
    // A set hook replaces the normal quit, so it has to end the application itself; setting an
    // empty function brings QCoreApplication::quit back.
    if (QuitHook())
        QuitHook()();
    else if (QCoreApplication::instance())
        QCoreApplication::quit();
}

QString LevelText(TLogLevel ALevel)
{
    return EnumName(ALevel).toUpper();
}

} // namespace

TZkLog::TZkLog(const QString &ADirectory, const QString &AName)
    : FName(AName), FDirectory(ADirectory), FLogFilePath(QDir(ADirectory).filePath(LogFileName()))
{}

std::unique_ptr<TZkLog> TZkLog::Initialize(const QString &ADirectory)
{
    return std::make_unique<TZkLog>(ADirectory);
}

QString TZkLog::DefaultDirectory()
{
    // Computed from the generic data folder, so it does not depend on whether
    // the application object has its name yet.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Talvex"));
}

void TZkLog::SetLogFilePath(const QString &APath)
{
    FLogFilePath = APath;
    FDirectory = QFileInfo(APath).absolutePath();
}

void TZkLog::Log(TLogLevel ALevel, const QString &AText)
{
    try {
        // Repeated for every entry, so a folder deleted while the program runs is created again.
        // If the file still cannot be opened, the entry is dropped silently.
        QDir().mkpath(QFileInfo(FLogFilePath).absolutePath());
        QFile file(FLogFilePath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
            return;
        QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
            QLatin1Char(' ') + LevelText(ALevel) + QLatin1Char(' ');
        if (!FName.isEmpty())
            line += FName + QStringLiteral(": ");
        line += AText + QLatin1Char('\n');
        file.write(line.toUtf8());
    } catch (...) {
        // the logger is the last stop: it never raises
    }
}

QString TZkLog::JoinValues(const QVariantList &AValues)
{
    QString entry;
    for (const QVariant &value : AValues) {
        // The test looks at the text so far, not at the position, so empty texts at the start
        // leave no tabs: "", "a", "b" gives "a", a tab, "b".
        if (!entry.isEmpty())
            entry += QLatin1Char('\t');
        entry += ValueText(value);
    }
    return entry;
}

void TZkLog::ExceptionHandlerWarn(TLogSender ASender, const std::exception &AException, const QString &AWhere)
{
    HandleException(ASender, AException, AWhere, false);
}

void TZkLog::ExceptionHandlerError(TLogSender ASender, const std::exception &AException)
{
    HandleException(ASender, AException, QString(), true);
}

void TZkLog::SetQuitHook(std::function<void()> AHook)
{
    QuitHook() = std::move(AHook);
}

void TZkLog::HandleException(const TLogSender &ASender, const std::exception &AException, const QString &AWhere,
                             bool AIsError)
{
    try {
        // EAbort ends the handling here, with neither a log entry nor a form.
        if (dynamic_cast<const EAbort *>(&AException))
            return;
        const auto *own = dynamic_cast<const Exception *>(&AException);
        const QString message = own ? own->Message() : QString::fromUtf8(AException.what());
        const QString stack = own ? own->StackTrace() : QString();

        QVariantList values;
        if (ASender.IsPresent())
            values << ASender.Text();
        values << AWhere << message << QStringLiteral("\nSTACK:\n") << stack;
        // Logged before the form is shown, so the entry is there even if the form fails.
        Log(AIsError ? TLogLevel::Error : TLogLevel::Warn, JoinValues(values));

        if (!AIsError || FIsSilent)
            return;
        TErrorReport report;
        report.Message = message;
        report.ClassName = own ? own->ClassName() : ClassNameOf(AException);
        report.Version = AppVersionText();
        report.StackTrace = stack;
        report.LogFileName = FLogFilePath;
        if (const auto *review = dynamic_cast<const EUserReview *>(&AException)) {
            report.IsUserReview = true;
            report.HelpUrl = review->HelpUrl();
        }
        if (UserInterface().ShowErrorForm(report) == TErrorFormAction::CloseApplication)
            RequestQuit();
    } catch (...) {
        // the handlers are the last stop for exceptions: they never raise
    }
}

std::shared_ptr<TZkLog> TZkLogFactory::MakeLogger(const QString &AName) const
{
    auto logger = std::make_shared<TZkLog>(AppLog().Directory(), AName);
    // The new logger takes the path that AppLog has now; a later SetLogFilePath on AppLog does not
    // move it.
    logger->SetLogFilePath(AppLog().LogFilePath());
    return logger;
}

TZkLog &AppLog()
{
    // Built once, on the first call, and C++ guards this against several threads calling at the
    // same time.
    static const std::unique_ptr<TZkLog> log = TZkLog::Initialize(TZkLog::DefaultDirectory());
    return *log;
}
