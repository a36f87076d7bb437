/*
 * Edits a working calendar held in FModel: yearly holidays, extra holidays, extra working days,
 * working hours and weekly days off. The buttons of the three date lists change the model and then
 * call ShowModel, which refills every widget from it. Times and week-day checks go the other way,
 * with one handler copying them all into the model. FShowing separates the two directions, so a
 * refill is not taken for user input. The constructor builds the widgets, connects them and only
 * then loads the model.
 */
#include "Frames/frmCalendarSettings.h"

#include "Controls/zkEventGuard.h"
#include "Controls/zkTranslateWidgets.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Text/zkFormat.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Store/zkSQLEmbeddedFunctions.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// Replacing the contents also drops the current row, so currentRow() is -1 after each refill.
void Fill(QListWidget *AList, const QStringList &ATexts)
{
    AList->clear();
    AList->addItems(ATexts);
}

} // namespace

TCalendarSettingsFrame::TCalendarSettingsFrame(QWidget *AOwner) : QWidget(AOwner)
{
    setObjectName(QStringLiteral("CalendarSettingsFrame1"));
    auto *title = new QLabel(QStringLiteral("Calendar settings"), this);
    title->setObjectName(QStringLiteral("lblTitle"));
    // The one date field serves the Add buttons of all three lists.
    dtedHoliday = new QDateEdit(QDate::currentDate(), this);
    dtedHoliday->setObjectName(QStringLiteral("dtedHoliday"));
    dtedHoliday->setCalendarPopup(true);
    dtedHoliday->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));

    auto *columns = new QHBoxLayout;
    columns->addWidget(Column("Every year holidays:", "lblEveryYearHolidays", lsbxEveryYearHolidays,
                              &TCalendarSettingsFrame::btAddEveryYearHolsClick,
                              &TCalendarSettingsFrame::btDelEveryYearHolsClick,
                              &TCalendarSettingsFrame::btClearEveryYearHolsClick, "btAddEveryYearHols",
                              "btDelEveryYearHols", "btClearEveryYearHols"));
    // Column creates the list and sets the pointer, so the name can only be given after that call.
    lsbxEveryYearHolidays->setObjectName(QStringLiteral("lsbxEveryYearHolidays"));
    columns->addWidget(
        Column("Additional holidays:", "lblAddHolidays", lsbxAddHolidays, &TCalendarSettingsFrame::btAddAddHolidayClick,
               &TCalendarSettingsFrame::btDelAddHolidayClick, &TCalendarSettingsFrame::btClearAddHolsClick,
               "btAddAddHoliday", "btDelAddHoliday", "btClearAddHols"));
    lsbxAddHolidays->setObjectName(QStringLiteral("lsbxAddHolidays"));
    columns->addWidget(
        Column("Additional working days:", "lblAddWorkdays", lsbxAddWorkdays,
               &TCalendarSettingsFrame::btAddAddWorkdayClick, &TCalendarSettingsFrame::btDelAddWorkdayClick,
               &TCalendarSettingsFrame::btClearAddWdaysClick, "btAddAddWorkday", "btDelAddWorkday", "btClearAddWdays"));
    lsbxAddWorkdays->setObjectName(QStringLiteral("lsbxAddWorkdays"));

    auto *right = new QVBoxLayout;
    auto *startLabel = new QLabel(QStringLiteral("Start work time:"), this);
    tmedStartWorkTime = new QTimeEdit(this);
    tmedStartWorkTime->setObjectName(QStringLiteral("tmedStartWorkTime"));
    tmedStartWorkTime->setDisplayFormat(QStringLiteral("HH:mm"));
    auto *endLabel = new QLabel(QStringLiteral("End work time:"), this);
    tmedEndWorkTime = new QTimeEdit(this);
    tmedEndWorkTime->setObjectName(QStringLiteral("tmedEndWorkTime"));
    tmedEndWorkTime->setDisplayFormat(QStringLiteral("HH:mm"));
    auto *weekLabel = new QLabel(QStringLiteral("Week holidays:"), this);
    lsbxWeekHolidays = new QListWidget(this);
    lsbxWeekHolidays->setObjectName(QStringLiteral("lsbxWeekHolidays"));
    ExcludeFromTranslation(lsbxWeekHolidays);
    // Entry i stands for week-day number i + 1, Sunday first.
    for (const QString &day : FormatSettings().LongDayNames) {
        // Without an initial check state Qt draws no check box. Setting it here reaches no
        // handler, because itemChanged is connected further down.
        auto *item = new QListWidgetItem(day, lsbxWeekHolidays);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    btLoad = new QPushButton(QStringLiteral("Load"), this);
    btLoad->setObjectName(QStringLiteral("btLoad"));
    btSave = new QPushButton(QStringLiteral("Save"), this);
    btSave->setObjectName(QStringLiteral("btSave"));
    // Hidden, yet still connected to their handlers.
    btLoad->hide();
    btSave->hide();
    right->addWidget(startLabel);
    right->addWidget(tmedStartWorkTime);
    right->addWidget(endLabel);
    right->addWidget(tmedEndWorkTime);
    right->addWidget(weekLabel);
    right->addWidget(lsbxWeekHolidays, 1);
    right->addWidget(btLoad);
    right->addWidget(btSave);

    auto *layout = new QGridLayout(this);
    layout->addWidget(title, 0, 0, 1, 2);
    layout->addWidget(dtedHoliday, 1, 0, Qt::AlignLeft);
    layout->addLayout(columns, 2, 0);
    // Spans the date field's row and the lists' row, so the week-day list can use the full height.
    layout->addLayout(right, 1, 1, 2, 1);
    layout->setRowStretch(2, 1);
    layout->setColumnStretch(0, 1);

    // One handler serves all three signals, as it reads every editor anyway. Connecting after the
    // week-day list is filled keeps its construction from writing unchecked days into the model.
    const auto changed = [this] { RunHandler(this, [this] { tmedStartWorkTimeChange(); }); };
    connect(tmedStartWorkTime, &QTimeEdit::timeChanged, this, changed);
    connect(tmedEndWorkTime, &QTimeEdit::timeChanged, this, changed);
    connect(lsbxWeekHolidays, &QListWidget::itemChanged, this, changed);
    connect(btLoad, &QPushButton::clicked, this, [this] { RunHandler(this, [this] { btLoadClick(); }); });
    connect(btSave, &QPushButton::clicked, this, [this] { RunHandler(this, [this] { btSaveClick(); }); });

    // Has to come last: ShowModel writes to all the lists and time editors, so they must exist by
    // now.
    btLoadClick();
}

