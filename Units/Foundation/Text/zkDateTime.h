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

bool IsLeapYear(int AYear);
int DaysInAMonth(int AYear, int AMonth);

bool TryEncodeDate(int AYear, int AMonth, int ADay, TDateTime &AResult);
bool TryEncodeTime(int AHour, int AMin, int ASec, int AMsec, TDateTime &AResult);
// Throw EConvertError for an impossible date or time.
TDateTime EncodeDate(int AYear, int AMonth, int ADay);
TDateTime EncodeTime(int AHour, int AMin, int ASec, int AMsec = 0);
TDateTime EncodeDateTime(int AYear, int AMonth, int ADay, int AHour, int AMin, int ASec, int AMsec = 0);

// Times are rounded to the nearest millisecond, as the original did.
void DecodeDate(TDateTime AValue, int &AYear, int &AMonth, int &ADay);
void DecodeTime(TDateTime AValue, int &AHour, int &AMin, int &ASec, int &AMsec);
void DecodeDateTime(TDateTime AValue, int &AYear, int &AMonth, int &ADay, int &AHour, int &AMin, int &ASec, int &AMsec);

int YearOf(TDateTime AValue);
int MonthOf(TDateTime AValue);
int DayOf(TDateTime AValue);

// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime AValue);
// The Monday-first week: 1 = Monday ... 7 = Sunday.
int DayOfTheWeek(TDateTime AValue);

// Whole-day truncation and the time part.
TDateTime DateOf(TDateTime AValue);
TDateTime TimeOf(TDateTime AValue);

TDateTime IncDay(TDateTime AValue, int ADays = 1);
TDateTime IncWeek(TDateTime AValue, int AWeeks = 1);
// Month steps keep the time and clamp the day to the target month's length.
TDateTime IncMonth(TDateTime AValue, int AMonths = 1);
TDateTime IncYear(TDateTime AValue, int AYears = 1);
TDateTime IncHour(TDateTime AValue, qint64 AHours = 1);
TDateTime IncMinute(TDateTime AValue, qint64 AMinutes = 1);
TDateTime IncSecond(TDateTime AValue, qint64 ASeconds = 1);

TDateTime StartOfTheMonth(TDateTime AValue);
TDateTime EndOfTheMonth(TDateTime AValue);
TDateTime StartOfTheYear(TDateTime AValue);
TDateTime StartOfTheWeek(TDateTime AValue); // Monday

// Whole units between two moments, never negative.
qint64 DaysBetween(TDateTime a, TDateTime b);
qint64 SecondsBetween(TDateTime a, TDateTime b);
double DaySpan(TDateTime a, TDateTime b);

bool SameDate(TDateTime a, TDateTime b);

// Local time as the user's clock shows it.
TDateTime Now();
TDateTime Today();

TDateTime FromQDate(const QDate &ADate);
TDateTime FromQTime(const QTime &ATime);
TDateTime FromQDateTime(const QDateTime &ADateTime);
QDate ToQDate(TDateTime AValue);
QTime ToQTime(TDateTime AValue);
QDateTime ToQDateTime(TDateTime AValue);
