/*
 * Holds an editable copy of the calendar settings: Load parses the comma-separated texts into
 * sorted lists, the page edits them, and Save writes them back as texts. Nothing reaches the
 * settings before Save, so dropping an edit needs only another Load. The lists must stay sorted,
 * because duplicate checks and insertions use binary search. FNeedSave follows the working hours
 * and the week only; changes to the three lists leave it alone.
 */
#include "Frames/zkCalendarRules.h"

#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// A leap year, so that 29 February is a day and month like any other.
constexpr int AnyLeapYear = 2000;

// Blank items vanish and the others are trimmed: "1, ,7" gives "1" and "7".
QStringList Items(const QString &AText)
{
    QStringList items;
    for (const QString &item : AText.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!item.trimmed().isEmpty())
            items << item.trimmed();
    return items;
}

void LogNoDate(const QString &AKey, const QString &AItem)
{
    AppLog().WarnValues({QStringLiteral("TCalendarSettingsFrame.btLoadClick"), AKey,
                         QStringLiteral("\"%1\" is no date and is left out").arg(AItem)});
}

QString TwoDigits(int AValue)
{
    return QStringLiteral("%1").arg(AValue, 2, 10, QLatin1Char('0'));
}

QString DateText(const QDate &ADate)
{
    return TwoDigits(ADate.day()) + QLatin1Char('.') + TwoDigits(ADate.month()) + QLatin1Char('.') +
        QString::number(ADate.year());
}

} // namespace

// The pattern checks only the form; the leap-year date checks the day. "29.2" passes, "31.04" does
// not. The outputs stay untouched on failure.
bool TCalendarModel::ParseDayMonth(const QString &AText, int &AMonth, int &ADay)
{
    static const QRegularExpression form(QStringLiteral(R"(^\s*(\d{1,2})\.(\d{1,2})\s*$)"));
    const QRegularExpressionMatch m = form.match(AText);
    if (!m.hasMatch())
        return false;
    const int day = m.captured(1).toInt();
    const int month = m.captured(2).toInt();
    if (!QDate(AnyLeapYear, month, day).isValid())
        return false;
    AMonth = month;
    ADay = day;
    return true;
}

