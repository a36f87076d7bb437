// What the Kanban paints, grabbed offscreen and read back pixel by pixel: the look of
// the selection, and every cell's name whole, apart from its values and on their
// baseline; and the filter combo wide enough for what it shows.

#include "FrameFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <climits>
#include <functional>

namespace {

// Where a Kanban cell lies on the frame's image.
QRect CellOnImage(TFrameAnalyze &AFrame, int ACol, int ARow)
{
    QTableView *grid = AFrame.KanbanGrid();
    const QRect cell = grid->visualRect(grid->model()->index(ARow, ACol));
    return cell.translated(grid->viewport()->mapTo(&AFrame, QPoint(0, 0)));
}

bool Near(QRgb APixel, QColor AColor, int ATolerance = 8)
{
    return std::abs(qRed(APixel) - AColor.red()) <= ATolerance &&
        std::abs(qGreen(APixel) - AColor.green()) <= ATolerance &&
        std::abs(qBlue(APixel) - AColor.blue()) <= ATolerance;
}

int CountNear(const QImage &AImage, const QRect &ARect, QColor AColor)
{
    int n = 0;
    const QRect r = ARect & AImage.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += Near(AImage.pixel(x, y), AColor) ? 1 : 0;
    return n;
}

// The solid middle of a glyph stroke, not its smoothed edge: names are light grey or
// white, values cyan, all on the dark fills of the Kanban.
bool IsNameInk(QRgb APixel)
{
    const int lo = std::min({qRed(APixel), qGreen(APixel), qBlue(APixel)});
    const int hi = std::max({qRed(APixel), qGreen(APixel), qBlue(APixel)});
    return lo >= 150 && hi - lo <= 40;
}

bool IsValueInk(QRgb APixel)
{
    return qRed(APixel) <= 110 && qGreen(APixel) >= 160 && qBlue(APixel) >= 160;
}

struct TInk
{
    int Left = INT_MAX;
    int Right = -1;
    bool Found() const { return Right >= 0; }
};

TInk InkColumns(const QImage &AImage, const QRect &ARect, const std::function<bool(QRgb)> &AIs)
{
    TInk ink;
    const QRect r = ARect & AImage.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (AIs(AImage.pixel(x, y))) {
                ink.Left = std::min(ink.Left, x);
                ink.Right = std::max(ink.Right, x);
            }
    return ink;
}

// The lowest row of ink between the columns AFrom and ATo.
int InkBottom(const QImage &AImage, const QRect &ARect, int AFrom, int ATo, const std::function<bool(QRgb)> &AIs)
{
    int bottom = -1;
    for (int y = ARect.top(); y <= ARect.bottom(); ++y)
        for (int x = AFrom; x <= ATo; ++x)
            if (AIs(AImage.pixel(x, y)))
                bottom = std::max(bottom, y);
    return bottom;
}

QFont CellFont(double ASize, bool ABold)
{
    QFont font(TPainterCanvas::FontFamily());
    font.setPixelSize(int(ASize));
    font.setBold(ABold);
    return font;
}

// How wide the ink of a whole text is, drawn alone with nothing to cut it.
int WholeInkWidth(const QString &AText, double ASize, bool ABold)
{
    QImage image(600, 40, QImage::Format_RGB32);
    image.fill(0xFF2E2E2E);
    {
        QPainter painter(&image);
        TPainterCanvas canvas(painter);
        TTextStyle style;
        style.Size = ASize;
        style.Bold = ABold;
        style.Color = TKanbanCellSpec::NameColor;
        canvas.Text(QRectF(10, 0, 580, 40), AText, style);
    }
    const TInk ink = InkColumns(image, image.rect(), IsNameInk);
    return ink.Right - ink.Left;
}

class KanbanPaintTest : public FrameFixture
{
protected:
    void TearDown() override
    {
        Frame.reset();
        FrameFixture::TearDown();
    }

