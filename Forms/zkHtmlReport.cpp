/*
 * Builds a report as one HTML string and stores it in a folder of the user's own under the
 * temporary directory. Build writes the heading and the periods, then lets ViewToHtml append views
 * to FResult as a chart image, a ratios block or a grid turned into a table. Content is read from
 * what a frame currently shows, so the document has to be activated and the view loaded first.
 * FOnlyCurrent, FHeader and FFirstHeading carry state between the views of one run, and Build sets
 * them anew each time.
 */
#include "Forms/zkHtmlReport.h"

#include "Foundation/Project/QRD.h"
#include "Foundation/Runtime/zkAtomicFile.h"
#include "Foundation/Text/zkFormat.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Foundation/Vocabulary/zkTypes.h"
#include "Frames/zkFrameHost.h"

#include "Platform/Exception.h"

#include <QBuffer>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace ReportHtml;

constexpr int Base64Line = 76;

// These are compared with what ActiveViewTab returns, so they must match the frame's tab names to
// the letter.
const QString KanbanTab = QStringLiteral("tbFullPivot");
const QString RatiosTab = QStringLiteral("tbFastPivot");
// WriteReportFile turns the carriage return into a line feed.
const QString BlockEnd = QStringLiteral(" <br/>\r");

// Meant for text that is already escaped: HtmlEscape run afterwards would escape the ampersands of
// these entities, and the page would show their codes instead of the signs.
QString ReplaceMarks(QString AText, bool AArrows)
{
    AText.replace(QChar(0x20BD), QLatin1String("&#8381;"));
    if (AArrows) {
        AText.replace(QChar(0x25B2), QLatin1String("&#9650;"));
        AText.replace(QChar(0x25BC), QLatin1String("&#9660;"));
    }
    return AText;
}

QString EscapedCells(const QString &ALine, const QString &ASeparator)
{
    // Split before escaping, because the entities HtmlEscape writes end in a semicolon themselves
    // and would be cut into extra cells. The separator is markup and stays unescaped.
    QStringList cells = ALine.split(QLatin1Char(';'));
    for (QString &cell : cells)
        cell = HtmlEscape(cell);
    return cells.join(ASeparator);
}

} // namespace

QString HtmlEscape(const QString &AText)
{
    QString result;
    result.reserve(AText.size());
    // A single pass over the source, so the ampersand of an entity just written is not escaped
    // again.
    for (const QChar c : AText) {
        switch (c.unicode()) {
        case '&':
            result += QLatin1String("&amp;");
            break;
        case '<':
            result += QLatin1String("&lt;");
            break;
        case '>':
            result += QLatin1String("&gt;");
            break;
        case '"':
            result += QLatin1String("&quot;");
            break;
        case '\'':
            result += QLatin1String("&#39;");
            break;
        default:
            result += c;
        }
    }
    return result;
}

QString GridToHtmlTable(const QString &AGridText)
{
    // An empty text splits into one empty line, which is dropped below, and gives a table without
    // rows.
    QStringList lines = AGridText.split(QLatin1Char('\n'));
    // The last line's line feed starts no row.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QString text;
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        line = i == 0
            ? T1 + EscapedCells(line, T2) + QLatin1String("</th>")
            : QLatin1String("<td>") + EscapedCells(line, QStringLiteral("</td><td>")) + QLatin1String("</td>");
        line = (i % 2 == 1 ? QLatin1String("<tr>") + line : T3 + line) + QLatin1String("</tr>");
        text += ReplaceMarks(line, false) + QLatin1Char('\n');
    }
    return ReplaceMarks(T4 + text + QLatin1String("</table>"), true);
}

