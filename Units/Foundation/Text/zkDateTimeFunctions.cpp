/*
 * Reads and writes dates and times under formats given by the caller. The settings builders copy
 * the application's settings and override one pattern and its separator, so the shared ones stay
 * as they are; the text readers and TimeToStrFmt pass such a copy on to the zkFormat routines.
 */
#include "Foundation/Text/zkDateTimeFunctions.h"

TFormatSettings LocaleFormatSettings()
{
    return FormatSettings();
}

TFormatSettings DateFormatSettings(const QString &ADateFormat, QChar ADateSeparator)
{
    TFormatSettings fs = LocaleFormatSettings();
    fs.ShortDateFormat = ADateFormat;
    fs.DateSeparator = ADateSeparator;
    return fs;
}

TFormatSettings TimeFormatSettings(const QString &ATimeFormat, QChar ATimeSeparator)
{
    TFormatSettings fs = LocaleFormatSettings();
    fs.ShortTimeFormat = ATimeFormat;
    fs.TimeSeparator = ATimeSeparator;
    return fs;
}

TDateTime StrToDateFmt(const QString &AText, const QString &ADateFormat, QChar ASeparator)
{
    TDateTime value = 0;
    // The 0 given for unreadable text is also the date 1899-12-30, so a caller cannot tell the two
    // apart.
    return TryStrToDate(AText, value, DateFormatSettings(ADateFormat, ASeparator)) ? value : 0;
}

TDateTime StrToTimeFmt(const QString &AText, const QString &ATimeFormat, QChar ASeparator)
{
    TDateTime value = 0;
    return TryStrToTime(AText, value, TimeFormatSettings(ATimeFormat, ASeparator)) ? value : 0;
}

QString TimeToStrFmt(const QString &ATimeFormat, QChar ASeparator, TTime ATime)
{
    try {
        return FormatDateTime(ATimeFormat, ATime, TimeFormatSettings(ATimeFormat, ASeparator));
    } catch (...) {
        return {};
    }
}

TDateTime StrToDateTimeFmt(const QString &AText, const QString &ADateFormat, const QString &ATimeFormat,
                           QChar ADateSeparator, QChar ATimeSeparator)
{
    // The pieces are cut by length alone and overlap in a short text: from "2024-03-05" the time
    // reader gets "24-03-05".
    const TDateTime date = StrToDateFmt(AText.left(ADateFormat.size()), ADateFormat, ADateSeparator);
    const TDateTime time = StrToTimeFmt(AText.right(ATimeFormat.size()), ATimeFormat, ATimeSeparator);
    // Before day zero the time is subtracted, so that it still counts from midnight: -1 with 06:00
    // is -1.25.
    return date >= 0 ? date + time : date - time;
}

TDateTime StrToSQLDateTime(const QString &AText)
{
    return StrToDateTimeFmt(AText, QStringLiteral("yyyy-mm-dd"), QStringLiteral("hh:mm:ss"), QLatin1Char('-'),
                            QLatin1Char(':'));
}

QString DateToDayMonthStr(bool AWithYear, TDate ADate)
{
    int year, month, day;
    DecodeDate(ADate, year, month, day);
    // Only day and month are padded with zeros: 5 March becomes "05.03".
    QString text = QStringLiteral("%1.%2").arg(day, 2, 10, QLatin1Char('0')).arg(month, 2, 10, QLatin1Char('0'));
    if (AWithYear)
        text += QLatin1Char('.') + QString::number(year);
    return text;
}
