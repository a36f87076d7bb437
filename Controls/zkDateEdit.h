#pragma once

// A date edit that can be empty: date 0 shows nothing. Dates are shown and read in
// the short date format of the application's format settings; a calendar drops
// down from the button at its right.

#include "Foundation/Text/zkDateTime.h"

#include <QLineEdit>

class QCalendarWidget;

class TDateEditEmpty final : public QLineEdit
{
    Q_OBJECT

public:
    explicit TDateEditEmpty(QWidget *AParent = nullptr);

    // The date without its time, or 0 when empty.
    TDateTime Date() const { return FDate; }
    // 0 empties the edit; the time of day is dropped.
    void SetDate(TDateTime AValue);
    bool IsEmpty() const { return FDate == 0; }

    // Opens the calendar on the edit's date (today while it is empty).
    void ShowCalendar();
    QCalendarWidget *Calendar() const { return FCalendar; }

Q_SIGNALS:
    // The user typed or picked a date, or emptied the edit.
    void DateEdited(TDateTime AValue);
    // The calendar was closed, whether a date was picked or not.
    void CalendarClosed();

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    // Takes the typed text: a valid date or nothing; anything else gives the last date back.
    void Commit();
    void ShowDate();

    TDateTime FDate = 0;
    QWidget *FPopup = nullptr;
    QCalendarWidget *FCalendar = nullptr;
};
