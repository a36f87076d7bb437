// The analysis as an HTML page (the views walk, the blocks, the escaping, the chart
// picture), the report file, and the page sent by e-mail to a TLS sink on 127.0.0.1.

#include "FakeSmtpServer.h"
#include "Forms/zkHtmlReport.h"
#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Text/zkDateTime.h"
#include "Foundation/Text/zkFormat.h"
#include "Frames/FrameFixture.h"
#include "Platform/Smtp/zkSmtp.h"
#include "ShellFixture.h"

#include <QFileInfo>
#include <QLabel>
#include <QSslSocket>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QUrl>
#include <QVBoxLayout>

#include <sys/stat.h>

// Texts compared as UTF-8, so that a difference shows.
#define EXPECT_TEXT(AActual, AExpected) EXPECT_EQ(QString(AActual).toStdString(), QString(AExpected).toStdString())

namespace {

// The page's pieces as the page must hold them, blanks at the ends included.
const QString H1 = R"(<!DOCTYPE html> <html> <body style="font-family: arial,sans-serif;color: #292F33; ">)";
// It breaks off just before the colour. The tests add that with its semicolon, as in "#2a726f;",
// and H3 carries on from there. V3 and V4 enclose a colour in the same way.
const QString H2 = R"(<span style="font-size: 150%; color: )";
const QString H3 = R"(width: 700px;">)";
const QString H4 = R"(  <div style="font-family: arial,sans-serif; border-collapse: collapse;font-size: 75%;"> <b>)";
// A ratios block is V1, the escaped view name, V2, the project file line, V3, the colour, V4 and
// the evaluation text.
const QString V1 =
    R"( <div >   <table> <tr>  <td width="420"><div style="margin-left: 20px;font-size: 125%;color: #707070;"><b>)";
const QString V2 = R"( </b> </div>  <div style="margin-left: 20px;font-size: 75%;color: #707070;">)";
const QString V3 = R"( <td style="font-size: 200%;color:)";
const QString V4 = R"("><span style="margin-left: 5px;">)";
const QString T1 = R"(<th style="border: 1px solid #dddddd; text-align: left; padding: 8px;">)";
// Ends one header cell and begins the next, so the ";" that closes a header line leaves one empty
// header cell at the end of the row.
const QString T2 = R"(</th><th style="border: 1px solid #dddddd; text-align: left; padding: 8px;">)";
// Opens a shaded row. The header has it and then every second data row; the rows between open with
// a plain tr.
const QString T3 = R"(<tr style="background-color: #dddddd;"> )";
const QString T4 = R"(<table style="font-family: arial, sans-serif; border-collapse: collapse; "> )";
// I1 and I2 are also the marks between which PageImage looks for the picture's data, so they must
// match the page exactly.
const QString I1 = R"(<img style="display:block;" id="base64image" src="data:image/png;base64,)";
const QString I2 = R"(" alt="Chart" />)";

const TDateTime CurFrom = EncodeDate(2024, 3, 1);
const TDateTime CurTo = EncodeDate(2024, 3, 31);
// The base period is the whole of February 2024, a leap year, hence the 29th below.
const TDateTime BaseFrom = EncodeDate(2024, 2, 1);
const TDateTime BaseTo = EncodeDate(2024, 2, 29);

// The document tabs as the page sees them; records the activations.
class FakeReportSite final : public IReportSite
{
public:
    // Borrowed pointers: the frames belong to the test and must outlive the site.
    QList<FakeFrame *> Frames;
    // Follows ActivateDocument, so CurrentFrame() answers with the document activated last.
    int Current = 0;
    QStringList Log;