// The year needs four digits, so "1.5.21" is refused, as is "29.02.2023", which fits the form but
// is no day. ADate changes only on success.
bool TCalendarModel::ParseDate(const QString &AText, QDate &ADate)
{
    static const QRegularExpression form(QStringLiteral(R"(^\s*(\d{1,2})\.(\d{1,2})\.(\d{4})\s*$)"));
    const QRegularExpressionMatch m = form.match(AText);
    if (!m.hasMatch())
        return false;
    const QDate date(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    if (!date.isValid())
        return false;
    ADate = date;
    return true;
}

// AList must be sorted; a date already in it is not added and gives false.
bool TCalendarModel::InsertSorted(std::vector<QDate> &AList, const QDate &ADate)
{
    const auto at = std::lower_bound(AList.begin(), AList.end(), ADate);
    if (at != AList.end() && *at == ADate)
        return false;
    AList.insert(at, ADate);
    return true;
}

void TCalendarModel::Load()
{
    FEveryYear.clear();
    FHolidays.clear();
    FWorkdays.clear();
    // The :: reaches the settings values, since the methods of the same names hide them here.
    FStart = ::StartWorkTime;
    FEnd = ::EndWorkTime;
    for (const QString &item : Items(EveryYearHolidays)) {
        int month = 0;
        int day = 0;
        if (ParseDayMonth(item, month, day))
            AddEveryYear(QDate(AnyLeapYear, month, day));
        else
            LogNoDate(QStringLiteral("EveryYearHolidays"), item);
    }
    for (const QString &item : Items(AdditionalHolidays21)) {
        QDate date;
        if (ParseDate(item, date))
            AddHoliday(date);
        else
            LogNoDate(QStringLiteral("AdditionalHolidays21"), item);
    }
    // The holidays must be loaded before this loop, as a working day that is also an additional
    // holiday is dropped. InsertSorted also merges duplicates, so a day that AddWorkday listed
    // twice comes back once after saving and loading.
    for (const QString &item : Items(AddWorkDays21)) {
        QDate date;
        if (!ParseDate(item, date))
            LogNoDate(QStringLiteral("AddWorkDays21"), item);
        else if (!std::binary_search(FHolidays.begin(), FHolidays.end(), date))
            InsertSorted(FWorkdays, date);
    }
    // The page shows what is stored, nothing of an edit that was cancelled.
    FWeek.fill(false);
    for (const QString &item : Items(WeekHolidays)) {
        bool ok = false;
        const int n = item.toInt(&ok);
        // Numbers outside 1 to 7 and texts that are no number are skipped without a log entry.
        if (ok && n >= 1 && n <= 7)
            FWeek[std::size_t(n - 1)] = true;
    }
    FNeedSave = false;
}

// All values are written, touched or not; the answer only reports FNeedSave, which is then
// cleared.
bool TCalendarModel::Save()
{
    EveryYearHolidays = EveryYearTexts().join(QLatin1Char(','));
    AdditionalHolidays21 = HolidayTexts().join(QLatin1Char(','));
    AddWorkDays21 = WorkdayTexts().join(QLatin1Char(','));
    ::StartWorkTime = FStart;
    ::EndWorkTime = FEnd;
    QStringList week;
    for (int i = 0; i < 7; ++i)
        if (FWeek[std::size_t(i)])
            week << QString::number(i + 1);
    // Entries count from 0 but are stored from 1: entries 0 and 6 become "1,7".
    WeekHolidays = week.join(QLatin1Char(','));
    const bool touched = FNeedSave;
    FNeedSave = false;
    return touched;
}

bool TCalendarModel::AddEveryYear(const QDate &ADate)
{
    if (!ADate.isValid())
        return false;
    // The year is dropped here. TDayMonth compares Month before Day, so 31.01 sorts before 01.02.
    const TDayMonth key{ADate.month(), ADate.day()};
    const auto at = std::lower_bound(FEveryYear.begin(), FEveryYear.end(), key);
    if (at != FEveryYear.end() && *at == key)
        return false;
    FEveryYear.insert(at, key);
    return true;
}

bool TCalendarModel::AddHoliday(const QDate &ADate)
{
    return ADate.isValid() && InsertSorted(FHolidays, ADate);
}

bool TCalendarModel::AddWorkday(const QDate &ADate)
{
    if (!ADate.isValid() || std::binary_search(FHolidays.begin(), FHolidays.end(), ADate))
        return false;
    // upper_bound puts a repeated day after its equals, which keeps the list sorted with
    // duplicates in it.
    FWorkdays.insert(std::upper_bound(FWorkdays.begin(), FWorkdays.end(), ADate), ADate);
    return true;
}

// AIndex is the position in EveryYearTexts; an index out of range, such as -1 for no selection, is
// ignored. Later entries move up by one, so several deletions should run from the highest index
// down.
void TCalendarModel::DeleteEveryYear(int AIndex)
{
    if (AIndex >= 0 && AIndex < int(FEveryYear.size()))
        FEveryYear.erase(FEveryYear.begin() + AIndex);
}

void TCalendarModel::DeleteHoliday(int AIndex)
{
    if (AIndex >= 0 && AIndex < int(FHolidays.size()))
        FHolidays.erase(FHolidays.begin() + AIndex);
}

void TCalendarModel::DeleteWorkday(int AIndex)
{
    if (AIndex >= 0 && AIndex < int(FWorkdays.size()))
        FWorkdays.erase(FWorkdays.begin() + AIndex);
}

QStringList TCalendarModel::EveryYearTexts() const
{
    QStringList texts;
    for (const TDayMonth &d : FEveryYear)
        texts << TwoDigits(d.Day) + QLatin1Char('.') + TwoDigits(d.Month);
    return texts;
}

QStringList TCalendarModel::HolidayTexts() const
{
    QStringList texts;
    for (const QDate &d : FHolidays)
        texts << DateText(d);
    return texts;
}

QStringList TCalendarModel::WorkdayTexts() const
{
    QStringList texts;
    for (const QDate &d : FWorkdays)
        texts << DateText(d);
    return texts;
}

// Setting the same value leaves the flag as it is, and returning to the earlier value does not
// clear it.
void TCalendarModel::SetStartWorkTime(TTime AValue)
{
    if (AValue != FStart)
        FNeedSave = true;
    FStart = AValue;
}

void TCalendarModel::SetEndWorkTime(TTime AValue)
{
    if (AValue != FEnd)
        FNeedSave = true;
    FEnd = AValue;
}

void TCalendarModel::SetWeekHoliday(int AEntry, bool AValue)
{
    // An entry outside 0 to 6 changes nothing, neither the week nor the flag.
    if (AEntry < 0 || AEntry > 6)
        return;
    if (FWeek[std::size_t(AEntry)] != AValue)
        FNeedSave = true;
    FWeek[std::size_t(AEntry)] = AValue;
}
