#pragma once

#include "Foundation/Text/zkFormat.h"

// Date and time text with explicit formats (pattern letters of zkFormat:
// "yyyy-mm-dd", "hh:mm:ss"). The readers never throw: unreadable text gives 0.

// The application's format settings: this system reads no process locale.
TFormatSettings LocaleFormatSettings();
TFormatSettings DateFormatSettings(const QString &ADateFormat, QChar ADateSeparator);
TFormatSettings TimeFormatSettings(const QString &ATimeFormat, QChar ATimeSeparator);

TDateTime StrToDateFmt(const QString &AText, const QString &ADateFormat, QChar ASeparator);
TDateTime StrToTimeFmt(const QString &AText, const QString &ATimeFormat, QChar ASeparator);
// The separator stands for ":" in the format; empty when formatting fails.
QString TimeToStrFmt(const QString &ATimeFormat, QChar ASeparator, TTime ATime);
// The date from the text's first characters (as many as the date format has),
// plus the time from its last characters (as many as the time format has).
TDateTime StrToDateTimeFmt(const QString &AText, const QString &ADateFormat, const QString &ATimeFormat,
                           QChar ADateSeparator, QChar ATimeSeparator);
// "yyyy-mm-dd hh:mm:ss"; a date alone gives midnight.
TDateTime StrToSQLDateTime(const QString &AText);
// "dd.mm", with the year "dd.mm.yyyy".
QString DateToDayMonthStr(bool AWithYear, TDate ADate);
