// The chart widget drawing a plan, and the frame's chart with its hover hint,
// offscreen; the images it grabs are for a person to look at.

#include "FrameFixture.h"

#include "Frames/Analyze/zkChartView.h"
#include "Frames/frmHint.h"

#include "Controls/zkCalloutPanel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTableWidget>
#include <QToolButton>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QPieSeries>
#include <QtCharts/QValueAxis>

namespace {

// Points lie 30 days apart and the values climb by the step from one step up: six points with step
// 5 give 5, 10, ... 30. The first and the last point carry the pointer flag, so the tests can tell
// ends from middle points.
TChartSeriesSpec LineOf(int APoints, double AStart, double AStep, quint32 AColor)
{
    TChartSeriesSpec s;
    s.Active = true;
    s.InLegend = true;
    s.Color = AColor;
    for (int i = 0; i < APoints; ++i)
        s.Points.push_back(TChartPoint{AStart + i * 30.0, AStep * (i + 1), {}, {}, i == 0 || i + 1 == APoints, 0});
    return s;
}

// APos is in the coordinates of the widget that gets the event. A scroll area takes its mouse
// events through its viewport, so the event goes there; other widgets get it themselves.
void MoveMouse(QWidget *AView, const QPointF &APos)
{
    QWidget *target =
        qobject_cast<QAbstractScrollArea *>(AView) ? static_cast<QAbstractScrollArea *>(AView)->viewport() : AView;
    QMouseEvent move(QEvent::MouseMove, APos, target->mapToGlobal(APos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers at once, so the hover has been handled on return and the caller can check
    // it without running the event loop. It also lets the event live on the stack.
    QApplication::sendEvent(target, &move);
}

// One view is given four plans in a row, so each Apply also has to get rid of what the plan before
// it drew.
TEST(ChartView, DrawsTheSpecsSeriesWithTheirAxis)
{
    TChartView view;
    view.resize(700, 400);
    view.show();
    TChartSpec plan;
    plan.DrawnStyle = TChartStyle::MultiLine;
    // The plan writes months as "mmm", but in a Qt date format lowercase m means minutes, so the
    // view has to hand its axis "MMM yyyy".
    plan.DateFormat = QStringLiteral("mmm yyyy");
    plan.Series[3] = LineOf(6, EncodeDate(2024, 1, 1), 5, ChartColors::Current);
    plan.Series[4] = LineOf(6, EncodeDate(2024, 1, 1), 2, 0);
    plan.Series[5] = LineOf(6, EncodeDate(2024, 1, 1), 1, 0);
    // The slot is filled but switched off: it drops out of the visible count, which makes 2 of 3,
    // yet the view still holds its line, and the legend check further down relies on that.
    plan.Series[5].Active = false;
    plan.LegendVisible = true;
    plan.LegendCheckBoxes = true;
    view.Apply(plan);
    QApplication::processEvents();

    EXPECT_EQ(view.VisibleSeriesCount(), 2);
    EXPECT_FALSE(view.IsSeriesVisible(5));
    EXPECT_EQ(view.BottomFormat(), QStringLiteral("MMM yyyy"));
    ASSERT_NE(view.LeftAxis(), nullptr);
    // The smallest value drawn is 2, so a minimum of 0 shows that the axis of a positive plan
    // starts at zero and not at its data. The maximum has to reach the top value, 6 * 5 = 30.
    EXPECT_EQ(view.LeftAxis()->min(), 0);
    EXPECT_GE(view.LeftAxis()->max(), 30);
    EXPECT_EQ(view.Line(3)->pen().color(), QColor::fromRgba(ChartColors::Current));
    EXPECT_EQ(view.Line(3)->pen().width(), 2);
    // Pointers only at the ends.
    const auto config = view.Line(3)->pointsConfiguration();
    // A configuration entry marks a point whose pointer is suppressed. Point 2 lies in the middle
    // and has one; the ends, 0 and 5, have none and keep the pointer of the series.
    EXPECT_TRUE(config.contains(2));
    EXPECT_FALSE(config.contains(0));
    EXPECT_FALSE(config.contains(5));
    // The unchecked line keeps a legend entry.
    const QList<QLegendMarker *> markers = view.chart()->legend()->markers(view.Line(5));
    ASSERT_EQ(markers.size(), 1);
    EXPECT_TRUE(markers.front()->isVisible());

    // Negative values leave the axis's minimum to the values.
    TChartSpec negative;
    negative.DrawnStyle = TChartStyle::Line;
    // Step -4 over three points gives -4, -8 and -12, hence a minimum of -12 or lower and a
    // maximum that stays at or below zero.
    negative.Series[3] = LineOf(3, EncodeDate(2024, 1, 1), -4, 0);
    view.Apply(negative);
    EXPECT_LE(view.LeftAxis()->min(), -12);
    EXPECT_LE(view.LeftAxis()->max(), 0);

    TChartSpec pie;
    pie.DrawnStyle = TChartStyle::Pie;
    pie.Series[1].Active = true;
    pie.Series[1].MarksVisible = true;
    for (double v : {5.0, 3.0, 1.0})
        pie.Series[1].Points.push_back(TChartPoint{0, v, QStringLiteral("S%1").arg(v), {}, false, 0});
    view.Apply(pie);
    EXPECT_EQ(view.VisibleSeriesCount(), 1);
    EXPECT_EQ(view.Pie()->count(), 3);
    // A hole size above zero turns the pie into a ring.
    EXPECT_GT(view.Pie()->holeSize(), 0);
    // A pie has no axes, so LeftAxis() gives null after it, though the line plans before had one.
    // Callers must check before using it.
    EXPECT_EQ(view.LeftAxis(), nullptr);

    TChartSpec bars;
    bars.DrawnStyle = TChartStyle::CompareHistogram;
    for (int slot : {0, 2}) {
        bars.Series[std::size_t(slot)].Active = true;
        bars.Series[std::size_t(slot)].Color = slot == 0 ? ChartColors::BaseBars : ChartColors::Current;
        for (int i = 0; i < 4; ++i)
            bars.Series[std::size_t(slot)].Points.push_back(TChartPoint{double(i), i + 1.0, "B", {}, false, 0});
    }
    view.Apply(bars);
    // Both counts are 2 for different reasons: the view counts filled slots, while Bars() is a
    // single series holding one bar set for each slot. Slot 0 comes first, so its colour is that
    // of set 0.
    EXPECT_EQ(view.VisibleSeriesCount(), 2);
    EXPECT_EQ(view.Bars()->count(), 2);
    EXPECT_EQ(view.Bars()->barSets()[0]->color(), QColor::fromRgba(ChartColors::BaseBars));
}

class FrameChartTest : public FrameFixture
{
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        Frame = MakeFrame();
        Frame->show();
        // Lets the shown frame finish its layout, since the tests turn chart points into mouse
        // positions.
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The frame has to go before the base fixture is torn down. Left to the member's
        // destructor, it would outlive that.
        Frame.reset();
        FrameFixture::TearDown();
    }
    // Finds the cell by names: the parameter gives the column, and the cluster's index in the
    // parameter's list is the grid row. An unknown cluster name selects nothing and reports
    // nothing, so the tests check the resulting chart themselves.
    void SelectCluster(const QString &AParameter, const QString &ACluster)
    {
        TFinance &fin = *Frame->Fin();
        const int col = ColumnOf(fin, AParameter);
        const auto &clusters = Param(fin, AParameter)->Clusters();
        for (std::size_t row = 0; row < clusters.size(); ++row)
            if (clusters[row]->Name() == ACluster)
                Frame->sgAnalysisSelectCell(col, int(row));
    }
    // processEvents alone leaves deferred deletions waiting, so they are sent explicitly first;
    // otherwise the grabbed image could still show axis items that are due to go.
    void Save(const QString &AName)
    {
        // The chart drops the items of its old axes later, as the event loop would.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        EXPECT_TRUE(Frame->Grab().save(TestImagePath(AName)));
    }

    std::unique_ptr<TFrameAnalyze> Frame;
};

TEST_F(FrameChartTest, ACellDrawsItsLineAndTheHoverDescribesThePointUnderTheMouse)
{
    Frame->SetBarType(TBarType::Day);
    SelectCluster("Manager", "Ann");
    const TChartSpec &plan = Frame->ChartSpec();
    ASSERT_EQ(plan.DrawnStyle, TChartStyle::Line);
    const TChartSeriesSpec &line = plan.Series[3];
    // Point 5 is used below, and more than six points also give it a neighbour on either side.
    ASSERT_GT(line.Points.size(), 6u);
    EXPECT_EQ(Frame->ChartView()->chart()->title(), QStringLiteral("Ann - ") + Frame->Ratio()->Name());
    // One axis of each side, however often it was drawn.
    EXPECT_EQ(Frame->ChartView()->chart()->axes(Qt::Vertical).size(), 1);
    EXPECT_EQ(Frame->ChartView()->chart()->axes(Qt::Horizontal).size(), 1);

    TChartView *view = Frame->ChartView();
    // Aims 4 pixels above the point, as y grows downwards: the hover must find the nearest point
    // without an exact hit.
    const QPointF at = view->PositionOf(3, line.Points[5]) + QPointF(0, -4);
    ASSERT_TRUE(Frame->ChartRect().contains(at));
    MoveMouse(view, at);
    THintFrame *hint = Frame->ChartHint();
    EXPECT_TRUE(hint->isVisible());
    // The hint's tag holds the index of the point and CurrObj the slot of its series, here point 5
    // of slot 3.
    EXPECT_EQ(hint->Tag(), 5);
    EXPECT_EQ(hint->CurrObj(), 3);
    EXPECT_TRUE(Frame->ChartLine()->isVisible());
    EXPECT_FALSE(hint->HeaderText().isEmpty());
    EXPECT_FALSE(hint->HData().isEmpty());
    EXPECT_EQ(view->SelectedPointerIndex(), 5);
    // A move of 1 pixel across and 2 down stays with point 5, so the build counter must not
    // change: the hint is rebuilt when the point changes, not on each mouse move.
    const int builds = Frame->ChartHintBuilds();
    MoveMouse(view, at + QPointF(1, 2));
    EXPECT_EQ(Frame->ChartHintBuilds(), builds);
    EXPECT_EQ(hint->Tag(), 5);
    Save(QStringLiteral("chart-line-hover.png"));

    // Emptied so that the single call expected next can come from the copy alone.
    Ui.Calls.clear();
    Frame->CopyChartHint();
    ASSERT_EQ(Ui.Calls.size(), 1);
    EXPECT_EQ(Ui.Calls.front().Kind, QStringLiteral("clipboard"));
    EXPECT_EQ(Ui.Calls.front().Text, hint->ToClipboardString(QLatin1Char('\t')));

    // Leaving the plot hides the hint and the marker; a hidden hint copies nothing.
    MoveMouse(view, QPointF(2, 2));
    // Position (2, 2) lies in the margin around the plot, outside ChartRect().
    EXPECT_FALSE(hint->isVisible());
    EXPECT_FALSE(Frame->ChartLine()->isVisible());
    Ui.Calls.clear();
    Frame->CopyChartHint();
    Frame->CopyHint();
    EXPECT_TRUE(Ui.Calls.isEmpty());
}

TEST_F(FrameChartTest, AReloadClearsTheChartAndTheHoverDrawsItAgainFirst)
{
    SelectCluster("Manager", "Ann");
    ASSERT_TRUE(Frame->ChartSpec().Drawn);
    // The change drops the cluster that slot 3 showed. Nothing is redrawn yet; the next hover
    // inside the plot does that before it looks for a point.
    Frame->ChartKernelChanged();
    EXPECT_EQ(Frame->ChartSpec().Series[3].ShownCluster, nullptr);
    const QRectF plot = Frame->ChartRect();
    MoveMouse(Frame->ChartView(), plot.center());
    EXPECT_TRUE(Frame->ChartSpec().Drawn);
    EXPECT_NE(Frame->ChartSpec().Series[3].ShownCluster, nullptr);
}

// One frame goes through the styles in turn and keeps its state between them, so the order of the
// steps matters: the comparison periods set after the donut still serve the compare lines.
TEST_F(FrameChartTest, TheStylesOfAColumnAndTheirImages)
{
    TFinance &fin = *Frame->Fin();
    const int manager = ColumnOf(fin, "Manager");
    Frame->ActivateColumn(manager);
    Frame->SetDrawChartStyle(TChartStyle::Pie);
    EXPECT_EQ(Frame->ChartSpec().DrawnStyle, TChartStyle::Pie);
    EXPECT_EQ(Frame->ChartView()->Pie()->count(), 4);
    EXPECT_TRUE(Frame->ChartView()->chart()->legend()->isVisible());
    Save(QStringLiteral("chart-donut.png"));

    Frame->ComparePeriods(EncodeDate(2024, 4, 1), EncodeDate(2024, 4, 30), EncodeDate(2024, 5, 1),
                          EncodeDate(2024, 5, 31));
    // The periods are set first, then comparing is switched on, and the column is activated again
    // before the compare style is chosen.
    fin.SetIsComparePeriods(true);
    Frame->ActivateColumn(manager);
    Frame->SetDrawChartStyle(TChartStyle::CompareHistogram);
    EXPECT_EQ(Frame->ChartSpec().DrawnStyle, TChartStyle::CompareHistogram);
    EXPECT_EQ(Frame->ChartView()->VisibleSeriesCount(), 2);
    Save(QStringLiteral("chart-compare-bars.png"));

    SelectCluster("Manager", "Ann");
    Frame->SetBarType(TBarType::Day);
    Frame->SetDrawChartStyle(TChartStyle::CompareLines);
    EXPECT_EQ(Frame->ChartSpec().DrawnStyle, TChartStyle::CompareLines);
    QApplication::processEvents();
    const QList<QLegendMarker *> markers = Frame->ChartView()->chart()->legend()->markers();
    QStringList names;
    // The legend's list also holds hidden markers, so these are skipped. What remains must be the
    // titles of slots 3 and 4, in that order.
    for (QLegendMarker *m : markers)
        if (m->isVisible())
            names << m->label();
    EXPECT_EQ(names, (QStringList{Frame->ChartSpec().Series[3].Title, Frame->ChartSpec().Series[4].Title}));
    Save(QStringLiteral("chart-compare-lines.png"));

    // Several lines: the hovered one stands out.
    Frame->ActivateColumn(manager);
    Frame->SetDrawChartStyle(TChartStyle::MultiLine);
    ASSERT_EQ(Frame->ChartSpec().DrawnStyle, TChartStyle::MultiLine);
    Frame->SeriesMouseEnter(3);
    EXPECT_EQ(Frame->ChartView()->LineTransparency(3), 0);
    EXPECT_EQ(Frame->ChartView()->LineTransparency(4), 80);
    const TChartSeriesSpec &first = Frame->ChartSpec().Series[3];
    ASSERT_GT(first.Points.size(), 1u);
    // Half the size is a valid index near the middle: 5 points give index 2.
    MoveMouse(Frame->ChartView(), Frame->ChartView()->PositionOf(3, first.Points[first.Points.size() / 2]));
    EXPECT_TRUE(Frame->ChartHint()->isVisible());
    Save(QStringLiteral("chart-multi-hover.png"));
    Frame->SeriesMouseLeave(3);
    EXPECT_EQ(Frame->ChartView()->LineTransparency(4), 0);
}

TEST_F(FrameChartTest, TheStripButtonsShowTheImagesOfTheCommandsTheyRun)
{
    const std::pair<const char *, const char *> buttons[] = {
        {"sbLine", "acChartLine"},   {"sbCompareLines", "acChartCompareLines"},
        {"sbPie", "acChartPie"},     {"sbHistogram", "acChartCompareHistogram"},
        {"sbMulti", "acChartMulti"}, {"sbLegend", "acHideLegend"},
    };
    // An icon made from an empty pixmap would itself be null, so the image gets a real size and a
    // fill for the isNull() check to mean something.
    QPixmap image(16, 16);
    image.fill(Qt::red);
    for (const auto &[button, action] : buttons)
        Host.AddAction(QLatin1String(action), QStringLiteral("Text of ") + QLatin1String(action))
            ->setIcon(QIcon(image));
    // The strip is built with the frame: a frame made after the commands exist.
    const std::unique_ptr<TFrameAnalyze> frame = MakeFrame();
    for (const auto &[button, action] : buttons) {
        // Names the button in a failure message, as the same checks run for each pair.
        SCOPED_TRACE(button);
        auto *control = frame->findChild<QToolButton *>(QLatin1String(button));
        ASSERT_NE(control, nullptr);
        EXPECT_FALSE(control->icon().isNull());
        EXPECT_EQ(control->toolTip(), QStringLiteral("Text of ") + QLatin1String(action));
    }
}

TEST_F(FrameChartTest, TheHintFrameColoursItsValuesAndStopsGrowing)
{
    THintFrame *hint = Frame->ChartHint();
    hint->SetHeaderText(QStringLiteral("May 2024"));
    hint->Add(THintData::Create("Change", "-12%"));
    hint->Add(THintData::Create("Trend", "+3%"));
    hint->Add(THintData::Create("Count", "12"));
    // Show() fills the grid from the rows added so far, so no Update() is needed before reading
    // it.
    hint->Show();
    QTableWidget *grid = hint->Grid();
    ASSERT_EQ(grid->rowCount(), 3);
    // Column 1 holds the values. The text decides the colour: "-12%" and "+3%" each get their own,
    // while a plain "12" stays dark grey.
    EXPECT_EQ(grid->item(0, 1)->foreground().color(), QColor(0xFF, 0x55, 0x43));
    EXPECT_EQ(grid->item(1, 1)->foreground().color(), QColor(0x2A, 0x72, 0x6F));
    EXPECT_EQ(grid->item(2, 1)->foreground().color(), QColor(0x40, 0x40, 0x40));
    EXPECT_TRUE(hint->HeaderLine()->isVisible());
    for (int i = 0; i < 40; ++i)
        hint->Add(THintData::Create(QStringLiteral("Row %1").arg(i), "1"));
    hint->Update();
    const QMargins room = hint->Callout()->contentsMargins();
    // With 43 rows the content stops at 450 pixels; the callout's margins come on top of that.
    EXPECT_EQ(hint->height(), 450 + room.top() + room.bottom());
    hint->Clear();
    // Clear() takes the header along with the rows, and after Update() the line under it is hidden
    // too.
    hint->Update();
    EXPECT_FALSE(hint->HeaderLine()->isVisible());
    hint->Hide();
    EXPECT_FALSE(hint->isVisible());
}

} // namespace
