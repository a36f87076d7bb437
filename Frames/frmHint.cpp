/*
 * Shows a header and rows of name and value in a callout drawn above its siblings. Rows collect in
 * FHData, and neither Add nor Clear touches the grid: Update copies them over, and it does so only
 * while the widget is visible. Column widths and the overall size come from HintLayout, which gets
 * the header, the rows and a function that measures a text in MeasureFont. The clipboard text is
 * built from the same header and rows, not from the grid's cells.
 */
#include "Frames/frmHint.h"

#include "Controls/zkCalloutPanel.h"
#include "Frames/Analyze/zkChartSpec.h"

#include <QFontMetricsF>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Serves measuring only: 13 pixels bold against the 12 pixels of RowFont, which tends to leave a
// cell some slack around its text.
QFont MeasureFont()
{
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(13);
    font.setBold(true);
    return font;
}

QFont RowFont(bool ABold)
{
    QFont font;
    font.setPixelSize(12);
    font.setBold(ABold);
    return font;
}

} // namespace

THintFrame::THintFrame(QWidget *AOwner) : QWidget(AOwner)
{
    setObjectName(QStringLiteral("frmHint"));
    // The callout may lie under the cursor; without this it would take the mouse moves away from
    // the control it describes.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    CalloutPanel1 = new TCalloutPanel(this);
    CalloutPanel1->setObjectName(QStringLiteral("CalloutPanel1"));
    CalloutPanel1->SetStyleLookup(QStringLiteral("calloutpanelstyle2"));
    CalloutPanel1->SetCalloutPosition(TCalloutPosition::Left);
    root->addWidget(CalloutPanel1);
    auto *layout = new QVBoxLayout(CalloutPanel1);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(1);
    Label1 = new QLabel(CalloutPanel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setStyleSheet(QStringLiteral("color: #404040; font-weight: bold;"));
    layout->addWidget(Label1);
    Line1 = new QFrame(CalloutPanel1);
    Line1->setObjectName(QStringLiteral("Line1"));
    Line1->setFrameShape(QFrame::HLine);
    Line1->setStyleSheet(QStringLiteral("color: #A0A0A0;"));
    layout->addWidget(Line1);
    Grid1 = new QTableWidget(0, 2, CalloutPanel1);
    Grid1->setObjectName(QStringLiteral("Grid1"));
    Grid1->horizontalHeader()->hide();
    Grid1->verticalHeader()->hide();
    Grid1->verticalHeader()->setDefaultSectionSize(RowHeight);
    Grid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Grid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Grid1->setShowGrid(false);
    Grid1->setFrameShape(QFrame::NoFrame);
    Grid1->setFocusPolicy(Qt::NoFocus);
    Grid1->setSelectionMode(QAbstractItemView::NoSelection);
    Grid1->setStyleSheet(QStringLiteral("QTableWidget { background: transparent; color: #404040; }"));
    layout->addWidget(Grid1, 1);
    CalloutPanel1->SetCalloutLength(0);
    // HeaderHeight reads Label1's size hint, so the label and its style sheet have to exist by
    // now.
    CalloutPanel1->SetCalloutWidth(int(HeaderHeight()));
    hide();
}

double THintFrame::HeaderHeight() const
{
    return Label1->sizeHint().height();
}

void THintFrame::SetHeaderText(const QString &AValue)
{
    FHeaderText = AValue;
    Label1->setText(AValue);
}

// The widget must be visible before Update, which otherwise returns at once and leaves the old
// rows in the grid.
void THintFrame::Show()
{
    show();
    raise();
    Update();
}

void THintFrame::Hide()
{
    hide();
}

// While shown, a new row appears only after a further Update; here just the stored column widths
// follow it.
void THintFrame::Add(const THintData &AData)
{
    FHData.append(AData);
    if (FAutoSize)
        AdjustWidth();
}

void THintFrame::Clear()
{
    FHData.clear();
}

void THintFrame::AdjustWidth()
{
    // The header takes part in the layout too, so a change of its text can change the widths as
    // well.
    const QFontMetricsF metrics(MeasureFont());
    const THintLayout layout =
        HintLayout(FHeaderText, FHData, RowHeight, HeaderHeight(),
                   [&metrics](const QString &AText) { return metrics.horizontalAdvance(AText); });
    FNameWidth = layout.NameWidth;
    FValueWidth = layout.ValueWidth;
}

void THintFrame::FillGrid()
{
    // Surplus rows go with setRowCount, and setItem deletes the item it replaces, so the grid can
    // be refilled any number of times.
    Grid1->setRowCount(int(FHData.size()));
    for (int row = 0; row < FHData.size(); ++row) {
        const THintData &data = FHData[row];
        for (int col = 0; col < 2; ++col) {
            auto *item = new QTableWidgetItem(col == 0 ? data.Name : data.Value);
            item->setFont(RowFont(data.Bold));
            QColor color(0x40, 0x40, 0x40);
            // A zero from HintValueColor means the value has no colour of its own and keeps the
            // grey; names in column 0 are not asked about.
            if (col == 1)
                if (const quint32 value = HintValueColor(data.Value))
                    color = QColor::fromRgba(value);
            item->setForeground(color);
            Grid1->setItem(row, col, item);
        }
    }
    Grid1->setColumnWidth(0, int(FNameWidth));
    Grid1->setColumnWidth(1, int(FValueWidth));
}

void THintFrame::Update()
{
    if (!isVisible())
        return;
    // Filling, column widths and resizing are painted as one change.
    setUpdatesEnabled(false);
    FillGrid();
    if (FAutoSize) {
        // Rows may have been altered through HData() without Add, so the widths are worked out
        // again and replace those FillGrid has just set.
        AdjustWidth();
        Grid1->setColumnWidth(0, int(FNameWidth));
        Grid1->setColumnWidth(1, int(FValueWidth));
        const THintLayout layout =
            HintLayout(FHeaderText, FHData, RowHeight, HeaderHeight(),
                       [this](const QString &AText) { return QFontMetricsF(MeasureFont()).horizontalAdvance(AText); });
        // The callout's arrow and shadow take room outside the rows.
        const QMargins room = CalloutPanel1->contentsMargins();
        // Fractions are cut off: a layout width of 170.8 with side margins of 10 and 4 gives 170 +
        // 10 + 4 = 184.
        resize(int(layout.Width) + room.left() + room.right(), int(layout.Height) + room.top() + room.bottom());
    }
    Line1->setVisible(!FHData.isEmpty());
    setUpdatesEnabled(true);
}

QString THintFrame::ToClipboardString(QChar ASeparator) const
{
    return HintToClipboardString(FHeaderText, FHData, ASeparator);
}