    QTableView *Grid() { return Frame->KanbanGrid(); }
    QPoint CellCenter(int ACol, int ARow) { return Grid()->visualRect(Grid()->model()->index(ARow, ACol)).center(); }
    void Click(int ACol, int ARow)
    {
        QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, CellCenter(ACol, ARow));
    }
    void DoubleClick(int ACol, int ARow)
    {
        // The press selects the cell, the second press of the pair drills into it.
        const QPointF at(CellCenter(ACol, ARow));
        QTest::mousePress(Grid()->viewport(), Qt::LeftButton, {}, at.toPoint());
        QMouseEvent second(QEvent::MouseButtonDblClick, at, Grid()->viewport()->mapToGlobal(at), Qt::LeftButton,
                           Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Grid()->viewport(), &second);
        QTest::mouseRelease(Grid()->viewport(), Qt::LeftButton, {}, at.toPoint());
    }

    std::unique_ptr<TFrameAnalyze> Frame;
};

TEST_F(KanbanPaintTest, TheSelectionKeepsItsOwnLookAndThePlatformHighlightsNothing)
{
    struct TCase
    {
        const char *Title;
        std::function<void(int AManager)> Steps;
        // The cell that shows the selection: its fill, and whether the selection frame is round it.
        int Row;
        TAlphaColor Back;
        bool Framed;
    } cases[] = {
        {"AfterBack",
         [this](int m) {
             DoubleClick(m, 0);
             QTest::mouseClick(Frame->BackButton(), Qt::LeftButton);
         },
         0, TKanbanCellSpec::SelectedBack, true},
        // The lane is the selection; the empty cell clicked is painted nothing.
        {"AfterAClickBelowTheLastCluster", [this](int m) { Click(m, 6); }, 0, TKanbanCellSpec::ParameterBack, false},
        {"AfterOthersMin",
         [this](int m) {
             Click(m, 2);
             Frame->Grab();
             QTest::mouseClick(Frame->OthersPanel()->findChild<QToolButton *>("btnMin"), Qt::LeftButton);
         },
         0, TKanbanCellSpec::ParameterBack, false},
        // A header click leaves the lane selected and no cell.
        {"AfterAHeaderClick",
         [this](int m) {
             Click(m, 0);
             QHeaderView *header = Grid()->horizontalHeader();
             QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                               QPoint(header->sectionViewportPosition(m) + 20, header->height() / 2));
         },
         0, TKanbanCellSpec::ParameterBack, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Title);
        Frame = MakeFrame();
        Frame->Grab();
        const int manager = ColumnOf(*Frame->Fin(), "Manager");
        c.Steps(manager);
        ASSERT_EQ(Frame->ActiveViewTab(), "tbFullPivot");
        const QImage image = Frame->Grab();
        // Kept beside the test binary for a look.
        image.save(TestImagePath(QStringLiteral("kanban-%1.png").arg(QLatin1String(c.Title))));
        const QRect viewport =
            Grid()->viewport()->rect().translated(Grid()->viewport()->mapTo(Frame.get(), QPoint(0, 0)));
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            EXPECT_EQ(CountNear(image, viewport, Grid()->palette().color(group, QPalette::Highlight)), 0) << group;
        const QRect cell = CellOnImage(*Frame, manager, c.Row);
        EXPECT_GT(CountNear(image, cell, QColor::fromRgba(c.Back)), cell.width() * cell.height() / 3);
        EXPECT_EQ(CountNear(image, cell.adjusted(-3, -3, 3, 3), QColor::fromRgba(TKanbanCellSpec::FrameColor)) > 0,
                  c.Framed);
    }
}

