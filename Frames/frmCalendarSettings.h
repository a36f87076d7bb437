#pragma once

// The options dialog's "Calendar" page: working hours, days off of the week, yearly
// and additional holidays and additional working days. Its buttons "Load" and "Save"
// stay hidden; the dialog loads the page at every call and saves it on OK.

#include "Frames/zkCalendarRules.h"

#include <QWidget>

class QDateEdit;
class QListWidget;
class QPushButton;
class QTimeEdit;

class TCalendarSettingsFrame : public QWidget
{
    Q_OBJECT

public:
    explicit TCalendarSettingsFrame(QWidget *AOwner = nullptr);

    // From the settings values into the page.
    void btLoadClick();
    // The page into the settings values; tells the user when the hours or the week
    // changed. The kernel's and the SQL functions' calculators then read the new calendar.
    void btSaveClick();

    void btAddEveryYearHolsClick();
    void btAddAddHolidayClick();
    void btAddAddWorkdayClick();
    void btDelEveryYearHolsClick();
    void btDelAddHolidayClick();
    void btDelAddWorkdayClick();
    void btClearEveryYearHolsClick();
    void btClearAddHolsClick();
    void btClearAddWdaysClick();

    TCalendarModel &Model() { return FModel; }
    QDateEdit *HolidayEdit() const { return dtedHoliday; }
    QListWidget *EveryYearList() const { return lsbxEveryYearHolidays; }
    QListWidget *HolidayList() const { return lsbxAddHolidays; }
    QListWidget *WorkdayList() const { return lsbxAddWorkdays; }
    QListWidget *WeekList() const { return lsbxWeekHolidays; }
    QTimeEdit *StartEdit() const { return tmedStartWorkTime; }

private:
    QWidget *Column(const char *ACaption, const char *AName, QListWidget *&AList,
                    void (TCalendarSettingsFrame::*AAdd)(), void (TCalendarSettingsFrame::*ADel)(),
                    void (TCalendarSettingsFrame::*AClear)(), const char *AAddName, const char *ADelName,
                    const char *AClearName);
    void ShowModel();
    void tmedStartWorkTimeChange();

    TCalendarModel FModel;
    bool FShowing = false;
    QDateEdit *dtedHoliday = nullptr;
    QListWidget *lsbxEveryYearHolidays = nullptr;
    QListWidget *lsbxAddHolidays = nullptr;
    QListWidget *lsbxAddWorkdays = nullptr;
    QListWidget *lsbxWeekHolidays = nullptr;
    QTimeEdit *tmedStartWorkTime = nullptr;
    QTimeEdit *tmedEndWorkTime = nullptr;
    QPushButton *btLoad = nullptr;
    QPushButton *btSave = nullptr;
};
