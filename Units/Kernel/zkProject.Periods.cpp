// Period presets of a project: the current period and the period it is compared with.

#include "Kernel/zkProject.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

// The day before, at the same time of day.
TDateTime DayEarlier(TDateTime AValue, int ADays = 1)
{
    return IncDay(AValue, -ADays);
}

// The difference is rounded to whole milliseconds before the division, because dates held as
// fractions of a day carry small errors. A gap of 6.99999999999 days becomes 604800000 ms and so
// counts as 7 days, not 6. The order of the two dates does not matter.
qint64 WholeDaysBetween(TDateTime A, TDateTime B)
{
    const qint64 ms = std::llround(std::abs(A - B) * MSecsPerDay);
    return ms / qint64(MSecsPerDay);
}

// The last millisecond of the year, so a record late on 31 December still falls before the end.
TDateTime EndOfTheYear(TDateTime AValue)
{
    return EncodeDateTime(YearOf(AValue), 12, 31, 23, 59, 59, 999);
}

// Compares the bare file name, case included, so the folder plays no part: a user's own file with
// one of these names counts as a sample too.
bool IsTutorialSample(const QString &AFileName)
{
    static const QStringList samples = {QStringLiteral("Sales.xls"),           QStringLiteral("Sales_ru.xls"),
                                        QStringLiteral("Deals.qrd"),           QStringLiteral("Продажи.xls"),
                                        QStringLiteral("CustomRatios.xls"),    QStringLiteral("TalvexExample.xlsx"),
                                        QStringLiteral("TalvexExampleRu.xlsx")};
    return samples.contains(AFileName);
}

} // namespace

// The date the presets are anchored to. A sample's records end at a fixed date, so the clock would
// give periods without data; the last entry of Timons() replaces it. That entry is taken by
// position, not by a search for the latest time.
TDateTime TProject::NowOrLastOfTutorial() const
{
    const TDateTime now = FFin->Clock().Now();
    if (FDocuments.empty() || !IsTutorialSample(QFileInfo(FDocuments.front()->FullPath()).fileName()))
        return now;
    const TTimonList &rows = FFin->All()->Timons();
    return rows.empty() ? now : rows.back()->Time;
}

TComparePeriod TProject::ComparePeriod() const
{
    return FQRD->ComparePeriod;
}

// Stores the choice, then computes the dates from it. The calendar presets switch comparison on,
// while NoCompare, Previous and Custom leave that switch as it stands. Custom also leaves the
// dates alone.
void TProject::SetComparePeriod(TComparePeriod AValue)
{
    FQRD->ComparePeriod = AValue;
    if (AValue != TComparePeriod::NoCompare && AValue != TComparePeriod::Previous && AValue != TComparePeriod::Custom)
        FFin->SetIsComparePeriods(true);
    switch (AValue) {
    case TComparePeriod::NoCompare:
        CompareNone();
        break;
    case TComparePeriod::Previous:
        ComparePrevious();
        break;
    case TComparePeriod::Day:
        CompareCurDayYesterday();
        break;
    case TComparePeriod::Week:
        CompareCurWeekSameLastWeek();
        break;
    case TComparePeriod::Last2Weeks:
        CompareLast2Weeks();
        break;
    case TComparePeriod::Month:
        CompareCurMonthSameLastMonth();
        break;
    case TComparePeriod::Last2Months:
        CompareLast2Months();
        break;
    case TComparePeriod::Year:
        CompareCurYearSameLastYear();
        break;
    case TComparePeriod::days28:
        Compare28days();
        break;
    case TComparePeriod::Smart28:
        CompareSmart28();
        break;
    case TComparePeriod::Custom:
        break;
    }
    // The current period now follows the comparison, so a later SetPeriodFast(PeriodFast())
    // returns early and does not overwrite its dates.
    if (FFin->IsComparePeriods())
        FQRD->PeriodFast = TPeriodFast::Custom;
}

void TProject::CompareNone()
{
    FFin->SetBasePeriodFrom(0);
    FFin->SetBasePeriodTo(0);
}

void TProject::ComparePrevious()
{
    // The shift is one day more than the distance, so the periods touch without sharing a day. For
    // 10 to 16 March d is 6, the shift is 7 and the base becomes 3 to 9 March.
    const int d = int(WholeDaysBetween(FFin->CurPeriodFrom(), FFin->CurPeriodTo()));
    FFin->SetBasePeriodFrom(DayEarlier(FFin->CurPeriodFrom(), d + 1));
    FFin->SetBasePeriodTo(DayEarlier(FFin->CurPeriodTo(), d + 1));
}

