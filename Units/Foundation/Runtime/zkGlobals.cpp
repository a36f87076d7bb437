/*
 * Holds the non-template half of TzkSysUtils: the header's templates work out a class name and
 * pass it here, where the message is built and then thrown as Exception or logged as a warning.
 * The other functions replace nulls, convert Unix seconds and look up translations.
 */
#include "Foundation/Runtime/zkGlobals.h"

#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Vocabulary/FMX.Translation.h"
#include "Platform/Exception.h"

#include <QDateTime>
#include <QTimeZone>

QVariant TzkSysUtils::NullToDefault(const QVariant &AValue, const QVariant &ADefault)
{
    return AValue.isNull() ? ADefault : AValue;
}

TDateTime TzkSysUtils::UnixToDateTime(qint64 AValue, bool AReturnUTC)
{
    // Zero yields a zero TDateTime instead of 1 January 1970; 86400 with AReturnUTC set gives 2
    // January 1970, 00:00.
    if (AValue == 0)
        return 0;
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(AValue, QTimeZone::utc());
    return FromQDateTime(AReturnUTC ? utc : utc.toLocalTime());
}

void TzkSysUtils::ValueNotSupported(const QString &AValue, const QString &AFlowInfo)
{
    // Both texts go into one arg call, so a %1 or %2 inside either of them is not replaced again.
    throw Exception(QStringLiteral("%1 %2 is not supported").arg(AFlowInfo, AValue));
}

void TzkSysUtils::ValueNotSupported(qint64 AValue, const QString &AFlowInfo)
{
    // The string overload throws, which keeps this one's noreturn promise.
    ValueNotSupported(QString::number(AValue), AFlowInfo);
}

void TzkSysUtils::RaiseNotImplemented(const QString &AClassName, const QString &AMethodName)
{
    throw Exception(QStringLiteral("%1.%2 is not implemented").arg(AClassName, AMethodName));
}

void TzkSysUtils::RaiseUnknownError(const QString &AClassName, const QString &AMethodName)
{
    throw Exception(QStringLiteral("%1.%2 Unknown Error").arg(AClassName, AMethodName));
}

QString TzkSysUtils::TypeNotSupportedText(const QString &AClassName, const QString &AFlowInfo)
{
    return QStringLiteral("%1 Type not supported: %2").arg(AFlowInfo, AClassName);
}

void TzkSysUtils::RaiseTypeNotSupported(const QString &AClassName, const QString &AFlowInfo)
{
    throw Exception(TypeNotSupportedText(AClassName, AFlowInfo));
}

void TzkSysUtils::WarnTypeNotSupported(const QString &AClassName, const QString &AFlowInfo)
{
    AppLog().Warn(TypeNotSupportedText(AClassName, AFlowInfo));
}

QString TzkSysUtils::TranslateText(const QString &AText)
{
    const TTranslate *translator = Translator();
    return translator ? translator->Text(AText) : AText;
}