// Builds a caption, a row of three buttons and a list. AList is a reference to the caller's member
// pointer, and the handlers come as member function pointers, so one routine serves all three
// columns.
QWidget *TCalendarSettingsFrame::Column(const char *ACaption, const char *AName, QListWidget *&AList,
                                        void (TCalendarSettingsFrame::*AAdd)(), void (TCalendarSettingsFrame::*ADel)(),
                                        void (TCalendarSettingsFrame::*AClear)(), const char *AAddName,
                                        const char *ADelName, const char *AClearName)
{
    auto *box = new QWidget(this);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *caption = new QLabel(QLatin1String(ACaption), box);
    caption->setObjectName(QLatin1String(AName));
    layout->addWidget(caption);
    auto *buttons = new QHBoxLayout;
    // Captures by reference, which holds only because it is called within this function and never
    // stored.
    const auto button = [&](const char *AText, const char *AButtonName, void (TCalendarSettingsFrame::*AHandler)()) {
        auto *b = new QPushButton(QLatin1String(AText), box);
        b->setObjectName(QLatin1String(AButtonName));
        b->setFixedWidth(32);
        ExcludeFromTranslation(b);
        // The inner lambda outlives this call, so it takes the handler pointer by value.
        connect(b, &QPushButton::clicked, this,
                [this, AHandler] { RunHandler(this, [this, AHandler] { (this->*AHandler)(); }); });
        buttons->addWidget(b);
    };
    button("+", AAddName, AAdd);
    button("-", ADelName, ADel);
    button("x", AClearName, AClear);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    // Sets the frame's own member through the reference; until then that pointer must not be used.
    AList = new QListWidget(box);
    ExcludeFromTranslation(AList);
    layout->addWidget(AList, 1);
    return box;
}