void TProject::CompareCurDayYesterday()
{
    const TDateTime n = NowOrLastOfTutorial();
    FFin->SetCurPeriodFrom(n);
    FFin->SetCurPeriodTo(n);
    FFin->SetBasePeriodFrom(DayEarlier(n));
    FFin->SetBasePeriodTo(DayEarlier(n));
}

// The base is read back from the current period, so that must be set first. On Wednesday 12 March
// 2025 the current period is 10 to 12 March and the base 3 to 5 March.
void TProject::CompareCurWeekSameLastWeek()
{
    const TDateTime n = NowOrLastOfTutorial();
    FFin->SetCurPeriodFrom(StartOfTheWeek(n));
    FFin->SetCurPeriodTo(n);
    FFin->SetBasePeriodFrom(DayEarlier(FFin->CurPeriodFrom(), 7));
    FFin->SetBasePeriodTo(DayEarlier(FFin->CurPeriodTo(), 7));
}

// Works backwards from the last finished week; the running one is left out. On Wednesday 12 March
// 2025 the current period is 3 to 9 March and the base 24 February to 2 March.
void TProject::CompareLast2Weeks()
{
    const TDateTime end = DayEarlier(StartOfTheWeek(NowOrLastOfTutorial()));
    FFin->SetCurPeriodTo(end);
    FFin->SetCurPeriodFrom(StartOfTheWeek(end));
    const TDateTime baseEnd = DayEarlier(FFin->CurPeriodFrom());
    FFin->SetBasePeriodTo(baseEnd);
    FFin->SetBasePeriodFrom(StartOfTheWeek(baseEnd));
}

void TProject::CompareCurMonthSameLastMonth()
{
    const TDateTime n = NowOrLastOfTutorial();
    FFin->SetCurPeriodTo(n);
    // The time of day of n is added to the first of the month, so both ends carry the same time.
    // IncMonth then shortens the day where needed: 1 to 31 March 2025 is compared with 1 to 28
    // February.
    FFin->SetCurPeriodFrom(StartOfTheMonth(n) + TimeOf(n));
    FFin->SetBasePeriodFrom(IncMonth(FFin->CurPeriodFrom(), -1));
    FFin->SetBasePeriodTo(IncMonth(FFin->CurPeriodTo(), -1));
}

void TProject::CompareLast2Months()
{
    // The running month is left out. On 12 March 2025 the current period is 1 to 28 February and
    // the base 1 to 31 January.
    const TDateTime end = DayEarlier(StartOfTheMonth(NowOrLastOfTutorial()));
    FFin->SetCurPeriodTo(end);
    FFin->SetCurPeriodFrom(StartOfTheMonth(end));
    const TDateTime baseEnd = DayEarlier(FFin->CurPeriodFrom());
    FFin->SetBasePeriodTo(baseEnd);
    FFin->SetBasePeriodFrom(StartOfTheMonth(baseEnd));
}

void TProject::CompareCurYearSameLastYear()
{
    const TDateTime n = NowOrLastOfTutorial();
    FFin->SetCurPeriodFrom(StartOfTheYear(n));
    FFin->SetCurPeriodTo(n);
    FFin->SetBasePeriodFrom(StartOfTheYear(IncYear(n, -1)));
    // Twelve months back keeps the day and month, except that 29 February 2024 becomes 28 February
    // 2023.
    FFin->SetBasePeriodTo(IncMonth(n, -12));
}

void TProject::Compare28days()
{
    const TDateTime n = NowOrLastOfTutorial();
    FFin->SetCurPeriodTo(n);
    // Going back 27 days gives 28 with both ends counted. For 28 March 2025 the current period is
    // 1 to 28 March and the base 1 to 28 February.
    FFin->SetCurPeriodFrom(DayEarlier(n, 27));
    const TDateTime baseEnd = DayEarlier(FFin->CurPeriodFrom());
    FFin->SetBasePeriodTo(baseEnd);
    FFin->SetBasePeriodFrom(DayEarlier(baseEnd, 27));
}

