/*
 * Joins a line edit and a drop-down calendar around one value, FDate, in which 0 means empty.
 * Typed text enters through Commit when editing finishes, a picked day through the calendar's
 * clicked signal, and both rewrite the text from FDate. DateEdited follows only when the user's
 * input changed the date; a call to SetDate from code emits nothing.
 */
#include "Controls/zkDateEdit.h"

#include "Controls/dmMainUnit.h"
#include "Foundation/Text/zkFormat.h"

#include <QAction>
#include <QCalendarWidget>
#include <QEvent>
#include <QStyle>
#include <QVBoxLayout>

TDateEditEmpty::TDateEditEmpty(QWidget *AParent) : QLineEdit(AParent)
{
    const QIcon icon =
        dmMain ? dmMain->ImageList.Icon(ImageIndex::Calendar) : style()->standardIcon(QStyle::SP_ArrowDown);
    QAction *drop = addAction(icon, QLineEdit::TrailingPosition);
    drop->setObjectName(QStringLiteral("acDropCalendar"));
    connect(drop, &QAction::triggered, this, &TDateEditEmpty::ShowCalendar);
    // The popup's parent is the edit, so opening it does not end the editing.
    FPopup = new QWidget(this, Qt::Popup);
    FPopup->setObjectName(QStringLiteral("popCalendar"));
    auto *layout = new QVBoxLayout(FPopup);
    layout->setContentsMargins(0, 0, 0, 0);
    FCalendar = new QCalendarWidget(FPopup);
    FCalendar->setObjectName(QStringLiteral("calDate"));
    layout->addWidget(FCalendar);
    FPopup->installEventFilter(this);
    connect(FCalendar, &QCalendarWidget::clicked, this, [this](const QDate &ADate) {
        const TDateTime date = FromQDate(ADate);
        // Compared before SetDate overwrites FDate. Hiding the popup then emits CalendarClosed, so
        // that signal arrives before DateEdited.
        const bool changed = date != FDate;
        SetDate(date);
        FPopup->hide();
        if (changed)
            Q_EMIT DateEdited(FDate);
    });
    // Picking a day with the Enter key takes the same path as a click.
    connect(FCalendar, &QCalendarWidget::activated, FCalendar, &QCalendarWidget::clicked);
    connect(this, &QLineEdit::editingFinished, this, &TDateEditEmpty::Commit);
    // The sample date has two digits in both day and month, so formats without leading zeros are
    // measured at their longer form.
    setMinimumWidth(fontMetrics().horizontalAdvance(DateToStr(FromQDate(QDate(2000, 12, 28)))) + 40);
}

void TDateEditEmpty::SetDate(TDateTime AValue)
{
    FDate = AValue == 0 ? 0 : DateOf(AValue);
    ShowDate();
}

void TDateEditEmpty::ShowDate()
{
    setText(FDate == 0 ? QString() : DateToStr(FDate));
}

void TDateEditEmpty::Commit()
{
    const QString typed = text().trimmed();
    TDateTime date = 0;
    // Text that parses to 0 is refused as well, since 0 would silently empty the edit.
    if (!typed.isEmpty() && (!TryStrToDate(typed, date) || date == 0)) {
        // Not a date: the edit keeps what it held.
        ShowDate();
        return;
    }
    date = date == 0 ? 0 : DateOf(date);
    // Finishing again with the same date emits nothing.
    const bool changed = date != FDate;
    FDate = date;
    ShowDate();
    if (changed)
        Q_EMIT DateEdited(FDate);
}

void TDateEditEmpty::ShowCalendar()
{
    FCalendar->setSelectedDate(FDate == 0 ? QDate::currentDate() : ToQDate(FDate));
    FPopup->adjustSize();
    FPopup->move(mapToGlobal(QPoint(0, height())));
    FPopup->show();
    FCalendar->setFocus();
}

bool TDateEditEmpty::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // Watching the popup's Hide event covers both a picked day and a click outside.
    if (AWatched == FPopup && AEvent->type() == QEvent::Hide)
        Q_EMIT CalendarClosed();
    return QLineEdit::eventFilter(AWatched, AEvent);
}
