#include "Foundation/Text/zkWorkTime.h"

#include "Foundation/Text/zkDateTimeFunctions.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <set>

int WorkDaysInMonth = -1;
double WorkedDays = -1;

namespace {

constexpr int BreakSeconds = 3600;

int SecondsOfDay(TDateTime AValue)
{
    int h, n, s, ms;
    DecodeTime(AValue, h, n, s, ms);
    return h * 3600 + n * 60 + s;
}

qint64 DayNumber(TDateTime AValue)
{
    return qint64(DateOf(AValue));
}

bool ToInt(const QString &AText, int &AValue)
{
    bool ok = false;
    AValue = AText.trimmed().toInt(&ok);
    return ok;
}

// "d.mm" entries as dates in year 1 (29.02 in year 4); entries that do not read are skipped.
std::vector<TDate> ReadDayMonthEntries(const QString &AText)
{
    std::vector<TDate> result;
    for (const QString &entry : AText.split(QLatin1Char(','))) {
        const qsizetype dot = entry.indexOf(QLatin1Char('.'));
        if (dot <= 0 || dot == entry.size() - 1)
            continue;
        int day, month;
        TDate date;
        if (!ToInt(entry.left(dot), day) || !ToInt(entry.mid(dot + 1), month))
            continue;
        // Year 1 has no 29 February: that holiday is kept in year 4, the first leap year.
        if (TryEncodeDate(1, month, day, date) || (month == 2 && day == 29 && TryEncodeDate(4, 2, 29, date)))
            result.push_back(date);
    }
    std::sort(result.begin(), result.end());
    return result;
}

// "d.mm.yyyy" entries; entries that do not read are skipped.
std::vector<TDate> ReadDateEntries(const QString &AText)
{
    std::vector<TDate> result;
    for (const QString &entry : AText.split(QLatin1Char(','))) {
        const QStringList parts = entry.trimmed().split(QLatin1Char('.'));
        int day, month, year;
        TDate date;
        if (parts.size() == 3 && ToInt(parts[0], day) && ToInt(parts[1], month) && ToInt(parts[2], year) &&
            TryEncodeDate(year, month, day, date))
            result.push_back(date);
    }
    std::sort(result.begin(), result.end());
    return result;
}

int YearHolKey(int AMonth, int ADay)
{
    return AMonth * 100 + ADay;
}

bool Contains(const std::vector<TDate> &ASorted, TDate ADate)
{
    return std::binary_search(ASorted.begin(), ASorted.end(), ADate);
}

// Read by the shared routine, so the calculator and the rest of the system take
// every text for the same moment. 23 characters carry milliseconds, which the
// calculator drops.
TDateTime TextToDateTime(const QString &AText)
{
    return StrToSQLDateTime(AText.size() == 23 ? AText.left(19) : AText);
}

} // namespace

TCalculateWorkTime::TCalculateWorkTime() : FClock([] { return Now(); })
{}

void TCalculateWorkTime::SetListWeekHols(std::vector<int> AValue)
{
    std::sort(AValue.begin(), AValue.end());
    AValue.erase(std::unique(AValue.begin(), AValue.end()), AValue.end());
    FListWeekHols = std::move(AValue);
}

void TCalculateWorkTime::SetListYearHols(std::vector<TDate> AValue)
{
    std::sort(AValue.begin(), AValue.end());
    FListYearHols = std::move(AValue);
    FYearHolKeys.clear();
    for (const TDate date : FListYearHols) {
        int y, m, d;
        DecodeDate(date, y, m, d);
        FYearHolKeys.push_back(YearHolKey(m, d));
    }
    std::sort(FYearHolKeys.begin(), FYearHolKeys.end());
}

void TCalculateWorkTime::SetAdditionalWorkingDays(std::vector<TDate> AValue)
{
    std::sort(AValue.begin(), AValue.end());
    FAdditionalWorkingDays = std::move(AValue);
}

void TCalculateWorkTime::SetClock(TClock AClock)
{
    FClock = std::move(AClock);
}

int TCalculateWorkTime::WorkDaySeconds() const
{
    // A working day shorter than the break has no working time at all.
    return std::max(0, SecondsOfDay(FEndWorkTime) - SecondsOfDay(FStartWorkTime) - BreakSeconds);
}