// Keeps the current period set by Compare28days() and replaces its base with a longer one: 365
// days with both ends counted, ending the day before the current period starts.
void TProject::CompareSmart28()
{
    Compare28days();
    const TDateTime baseEnd = DayEarlier(FFin->CurPeriodFrom());
    FFin->SetBasePeriodTo(baseEnd);
    FFin->SetBasePeriodFrom(DayEarlier(baseEnd, 364));
}

TPeriodFast TProject::PeriodFast() const
{
    return FQRD->PeriodFast;
}

// Custom is stored and nothing else happens, so dates chosen by hand survive. The other presets
// are passed on to the projects of the sub-kernels first, where each computes its dates from its
// own records.
void TProject::SetPeriodFast(TPeriodFast AValue)
{
    FQRD->PeriodFast = AValue;
    if (AValue == TPeriodFast::Custom)
        return;
    for (TFinance *sub : FFin->SubFins())
        if (sub->Project())
            sub->Project()->SetPeriodFast(AValue);
    const bool hasRecords = !FFin->All()->Timons().empty();
    // Without records the end already set stays the anchor for the presets below.
    if (hasRecords)
        FFin->SetCurPeriodTo(NowOrLastOfTutorial());
    const TDateTime end = FFin->CurPeriodTo();
    // Presets that use today go by the clock even for a tutorial sample, unlike those that use
    // end.
    const TDateTime today = FFin->Clock().Today();
    switch (AValue) {
    case TPeriodFast::Day:
        FFin->SetCurPeriodFrom(end);
        break;
    case TPeriodFast::Week:
        FFin->SetCurPeriodFrom(StartOfTheWeek(end));
        break;
    case TPeriodFast::Month:
        FFin->SetCurPeriodFrom(StartOfTheMonth(end));
        break;
    case TPeriodFast::Year:
        FFin->SetCurPeriodFrom(StartOfTheYear(end));
        break;
    case TPeriodFast::WholeYear:
        FFin->SetCurPeriodFrom(StartOfTheYear(end));
        FFin->SetCurPeriodTo(EndOfTheYear(end));
        break;
    case TPeriodFast::PreviousWeek: {
        const TDateTime newEnd = DayEarlier(StartOfTheWeek(end));
        FFin->SetCurPeriodTo(newEnd);
        FFin->SetCurPeriodFrom(StartOfTheWeek(newEnd));
        break;
    }
    case TPeriodFast::PreviousMonth: {
        // For an end of 12 March 2025 this gives 28 February, and the start below becomes 1
        // February.
        const TDateTime newEnd = DayEarlier(StartOfTheMonth(end));
        FFin->SetCurPeriodTo(newEnd);
        FFin->SetCurPeriodFrom(StartOfTheMonth(newEnd));
        break;
    }
    case TPeriodFast::Days28:
        FFin->SetCurPeriodTo(today);
        FFin->SetCurPeriodFrom(DayEarlier(today, 27));
        break;
    case TPeriodFast::All:
        // An empty kernel has no first and last date to take, so the period stays as it is.
        if (hasRecords) {
            FFin->SetCurPeriodFrom(FFin->DateTimeMin());
            FFin->SetCurPeriodTo(FFin->DateTimeMax());
        }
        break;
    case TPeriodFast::AllTillToday:
        FFin->SetCurPeriodFrom(FFin->DateTimeMin());
        FFin->SetCurPeriodTo(today);
        break;
    case TPeriodFast::AllTillYesterday:
        FFin->SetCurPeriodFrom(FFin->DateTimeMin());
        FFin->SetCurPeriodTo(DayEarlier(today));
        break;
    case TPeriodFast::Planned: {
        const TDateTime tomorrow = IncDay(today);
        FFin->SetCurPeriodFrom(tomorrow);
        // When no record lies beyond today the end would fall before the start; the maximum makes
        // both ends tomorrow instead.
        FFin->SetCurPeriodTo(std::max(FFin->DateTimeMax(), tomorrow));
        break;
    }
    case TPeriodFast::Custom:
        break;
    }
    // The field is written directly, because SetComparePeriod() would turn the preset just chosen
    // into Custom. All leaves no earlier records to compare with, hence NoCompare.
    if (FFin->IsComparePeriods())
        FQRD->ComparePeriod = AValue == TPeriodFast::All ? TComparePeriod::NoCompare : TComparePeriod::Previous;
}
