#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>

// Date-time as the original kept it: days since 1899-12-30, the time of day as the
// fraction. Before that day the whole part counts back and the fraction still
// counts forward from midnight (-1.25 is 1899-12-29 06:00).
using TDateTime = double;
using TDate = double;
using TTime = double;

// No value: numbers and dates of the project-file model, the kernel and the filter editors.
inline constexpr double NoValue = -9876543;

inline constexpr double HoursPerDay = 24;
inline constexpr double MinsPerDay = 24 * 60;
inline constexpr double SecsPerDay = 24 * 60 * 60;
inline constexpr double MSecsPerDay = SecsPerDay * 1000;

bool IsLeapYear(int year);
int DaysInAMonth(int year, int month);

bool TryEncodeDate(int year, int month, int day, TDateTime &result);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime &result);
// Throw EConvertError for an impossible date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec = 0);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec = 0);

// Times are rounded to the nearest millisecond, as the original did.
void DecodeDate(TDateTime value, int &year, int &month, int &day);
void DecodeTime(TDateTime value, int &hour, int &min, int &sec, int &msec);
void DecodeDateTime(TDateTime value, int &year, int &month, int &day, int &hour, int &min, int &sec, int &msec);

int YearOf(TDateTime value);
int MonthOf(TDateTime value);
int DayOf(TDateTime value);

// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);
// The Monday-first week: 1 = Monday ... 7 = Sunday.
int DayOfTheWeek(TDateTime value);

// Whole-day truncation and the time part.
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);

TDateTime IncDay(TDateTime value, int days = 1);
TDateTime IncWeek(TDateTime value, int weeks = 1);
// Month steps keep the time and clamp the day to the target month's length.
TDateTime IncMonth(TDateTime value, int months = 1);
TDateTime IncYear(TDateTime value, int years = 1);
TDateTime IncHour(TDateTime value, qint64 hours = 1);
TDateTime IncMinute(TDateTime value, qint64 minutes = 1);
TDateTime IncSecond(TDateTime value, qint64 seconds = 1);

TDateTime StartOfTheMonth(TDateTime value);
TDateTime EndOfTheMonth(TDateTime value);
TDateTime StartOfTheYear(TDateTime value);
TDateTime StartOfTheWeek(TDateTime value); // Monday

// Whole units between two moments, never negative.
qint64 DaysBetween(TDateTime a, TDateTime b);
qint64 SecondsBetween(TDateTime a, TDateTime b);
double DaySpan(TDateTime a, TDateTime b);

bool SameDate(TDateTime a, TDateTime b);

// Local time as the user's clock shows it.
TDateTime Now();
TDateTime Today();

TDateTime FromQDate(const QDate &date);
TDateTime FromQTime(const QTime &time);
TDateTime FromQDateTime(const QDateTime &dateTime);
QDate ToQDate(TDateTime value);
QTime ToQTime(TDateTime value);
QDateTime ToQDateTime(TDateTime value);