    IAnalysisFrame *CurrentFrame() override { return Frames.isEmpty() ? nullptr : Frames[Current]; }
    int DocumentCount() const override { return int(Frames.size()); }
    IAnalysisFrame *ActivateDocument(int AIndex) override
    {
        Log << QStringLiteral("activate %1").arg(AIndex);
        Current = AIndex;
        return Frames[AIndex];
    }
    QImage GrabChart(IAnalysisFrame *) override
    {
        Log << QStringLiteral("grab");
        // The picture is the same on each call, so a test can call GrabChart itself to work out
        // the base64 text it expects. Such a call also adds a "grab" to Log.
        QImage image(8, 4, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        return image;
    }
};

// ATab and AChart settle what the expected pages below hold for a view: "tbData" gives its grid,
// "tbFastPivot" a ratios block, and "tbFullPivot" a picture with AChart and nothing without it.
// The returned view belongs to the file.
TQRDView *AddView(TQRDQrdFile &AFile, const QString &AName, const QString &ATab, bool AChart = false,
                  const QString &AComment = QString())
{
    // The list of views is made with the first view, so a fresh file can be passed in.
    if (!AFile.Views())
        AFile.SetViews(std::make_unique<TQRDViews>());
    TQRDView *view = AFile.Views()->Add();
    view->Name = AName;
    view->TabName = ATab;
    view->Comment = AComment;
    auto trigger = std::make_unique<TQRDTrigger>();
    trigger->ShowType = AChart ? TRobotShowType::Chart : TRobotShowType::Table;
    view->SetTrigger(std::move(trigger));
    return view;
}

QString Heading(const QString &AHeader, bool ACompare = false)
{
    // AHeader goes in as it is, so a caller with special characters passes them escaped already.
    // The dates go through DateToStr and follow the format settings in force.
    QString text =
        H1 + H2 + "#2a726f;" + H3 + AHeader + " </span>" + H4 + DateToStr(CurFrom) + " - " + DateToStr(CurTo) + "</b> ";
    // The blank after the closing b tag stands in both cases, so without a comparison two blanks
    // come before the closing div.
    if (ACompare)
        text += "Compare to " + DateToStr(BaseFrom) + " - " + DateToStr(BaseTo);
    return text + " </div>";
}

// The PNG of the page's first picture.
QImage PageImage(const QString &APage)
{
    const qsizetype from = APage.indexOf(I1);
    const qsizetype to = APage.indexOf(I2, from);
    // A page without a picture gives a null image, which callers test with isNull().
    if (from < 0 || to < 0)
        return {};
    const QString base64 = APage.mid(from + I1.size(), to - from - I1.size());
    for (const QString &line : base64.split('\n'))
        EXPECT_LE(line.size(), 76);
    // fromBase64 skips the line breaks, so the lines need no joining.
    return QImage::fromData(QByteArray::fromBase64(base64.toLatin1()), "PNG");
}

// These tests run THtmlReport without a window: NewFrame supplies the documents, FakeReportSite
// presents them as tabs, and FrameLog and the site's Log tell what the report did with them.
class HtmlReportTest : public ShellFixture
{
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        InitializeSettings();
        // The expected pages hold English words such as "Compare to" and "Bad", so the language is
        // fixed here.
        GlobalStrings = TGlobalStrings::EnglishDefaults();
    }

    FakeFrame *NewFrame(const QString &AName)
    {
        auto qrd = std::make_unique<TQRDQrdFile>();
        auto frame = std::make_unique<FakeFrame>(AName, true, false, &FrameLog);
        // The frame gets a plain pointer, while Files owns the project file.
        frame->Qrd = qrd.get();
        frame->PeriodValues.CurFrom = CurFrom;
        frame->PeriodValues.CurTo = CurTo;
        frame->PeriodValues.BaseFrom = BaseFrom;
        frame->PeriodValues.BaseTo = BaseTo;
        Files.push_back(std::move(qrd));
        // Taken before the move. It stays valid when OwnFrames grows, because only the unique_ptr
        // moves and not the frame.
        FakeFrame *raw = frame.get();
        OwnFrames.push_back(std::move(frame));
        return raw;
    }

    std::vector<std::unique_ptr<TQRDQrdFile>> Files;
    // Declared after Files, so the frames are destroyed before the project files they point to.
    std::vector<std::unique_ptr<FakeFrame>> OwnFrames;
};

} // namespace

TEST_F(HtmlReportTest, TheGridBecomesAStripedTableWithEveryCellEscaped)
{
    const QString grid = QString::fromUtf8("Name;Sum ₽;Trend;\n"
                                           "<b>&;5 ₽;▲;\n"
                                           "a;b;▼;\n"
                                           "x&y;;;\n");
    // A line ends with ";", so each row has an empty fourth cell. The sign ₽ becomes &#8381;, ▲
    // becomes &#9650; and ▼ becomes &#9660;. The header and the second data row are shaded, the
    // first and third are not.
    const QString expected = T4 + T3 + T1 + "Name" + T2 + "Sum &#8381;" + T2 + "Trend" + T2 + "</th></tr>\n" +
        "<tr><td>&lt;b&gt;&amp;</td><td>5 &#8381;</td><td>&#9650;</td><td></td></tr>\n" + T3 +
        "<td>a</td><td>b</td><td>&#9660;</td><td></td></tr>\n" +
        "<tr><td>x&amp;y</td><td></td><td></td><td></td></tr>\n" + "</table>";
    EXPECT_TEXT(GridToHtmlTable(grid), expected);
    // An empty grid still gives a well-formed table, one without rows.
    EXPECT_EQ(GridToHtmlTable(QString()), T4 + "</table>");
}