QString BitmapToBase64Png(const QImage &AImage)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    AImage.save(&buffer, "PNG");
    const QByteArray encoded = png.toBase64();
    QString result;
    result.reserve(encoded.size() + encoded.size() / Base64Line + 1);
    // 200 encoded characters become lines of 76, 76 and 48 with two line feeds, none after the
    // last. A null image encodes nothing and gives an empty string.
    for (qsizetype i = 0; i < encoded.size(); i += Base64Line) {
        if (i > 0)
            result += QLatin1Char('\n');
        result += QString::fromLatin1(encoded.mid(i, Base64Line));
    }
    return result;
}

QString EvaluationColour(TEvaluation AValue)
{
    switch (AValue) {
    case TEvaluation::Awful:
    case TEvaluation::Bad:
    case TEvaluation::WorseUsual:
        return Red;
    case TEvaluation::BetterUsual:
    case TEvaluation::Good:
    case TEvaluation::Excellent:
        return Teal;
    default:
        return {};
    }
}

QString ReportHeading(const QString &ADocumentName)
{
    // The folder goes first, so a dot in a folder's name is not taken for the start of an
    // extension. A file name without a dot stays whole.
    QString name = QFileInfo(ADocumentName).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        const QString extension = name.mid(dot);
        name.remove(name.indexOf(extension), extension.size());
    }
    return name;
}

QString PrivateReportFolder(const QString &ATempDir)
{
    // The user id keeps the folders of several users apart in a shared temporary directory.
    const QString folder = QDir(ATempDir).filePath(QStringLiteral("Talvex-%1").arg(ulong(getuid())));
    const QByteArray path = QFile::encodeName(folder);
    // Throws, so each check below can count on the earlier ones having passed.
    const auto fail = [&folder](const QString &AReason) {
        throw Exception(QStringLiteral("The report folder \"%1\" cannot be used: %2").arg(folder, AReason));
    };
    // A folder left by an earlier report is accepted, so EEXIST passes here; what stands under
    // that name is examined below.
    if (mkdir(path.constData(), S_IRWXU) != 0 && errno != EEXIST)
        fail(QString::fromLocal8Bit(strerror(errno)));
    struct stat info = {};
    // lstat describes a link itself instead of following it, so a link is refused below even when
    // it leads to a folder.
    if (lstat(path.constData(), &info) != 0)
        fail(QString::fromLocal8Bit(strerror(errno)));
    if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode))
        fail(QStringLiteral("it is not a folder"));
    if (info.st_uid != getuid())
        fail(QStringLiteral("it belongs to another user"));
    // mkdir's mode applies only to a folder it creates, so an existing one is narrowed here, for
    // example from 0755 to 0700. The mask takes off the file type bits, which would otherwise make
    // the modes differ every time.
    if ((info.st_mode & 0777) != S_IRWXU && chmod(path.constData(), S_IRWXU) != 0)
        fail(QString::fromLocal8Bit(strerror(errno)));
    return folder;
}

QString WriteReportFile(const QString &AHtml, const QString &ATempDir)
{
    const QString fileName = QDir(PrivateReportFolder(ATempDir)).filePath(ReportFileName);
    QString text = AHtml;
    // Pairs go first: if single carriage returns were replaced before them, each pair would end up
    // as two line feeds.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    TAtomicFile::Save(fileName, text.toUtf8());
    return fileName;
}