void TCalculateWorkTime::Init(const QString &ASMinCrt, const QString &ASMaxCls, int ATimeZoneHoursOffset,
                              int ACountNullClosed)
{
    Q_UNUSED(ATimeZoneHoursOffset)
    FDtNow = FClock();
    FMinCrt = TextToDateTime(ASMinCrt);
    FMaxCls = ACountNullClosed <= 0 ? TextToDateTime(ASMaxCls) : FDtNow;
    FCountSecWorkDay = WorkDaySeconds();

    const qint64 minDay = DayNumber(FMinCrt);
    const qint64 maxDay = DayNumber(FMaxCls);

    // An empty text keeps the list given through its setter.
    if (!FAddHols.isEmpty())
        FListAddHols = ReadDateEntries(FAddHols);
    if (!FAddWorkDays.isEmpty())
        FAdditionalWorkingDays = ReadDateEntries(FAddWorkDays);
    if (!FYearHols.isEmpty())
        SetListYearHols(ReadDayMonthEntries(FYearHols));

    std::set<qint64> allHols;
    for (const TDate date : FListAddHols)
        if (date > FMinCrt && date < FMaxCls)
            allHols.insert(qint64(date));

    if (!FWeekHols.isEmpty()) {
        std::vector<int> weekHols;
        for (const QString &entry : FWeekHols.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            int day;
            if (ToInt(entry, day) && day >= 1 && day <= 7)
                weekHols.push_back(day);
        }
        SetListWeekHols(std::move(weekHols));
    }
    // The week of minDay starts on its Sunday.
    const qint64 weekStart = minDay - (DayOfWeek(double(minDay)) - 1);
    for (const int weekDay : FListWeekHols)
        for (qint64 day = weekStart + weekDay - 1; day < maxDay; day += 7)
            if (day > minDay)
                allHols.insert(day);

    for (const TDate date : FAdditionalWorkingDays)
        if (date > minDay && date < maxDay)
            allHols.erase(qint64(date));

    FListAllHols.assign(allHols.begin(), allHols.end());
}

bool TCalculateWorkTime::IsWorkingDay(TDate ADate) const
{
    const TDate day = DateOf(ADate);
    if (Contains(FAdditionalWorkingDays, day))
        return true;
    if (Contains(FListAddHols, day))
        return false;
    if (std::binary_search(FListWeekHols.begin(), FListWeekHols.end(), DayOfWeek(day)))
        return false;
    int y, month, dayOfMonth;
    DecodeDate(day, y, month, dayOfMonth);
    return !std::binary_search(FYearHolKeys.begin(), FYearHolKeys.end(), YearHolKey(month, dayOfMonth));
}

qint64 TCalculateWorkTime::GetWorkingSec(const QString &ABegin, const QString &AEnd)
{
    const TDateTime begin = TextToDateTime(ABegin);
    // A text whose date does not read gives its time of day alone (a moment of
    // 30 December 1899): counting from there would be a century of working time.
    if (DayNumber(begin) == 0)
        return 0;
    const TDateTime end = AEnd.isEmpty() ? FDtNow : TextToDateTime(AEnd);
    if (begin > end)
        return 0;

    FCountSecWorkDay = WorkDaySeconds();
    const int startSec = SecondsOfDay(FStartWorkTime);
    const int endSec = SecondsOfDay(FEndWorkTime);
    const qint64 beginDay = DayNumber(begin);
    const qint64 endDay = DayNumber(end);
    const int beginSec = SecondsOfDay(begin);
    const int endTimeSec = SecondsOfDay(end);

    // Whole days strictly between the two days, each less its break.
    qint64 result = 0;
    for (qint64 day = beginDay + 1; day < endDay; ++day)
        if (IsWorkingDay(double(day)))
            result += FCountSecWorkDay;

    if (beginDay != endDay) {
        // A part of a day is its time inside the working day, at most a full day.
        if (IsWorkingDay(double(beginDay)) && beginSec < endSec)
            result += std::min(endSec - beginSec, FCountSecWorkDay);
        if (IsWorkingDay(double(endDay)) && endTimeSec > startSec)
            result += std::min(endTimeSec - startSec, FCountSecWorkDay);
    } else if (IsWorkingDay(double(beginDay))) {
        // Within one day the span is clamped to the working day; no break is taken off.
        const int from = std::max(beginSec, startSec);
        const int to = std::min(endTimeSec, endSec);
        if (to > from)
            result += to - from;
    }

    if (WorkDaysInMonth == -1)
        CalcWorkingConstants();
    return result;
}

qint64 TCalculateWorkTime::GetCountAllWorkSec(const QString &ASCrt, const QString &ASCls)
{
    return GetWorkingSec(ASCrt, ASCls);
}

void TCalculateWorkTime::CalcWorkingConstants()
{
    const TDateTime now = FClock();
    const qint64 today = DayNumber(now);
    const qint64 first = DayNumber(StartOfTheMonth(now));
    const qint64 last = DayNumber(EndOfTheMonth(now));

    int total = 0;
    int worked = 0;
    for (qint64 day = first; day <= last; ++day) {
        if (IsWorkingDay(double(day)))
            ++total;
        if (day < today)
            worked = total;
    }

    double fraction = 0;
    if (IsWorkingDay(double(today))) {
        const int nowSec = SecondsOfDay(now);
        const int startSec = SecondsOfDay(FStartWorkTime);
        const int endSec = SecondsOfDay(FEndWorkTime);
        if (nowSec > endSec)
            fraction = 1;
        else if (nowSec > startSec)
            fraction = double(nowSec - startSec) / double(endSec - startSec);
    }
    WorkDaysInMonth = total;
    WorkedDays = worked + fraction;
}