TEST_F(HtmlReportTest, TheHeadingDropsTheFirstOccurrenceOfTheExtension)
{
    // The extension is cut where it first occurs in the name and not at the end: "my.qrd plan.qrd"
    // loses the one after "my" and keeps the last. A folder in front is dropped, and a name
    // without an extension stays whole.
    const struct
    {
        const char *Name;
        const char *Heading;
    } cases[] = {
        {"Sales.qrd", "Sales"},         {"/data/Deals.xlsx", "Deals"},
        {"a.qrd.qrd", "a.qrd"},         {"my.qrd plan.qrd", "my plan.qrd"},
        {"NoExtension", "NoExtension"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReportHeading(QString::fromUtf8(c.Name)), QString::fromUtf8(c.Heading)) << c.Name;
}

TEST_F(HtmlReportTest, OneViewIsReportedAloneAndComparisonShowsOnlyWhileComparing)
{
    // Each pass has its own frame and site, so the comparison flag is all that differs; the trace
    // tells which pass failed.
    for (const bool compare : {false, true}) {
        SCOPED_TRACE(compare);
        FakeFrame *frame = NewFrame("Sales.qrd");
        frame->PeriodValues.IsComparePeriods = compare;
        AddView(*frame->Qrd, "Automatic", "tbData");
        frame->ViewTab = "tbData";
        frame->Grids[""] = "A;B;\n1;2;\n";
        FakeReportSite site;
        site.Frames = {frame};
        THtmlReport report(site);
        // Cleared after the setup, so that the log holds only what Build does.
        FrameLog.clear();

        const QString page = report.Build(QString(), false);
        // A view's block ends with a blank, a br tag and a lone carriage return, and the
        // comparison is exact down to these characters.
        EXPECT_TEXT(page, Heading("Sales", compare) + GridToHtmlTable("A;B;\n1;2;\n") + " <br/>\r" + "</body> </html>");
        // The only view is not loaded again; record ids come as plain ids.
        EXPECT_TRUE(FrameLog.filter("LoadView").isEmpty()) << FrameLog.join(", ").toStdString();
        EXPECT_FALSE(frame->GridLinkFormulas);
        EXPECT_EQ(report.Header(), "Sales");
    }
}

TEST_F(HtmlReportTest, SeveralViewsLeaveTheDefaultOutAndGiveEachItsBlock)
{
    FakeFrame *first = NewFrame("Deals.qrd");
    first->Evaluation = TEvaluation::Bad;
    first->RatiosTable = "<table>ratios</table>";
    AddView(*first->Qrd, "Automatic", "tbData");
    AddView(*first->Qrd, "Monthly", "tbFullPivot", true, "Months <b>&");
    // The same tab as the view before it but with no chart. It is still loaded, as the log below
    // shows, and leaves no trace in the page.
    AddView(*first->Qrd, "Lanes", "tbFullPivot");
    AddView(*first->Qrd, "Ratios A&B", "tbFastPivot");
    FakeFrame *second = NewFrame("Leads & <Co>.qrd");
    second->Evaluation = TEvaluation::Good;
    second->RatiosTable = "<table>more</table>";
    AddView(*second->Qrd, "Automatic", "tbFullPivot");
    AddView(*second->Qrd, "Data", "tbData");
    AddView(*second->Qrd, "Ratios", "tbFastPivot");
    // The data row has one ";" more than the header line, as if a name held "a;b", so it comes out
    // with four cells where the header has three.
    second->Grids["Data"] = "id;name;\n7;a;b;\n";

    FakeReportSite site;
    site.Frames = {first, second};
    THtmlReport report(site);
    FrameLog.clear();
    const QString page = report.Build(QString(), false);

    EXPECT_EQ(FrameLog.filter("LoadView"),
              (QStringList{"Deals.qrd:LoadView:Monthly", "Deals.qrd:LoadView:Lanes", "Deals.qrd:LoadView:Ratios A&B",
                           "Leads & <Co>.qrd:LoadView:Data", "Leads & <Co>.qrd:LoadView:Ratios"}));
    // The picture is taken between the two activations, while its own document is in front. This
    // check must stay ahead of the GrabChart call below, which would add another entry to the log.
    EXPECT_EQ(site.Log, (QStringList{"activate 0", "grab", "activate 1"}));
    EXPECT_TRUE(FrameLog.contains("Deals.qrd:SetChartSizeForHTML"));

    const QString chart = "Months &lt;b&gt;&amp; <br/>\r" + I1 + BitmapToBase64Png(site.GrabChart(nullptr)) + I2;
    // The colour follows the evaluation: #F65314 for Bad here and #2a726f for Good in the second
    // document, the same colour as the heading.
    const QString deals = V1 + "Ratios A&amp;B" + V2 + "Project file: Deals.qrd</div> </td> " + V3 + "#F65314;" + V4 +
        "Bad</span></td> </tr> </table> </div> " + "<table>ratios</table> <br/>\r";
    const QString leads = GridToHtmlTable("id;name;\n7;a;b;\n") + " <br/>\r" + V1 + "Ratios" + V2 +
        "Project file: Leads &amp; &lt;Co&gt;.qrd</div> </td> " + V3 + "#2a726f;" + V4 +
        "Good</span></td> </tr> </table> </div> " + "<table>more</table> <br/>\r";
    // The chart view ends with its picture, the Kanban view adds nothing.
    EXPECT_TEXT(page, Heading("Deals") + chart + deals + leads + "</body> </html>");
    // The first Ratios view's evaluation joins the heading, the later ones do not.
    EXPECT_EQ(report.Header(), "Deals Bad");
    // A ";" inside a cell made a cell of its own.
    EXPECT_TRUE(page.contains("<td>7</td><td>a</td><td>b</td><td></td>"));
}

TEST_F(HtmlReportTest, TheBrowserReportShowsTheDefaultViewWithItsChartAndTable)
{
    FakeFrame *frame = NewFrame("<b>&.qrd");
    // The frame stands on another tab than the default view, so this view has to be loaded, unlike
    // the only view in the test above.
    frame->ViewTab = "tbFullPivot";
    AddView(*frame->Qrd, "Automatic", "tbData", true);
    AddView(*frame->Qrd, "Other", "tbFullPivot");
    frame->Grids["Automatic"] = "a;\n1;\n";
    FakeReportSite site;
    site.Frames = {frame};
    THtmlReport report(site);
    FrameLog.clear();

    const QString page = report.Build(QString(), true);
    EXPECT_EQ(FrameLog.filter("LoadView"), QStringList{"<b>&.qrd:LoadView:Automatic"});
    // The chart keeps its size here, while the report built with false sets it for the page.
    EXPECT_FALSE(FrameLog.contains("<b>&.qrd:SetChartSizeForHTML"));
    // One view gives both a picture and a table here. The caption is the view's name, since it has
    // no comment; "Months" above came from a comment.
    EXPECT_TEXT(page,
                Heading("&lt;b&gt;&amp;") + "Automatic <br/>\r" + I1 + BitmapToBase64Png(site.GrabChart(nullptr)) + I2 +
                    GridToHtmlTable("a;\n1;\n") + " <br/>\r" + "</body> </html>");
    // Header() keeps the plain text, while the page carries the same name escaped.
    EXPECT_EQ(report.Header(), "<b>&");
    // A header given replaces the document's name.
    EXPECT_TRUE(report.Build("Given", true).startsWith(H1 + H2 + "#2a726f;" + H3 + "Given </span>"));
}

TEST_F(HtmlReportTest, ThePictureIsBase64PngInLinesOf76)
{
    QImage image(300, 170, QImage::Format_ARGB32);
    image.fill(QColor(10, 200, 30));
    const QString text = BitmapToBase64Png(image);
    const QStringList lines = text.split('\n');
    ASSERT_GT(lines.size(), 1);
    // The last line may be shorter, so the loop stops before it.
    for (int i = 0; i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines[i].size(), 76);
    // The page puts the closing quote of the src attribute straight after this text, so it must
    // not end with a line break.
    EXPECT_FALSE(text.endsWith('\n'));
    const QImage decoded = QImage::fromData(QByteArray::fromBase64(text.toLatin1()), "PNG");
    EXPECT_EQ(decoded.size(), image.size());
    // PNG is lossless, so the colour must come back exactly.
    EXPECT_EQ(decoded.pixelColor(5, 5), QColor(10, 200, 30));
}

TEST_F(HtmlReportTest, TheReportFileGoesToAFolderOnlyTheUserEnters)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // The text mixes three kinds of line ends: CR LF, a lone CR and a lone LF. All of them must
    // reach the file as a single LF.
    const QString written = WriteReportFile("a\r\nb\rc\nd", temp.path());
    const QString folder = QFileInfo(written).absolutePath();
    EXPECT_EQ(QFileInfo(written).fileName(), "TalvexReport.html");
    EXPECT_EQ(QFileInfo(folder).absoluteDir().path(), QDir(temp.path()).path());
    struct stat info = {};
    // lstat describes the entry itself, so a link in the folder's place would not pass for the
    // folder it leads to.
    ASSERT_EQ(lstat(QFile::encodeName(folder).constData(), &info), 0);
    // The mask drops the file type bits. 0700 leaves the folder to its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(ReadTestFile(written), "a\nb\nc\nd");
    // An older report is replaced; a folder others could enter is narrowed first.
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0755), 0);
    // The same path comes back, so the second report took the place of the first, and the mode
    // checked below is 0700 again after the 0755 set above.
    EXPECT_EQ(WriteReportFile(QString::fromUtf8("Продажи ₽"), temp.path()), written);
    EXPECT_EQ(ReadTestFile(written), QString::fromUtf8("Продажи ₽").toUtf8());
    ASSERT_EQ(lstat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A link in the folder's place is refused, and nothing is written where it points.
    QTemporaryDir other, elsewhere;
    // The link gets the name of the folder made by the first write, but in another directory, so
    // WriteReportFile comes upon it where its own folder should be.
    ASSERT_TRUE(QFile::link(elsewhere.path(), QDir(other.path()).filePath(QFileInfo(folder).fileName())));
    EXPECT_THROW(WriteReportFile("x", other.path()), Exception);
    EXPECT_FALSE(QFileInfo::exists(QDir(elsewhere.path()).filePath("TalvexReport.html")));
}

