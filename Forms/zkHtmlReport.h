#pragma once

// The analysis as one HTML page: the heading with the document name and periods, then a
// block per saved view (the chart as an embedded PNG, the evaluation, the view's table).
// Built from plain strings with inline styles; every text that comes from the data is
// escaped. The window supplies the frames and the chart pictures through IReportSite.

#include "Foundation/Vocabulary/QRD.Types.h"

#include <QDir>
#include <QImage>
#include <QString>

class IAnalysisFrame;
class TQRDView;

namespace ReportHtml {
// The page's fixed pieces; the blanks at their ends belong to them.
inline const QString H1 =
    QStringLiteral(R"(<!DOCTYPE html> <html> <body style="font-family: arial,sans-serif;color: #292F33; ">)");
inline const QString H2 = QStringLiteral(R"(<span style="font-size: 150%; color: )");
inline const QString H3 = QStringLiteral(R"(width: 700px;">)");
inline const QString H4 =
    QStringLiteral(R"(  <div style="font-family: arial,sans-serif; border-collapse: collapse;font-size: 75%;"> <b>)");
inline const QString V1 = QStringLiteral(
    R"( <div >   <table> <tr>  <td width="420"><div style="margin-left: 20px;font-size: 125%;color: #707070;"><b>)");
inline const QString V2 =
    QStringLiteral(R"( </b> </div>  <div style="margin-left: 20px;font-size: 75%;color: #707070;">)");
inline const QString V3 = QStringLiteral(R"( <td style="font-size: 200%;color:)");
inline const QString V4 = QStringLiteral(R"("><span style="margin-left: 5px;">)");
inline const QString T1 = QStringLiteral(R"(<th style="border: 1px solid #dddddd; text-align: left; padding: 8px;">)");
inline const QString T2 =
    QStringLiteral(R"(</th><th style="border: 1px solid #dddddd; text-align: left; padding: 8px;">)");
inline const QString T3 = QStringLiteral(R"(<tr style="background-color: #dddddd;"> )");
inline const QString T4 =
    QStringLiteral(R"(<table style="font-family: arial, sans-serif; border-collapse: collapse; "> )");
inline const QString I1 = QStringLiteral(R"(<img style="display:block;" id="base64image" src="data:image/png;base64,)");
inline const QString I2 = QStringLiteral(R"(" alt="Chart" />)");
// The heading's and the good evaluations' colour, the bad evaluations' colour.
inline const QString Teal = QStringLiteral("#2a726f;");
inline const QString Red = QStringLiteral("#F65314;");
} // namespace ReportHtml

// "&", "<", ">", '"' and "'" as entities.
QString HtmlEscape(const QString &AText);
// The grid as text (a header line, then a line per row, cells ended or separated by ";")
// as a striped table; each cell is escaped on its own.
QString GridToHtmlTable(const QString &AGridText);
// PNG, then Base64 with a line feed after every 76 characters.
QString BitmapToBase64Png(const QImage &AImage);
// The colour of the evaluation block: red for the bad ones, teal for the good, else empty.
QString EvaluationColour(TEvaluation AValue);
// The document's file name with the first occurrence of its extension removed.
QString ReportHeading(const QString &ADocumentName);

// The report file's name.
inline const QString ReportFileName = QStringLiteral("TalvexReport.html");
// The folder of report files in ATempDir that only this user can enter: made with mode
// 0700 when missing, narrowed to it when it is the user's own; a link or a folder of
// another user raises.
QString PrivateReportFolder(const QString &ATempDir = QDir::tempPath());
// Writes the page there in place of an older one, atomically and checked, every line
// break (a lone carriage return too) a line feed, in UTF-8; raises when that fails.
// The file's full name.
QString WriteReportFile(const QString &AHtml, const QString &ATempDir = QDir::tempPath());

// What the page needs of the window.
class IReportSite
{
public:
    virtual ~IReportSite() = default;
    // The frame of the active document tab; null without one.
    virtual IAnalysisFrame *CurrentFrame() = 0;
    // The document tabs, the start page's "+" left out.
    virtual int DocumentCount() const = 0;
    // Makes the tab active; its frame.
    virtual IAnalysisFrame *ActivateDocument(int AIndex) = 0;
    // The frame's chart as shown, once its tab and view are laid out.
    virtual QImage GrabChart(IAnalysisFrame *AFrame) = 0;
};

class THtmlReport
{
public:
    explicit THtmlReport(IReportSite &ASite) : FSite(ASite) {}

    // With AOnlyCurrent the current frame's default view, else every view of every
    // document. AHeader empty: the heading is the current document's name.
    QString Build(const QString &AHeader, bool AOnlyCurrent);
    // The heading, with the first Ratios view's evaluation added: the e-mail's subject.
    const QString &Header() const { return FHeader; }

private:
    void ViewToHtml(IAnalysisFrame &AFrame, TQRDView &AView, bool AIsFirst);
    QString ChartToHtmlImage(IAnalysisFrame &AFrame);

    IReportSite &FSite;
    bool FOnlyCurrent = false;
    QString FResult;
    QString FHeader;
    bool FFirstHeading = true;
};
