#include "Foundation/Runtime/zkErrors.h"

#include "Foundation/Vocabulary/zkConstants.h"

EAmoApiException::EAmoApiException(qint64 code, const QString &message, const QString &url)
    : Exception(url.isEmpty() ? message : QLatin1Char('\n') + url + QLatin1Char('\n') + message,
                QStringLiteral("EAmoApiException")),
      FCode(code)
{
}

EBitrix24ApiException::EBitrix24ApiException(const QString &code, const QString &message, const QString &method)
    : Exception(QStringLiteral("%1 method: %2").arg(message, method), QStringLiteral("EBitrix24ApiException")),
      FCode(code)
{
}

EFinanceDataLoader::EFinanceDataLoader(const QString &place, const QString &message)
    : Exception(QStringLiteral("%1: %2").arg(place, message), QStringLiteral("EFinanceDataLoader"))
{
}

EQrdInvalid::EQrdInvalid(const QString &reason)
    : EUserReview(QStringLiteral("%1: %2").arg(GlobalStrings.InvalidQrdFile, reason), QString(),
                  QStringLiteral("EQrdInvalid"))
{
}

EGoogleApiClientException::EGoogleApiClientException()
    : Exception(GlobalStrings.UndefinedException, QStringLiteral("EGoogleApiClientException"))
{
}

EGoogleApiClientException::EGoogleApiClientException(qint64 code, const QString &message, const QString &status)
    : Exception(message, QStringLiteral("EGoogleApiClientException")), FCode(code), FStatus(status)
{
}