QString THtmlReport::Build(const QString &AHeader, bool AOnlyCurrent)
{
    FOnlyCurrent = AOnlyCurrent;
    FFirstHeading = true;
    FResult = H1;
    // Taken before the loop below activates other documents, so the heading and periods belong to
    // the document that was current at the start.
    IAnalysisFrame *current = FSite.CurrentFrame();
    FHeader = !AHeader.isEmpty() ? AHeader : current ? ReportHeading(current->DocumentName()) : QString();
    FResult += H2 + Teal + H3 + HtmlEscape(FHeader) + QLatin1String(" </span>");
    if (current) {
        const TFramePeriods periods = current->Periods();
        FResult +=
            H4 + DateToStr(periods.CurFrom) + QLatin1String(" - ") + DateToStr(periods.CurTo) + QLatin1String("</b> ");
        if (periods.IsComparePeriods)
            FResult += GlobalStrings.CompareTo + QLatin1Char(' ') + DateToStr(periods.BaseFrom) + QLatin1String(" - ") +
                DateToStr(periods.BaseTo);
    }
    FResult += QLatin1String(" </div>");

    if (AOnlyCurrent) {
        // The false has no effect here, since FOnlyCurrent alone makes ViewToHtml load the view.
        if (current && current->QrdFile())
            ViewToHtml(*current, *current->QrdFile()->View(), false);
    } else {
        for (int i = 0; i < FSite.DocumentCount(); ++i) {
            IAnalysisFrame *frame = FSite.ActivateDocument(i);
            TQRDQrdFile *file = frame ? frame->QrdFile() : nullptr;
            TQRDViews *views = file ? file->Views() : nullptr;
            if (!views)
                continue;
            // The default view stands first; it is left out unless it is the only one.
            const int count = views->Count();
            // Three views give 1 and 2; a single view gives 0 with AIsFirst true; without views
            // the loop does not run.
            for (int j = count <= 1 ? 0 : 1; j < count; ++j)
                ViewToHtml(*frame, *views->Elements(j), j == 0);
        }
    }
    FResult += QLatin1String("</body> </html>");
    return FResult;
}

void THtmlReport::ViewToHtml(IAnalysisFrame &AFrame, TQRDView &AView, bool AIsFirst)
{
    // A lone default view in a full report is not loaded and gets no title; its block is taken
    // from what the frame already shows.
    if (FOnlyCurrent || !AIsFirst) {
        AFrame.LoadView(&AView);
        QString title = !AView.Comment.isEmpty() ? AView.Comment : AView.Name;
        const TQRDTrigger *trigger = AView.Trigger();
        if (trigger && trigger->ShowType == TRobotShowType::Chart) {
            if (!FOnlyCurrent)
                AFrame.SetChartSizeForHTML();
            FResult += HtmlEscape(title) + QLatin1String(" <br/>\r") + ChartToHtmlImage(AFrame);
            // In a full report the chart stands for the whole view. For the current view alone,
            // the code goes on to the table or ratios as well.
            if (!FOnlyCurrent)
                return;
        }
        const QString tab = AFrame.ActiveViewTab();
        // This tab adds no block and no BlockEnd; a chart written above stays in the page.
        if (tab == KanbanTab)
            return;
        if (tab == RatiosTab) {
            const TEvaluation evaluation = AFrame.RatiosEvaluation();
            title = EvaluationText(evaluation);
            // Only the first ratios view of a run adds its evaluation to FHeader. The heading
            // already written to FResult does not change.
            if (FFirstHeading) {
                FHeader += QLatin1Char(' ') + title;
                FFirstHeading = false;
            }
            FResult += V1 + HtmlEscape(AView.Name) + V2 + GlobalStrings.ProjectFile + QLatin1String(": ") +
                HtmlEscape(QFileInfo(AFrame.DocumentName()).fileName()) + QLatin1String("</div> </td> ") + V3 +
                EvaluationColour(evaluation) + V4 + HtmlEscape(title) +
                QLatin1String("</span></td> </tr> </table> </div> ");
        }
    }
    // Record ids go as plain ids: a link formula means nothing in a page.
    const QString block = AFrame.ActiveViewTab() == RatiosTab
        ? AFrame.RatiosHtml()
        : GridToHtmlTable(AFrame.ActiveGridToString(QLatin1Char(';'), false));
    // EscapedCells splits on the semicolon that the grid text is asked for with, so the two must
    // change together.
    FResult += block + BlockEnd;
}

QString THtmlReport::ChartToHtmlImage(IAnalysisFrame &AFrame)
{
    // The picture shows the frame as it is now, which is why ViewToHtml sets the chart size before
    // calling this.
    return I1 + BitmapToBase64Png(FSite.GrabChart(&AFrame)) + I2;
}