// --- In the window ---

namespace {

const QByteArray MailUser = "reports@x.test";
const QByteArray MailPassword = "s3cret-Pa55";

// Here the report runs through the main window: its tabs are the documents, Settings holds the
// mail server, and Ui records the prompts, messages and addresses that a user would see.
class ReportWindowTest : public ShellFixture
{
protected:
    void TearDown() override
    {
        // MailSettings replaces this default for the whole process, so it is put back for the
        // tests that follow.
        SetDefaultSmtpCaBundle(QString());
        ShellFixture::TearDown();
    }

    // A document tab with one chart view beside the default view; the chart a widget of
    // the frame that only a layout gives its size.
    FakeFrame *ChartDocument(const QString &AName)
    {
        FakeFrame *frame = AddFrame(AName, true);
        // The file is kept in Qrd for the length of the test; the frame only points to it.
        Qrd.push_back(std::make_unique<TQRDQrdFile>());
        frame->Qrd = Qrd.back().get();
        AddView(*frame->Qrd, "Automatic", "tbData", true);
        AddView(*frame->Qrd, "Chart", "tbFullPivot", true);
        AddView(*frame->Qrd, "Table", "tbData");
        frame->Grids["Table"] = QString::fromUtf8("Город;Сумма ₽;\nМосква;5 ₽ ▲;\n");
        frame->Grids["Automatic"] =
            QString::fromUtf8("Город;Сумма ₽;Изменение;\nМосква;5 ₽;▲ 12%;\n"
                              "Казань;3 ₽;▼ 4%;\nÄlmhult;1 ₽;▲ 1%;\n");
        auto *layout = new QVBoxLayout(frame);
        auto *chart = new QLabel(QStringLiteral("chart"), frame);
        chart->setStyleSheet("background: #2a726f;");
        // The two limits keep the chart between 240x130 and 420x180, and the stretch below takes
        // the height left over.
        chart->setMinimumSize(240, 130);
        chart->setMaximumSize(420, 180);
        layout->addWidget(chart);
        layout->addStretch();
        frame->PeriodValues.CurFrom = CurFrom;
        frame->PeriodValues.CurTo = CurTo;
        // Lets the tests compare the picture in the page with the size of the widget it was taken
        // from.
        frame->ChartWidget = chart;
        return frame;
    }

