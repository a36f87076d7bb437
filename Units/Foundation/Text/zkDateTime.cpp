/*
 * Does calendar arithmetic on day-count doubles by first splitting a value into a signed day and
 * the milliseconds after its midnight. ToStamp rounds and splits, FromStamp joins the pair again.
 * Decoding, stepping and comparing go through the split because the fraction of a negative value
 * does not add up like an ordinary number. QDate supplies the calendar rules, reached by shifting
 * the day by the Julian day of zero. Nothing is kept between calls.
 */
#include "Foundation/Text/zkDateTime.h"

#include "Platform/Exception.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 MSecs = 86400000;
// QDate(1899, 12, 30).toJulianDay()
constexpr qint64 JulianDayOfZero = 2415019;

// Both fields count forward in time, so day * MSecs + msec is a true time line; msec stays within
// 0 to 86399999 even when day is negative.
struct Stamp
{
    qint64 day; // whole days from the zero date
    qint64 msec; // milliseconds after midnight
};

Stamp ToStamp(TDateTime AValue)
{
    // Far beyond year 9999 either way, and its milliseconds still fit 64 bits; a value
    // past it (or none at all) is no date, and is held to it rather than overflow.
    constexpr double MaxDays = 1e11;
    // NaN has to go first: clamp only compares, so NaN would pass through it unchanged and reach
    // llround.
    if (std::isnan(AValue))
        AValue = 0;
    AValue = std::clamp(AValue, -MaxDays, MaxDays);
    if (AValue >= 0) {
        const qint64 total = std::llround(AValue * MSecs);
        return {total / MSecs, total % MSecs};
    }
    double whole = std::trunc(AValue);
    qint64 msec = std::llround(std::fabs(AValue - whole) * MSecs);
    if (msec >= MSecs) {
        // rounds up to the next midnight, which lies towards zero
        whole += 1;
        msec -= MSecs;
    }
    return {qint64(whole), msec};
}

// Inverse of ToStamp. AMsec must be 0 to 86399999; below day zero the fraction is subtracted, so
// day -1 with 21600000 ms becomes -1.25.
TDateTime FromStamp(qint64 ADay, qint64 AMsec)
{
    const double fraction = double(AMsec) / MSecs;
    return ADay >= 0 ? double(ADay) + fraction : double(ADay) - fraction;
}

} // namespace

bool IsLeapYear(int AYear)
{
    return QDate::isLeapYear(AYear);
}

int DaysInAMonth(int AYear, int AMonth)
{
    return QDate(AYear, AMonth, 1).daysInMonth();
}

// Leaves AResult alone on failure. 1900-01-01 gives 2, and dates before 1899-12-30 give negative
// whole numbers.
bool TryEncodeDate(int AYear, int AMonth, int ADay, TDateTime &AResult)
{
    if (AYear < 1 || AYear > 9999 || !QDate::isValid(AYear, AMonth, ADay))
        return false;
    AResult = double(QDate(AYear, AMonth, ADay).toJulianDay() - JulianDayOfZero);
    return true;
}

bool TryEncodeTime(int AHour, int AMin, int ASec, int AMsec, TDateTime &AResult)
{
    if (AHour < 0 || AHour >= 24 || AMin < 0 || AMin >= 60 || ASec < 0 || ASec >= 60 || AMsec < 0 || AMsec >= 1000)
        return false;
    AResult = (AHour * 3600000.0 + AMin * 60000.0 + ASec * 1000.0 + AMsec) / MSecs;
    return true;
}

TDateTime EncodeDate(int AYear, int AMonth, int ADay)
{
    TDateTime result;
    if (!TryEncodeDate(AYear, AMonth, ADay, result))
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    return result;
}

TDateTime EncodeTime(int AHour, int AMin, int ASec, int AMsec)
{
    TDateTime result;
    if (!TryEncodeTime(AHour, AMin, ASec, AMsec, result))
        throw EConvertError(QStringLiteral("Invalid argument to time encode"));
    return result;
}

