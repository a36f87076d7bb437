/*
 * Composes the message text and class name that the API, loader and project-file exceptions pass
 * to their base classes. Codes and the status are kept in fields, not in the message.
 */
#include "Foundation/Runtime/zkErrors.h"

#include "Foundation/Vocabulary/zkConstants.h"

// Address "u" and message "m" give "\nu\nm", so the address has its own line.
EAmoApiException::EAmoApiException(qint64 ACode, const QString &AMessage, const QString &AUrl)
    : Exception(AUrl.isEmpty() ? AMessage : QLatin1Char('\n') + AUrl + QLatin1Char('\n') + AMessage,
                QStringLiteral("EAmoApiException")),
      FCode(ACode)
{}

// Both texts go into one arg call, so a "%2" inside AMessage is not replaced by the method.
EBitrix24ApiException::EBitrix24ApiException(const QString &ACode, const QString &AMessage, const QString &AMethod)
    : Exception(QStringLiteral("%1 method: %2").arg(AMessage, AMethod), QStringLiteral("EBitrix24ApiException")),
      FCode(ACode)
{}

EFinanceDataLoader::EFinanceDataLoader(const QString &APlace, const QString &AMessage)
    : Exception(QStringLiteral("%1: %2").arg(APlace, AMessage), QStringLiteral("EFinanceDataLoader"))
{}

EQrdInvalid::EQrdInvalid(const QString &AReason)
    : EUserReview(QStringLiteral("%1: %2").arg(GlobalStrings.InvalidQrdFile, AReason), QString(),
                  QStringLiteral("EQrdInvalid"))
{}

EGoogleApiClientException::EGoogleApiClientException()
    : Exception(GlobalStrings.UndefinedException, QStringLiteral("EGoogleApiClientException"))
{}

EGoogleApiClientException::EGoogleApiClientException(qint64 ACode, const QString &AMessage, const QString &AStatus)
    : Exception(AMessage, QStringLiteral("EGoogleApiClientException")), FCode(ACode), FStatus(AStatus)
{}