    // The password is a parameter so that a test can log in with a wrong one.
    void MailSettings(quint16 APort, const QByteArray &APassword = MailPassword)
    {
        Settings->SetHost("127.0.0.1");
        Settings->SetPort(APort);
        Settings->SetEMail(QString::fromLatin1(MailUser));
        Settings->SetPassword(QString::fromLatin1(APassword));
        // The sink shows a self-signed certificate, so that same certificate is given as the
        // authority to check it against.
        SetDefaultSmtpCaBundle(FixturePath("tls/selfsigned.crt"));
    }

    std::vector<std::unique_ptr<TQRDQrdFile>> Qrd;
};

} // namespace

TEST_F(ReportWindowTest, TheChartIsPicturedAtItsLaidOutSize)
{
    TMainForm &window = OpenWindow();
    window.resize(900, 700);
    window.show();
    FakeFrame *first = ChartDocument("First.qrd");
    FakeFrame *second = ChartDocument("Second.qrd");

    const QString page = window.BuildHtmlReport(QString(), false);
    const QImage image = PageImage(page);
    ASSERT_FALSE(image.isNull());
    // grab() works in device pixels and size() in logical ones, so the ratio comes in wherever the
    // screen is scaled.
    EXPECT_EQ(image.size(), first->ChartWidget->size() * first->ChartWidget->devicePixelRatio());
    EXPECT_GE(image.width(), 240);
    // Every tab was shown in turn: the last document stays in front.
    EXPECT_EQ(window.CurFrame(), second);
    // One picture from the Chart view of each document. Their default views have a chart too but
    // are left out of this report.
    EXPECT_EQ(page.count(I1), 2);
    // The heading names the document in front when the report began.
    EXPECT_EQ(window.ReportHeader(), "Second");

    window.OpenReportInBrowser(true);
    // The window hands the address to the scripted interface, and the file behind it is read back
    // from there.
    const QString url = Ui.Last("url").Text;
    const QString file = QUrl(url).toLocalFile();
    ASSERT_TRUE(QFileInfo::exists(file)) << url.toStdString();
    EXPECT_EQ(QFileInfo(file).fileName(), "TalvexReport.html");
    const QByteArray written = ReadTestFile(file);
    EXPECT_TRUE(written.startsWith(H1.toUtf8()));
    // Cyrillic letters are written as they are, and only signs such as ₽ and ▲ become numeric
    // references.
    EXPECT_TRUE(written.contains(QString::fromUtf8("<td>Москва</td><td>5 &#8381;</td><td>&#9650; 12%</td>").toUtf8()));
    // The second document has been in front since the first report, so the browser report is about
    // that one.
    EXPECT_EQ(PageImage(QString::fromUtf8(written)).size(), second->ChartWidget->size());
    // For a person to look at in a browser.
    WriteTestFile(TestImagePath("TalvexReportWindow.html"), written);
}