TDateTime EncodeDateTime(int AYear, int AMonth, int ADay, int AHour, int AMin, int ASec, int AMsec)
{
    const TDateTime date = EncodeDate(AYear, AMonth, ADay);
    const TDateTime time = EncodeTime(AHour, AMin, ASec, AMsec);
    // The time moves the value away from zero on both sides: -1 with 06:00 is -1.25, where adding
    // would give -0.75, which is 18:00 on the next day.
    return date >= 0 ? date + time : date - time;
}

void DecodeDate(TDateTime AValue, int &AYear, int &AMonth, int &ADay)
{
    const QDate date = QDate::fromJulianDay(ToStamp(AValue).day + JulianDayOfZero);
    date.getDate(&AYear, &AMonth, &ADay);
}

// Shares ToStamp's rounding with DecodeDate, so a value that rounds up to midnight decodes as the
// next day in one and 00:00 in the other.
void DecodeTime(TDateTime AValue, int &AHour, int &AMin, int &ASec, int &AMsec)
{
    qint64 ms = ToStamp(AValue).msec;
    AHour = int(ms / 3600000);
    ms %= 3600000;
    AMin = int(ms / 60000);
    ms %= 60000;
    ASec = int(ms / 1000);
    AMsec = int(ms % 1000);
}

void DecodeDateTime(TDateTime AValue, int &AYear, int &AMonth, int &ADay, int &AHour, int &AMin, int &ASec, int &AMsec)
{
    DecodeDate(AValue, AYear, AMonth, ADay);
    DecodeTime(AValue, AHour, AMin, ASec, AMsec);
}

int YearOf(TDateTime AValue)
{
    int y, m, d;
    DecodeDate(AValue, y, m, d);
    return y;
}

int MonthOf(TDateTime AValue)
{
    int y, m, d;
    DecodeDate(AValue, y, m, d);
    return m;
}

int DayOf(TDateTime AValue)
{
    int y, m, d;
    DecodeDate(AValue, y, m, d);
    return d;
}

int DayOfWeek(TDateTime AValue)
{
    return DayOfTheWeek(AValue) % 7 + 1;
}

int DayOfTheWeek(TDateTime AValue)
{
    return QDate::fromJulianDay(ToStamp(AValue).day + JulianDayOfZero).dayOfWeek();
}

TDateTime DateOf(TDateTime AValue)
{
    // A whole day (most dates are) is its own date; the kernel asks this of every row.
    if (AValue >= 0 && AValue < 1e8) {
        // Below 1e8 the cast cannot overflow. A value with a fraction falls through, as rounding
        // may carry it into the next day.
        const auto whole = qint64(AValue);
        if (double(whole) == AValue)
            return double(whole);
    }
    return double(ToStamp(AValue).day);
}

TDateTime TimeOf(TDateTime AValue)
{
    return double(ToStamp(AValue).msec) / MSecs;
}

TDateTime IncDay(TDateTime AValue, int ADays)
{
    // Stepping the day rather than the double keeps the clock time across zero: 0.25 less one day
    // is -1.25, not -0.75.
    const Stamp s = ToStamp(AValue);
    return FromStamp(s.day + ADays, s.msec);
}

TDateTime IncWeek(TDateTime AValue, int AWeeks)
{
    return IncDay(AValue, AWeeks * 7);
}

// Counts in months from year 0: January 31 2023 plus one is 24277, which splits into 2023 and
// month 2, and the day drops to 28. A target year outside 1 to 9999 makes EncodeDate throw
// EConvertError.
TDateTime IncMonth(TDateTime AValue, int AMonths)
{
    int y, m, d;
    DecodeDate(AValue, y, m, d);
    const int total = y * 12 + (m - 1) + AMonths;
    y = total / 12;
    m = total % 12 + 1;
    d = std::min(d, DaysInAMonth(y, m));
    const Stamp s = ToStamp(AValue);
    return FromStamp(qint64(EncodeDate(y, m, d)), s.msec);
}

TDateTime IncYear(TDateTime AValue, int AYears)
{
    return IncMonth(AValue, AYears * 12);
}

