#pragma once

#include "Foundation/Text/zkDateTime.h"

#include <QChar>
#include <QString>
#include <QStringList>

// The one format-settings object: every number and date text of the system is
// written and read through it, never through the process locale. File formats
// use Invariant() (decimal ".").
struct TFormatSettings
{
    QChar DecimalSeparator = QLatin1Char('.');
    QChar ThousandSeparator = QLatin1Char(',');
    QChar DateSeparator = QLatin1Char('/');
    QChar TimeSeparator = QLatin1Char(':');
    QString CurrencyString = QStringLiteral("$");
    // Patterns with the original's letters: "dd/mm/yyyy", "hh:nn:ss", "mmmm d, yyyy" ...
    QString ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    QString LongDateFormat = QStringLiteral("dddd, mmmm d, yyyy");
    QString ShortTimeFormat = QStringLiteral("hh:nn");
    QString LongTimeFormat = QStringLiteral("hh:nn:ss");
    QString TimeAMString = QStringLiteral("AM");
    QString TimePMString = QStringLiteral("PM");
    // January first; day names Sunday first.
    QStringList ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    QStringList LongMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};
    QStringList ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    QStringList LongDayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    // A two-digit year is put into the 100 years ending this many years after today.
    int TwoDigitYearCenturyWindow = 50;

    // "." decimals, no thousands, ISO-like dates: for files and the serializer.
    static const TFormatSettings &Invariant();
    // The conventions of a named locale ("ru-RU", "en-US", "kk_KZ"), taken from
    // Qt's locale data, not from the process environment. An unknown name gives
    // the defaults above.
    static TFormatSettings Create(const QString &ALocaleCode);
};

// The application's global format settings (what the user's texts use).
TFormatSettings &FormatSettings();

// ---- Numbers ----

enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber };

// General float text: up to 15 significant digits, no trailing zeros, exponent
// form "1E20" / "1.5E-5" when the decimal exponent is 15 or more or below -4;
// "NAN", "INF", "-INF".
QString FloatToStr(double AValue, const TFormatSettings &fs = FormatSettings());
// ffGeneral: shortest text with `precision` significant digits (exponent form as
// FloatToStr). ffExponent: "d.dddE+dd", `precision` digits, at least `digits`
// exponent digits. ffFixed: `digits` decimals, at most `precision` significant
// digits; ffNumber adds thousand separators. Fixed and number forms fall back to
// ffGeneral when the integer part has more digits than `precision`.
// Halves round away from zero on the decimal value (15 significant digits), once.
QString FloatToStrF(double AValue, TFloatFormat AFormat, int APrecision, int ADigits,
                    const TFormatSettings &fs = FormatSettings());
// Pattern formatting: "0" digit, "#" optional digit, "." decimal point, ","
// thousand grouping, "E+"/"E-"/"e+"/"e-" exponent, quoted literals, up to three
// ";" sections (positive; negative; zero). An empty pattern gives FloatToStr.
QString FormatFloat(const QString &AFormat, double AValue, const TFormatSettings &fs = FormatSettings());

// Reads a float written with the settings' decimal separator (also accepts an
// exponent and surrounding blanks); throws EConvertError with
// "'<text>' is not a valid floating point value".
double StrToFloat(const QString &AText, const TFormatSettings &fs = FormatSettings());
bool TryStrToFloat(const QString &AText, double &AValue, const TFormatSettings &fs = FormatSettings());

// ---- Dates and times ----

// Pattern letters (case does not matter): d dd ddd dddd ddddd (short date)
// dddddd (long date), m mm mmm mmmm (minutes when right after an hour), yy yyyy,
// h hh, n nn, s ss, z zzz, t (short time) tt (long time), c (short date and long
// time, the time left out at midnight), am/pm a/p ampm (12-hour clock), "/" and
// ":" the settings' separators, '...' and "..." literal text.
QString FormatDateTime(const QString &AFormat, TDateTime AValue, const TFormatSettings &fs = FormatSettings());
QString DateToStr(TDateTime AValue, const TFormatSettings &fs = FormatSettings());
QString TimeToStr(TDateTime AValue, const TFormatSettings &fs = FormatSettings());
QString DateTimeToStr(TDateTime AValue, const TFormatSettings &fs = FormatSettings());

// Dates are read as two or three numbers joined by the date separator, in the
// order (day, month, year) of the short date format; two numbers mean the
// current year. Times are hour[:min[:sec[.msec]]] with an optional AM/PM mark.
// A date-time is a date, optionally followed by blanks and a time, or a time alone.
bool TryStrToDate(const QString &AText, TDateTime &AValue, const TFormatSettings &fs = FormatSettings());
bool TryStrToTime(const QString &AText, TDateTime &AValue, const TFormatSettings &fs = FormatSettings());
bool TryStrToDateTime(const QString &AText, TDateTime &AValue, const TFormatSettings &fs = FormatSettings());
// Throw EConvertError "'<text>' is not a valid date" / "time" / "date and time".
TDateTime StrToDate(const QString &AText, const TFormatSettings &fs = FormatSettings());
TDateTime StrToTime(const QString &AText, const TFormatSettings &fs = FormatSettings());
TDateTime StrToDateTime(const QString &AText, const TFormatSettings &fs = FormatSettings());