TEST_F(ReportWindowTest, EMailNeedsTheServerAndRecipients)
{
    TMainForm &window = OpenWindow();
    // The sink runs although no mail is to arrive, so that its count of connections can prove it.
    FakeSmtpServer sink(FakeSmtpServer::TMode::ImplicitTls, FixturePath("tls/selfsigned.crt"),
                        FixturePath("tls/selfsigned.key"), MailUser, MailPassword);
    // Without a document the e-mail does nothing at all, the browser report raises.
    Ui.Calls.clear();
    window.SendReportByEMail(false, QString(), QString());
    EXPECT_TRUE(Ui.Calls.isEmpty());
    EXPECT_THROW(window.OpenReportInBrowser(true), EUserReview);
    EXPECT_TRUE(Ui.Texts("url").isEmpty());

    ChartDocument("Deals.qrd");
    // An empty host counts as e-mail not set up. The hint comes before any prompt for recipients,
    // as the check on "input" shows.
    Settings->SetHost(QString());
    window.SendReportByEMail(false, QString(), QString());
    EXPECT_EQ(Ui.Texts("message"), QStringList{GlobalStrings.SetUpEmail});
    EXPECT_TRUE(GlobalStrings.SetUpEmail.startsWith("Please set up e-mail SMTP: Settings>Email>Host, Port, Username, "
                                                    "Password."));
    EXPECT_TRUE(Ui.Texts("input").isEmpty());

    // A cancelled prompt connects to nobody and says nothing.
    MailSettings(sink.Port());
    // The hint from the step before is still recorded, so the calls are cleared before the
    // messages are checked again.
    Ui.Calls.clear();
    window.SendReportByEMail(false, QString(), QString());
    EXPECT_EQ(Ui.Texts("input"), QStringList{"Enter e-mails"});
    EXPECT_TRUE(Ui.Texts("message").isEmpty());
    EXPECT_EQ(sink.Connections(), 0);
}

