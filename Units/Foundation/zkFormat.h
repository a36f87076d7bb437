#pragma once

#include "zkDateTime.h"

#include <QChar>
#include <QString>

// The one format-settings object: every number and date text of the system is
// written and read through it, never through the process locale. File formats
// use Invariant() (decimal ".").
struct TFormatSettings
{
    QChar DecimalSeparator = QLatin1Char('.');
    QChar ThousandSeparator = QLatin1Char(',');
    QChar DateSeparator = QLatin1Char('/');
    QChar TimeSeparator = QLatin1Char(':');
    // Patterns with the original's letters: "dd/mm/yyyy", "hh:nn:ss", "mmmm d, yyyy" ...
    QString ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    QString LongDateFormat = QStringLiteral("dddd, mmmm d, yyyy");
    QString ShortTimeFormat = QStringLiteral("hh:nn");
    QString LongTimeFormat = QStringLiteral("hh:nn:ss");
    QString TimeAMString = QStringLiteral("AM");
    QString TimePMString = QStringLiteral("PM");

    // "." decimals, no thousands, ISO-like dates: for files and the serializer.
    static const TFormatSettings &Invariant();
};

// The application's global format settings (what the user's texts use).
TFormatSettings &FormatSettings();

// General float text: up to 15 significant digits, no trailing zeros, exponent
// form "1E20" / "1.5E-5" when the decimal exponent is 15 or more or below -4;
// "NAN", "INF", "-INF".
QString FloatToStr(double value, const TFormatSettings &fs = FormatSettings());
// Reads a float written with the settings' decimal separator (also accepts an
// exponent and surrounding blanks); throws EConvertError with
// "'<text>' is not a valid floating point value".
double StrToFloat(const QString &text, const TFormatSettings &fs = FormatSettings());
bool TryStrToFloat(const QString &text, double &value, const TFormatSettings &fs = FormatSettings());
