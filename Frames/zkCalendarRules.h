#pragma once

// The working-time calendar as the options dialog's "Calendar" page edits it, without
// widgets: yearly holidays (day and month, so 29 February stays one in every year),
// additional holidays and working days (dates), the working hours and the week's days
// off, read from and written back to the settings module's values.

#include "Foundation/Text/zkDateTime.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

class TCalendarModel
{
public:
    // Reads the settings values; items that are no date are left out (logged).
    void Load();
    // Writes the settings values; answers whether the hours or the week were touched
    // since the last load or save (the caller then tells the user).
    bool Save();

    // Yearly holidays, sorted by month and day: the day of ADate in any year.
    bool AddEveryYear(const QDate &ADate);
    bool AddHoliday(const QDate &ADate);
    // Not when the day is an additional holiday; the working days themselves are not
    // searched, so a day may be listed twice.
    bool AddWorkday(const QDate &ADate);
    void DeleteEveryYear(int AIndex);
    void DeleteHoliday(int AIndex);
    void DeleteWorkday(int AIndex);
    void ClearEveryYear() { FEveryYear.clear(); }
    void ClearHolidays() { FHolidays.clear(); }
    void ClearWorkdays() { FWorkdays.clear(); }

    // "dd.mm" and "dd.mm.yyyy" texts, in list order.
    QStringList EveryYearTexts() const;
    QStringList HolidayTexts() const;
    QStringList WorkdayTexts() const;

    TTime StartWorkTime() const { return FStart; }
    TTime EndWorkTime() const { return FEnd; }
    void SetStartWorkTime(TTime AValue);
    void SetEndWorkTime(TTime AValue);
    // Entry i: week-day number i + 1 (1 = Sunday).
    bool IsWeekHoliday(int AEntry) const { return FWeek[std::size_t(AEntry)]; }
    void SetWeekHoliday(int AEntry, bool AValue);
    bool NeedSave() const { return FNeedSave; }

    // Readers of the stored forms; false for a text that is no date.
    static bool ParseDayMonth(const QString &AText, int &AMonth, int &ADay);
    static bool ParseDate(const QString &AText, QDate &ADate);

private:
    struct TDayMonth
    {
        int Month;
        int Day;
        auto operator<=>(const TDayMonth &) const = default;
    };
    static bool InsertSorted(std::vector<QDate> &AList, const QDate &ADate);

    std::vector<TDayMonth> FEveryYear;
    std::vector<QDate> FHolidays;
    std::vector<QDate> FWorkdays;
    TTime FStart = 9.0 / 24;
    TTime FEnd = 18.0 / 24;
    std::array<bool, 7> FWeek{};
    bool FNeedSave = false;
};