TEST_F(ReportWindowTest, TheReportIsMailedToEveryRecipient)
{
    // A Qt build without a TLS backend cannot talk to the sink, so the test is skipped there and
    // does not fail.
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS backend";
    TMainForm &window = OpenWindow();
    window.resize(900, 700);
    window.show();
    FakeFrame *frame = ChartDocument("Продажи.qrd");
    frame->Evaluation = TEvaluation::Bad;
    FakeSmtpServer sink(FakeSmtpServer::TMode::ImplicitTls, FixturePath("tls/selfsigned.crt"),
                        FixturePath("tls/selfsigned.key"), MailUser, MailPassword);
    MailSettings(sink.Port());

    // One answer holds both addresses, parted by ";". They become two recipients of a single
    // message.
    Ui.Inputs = {"a@x.test;b@y.test"};
    window.SendReportByEMail(false, QString(), QString());
    EXPECT_EQ(Ui.Texts("message"), QStringList{"E-mail was sent successfully"});
    const QList<FakeSmtpServer::TMessage> messages = sink.Messages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].Recipients, (QList<QByteArray>{"a@x.test", "b@y.test"}));
    const QByteArray data = messages[0].Data;
    EXPECT_TRUE(data.contains("Content-Type: text/html; charset=windows-1251\r\n"));
    // The first empty line ends the mail headers, and the 4 added below skips its "\r\n\r\n". The
    // rest is base64, decoded to bytes and then read in the character set that the header names.
    const qsizetype bodyAt = data.indexOf("\r\n\r\n");
    const QString body = QStringDecoder("windows-1251")(QByteArray::fromBase64(data.mid(bodyAt + 4)));
    EXPECT_TRUE(body.startsWith(H1));
    // The signs ₽ and ▲ have no place in windows-1251 and arrive intact only because they are
    // written as numeric references.
    EXPECT_TRUE(body.contains(QString::fromUtf8("<td>Москва</td><td>5 &#8381; &#9650;</td>")));
    EXPECT_EQ(PageImage(body).size(), frame->ChartWidget->size());

    // Silent, to given recipients, under a given heading; a refused login says so.
    Ui.Calls.clear();
    // With true there is no message on success, and with the recipients given there is no prompt
    // either.
    window.SendReportByEMail(true, "c@z.test", "Weekly");
    EXPECT_TRUE(Ui.Texts("message").isEmpty());
    ASSERT_EQ(sink.Messages().size(), 2);
    // The subject travels as a base64 encoded word, even when it is plain ASCII like this one.
    EXPECT_TRUE(sink.Messages()[1].Data.contains("=?UTF-8?B?" + QByteArray("Weekly").toBase64() + "?="));
    MailSettings(sink.Port(), "wrong");
    window.SendReportByEMail(true, "c@z.test", QString());
    // The silent mode does not cover failures: a refused login is still reported, and the sink's
    // count of messages stays at 2.
    EXPECT_EQ(Ui.Texts("message"), QStringList{"Error: e-mail was not send"});
    EXPECT_EQ(sink.Messages().size(), 2);
    EXPECT_TRUE(Ui.Texts("input").isEmpty());
}

TEST_F(ReportWindowTest, TheProgressDisplaysCancelStopsTheSend)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS backend";
    TMainForm &window = OpenWindow();
    ChartDocument("Deals.qrd");
    FakeSmtpServer sink(FakeSmtpServer::TMode::ImplicitTls, FixturePath("tls/selfsigned.crt"),
                        FixturePath("tls/selfsigned.key"), MailUser, MailPassword);
    MailSettings(sink.Port());
    Ui.CancelAtReport = 0;
    EXPECT_THROW(window.SendReportByEMail(false, "a@x.test", QString()), ELoadCancelled);
    EXPECT_FALSE(Ui.Progress.isEmpty());
    // The progress display is closed although the send ends with an exception. A cancel is no
    // failure either, so no message follows.
    EXPECT_TRUE(Ui.Progress.last().Finished);
    EXPECT_TRUE(sink.Messages().isEmpty());
    EXPECT_TRUE(Ui.Texts("message").isEmpty());
}