// Refills everything, even after a change to one list, so the widgets show what the model made of
// the change.
void TCalendarSettingsFrame::ShowModel()
{
    // Each setter below can fire the change handler, which writes all editors back. With a model
    // of 08:00 to 17:00 and both editors at 00:00, setting the start would store 00:00 as the end
    // before the end had been shown.
    FShowing = true;
    Fill(lsbxEveryYearHolidays, FModel.EveryYearTexts());
    Fill(lsbxAddHolidays, FModel.HolidayTexts());
    Fill(lsbxAddWorkdays, FModel.WorkdayTexts());
    tmedStartWorkTime->setTime(ToQTime(FModel.StartWorkTime()));
    tmedEndWorkTime->setTime(ToQTime(FModel.EndWorkTime()));
    // Row i goes to the model as day index i, both here and in tmedStartWorkTimeChange, so the
    // rows must not be sorted or filtered.
    for (int i = 0; i < lsbxWeekHolidays->count(); ++i)
        lsbxWeekHolidays->item(i)->setCheckState(FModel.IsWeekHoliday(i) ? Qt::Checked : Qt::Unchecked);
    FShowing = false;
}

// Runs for the start time, the end time and the week-day checks alike, and stores all of them
// whichever one changed.
void TCalendarSettingsFrame::tmedStartWorkTimeChange()
{
    if (FShowing)
        return;
    FModel.SetStartWorkTime(FromQTime(tmedStartWorkTime->time()));
    FModel.SetEndWorkTime(FromQTime(tmedEndWorkTime->time()));
    for (int i = 0; i < lsbxWeekHolidays->count(); ++i)
        FModel.SetWeekHoliday(i, lsbxWeekHolidays->item(i)->checkState() == Qt::Checked);
}

// Also the last step of the constructor, so the frame opens with the loaded calendar.
void TCalendarSettingsFrame::btLoadClick()
{
    FModel.Load();
    ShowModel();
}

// The calculator is released after Save and on every save, while the message depends on the result
// of Save.
void TCalendarSettingsFrame::btSaveClick()
{
    const bool touched = FModel.Save();
    // Both the kernel's working days and the SQL function take the calendar from here on.
    FreeWorkTimeCalculator();
    if (touched)
        UserInterface().ShowMessage(TMsgDlgType::mtInformation, GlobalStrings.CalendarChange);
}

// The date goes to the model and the list is rebuilt from it, not appended to, so order and
// duplicates are the model's concern.
void TCalendarSettingsFrame::btAddEveryYearHolsClick()
{
    FModel.AddEveryYear(dtedHoliday->date());
    ShowModel();
}

void TCalendarSettingsFrame::btAddAddHolidayClick()
{
    FModel.AddHoliday(dtedHoliday->date());
    ShowModel();
}

void TCalendarSettingsFrame::btAddAddWorkdayClick()
{
    FModel.AddWorkday(dtedHoliday->date());
    ShowModel();
}

// The row number doubles as the model's index, which holds because ShowModel fills the list in the
// model's order. With no current row the model receives -1.
void TCalendarSettingsFrame::btDelEveryYearHolsClick()
{
    FModel.DeleteEveryYear(lsbxEveryYearHolidays->currentRow());
    ShowModel();
}

// Uses the row of its own list; a selection in the other two columns has no influence.
void TCalendarSettingsFrame::btDelAddHolidayClick()
{
    FModel.DeleteHoliday(lsbxAddHolidays->currentRow());
    ShowModel();
}

void TCalendarSettingsFrame::btDelAddWorkdayClick()
{
    FModel.DeleteWorkday(lsbxAddWorkdays->currentRow());
    ShowModel();
}

// Empties this one list without asking first; the other two lists, the hours and the week days are
// not cleared.
void TCalendarSettingsFrame::btClearEveryYearHolsClick()
{
    FModel.ClearEveryYear();
    ShowModel();
}

void TCalendarSettingsFrame::btClearAddHolsClick()
{
    FModel.ClearHolidays();
    ShowModel();
}

// Like the other list buttons, it changes only the model in memory here; btSaveClick is where Save
// is called.
void TCalendarSettingsFrame::btClearAddWdaysClick()
{
    FModel.ClearWorkdays();
    ShowModel();
}
