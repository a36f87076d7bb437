#pragma once

#include "Foundation/Text/zkDateTime.h"

#include <QString>

#include <functional>
#include <vector>

// Working days of the current calendar month; -1 until first computed.
extern int WorkDaysInMonth;
// Working days of the current month already worked, today's worked fraction
// included; -1 until first computed.
extern double WorkedDays;

// Counts working seconds between two moments over a working day from
// StartWorkTime to EndWorkTime (one hour of it is the break), weekly days off,
// yearly holidays, additional holidays and additional working days.
//
// The calendar is given through the six text and time properties (the settings
// object or the SQL function layer fills them from the preferences); Init reads
// them, so set them first.
class TCalculateWorkTime
{
public:
    using TClock = std::function<TDateTime()>;

    TCalculateWorkTime();

    TTime StartWorkTime() const { return FStartWorkTime; }
    void SetStartWorkTime(TTime AValue) { FStartWorkTime = AValue; }
    TTime EndWorkTime() const { return FEndWorkTime; }
    void SetEndWorkTime(TTime AValue) { FEndWorkTime = AValue; }
    // Comma-separated "d.mm" entries.
    const QString &YearHols() const { return FYearHols; }
    void SetYearHols(const QString &AValue) { FYearHols = AValue; }
    // Comma-separated day-of-week numbers, 1 = Sunday ... 7 = Saturday.
    const QString &WeekHols() const { return FWeekHols; }
    void SetWeekHols(const QString &AValue) { FWeekHols = AValue; }
    // Comma-separated "d.mm.yyyy" dates that are not worked.
    const QString &AddHols() const { return FAddHols; }
    void SetAddHols(const QString &AValue) { FAddHols = AValue; }
    // Comma-separated "d.mm.yyyy" dates that are worked although the weekly or
    // yearly rules (or AddHols) make them days off.
    const QString &AddWorkDays() const { return FAddWorkDays; }
    void SetAddWorkDays(const QString &AValue) { FAddWorkDays = AValue; }

    // Sorted on every set.
    const std::vector<int> &ListWeekHols() const { return FListWeekHols; }
    void SetListWeekHols(std::vector<int> AValue);
    // Day and month in year 1.
    const std::vector<TDate> &ListYearHols() const { return FListYearHols; }
    void SetListYearHols(std::vector<TDate> AValue);
    const std::vector<TDate> &AdditionalWorkingDays() const { return FAdditionalWorkingDays; }
    void SetAdditionalWorkingDays(std::vector<TDate> AValue);
    const std::vector<TDate> &AdditionalHolidays() const { return FListAddHols; }
    // Days off inside the span of the last Init (additional holidays and weekly
    // days off, less the additional working days).
    const std::vector<TDate> &ListAllHols() const { return FListAllHols; }

    TDateTime DtNow() const { return FDtNow; }
    TDateTime MinCrt() const { return FMinCrt; }
    TDateTime MaxCls() const { return FMaxCls; }
    int CountSecWorkDay() const { return FCountSecWorkDay; }

    // The source of the current local time (tests pin it).
    void SetClock(TClock AClock);

    // Prepares the calendar for the span SMinCrt..SMaxCls; with CountNullClosed
    // above 0 the span ends now. The time-zone offset is not applied.
    void Init(const QString &ASMinCrt, const QString &ASMaxCls, int ATimeZoneHoursOffset, int ACountNullClosed);

    bool IsWorkingDay(TDate ADate) const;

    // Working seconds between two date-time texts, read by StrToSQLDateTime
    // ("yyyy-mm-dd hh:nn:ss"; a 23-character text loses its ".zzz" first); an
    // empty end means the time of the last Init. 0 for a begin whose date does
    // not read or a begin after the end.
    qint64 GetWorkingSec(const QString &ABegin, const QString &AEnd);
    qint64 GetCountAllWorkSec(const QString &ASCrt, const QString &ASCls);

    // Recomputes WorkDaysInMonth and WorkedDays for the current month.
    void CalcWorkingConstants();

private:
    int WorkDaySeconds() const;

    TClock FClock;
    TDateTime FDtNow = 0;
    TTime FStartWorkTime = 9.0 / 24;
    TTime FEndWorkTime = 18.0 / 24;
    int FCountSecWorkDay = 0;
    std::vector<TDate> FListAllHols;
    std::vector<int> FListWeekHols;
    QString FYearHols;
    QString FAddHols;
    QString FWeekHols;
    QString FAddWorkDays;
    TDateTime FMinCrt = 0;
    TDateTime FMaxCls = 0;
    std::vector<TDate> FListYearHols;
    std::vector<TDate> FAdditionalWorkingDays;
    std::vector<TDate> FListAddHols;
    // month * 100 + day of FListYearHols, sorted, for the per-day test.
    std::vector<int> FYearHolKeys;
};