TEST_F(ReportWindowTest, AnyOtherFailureRaisesWithItsReason)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS backend";
    TMainForm &window = OpenWindow();
    ChartDocument("Deals.qrd");
    FakeSmtpServer sink(FakeSmtpServer::TMode::StartTlsOnly, FixturePath("tls/selfsigned.crt"),
                        FixturePath("tls/selfsigned.key"), MailUser, MailPassword);
    MailSettings(sink.Port());
    Settings->SetPassThrough(true);
    // Written as try and catch because the exception's text is checked too; a send that returns
    // normally is marked as a failure.
    try {
        window.SendReportByEMail(false, "a@x.test", QString());
        ADD_FAILURE() << "sent";
    } catch (const ESmtpError &e) {
        // The text may end up before a user or in a log, so the password must not be part of it.
        EXPECT_FALSE(e.Message().contains(QString::fromLatin1(MailPassword)));
    }
    // The short message belongs to a refused login. Here the caller gets the exception and nothing
    // is shown.
    EXPECT_TRUE(Ui.Texts("message").isEmpty());
    EXPECT_TRUE(sink.Messages().isEmpty());
}

// --- A real analysis frame ---

namespace {

// One document tab holding a real frame, as the window's report site sees it.
class FrameReportSite final : public IReportSite
{
public:
    // Only a reference is kept, so the frame must outlive the site. It is the single document,
    // whatever index is activated.
    explicit FrameReportSite(TFrameAnalyze &AFrame) : FFrame(AFrame) {}
    IAnalysisFrame *CurrentFrame() override { return &FFrame; }
    int DocumentCount() const override { return 1; }
    IAnalysisFrame *ActivateDocument(int) override { return &FFrame; }
    QImage GrabChart(IAnalysisFrame *) override
    {
        // Pending layout requests are delivered first, so the chart has its final size when it is
        // measured and grabbed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Kept from the moment of the grab, since the chart may have another size by the time the
        // test compares.
        ChartSize = FFrame.DashboardChart()->size();
        return FFrame.DashboardChart()->grab().toImage();
    }
    QSize ChartSize;

private:
    TFrameAnalyze &FFrame;
};

class FrameReportTest : public FrameFixture
{};

} // namespace

TEST_F(FrameReportTest, APageOfARealAnalysis)
{
    TGridArray data;
    data.append({"Date", "Менеджер", "Регион", "Сумма"});
    const MemoryRow rows[] = {
        {"2024-05-14", "Анна", "Север", "100"}, {"2024-05-13", "Анна", "Юг", "250"},
        {"2024-05-10", "Борис", "Север", "75"}, {"2024-05-02", "Борис", "Восток", "20"},
        {"2024-04-20", "Анна", "Север", "60"},  {"2024-04-12", "Кирилл", "Запад", "300"},
        {"2024-05-09", "Анна", "Юг", "65"},     {"2024-04-28", "Дора", "Запад", "95"},
    };
    for (const MemoryRow &r : rows)
        data.append({QString::fromUtf8(r.Date), QString::fromUtf8(r.Manager), QString::fromUtf8(r.Region),
                     QString::fromUtf8(r.Amount)});
    // The owner goes after the frame, which leaves it first.
    QWidget owner;
    std::unique_ptr<TFrameAnalyze> frame = MakeFrame(MakeProjectOf(data));
    TQRDQrdFile &file = *frame->Project()->QrdFile();
    file.View();
    // The three views cover the three kinds of block: a picture with its comment as caption, a
    // ratios table and a data grid.
    AddView(file, "Chart", "tbFullPivot", true, QString::fromUtf8("Продажи по месяцам"));
    AddView(file, "Ratios", "tbFastPivot");
    AddView(file, "Data", "tbData");
    auto *layout = new QVBoxLayout(&owner);
    // The layout makes the frame a child of owner, so the unique_ptr has to delete it while owner
    // still exists.
    layout->addWidget(frame.get());
    owner.resize(1200, 760);
    // Set before show(): the window is then laid out and counts as visible without appearing on
    // the screen.
    owner.setAttribute(Qt::WA_DontShowOnScreen);
    owner.show();

    FrameReportSite site(*frame);
    THtmlReport report(site);
    const QString page = report.Build(QString(), false);
    // For a person to look at in a browser.
    WriteTestFile(TestImagePath("TalvexReport.html"), page.toUtf8());

    const QImage image = PageImage(page);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), site.ChartSize * frame->DashboardChart()->devicePixelRatio());
    EXPECT_TRUE(page.contains(QString::fromUtf8("Продажи по месяцам <br/>")));
    EXPECT_TRUE(page.contains(V1 + "Ratios" + V2 + "Project file: "));
    // A cell of the Data view, which shows that names from the loaded table reach the page
    // unchanged.
    EXPECT_TRUE(page.contains(QString::fromUtf8("<td>Анна</td>")));
    // The Data view was added last, so the page closes with the end of its block.
    EXPECT_TRUE(page.endsWith(" <br/>\r</body> </html>"));
}