namespace {
TDateTime IncMSecs(TDateTime AValue, qint64 AMsecs)
{
    const Stamp s = ToStamp(AValue);
    qint64 total = s.day * MSecs + s.msec + AMsecs;
    qint64 day = total / MSecs;
    qint64 ms = total % MSecs;
    // Division truncates towards zero, so a negative remainder borrows a day: -90000000 ms gives
    // day -1 and -3600000, corrected to day -2 and 82800000, which is 23:00.
    if (ms < 0) {
        ms += MSecs;
        --day;
    }
    return FromStamp(day, ms);
}
} // namespace

TDateTime IncHour(TDateTime AValue, qint64 AHours)
{
    return IncMSecs(AValue, AHours * 3600000);
}

TDateTime IncMinute(TDateTime AValue, qint64 AMinutes)
{
    return IncMSecs(AValue, AMinutes * 60000);
}

TDateTime IncSecond(TDateTime AValue, qint64 ASeconds)
{
    return IncMSecs(AValue, ASeconds * 1000);
}

TDateTime StartOfTheMonth(TDateTime AValue)
{
    int y, m, d;
    DecodeDate(AValue, y, m, d);
    return EncodeDate(y, m, 1);
}

TDateTime EndOfTheMonth(TDateTime AValue)
{
    int y, m, d;
    DecodeDate(AValue, y, m, d);
    return EncodeDateTime(y, m, DaysInAMonth(y, m), 23, 59, 59, 999);
}

TDateTime StartOfTheYear(TDateTime AValue)
{
    return EncodeDate(YearOf(AValue), 1, 1);
}

TDateTime StartOfTheWeek(TDateTime AValue)
{
    // Both parts are whole days, so plain subtraction holds below zero too: day 0 is a Saturday,
    // 6, and gives -5, Monday 1899-12-25.
    return DateOf(AValue) - (DayOfTheWeek(AValue) - 1);
}

namespace {
// A scale on which differences are real durations: -1.25 and 0.25 are one day apart here, though
// the doubles differ by 1.5.
qint64 LinearMSecs(TDateTime AValue)
{
    const Stamp s = ToStamp(AValue);
    return s.day * MSecs + s.msec;
}
} // namespace

qint64 DaysBetween(TDateTime a, TDateTime b)
{
    // Counts full 24-hour spans, not midnights passed: 23:00 to 01:00 the next day is 0.
    return std::llabs(LinearMSecs(a) - LinearMSecs(b)) / MSecs;
}

qint64 SecondsBetween(TDateTime a, TDateTime b)
{
    return std::llabs(LinearMSecs(a) - LinearMSecs(b)) / 1000;
}

double DaySpan(TDateTime a, TDateTime b)
{
    return double(std::llabs(LinearMSecs(a) - LinearMSecs(b))) / MSecs;
}

bool SameDate(TDateTime a, TDateTime b)
{
    return ToStamp(a).day == ToStamp(b).day;
}

TDateTime Now()
{
    return FromQDateTime(QDateTime::currentDateTime());
}

TDateTime Today()
{
    return FromQDate(QDate::currentDate());
}

TDateTime FromQDate(const QDate &ADate)
{
    return double(ADate.toJulianDay() - JulianDayOfZero);
}

TDateTime FromQTime(const QTime &ATime)
{
    return double(ATime.msecsSinceStartOfDay()) / MSecs;
}

TDateTime FromQDateTime(const QDateTime &ADateTime)
{
    // Takes the date and clock time as they stand, with no time zone conversion.
    return FromStamp(ADateTime.date().toJulianDay() - JulianDayOfZero, ADateTime.time().msecsSinceStartOfDay());
}

QDate ToQDate(TDateTime AValue)
{
    return QDate::fromJulianDay(ToStamp(AValue).day + JulianDayOfZero);
}

QTime ToQTime(TDateTime AValue)
{
    return QTime::fromMSecsSinceStartOfDay(int(ToStamp(AValue).msec));
}

QDateTime ToQDateTime(TDateTime AValue)
{
    return QDateTime(ToQDate(AValue), ToQTime(AValue));
}
