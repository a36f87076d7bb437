#include "Foundation/Text/zkDateTime.h"

#include "Platform/Exception.h"

#include <cmath>

namespace {

constexpr qint64 MSecs = 86400000;
// QDate(1899, 12, 30).toJulianDay()
constexpr qint64 JulianDayOfZero = 2415019;

struct Stamp
{
    qint64 day;  // whole days from the zero date
    qint64 msec; // milliseconds after midnight
};

Stamp ToStamp(TDateTime value)
{
    if (value >= 0) {
        const qint64 total = std::llround(value * MSecs);
        return {total / MSecs, total % MSecs};
    }
    double whole = std::trunc(value);
    qint64 msec = std::llround(std::fabs(value - whole) * MSecs);
    if (msec >= MSecs) {
        // rounds up to the next midnight, which lies towards zero
        whole += 1;
        msec -= MSecs;
    }
    return {qint64(whole), msec};
}

TDateTime FromStamp(qint64 day, qint64 msec)
{
    const double fraction = double(msec) / MSecs;
    return day >= 0 ? double(day) + fraction : double(day) - fraction;
}

} // namespace

bool IsLeapYear(int year)
{
    return QDate::isLeapYear(year);
}

int DaysInAMonth(int year, int month)
{
    return QDate(year, month, 1).daysInMonth();
}

bool TryEncodeDate(int year, int month, int day, TDateTime &result)
{
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day))
        return false;
    result = double(QDate(year, month, day).toJulianDay() - JulianDayOfZero);
    return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime &result)
{
    if (hour < 0 || hour >= 24 || min < 0 || min >= 60 || sec < 0 || sec >= 60 || msec < 0 || msec >= 1000)
        return false;
    result = (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / MSecs;
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime result;
    if (!TryEncodeDate(year, month, day, result))
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    return result;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec)
{
    TDateTime result;
    if (!TryEncodeTime(hour, min, sec, msec, result))
        throw EConvertError(QStringLiteral("Invalid argument to time encode"));
    return result;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec)
{
    const TDateTime date = EncodeDate(year, month, day);
    const TDateTime time = EncodeTime(hour, min, sec, msec);
    return date >= 0 ? date + time : date - time;
}

void DecodeDate(TDateTime value, int &year, int &month, int &day)
{
    const QDate date = QDate::fromJulianDay(ToStamp(value).day + JulianDayOfZero);
    date.getDate(&year, &month, &day);
}

void DecodeTime(TDateTime value, int &hour, int &min, int &sec, int &msec)
{
    qint64 ms = ToStamp(value).msec;
    hour = int(ms / 3600000);
    ms %= 3600000;
    min = int(ms / 60000);
    ms %= 60000;
    sec = int(ms / 1000);
    msec = int(ms % 1000);
}

void DecodeDateTime(TDateTime value, int &year, int &month, int &day, int &hour, int &min, int &sec, int &msec)
{
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, min, sec, msec);
}

int YearOf(TDateTime value)
{
    int y, m, d;
    DecodeDate(value, y, m, d);
    return y;
}

int MonthOf(TDateTime value)
{
    int y, m, d;
    DecodeDate(value, y, m, d);
    return m;
}

int DayOf(TDateTime value)
{
    int y, m, d;
    DecodeDate(value, y, m, d);
    return d;
}

int DayOfWeek(TDateTime value)
{
    return DayOfTheWeek(value) % 7 + 1;
}

int DayOfTheWeek(TDateTime value)
{
    return QDate::fromJulianDay(ToStamp(value).day + JulianDayOfZero).dayOfWeek();
}

TDateTime DateOf(TDateTime value)
{
    return double(ToStamp(value).day);
}

TDateTime TimeOf(TDateTime value)
{
    return double(ToStamp(value).msec) / MSecs;
}

TDateTime IncDay(TDateTime value, int days)
{
    const Stamp s = ToStamp(value);
    return FromStamp(s.day + days, s.msec);
}

TDateTime IncWeek(TDateTime value, int weeks)
{
    return IncDay(value, weeks * 7);
}

TDateTime IncMonth(TDateTime value, int months)
{
    int y, m, d;
    DecodeDate(value, y, m, d);
    const int total = y * 12 + (m - 1) + months;
    y = total / 12;
    m = total % 12 + 1;
    d = std::min(d, DaysInAMonth(y, m));
    const Stamp s = ToStamp(value);
    return FromStamp(qint64(EncodeDate(y, m, d)), s.msec);
}

TDateTime IncYear(TDateTime value, int years)
{
    return IncMonth(value, years * 12);
}

namespace {
TDateTime IncMSecs(TDateTime value, qint64 msecs)
{
    const Stamp s = ToStamp(value);
    qint64 total = s.day * MSecs + s.msec + msecs;
    qint64 day = total / MSecs;
    qint64 ms = total % MSecs;
    if (ms < 0) {
        ms += MSecs;
        --day;
    }
    return FromStamp(day, ms);
}
} // namespace

TDateTime IncHour(TDateTime value, qint64 hours)
{
    return IncMSecs(value, hours * 3600000);
}

TDateTime IncMinute(TDateTime value, qint64 minutes)
{
    return IncMSecs(value, minutes * 60000);
}

TDateTime IncSecond(TDateTime value, qint64 seconds)
{
    return IncMSecs(value, seconds * 1000);
}

TDateTime StartOfTheMonth(TDateTime value)
{
    int y, m, d;
    DecodeDate(value, y, m, d);
    return EncodeDate(y, m, 1);
}

TDateTime EndOfTheMonth(TDateTime value)
{
    int y, m, d;
    DecodeDate(value, y, m, d);
    return EncodeDateTime(y, m, DaysInAMonth(y, m), 23, 59, 59, 999);
}

TDateTime StartOfTheYear(TDateTime value)
{
    return EncodeDate(YearOf(value), 1, 1);
}

TDateTime StartOfTheWeek(TDateTime value)
{
    return DateOf(value) - (DayOfTheWeek(value) - 1);
}

namespace {
qint64 LinearMSecs(TDateTime value)
{
    const Stamp s = ToStamp(value);
    return s.day * MSecs + s.msec;
}
} // namespace

qint64 DaysBetween(TDateTime a, TDateTime b)
{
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

TDateTime FromQDate(const QDate &date)
{
    return double(date.toJulianDay() - JulianDayOfZero);
}

TDateTime FromQTime(const QTime &time)
{
    return double(time.msecsSinceStartOfDay()) / MSecs;
}

TDateTime FromQDateTime(const QDateTime &dateTime)
{
    return FromStamp(dateTime.date().toJulianDay() - JulianDayOfZero, dateTime.time().msecsSinceStartOfDay());
}

QDate ToQDate(TDateTime value)
{
    return QDate::fromJulianDay(ToStamp(value).day + JulianDayOfZero);
}

QTime ToQTime(TDateTime value)
{
    return QTime::fromMSecsSinceStartOfDay(int(ToStamp(value).msec));
}

QDateTime ToQDateTime(TDateTime value)
{
    return QDateTime(ToQDate(value), ToQTime(value));
}
