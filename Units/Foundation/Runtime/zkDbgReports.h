#pragma once

#include "Foundation/Runtime/zkFunctions.h"
#include "Platform/zkEnum.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

ZK_ENUM(TLogLevel, Debug, Info, Warn, Error, Fatal)

// What a handler names as the sender of an exception: nothing, or the
// object's own text (ToString() when the class has one, else its class name).
class TLogSender
{
public:
    TLogSender(std::nullptr_t = nullptr) {}
    template <typename T>
    TLogSender(const T *AObject)
    {
        if (!AObject)
            return;
        FPresent = true;
        if constexpr (requires { AObject->ToString(); })
            FText = AObject->ToString();
        else if constexpr (std::is_base_of_v<QObject, T>)
            FText = QString::fromLatin1(AObject->metaObject()->className());
        else
            FText = ClassNameOf(*AObject);
    }

    bool IsPresent() const { return FPresent; }
    const QString &Text() const { return FText; }

private:
    bool FPresent = false;
    QString FText;
};

// The application logger. Entries go to one text file, one line per entry
// ("<local time> <LEVEL> <text>"; line breaks inside the text are kept).
class TZkLog
{
public:
    // ADirectory holds the log file ADirectory/Talvex.log.
    explicit TZkLog(const QString &ADirectory, const QString &AName = {});
    virtual ~TZkLog() = default;

    // Creates the application logger for a log directory.
    static std::unique_ptr<TZkLog> Initialize(const QString &ADirectory);
    // The per-user data folder of the platform: ~/.local/share/Talvex on Linux.
    static QString DefaultDirectory();
    static QString LogFileName() { return QStringLiteral("Talvex.log"); }

    const QString &Name() const { return FName; }
    const QString &Directory() const { return FDirectory; }
    const QString &LogFilePath() const { return FLogFilePath; }
    // Points the logger at another file (tests).
    void SetLogFilePath(const QString &APath);
    bool IsSilent() const { return FIsSilent; }
    void SetIsSilent(bool AValue) { FIsSilent = AValue; }

    // Writes one entry; never throws (a log that cannot be written loses the entry).
    virtual void Log(TLogLevel ALevel, const QString &AText);
    void Warn(const QString &AText) { Log(TLogLevel::Warn, AText); }

    void Info(const QVariantList &AValues) { Log(TLogLevel::Info, JoinValues(AValues)); }
    void DebugValues(const QVariantList &AValues) { Log(TLogLevel::Debug, JoinValues(AValues)); }
    void WarnValues(const QVariantList &AValues) { Log(TLogLevel::Warn, JoinValues(AValues)); }
    void ErrorValues(const QVariantList &AValues) { Log(TLogLevel::Error, JoinValues(AValues)); }
    void FatalValues(const QVariantList &AValues) { Log(TLogLevel::Fatal, JoinValues(AValues)); }

    // The values' texts in order, each after a TAB except while the entry is
    // still empty.
    static QString JoinValues(const QVariantList &AValues);

    // Log an exception (warning or error level): sender, place, message,
    // "\nSTACK:\n" and the stack trace. The error handler also shows the error
    // form unless silent, and asks the application to quit when the user
    // chooses to close it. EAbort is ignored. They never throw.
    void ExceptionHandlerWarn(TLogSender ASender, const std::exception &AException, const QString &AWhere = {});
    void ExceptionHandlerError(TLogSender ASender, const std::exception &AException);

    // What "Close application" on the error form calls; by default it asks the
    // application object to quit. An empty hook restores the default.
    static void SetQuitHook(std::function<void()> AHook);

private:
    void HandleException(const TLogSender &ASender, const std::exception &AException, const QString &AWhere,
                         bool AIsError);

    QString FName;
    QString FDirectory;
    QString FLogFilePath;
    bool FIsSilent = false;
};

// Makes loggers for named parts of the program; all write to the application's log file.
class TZkLogFactory
{
public:
    std::shared_ptr<TZkLog> MakeLogger(const QString &AName) const;
};

// The one application logger, created on first use in the default directory.
TZkLog &AppLog();