TEST_F(KanbanPaintTest, EveryNameIsWholeApartFromItsValuesAndOnTheirBaseline)
{
    // Without a date column the lane of the grand total shows, its one name the bold
    // Total; "Cyrill" is the longest name of its lane, "Mona" is wider than it.
    TGridArray data;
    data.append({"Manager", "Region", "Amount"});
    for (const MemoryRow &r : SalesRows())
        data.append({QString::fromUtf8(r.Manager), QString::fromUtf8(r.Region), QString::fromUtf8(r.Amount)});
    data.append({"Mona", "North", "44"});
    Frame = MakeFrame(MakeProjectOf(data));
    // Every lane in view.
    Frame->resize(1500, 620);
    TFinance &fin = *Frame->Fin();
    bool total = false;
    for (TParameter *p : fin.Parameters())
        total = total || (p->PeriodClustersType() == TPeriodClustersType::Total && !p->Clusters().empty());
    ASSERT_TRUE(total);

    const auto check = [&](const QImage &AImage, int ACol, int ARow, bool AHover) {
        TCluster *c = fin.Parameters()[std::size_t(ACol)]->Clusters()[std::size_t(ARow)];
        SCOPED_TRACE(testing::Message() << c->Name().toStdString() << (AHover ? " under the mouse" : ""));
        const bool isTotal = c->Name() == GlobalStrings.CurrentPeriod;
        const QString shown = isTotal ? GlobalStrings.Total : KanbanName(c->Name());
        const double valueSize = AHover ? TKanbanCellSpec::FontSizeHover : TKanbanCellSpec::FontSizeNormal;
        const double size = valueSize + (isTotal ? 1 : 0);
        const QRect cell = CellOnImage(*Frame, ACol, ARow);
        const TInk name = InkColumns(AImage, cell, IsNameInk);
        const TInk value = InkColumns(AImage, cell, IsValueInk);
        ASSERT_TRUE(name.Found() && value.Found());
        EXPECT_NEAR(name.Right - name.Left, WholeInkWidth(shown, size, isTotal), 1);
        // Four clear columns between the name and its first value.
        EXPECT_GE(value.Left - name.Right - 1, 4);
        // The first glyphs of both (capitals and digits) stand on the baseline.
        const int nameGlyph = int(QFontMetricsF(CellFont(size, isTotal)).horizontalAdvance(shown.left(1)));
        // Digits are all as wide as "0".
        const int valueGlyph = int(QFontMetricsF(CellFont(valueSize, false)).horizontalAdvance("0"));
        EXPECT_EQ(InkBottom(AImage, cell, name.Left, name.Left + nameGlyph - 2, IsNameInk),
                  InkBottom(AImage, cell, value.Left, value.Left + valueGlyph - 2, IsValueInk));
    };

    const QImage plain = Frame->Grab();
    plain.save(TestImagePath("kanban-names.png"));
    int checked = 0;
    for (int col = 0; col < int(fin.Parameters().size()); ++col) {
        if (Grid()->isColumnHidden(col))
            continue;
        for (int row = 0; row < int(fin.Parameters()[std::size_t(col)]->Clusters().size()); ++row) {
            if (!Grid()->viewport()->rect().contains(Grid()->visualRect(Grid()->model()->index(row, col))))
                continue;
            ++checked;
            check(plain, col, row, false);
            Frame->SetHoverCell(col, row);
            check(Frame->Grab(), col, row, true);
            Frame->SetHoverCell(-1, -1);
        }
    }
    EXPECT_GT(checked, 15);
}

TEST_F(KanbanPaintTest, TheFilterComboShowsTheTemporaryFilterWhole)
{
    Frame = MakeFrame();
    Frame->Grab();
    DoubleClick(ColumnOf(*Frame->Fin(), "Manager"), 0);
    QComboBox *combo = Frame->FilterCombo();
    ASSERT_EQ(combo->currentText(), GlobalStrings.TemporaryFilter);
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.currentText = combo->currentText();
    const QRect field =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    EXPECT_GE(field.width(), QFontMetrics(combo->font()).horizontalAdvance(combo->currentText()));
}

} // namespace
