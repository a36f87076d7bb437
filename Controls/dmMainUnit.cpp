/*
 * Draws the application's shared icons in code and keeps them with the style sheets, the wait
 * cursor and the global pointer to the data module. Constructing TdmMain builds its TImageList,
 * which walks ImageRows; MakeIcon renders each row at three sizes through DrawGlyph, and from then
 * on Icon only hands out finished pictures. Because pixmaps are painted there, the Qt GUI
 * application object must exist before the module. The style sheets and the wait cursor are static
 * and work without an instance, while DataModule throws until one has been constructed.
 */
#include "Controls/dmMainUnit.h"

#include "Foundation/Vocabulary/zkTypes.h"
#include "Platform/Exception.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <memory>

// Points to the live module without owning it: the constructor sets it and the destructor clears
// it.
TdmMain *dmMain = nullptr;

namespace {

// The shapes DrawGlyph can draw. Several rows may share one shape in different colours, as
// SaveView and Save do with Disk. A new value needs its own case in DrawGlyph, since the switch
// has no default and the icon would stay fully transparent.
enum class TGlyph {
    Folder,
    Disk,
    DiskPlus,
    Pages,
    LineChart,
    Pie,
    Histogram,
    Question,
    Info,
    Door,
    Gear,
    Funnel,
    Clock,
    Arrows,
    Lines,
    Calendar,
    TwoBars,
    Page,
    Cylinder,
    Envelope,
    Globe,
    Tiles,
    ArrowOut,
    Transpose,
    Digits,
    Star,
    ArrowUp,
    Plus,
    Cross,
    MultiLine,
    Periods,
    Eye,
    Check,
    Circle,
    GridPage,
    CommaPage,
    Letter,
    Cell,
    Flag,
    Exclamation
};

struct TImageRow
{
    int Index;
    TGlyph Glyph;
    QRgb Color;
    // Read only for TGlyph::Letter; the other rows leave it at 0.
    char Letter = 0;
};

// The colours are written as 0xAARRGGBB. The leading ff makes them opaque, and it matters because
// DrawGlyph reads them with fromRgba, which keeps the alpha.
constexpr QRgb Blue = 0xff3d8fd1;
constexpr QRgb Green = 0xff3aa55d;
constexpr QRgb Amber = 0xffe0a526;
constexpr QRgb Tomato = 0xffff6347;
constexpr QRgb Grey = 0xff8c96a0;
constexpr QRgb Teal = 0xff2aa198;
constexpr QRgb Violet = 0xff8a63d2;

// The order of the rows is free, since each names its own index; if two rows had the same index,
// the later one would win. Indexes without a row, such as 41 or 44 to 48, keep a null icon.
const TImageRow ImageRows[] = {
    {ImageIndex::Open, TGlyph::Folder, Amber},
    {ImageIndex::SaveView, TGlyph::Disk, Blue},
    {ImageIndex::SaveViewAs, TGlyph::DiskPlus, Blue},
    {ImageIndex::Copy, TGlyph::Pages, Grey},
    {ImageIndex::ChartLine, TGlyph::LineChart, Blue},
    {ImageIndex::ChartPie, TGlyph::Pie, Amber},
    {ImageIndex::ChartHistogram, TGlyph::Histogram, Teal},
    {ImageIndex::Help, TGlyph::Question, Blue},
    {ImageIndex::About, TGlyph::Info, Blue},
    {ImageIndex::Exit, TGlyph::Door, Tomato},
    {ImageIndex::Options, TGlyph::Gear, Grey},
    {ImageIndex::Filter, TGlyph::Funnel, Violet},
    {ImageIndex::RecentDocuments, TGlyph::Clock, Teal},
    {ImageIndex::Update, TGlyph::Arrows, Green},
    {ImageIndex::Log, TGlyph::Lines, Grey},
    {ImageIndex::Calendar, TGlyph::Calendar, Tomato},
    {ImageIndex::Compare, TGlyph::TwoBars, Violet},
    {ImageIndex::UnknownDocument, TGlyph::Page, Grey},
    {ImageIndex::Databases, TGlyph::Cylinder, Blue},
    {ImageIndex::Mail, TGlyph::Envelope, Amber},
    {ImageIndex::Browser, TGlyph::Globe, Blue},
    {ImageIndex::Dashboard, TGlyph::Tiles, Teal},
    {ImageIndex::Export, TGlyph::ArrowOut, Green},
    {ImageIndex::Transpose, TGlyph::Transpose, Violet},
    {ImageIndex::Round, TGlyph::Digits, Grey},
    {ImageIndex::Scoring, TGlyph::Star, Amber},
    {ImageIndex::WriteToCrm, TGlyph::ArrowUp, Tomato},
    {ImageIndex::Add, TGlyph::Plus, Green},
    {ImageIndex::Clear, TGlyph::Cross, Tomato},
    {ImageIndex::ChartMulti, TGlyph::MultiLine, Violet},
    {ImageIndex::Save, TGlyph::Disk, Teal},
    {ImageIndex::Periods, TGlyph::Periods, Teal},
    {ImageIndex::ViewOptions, TGlyph::Eye, Violet},
    {ImageIndex::On, TGlyph::Check, Green},
    {ImageIndex::Close, TGlyph::Cross, Grey},
    {ImageIndex::Grid, TGlyph::GridPage, Grey},
    {ImageIndex::Cell, TGlyph::Cell, Grey},
    {ImageIndex::Mark, TGlyph::Flag, Green},
    {ImageIndex::Priority, TGlyph::Exclamation, Tomato},
    {ImageIndex::Off, TGlyph::Circle, Grey},
    {ImageIndex::Visible, TGlyph::Eye, Green},
    {ImageIndex::Excel, TGlyph::GridPage, Green},
    {ImageIndex::Csv, TGlyph::CommaPage, Teal},
    {ImageIndex::Bitrix24, TGlyph::Letter, Blue, 'B'},
    {ImageIndex::SQLite, TGlyph::Cylinder, Teal},
    {ImageIndex::AmoCrm, TGlyph::Letter, Violet, 'A'},
};

// A sheet of paper with a folded corner, in a 32 x 32 box.
QPainterPath PagePath()
{
    QPainterPath path;
    path.moveTo(8, 3);
    path.lineTo(20, 3);
    path.lineTo(26, 9);
    path.lineTo(26, 29);
    path.lineTo(8, 29);
    path.closeSubpath();
    return path;
}

// Leaves its own pen and the near-white brush set on the painter, so a caller that draws on the
// page has to set its pen again.
void DrawPage(QPainter &p, const QColor &AColor)
{
    p.setPen(QPen(AColor.darker(140), 1.5));
    p.setBrush(QColor(0xf4, 0xf6, 0xf8));
    p.drawPath(PagePath());
    // These two lines add the turned-down flap: with the slanted edge from (20, 3) to (26, 9) they
    // close a triangle.
    p.drawLine(QPointF(20, 3), QPointF(20, 9));
    p.drawLine(QPointF(20, 9), QPointF(26, 9));
}

void DrawText(QPainter &p, const QRectF &ARect, const QString &AText, const QColor &AColor, int APixelSize)
{
    QFont font = p.font();
    font.setBold(true);
    // A pixel size follows the painter's scale and not the screen's resolution: 20 here becomes 10
    // pixels in the 16 pixel icon and 40 in the 64 pixel one.
    font.setPixelSize(APixelSize);
    p.setFont(font);
    p.setPen(AColor);
    p.drawText(ARect, Qt::AlignCenter, AText);
}

void DrawDisk(QPainter &p, const QColor &c)
{
    // The body comes first because the two light rectangles are painted over it.
    p.setPen(QPen(c.darker(150), 1.5));
    p.setBrush(c);
    p.drawRoundedRect(QRectF(5, 5, 22, 22), 3, 3);
    p.setBrush(QColor(0xf4, 0xf6, 0xf8));
    p.drawRect(QRectF(10, 5, 12, 8));
    p.drawRect(QRectF(9, 18, 14, 9));
}

// Every case draws in a 32 x 32 box, which MakeIcon scales to the real size. A case may leave pen,
// brush, font or transformation changed, because each pixmap gets a new painter and draws one
// glyph with it.
void DrawGlyph(QPainter &p, const TImageRow &ARow)
{
    const QColor c = QColor::fromRgba(ARow.Color);
    // The outline goes round filled shapes in a darker tone; the thick round-ended stroke is for
    // glyphs made of lines, such as arrows and charts.
    const QPen outline(c.darker(140), 1.5);
    const QPen stroke(c, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (ARow.Glyph) {
    case TGlyph::Folder: {
        p.setPen(outline);
        // The darker back is drawn first, so the front panel, which starts at y = 13, leaves only
        // a strip of it visible at the top.
        p.setBrush(c.darker(115));
        p.drawRoundedRect(QRectF(3, 7, 26, 20), 2, 2);
        p.setBrush(c);
        QPainterPath front;
        front.moveTo(3, 13);
        front.lineTo(29, 13);
        front.lineTo(27, 27);
        front.lineTo(3, 27);
        front.closeSubpath();
        p.drawPath(front);
        break;
    }
    case TGlyph::Disk:
        DrawDisk(p, c);
        break;
    case TGlyph::DiskPlus:
        DrawDisk(p, c);
        // The plus is green whatever the row's colour, and comes last so that it lies over the
        // disk's corner.
        p.setPen(QPen(QColor::fromRgba(Green), 3));
        p.drawLine(QPointF(24, 19), QPointF(24, 29));
        p.drawLine(QPointF(19, 24), QPointF(29, 24));
        break;
    case TGlyph::Pages:
        p.translate(-3, -2);
        DrawPage(p, c);
        // Translations add up: after (-3, -2) this one gives (3, 2), so the second page lies 6
        // right and 4 down from the first and covers part of it.
        p.translate(6, 4);
        DrawPage(p, c);
        break;
    case TGlyph::LineChart:
    case TGlyph::MultiLine: {
        p.setPen(QPen(QColor(0x90, 0x90, 0x90), 1.5));
        p.drawLine(QPointF(4, 28), QPointF(29, 28));
        p.drawLine(QPointF(4, 4), QPointF(4, 28));
        p.setPen(stroke);
        p.drawPolyline(QPolygonF({{6, 24}, {12, 16}, {18, 20}, {27, 8}}));
        // Both charts share the axes and the first line; the multiple one gets a second line in
        // amber on top.
        if (ARow.Glyph == TGlyph::MultiLine) {
            p.setPen(QPen(QColor::fromRgba(Amber), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({{6, 14}, {12, 22}, {19, 12}, {27, 18}}));
        }
        break;
    }
    case TGlyph::Pie:
        p.setPen(outline);
        p.setBrush(c);
        // Qt counts pie angles in sixteenths of a degree, anticlockwise from three o'clock. This
        // piece runs from 90 to 360 degrees and leaves the upper right quarter open.
        p.drawPie(QRectF(4, 4, 24, 24), 90 * 16, 270 * 16);
        p.setBrush(QColor::fromRgba(Blue));
        // The missing quarter, from 0 to 90 degrees, uses a box shifted 2 right and 2 up, so the
        // slice stands apart from the rest.
        p.drawPie(QRectF(6, 2, 24, 24), 0, 90 * 16);
        break;
    case TGlyph::Histogram:
    case TGlyph::TwoBars: {
        p.setPen(Qt::NoPen);
        const double heights[] = {12, 20, 8, 16};
        const int bars = ARow.Glyph == TGlyph::TwoBars ? 2 : 4;
        const double width = ARow.Glyph == TGlyph::TwoBars ? 9 : 5;
        for (int i = 0; i < bars; ++i) {
            p.setBrush(i % 2 ? c.lighter(130) : c);
            const double h = ARow.Glyph == TGlyph::TwoBars ? (i ? 22 : 14) : heights[i];
            // The bars stand on y = 28 with gaps of 2. Four bars 5 wide start at x = 5, 12, 19 and
            // 26; two bars 9 wide start at 5 and 16. A height of 12 gives a top at 16.
            p.drawRect(QRectF(5 + i * (width + 2), 28 - h, width, h));
        }
        break;
    }
    case TGlyph::Question:
    case TGlyph::Info:
    case TGlyph::Exclamation:
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        // The disc is painted before the sign, and both use the same box, which centres the sign
        // in it.
        p.drawEllipse(QRectF(3, 3, 26, 26));
        DrawText(p, QRectF(3, 3, 26, 26),
                 ARow.Glyph == TGlyph::Question   ? QStringLiteral("?")
                     : ARow.Glyph == TGlyph::Info ? QStringLiteral("i")
                                                  : QStringLiteral("!"),
                 Qt::white, 20);
        break;
    case TGlyph::Door:
        p.setPen(outline);
        p.setBrush(QColor(0xd8, 0xdc, 0xe0));
        p.drawRect(QRectF(5, 4, 14, 24));
        p.setPen(stroke);
        // The arrow starts inside the door, which ends at x = 19, and so has to be drawn after it.
        p.drawLine(QPointF(14, 16), QPointF(29, 16));
        p.drawPolyline(QPolygonF({{24, 11}, {29, 16}, {24, 21}}));
        break;
    case TGlyph::Gear: {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        // With the origin in the middle, one tooth rectangle can be repeated by turning the
        // painter; eight turns of 45 degrees make the full circle.
        p.translate(16, 16);
        for (int i = 0; i < 8; ++i) {
            p.drawRect(QRectF(-2.5, -14, 5, 8));
            p.rotate(45);
        }
        // The teeth reach from 6 to 14 units from the centre, so a disc of radius 9.5 covers their
        // inner ends. The light hole has to come after it.
        p.drawEllipse(QPointF(0, 0), 9.5, 9.5);
        p.setBrush(QColor(0xf4, 0xf6, 0xf8));
        p.drawEllipse(QPointF(0, 0), 4, 4);
        break;
    }
    case TGlyph::Funnel: {
        QPainterPath path;
        path.moveTo(3, 5);
        path.lineTo(29, 5);
        path.lineTo(19, 17);
        path.lineTo(19, 28);
        path.lineTo(13, 24);
        path.lineTo(13, 17);
        path.closeSubpath();
        p.setPen(outline);
        p.setBrush(c);
        p.drawPath(path);
        break;
    }
    case TGlyph::Clock:
        p.setPen(QPen(c, 2.5));
        p.setBrush(QColor(0xf4, 0xf6, 0xf8));
        p.drawEllipse(QRectF(4, 4, 24, 24));
        p.setPen(QPen(c.darker(130), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(16, 16), QPointF(16, 8));
        p.drawLine(QPointF(16, 16), QPointF(22, 19));
        break;
    case TGlyph::Arrows:
        p.setPen(stroke);
        p.setBrush(Qt::NoBrush);
        // Each arc spans 150 degrees, from 30 to 180 and from 210 to 360, leaving two gaps of 30
        // degrees. The arrowheads below have their corners at (25, 10) and (7, 22), close to where
        // the arcs start.
        p.drawArc(QRectF(6, 6, 20, 20), 30 * 16, 150 * 16);
        p.drawArc(QRectF(6, 6, 20, 20), 210 * 16, 150 * 16);
        p.drawPolyline(QPolygonF({{22, 4}, {25, 10}, {19, 11}}));
        p.drawPolyline(QPolygonF({{10, 28}, {7, 22}, {13, 21}}));
        break;
    case TGlyph::Lines:
        DrawPage(p, c);
        p.setPen(QPen(c, 2));
        // Gives lines at y = 13, 17, 21 and 25, all below the folded corner, which ends at 9.
        for (int y = 13; y <= 25; y += 4)
            p.drawLine(QPointF(11, y), QPointF(23, y));
        break;
    case TGlyph::Calendar:
        p.setPen(outline);
        p.setBrush(QColor(0xf4, 0xf6, 0xf8));
        p.drawRoundedRect(QRectF(4, 6, 24, 22), 2, 2);
        p.setBrush(c);
        p.drawRect(QRectF(4, 6, 24, 7));
        p.setPen(Qt::NoPen);
        p.setBrush(c.darker(120));
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 4; ++col)
                p.drawRect(QRectF(7 + col * 5.5, 16 + row * 5.5, 3.5, 3.5));
        break;
    case TGlyph::Page:
        DrawPage(p, c);
        DrawText(p, QRectF(8, 9, 18, 20), QStringLiteral("?"), c.darker(130), 15);
        break;
    case TGlyph::Cylinder:
        p.setPen(outline);
        p.setBrush(c);
        p.drawRect(QRectF(6, 8, 20, 17));
        // The bottom ellipse is filled over the lower edge of the body, which would otherwise show
        // as a straight line.
        p.drawEllipse(QRectF(6, 20, 20, 8));
        p.setPen(Qt::NoPen);
        // This rectangle without a border wipes out the upper arc of the bottom ellipse. It starts
        // at 6.8 because the side outline, 1.5 wide around x = 6, reaches to 6.75 and must stay.
        p.drawRect(QRectF(6.8, 9, 18.4, 15));
        p.setPen(outline);
        p.setBrush(c.lighter(130));
        // The lid is last, since it hides the body's straight top edge at y = 8.
        p.drawEllipse(QRectF(6, 4, 20, 8));
        break;
    case TGlyph::Envelope:
        p.setPen(outline);
        p.setBrush(c);
        p.drawRect(QRectF(3, 8, 26, 18));
        p.drawPolyline(QPolygonF({{3, 8}, {16, 19}, {29, 8}}));
        break;
    case TGlyph::Globe:
        p.setPen(QPen(c, 2));
        p.setBrush(c.lighter(160));
        p.drawEllipse(QRectF(4, 4, 24, 24));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(11, 4, 10, 24));
        p.drawLine(QPointF(4, 16), QPointF(28, 16));
        break;
    case TGlyph::Tiles:
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 4; ++i) {
            p.setBrush(i == 3 ? c.lighter(140) : c);
            // The remainder picks the column and the quotient the row: tile 3 lands at (17, 17). A
            // step of 13 with tiles of 11 leaves a gap of 2.
            p.drawRoundedRect(QRectF(4 + (i % 2) * 13, 4 + (i / 2) * 13, 11, 11), 2, 2);
        }
        break;
    case TGlyph::ArrowOut:
        // The page is grey in every case; only the arrow takes the row's colour.
        DrawPage(p, QColor::fromRgba(Grey));
        p.setPen(stroke);
        p.drawLine(QPointF(14, 20), QPointF(29, 20));
        p.drawPolyline(QPolygonF({{24, 15}, {29, 20}, {24, 25}}));
        break;
    case TGlyph::Transpose:
        p.setPen(stroke);
        p.drawLine(QPointF(6, 10), QPointF(24, 10));
        p.drawPolyline(QPolygonF({{20, 6}, {24, 10}, {20, 14}}));
        p.drawLine(QPointF(10, 6), QPointF(10, 26));
        p.drawPolyline(QPolygonF({{6, 22}, {10, 26}, {14, 22}}));
        break;
    case TGlyph::Digits:
        DrawText(p, QRectF(0, 0, 32, 32), QStringLiteral("0.0"), c.darker(120), 13);
        break;
    case TGlyph::Star: {
        QPolygonF star;
        for (int i = 0; i < 10; ++i) {
            // The ten corners alternate between radius 13 and 6, one every 36 degrees. Starting at
            // -90 points upwards, because y grows downwards: corner 0 is (16, 4), corner 1 about
            // (19.5, 12.1).
            const double r = i % 2 ? 6 : 13;
            const double a = (-90 + i * 36) * 3.14159265358979 / 180.0;
            // The centre is at 17 and not 16 because a five-pointed star reaches less far down
            // than up: it spans about 4 to 27.5.
            star << QPointF(16 + r * std::cos(a), 17 + r * std::sin(a));
        }
        p.setPen(outline);
        p.setBrush(c);
        p.drawPolygon(star);
        break;
    }
    case TGlyph::ArrowUp:
        p.setPen(stroke);
        p.drawLine(QPointF(16, 27), QPointF(16, 6));
        p.drawPolyline(QPolygonF({{9, 13}, {16, 6}, {23, 13}}));
        p.drawLine(QPointF(6, 28), QPointF(26, 28));
        break;
    case TGlyph::Plus:
        p.setPen(QPen(c, 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(16, 6), QPointF(16, 26));
        p.drawLine(QPointF(6, 16), QPointF(26, 16));
        break;
    case TGlyph::Cross:
        p.setPen(QPen(c, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 8), QPointF(24, 24));
        p.drawLine(QPointF(24, 8), QPointF(8, 24));
        break;
    case TGlyph::Periods:
        p.setPen(outline);
        for (int i = 0; i < 3; ++i) {
            // The middle one of the three boxes has the full colour and its neighbours a lighter
            // one.
            p.setBrush(i == 1 ? c : c.lighter(150));
            p.drawRect(QRectF(4 + i * 8.5, 10, 7, 14));
        }
        break;
    case TGlyph::Eye: {
        QPainterPath eye;
        eye.moveTo(3, 16);
        // A quadratic curve goes only halfway to its control point here: with 3 and 29 the lids
        // reach y = 9.5 and 22.5, which leaves room for the pupil from 11 to 21.
        eye.quadTo(16, 3, 29, 16);
        eye.quadTo(16, 29, 3, 16);
        p.setPen(QPen(c, 2));
        p.setBrush(QColor(0xf4, 0xf6, 0xf8));
        p.drawPath(eye);
        p.setBrush(c);
        p.drawEllipse(QPointF(16, 16), 5, 5);
        break;
    }
    case TGlyph::Check:
        p.setPen(QPen(c, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({{6, 17}, {13, 24}, {26, 8}}));
        break;
    case TGlyph::Circle:
        p.setPen(QPen(c, 3));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(7, 7, 18, 18));
        break;
    case TGlyph::GridPage:
        DrawPage(p, c);
        p.setPen(QPen(c, 1.5));
        for (int y = 13; y <= 25; y += 4)
            p.drawLine(QPointF(10, y), QPointF(24, y));
        p.drawLine(QPointF(15, 11), QPointF(15, 27));
        p.drawLine(QPointF(20, 11), QPointF(20, 27));
        break;
    case TGlyph::CommaPage:
        DrawPage(p, c);
        DrawText(p, QRectF(8, 9, 18, 20), QStringLiteral(",;"), c.darker(110), 14);
        break;
    case TGlyph::Letter:
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(3, 3, 26, 26), 6, 6);
        // A row with this glyph has to set Letter.
        DrawText(p, QRectF(3, 3, 26, 26), QString(QLatin1Char(ARow.Letter)), Qt::white, 19);
        break;
    case TGlyph::Cell:
        p.setPen(QPen(c, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(4, 7, 24, 18));
        p.drawLine(QPointF(4, 16), QPointF(28, 16));
        p.drawLine(QPointF(16, 7), QPointF(16, 25));
        p.setBrush(QColor::fromRgba(Amber));
        // The lower right quarter is filled after the grid lines, so its border replaces them
        // there.
        p.drawRect(QRectF(16, 16, 12, 9));
        break;
    case TGlyph::Flag:
        p.setPen(QPen(c.darker(140), 2));
        p.drawLine(QPointF(8, 4), QPointF(8, 29));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        // The cloth starts at x = 9, the right edge of the pole, which is 2 wide around x = 8.
        p.drawPolygon(QPolygonF({{9, 5}, {27, 10}, {9, 16}}));
        break;
    }
}

QIcon MakeIcon(const TImageRow &ARow)
{
    QIcon icon;
    // Each size is drawn anew from the shapes instead of being scaled from one bitmap, and QIcon
    // later picks the one that suits the requested size.
    for (const int size : {16, 32, 64}) {
        QPixmap pixmap(size, size);
        // A new pixmap has undefined contents, so it has to be cleared before anything is drawn.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // Maps the 32 unit box to the pixmap: the factor is 0.5, 1 or 2, and pen widths scale with
        // it.
        painter.scale(size / 32.0, size / 32.0);
        DrawGlyph(painter, ARow);
        // Painting has to be finished before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// One holder for the whole process, created at the first call. The three cursor methods share it,
// and an empty pointer means that no wait cursor is held.
std::unique_ptr<ICursorSaver> &WaitCursorHolder()
{
    static std::unique_ptr<ICursorSaver> holder;
    return holder;
}

} // namespace

// The vector starts with a null icon for each of the 57 indexes and the rows fill in their own.
// Row indexes are not checked, so Count must stay above the highest one used in ImageRows.
TImageList::TImageList() : FIcons(ImageIndex::Count)
{
    for (const TImageRow &row : ImageRows)
        FIcons[std::size_t(row.Index)] = MakeIcon(row);
}

// An index outside the list gives a null icon, just as a gap does, so HasImage answers false for
// both.
QIcon TImageList::Icon(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        return {};
    return FIcons[std::size_t(AIndex)];
}

TdmMain::TdmMain(QObject *AParent) : QObject(AParent)
{
    setObjectName(QStringLiteral("dmMain"));
    // ImageList is a member and so is already built here; code that finds dmMain set also finds
    // the pictures ready.
    dmMain = this;
}

TdmMain::~TdmMain()
{
    // If a later module has taken over the pointer, destroying the earlier one must not clear it.
    if (dmMain == this)
        dmMain = nullptr;
}

// The selectors go by class and by object name, as in QTabWidget#tbcMenu. Renaming such a widget
// drops its styling without an error, so names here and in the interface have to change together.
QString TdmMain::MainStyle()
{
    // Dark ribbon and tab strips with the tomato accent of the menus.
    return QStringLiteral(R"(
QWidget#Layout1 { background: #2f3338; }
QTabWidget#tbcMenu::pane { border: none; background: #3a3f45; }
QTabWidget#tbcMenu > QStackedWidget > QWidget, TUIRibbonScrollBox, TUIRibbonScrollBox > QWidget, QWidget#Content,
TUIRibbonGroup, TUIRibbonGroup QWidget#Body { background: #3a3f45; }
QTabWidget#tbcMenu > QTabBar { qproperty-drawBase: 0; }
QWidget#Layout1 QToolButton::menu-button { border: none; width: 12px; background: transparent; }
QTabWidget#tbcMenu > QTabBar::tab { background: #2f3338; color: #d7dce1; padding: 4px 14px; border: none; }
QTabWidget#tbcMenu > QTabBar::tab:selected { background: #3a3f45; color: #ffffff; border-top: 2px solid #ff6347; }
QWidget#Layout1 QToolButton { color: #e6e9ec; background: transparent; border: 1px solid transparent; border-radius: 3px; padding: 2px; }
QWidget#Layout1 QToolButton:hover { background: #4a5158; border-color: #5d666f; }
QWidget#Layout1 QToolButton:checked { background: #55606a; }
QWidget#Layout1 QToolButton:disabled { color: #7f8890; }
QWidget#Layout1 QLabel { color: #c8ced4; }
TUIRibbonGroup { border-right: 1px solid #4d545b; }
QTabWidget#tbcAnalyze::pane { border: none; }
QTabWidget#tbcAnalyze > QTabBar::tab { background: #e4e7ea; color: #2f3338; padding: 4px 10px; margin-right: 1px; }
QTabWidget#tbcAnalyze > QTabBar::tab:selected { background: #ffffff; border-top: 2px solid #ff6347; }
QWidget#recStarter { background: #f4f6f8; }
)");
}

// Unlike MainStyle, these rules name no objects: each dialog, push button and tool button under
// the widget that gets the sheet is styled.
QString TdmMain::StyleBook1()
{
    return QStringLiteral(R"(
QDialog { background: #404040; color: #ffffff; }
QPushButton { background: #5a5a5a; color: #ffffff; border: 1px solid #777777; padding: 4px 18px; border-radius: 3px; }
QPushButton:hover { background: #6a6a6a; }
QToolButton { background: transparent; color: #ffffff; border: none; }
)");
}

void TdmMain::CursorWait()
{
    std::unique_ptr<ICursorSaver> &holder = WaitCursorHolder();
    // The saver has to outlive this call, so it goes into the shared holder. A second call finds
    // it filled and creates nothing.
    if (!holder)
        holder = TCursorSaver::Create(Qt::WaitCursor);
}

bool TdmMain::IsCursorWaiting()
{
    return WaitCursorHolder() != nullptr;
}

// Does nothing when no cursor is held; afterwards CursorWait can take a new one.
void TdmMain::ReleaseCursorWait()
{
    WaitCursorHolder().reset();
}

// The reference is valid only while the module lives, so it should not be kept beyond that.
TdmMain &DataModule()
{
    if (!dmMain)
        throw Exception(QStringLiteral("The data module dmMain is not created"));
    return *dmMain;
}
