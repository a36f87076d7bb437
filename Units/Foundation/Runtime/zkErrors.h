#pragma once

#include "Platform/Exception.h"

// The system's exception classes. Messages of internal errors are English and
// untranslated; EUserReview is a message for the user.

// Silent abort: the handlers neither log nor show it.
ZK_DECLARE_EXCEPTION(EAbort, Exception)
// A failed CheckObjectClass with its assert flag.
ZK_DECLARE_EXCEPTION(EAssertionFailed, Exception)

// A message meant for the user, with the address of a help page; the error form
// shows it without class name and stack trace.
class EUserReview : public Exception
{
public:
    explicit EUserReview(const QString &AMessage, const QString &AHelpUrl = {})
        : EUserReview(AMessage, AHelpUrl, QStringLiteral("EUserReview"))
    {}

    const QString &HelpUrl() const { return FHelpUrl; }
    void SetHelpUrl(const QString &AUrl) { FHelpUrl = AUrl; }

protected:
    EUserReview(const QString &AMessage, const QString &AHelpUrl, const QString &AClassName)
        : Exception(AMessage, AClassName), FHelpUrl(AHelpUrl)
    {}

private:
    QString FHelpUrl;
};

// A project file that cannot be read: "<InvalidQrdFile text>: <reason>".
class EQrdInvalid : public EUserReview
{
public:
    explicit EQrdInvalid(const QString &AReason);
};

class ENoStatusLogField : public EUserReview
{
public:
    explicit ENoStatusLogField(const QString &AMessage, const QString &AHelpUrl = {})
        : EUserReview(AMessage, AHelpUrl, QStringLiteral("ENoStatusLogField"))
    {}
};

// An error reply of the amoCRM API; the message carries the request address when known.
class EAmoApiException : public Exception
{
public:
    EAmoApiException(qint64 ACode, const QString &AMessage, const QString &AUrl = {});
    qint64 Code() const { return FCode; }

private:
    qint64 FCode;
};

class EBitrix24ApiException : public Exception
{
public:
    // Message "<message> method: <method>".
    EBitrix24ApiException(const QString &ACode, const QString &AMessage, const QString &AMethod);
    const QString &Code() const { return FCode; }

private:
    QString FCode;
};

// Message "<place>: <message>".
class EFinanceDataLoader : public Exception
{
public:
    EFinanceDataLoader(const QString &APlace, const QString &AMessage);
};

// An error reply of the Google Sheets API.
class EGoogleApiClientException : public Exception
{
public:
    // The message is the UndefinedException text, code 0, no status.
    EGoogleApiClientException();
    EGoogleApiClientException(qint64 ACode, const QString &AMessage, const QString &AStatus);
    qint64 Code() const { return FCode; }
    const QString &Status() const { return FStatus; }

private:
    qint64 FCode = 0;
    QString FStatus;
};
