// The main window's report commands: the page in the browser and by e-mail.

#include "Controls/zkTabControl.h"
#include "Forms/fmMain.h"
#include "Forms/zkHtmlReport.h"
#include "Foundation/Runtime/zkFeedback.h"
#include "Foundation/Runtime/zkFunctions.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Settings/zkSettings.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Foundation/Vocabulary/zkTypes.h"
#include "Platform/Smtp/zkSmtp.h"

#include <QCoreApplication>
#include <QLayout>
#include <QUrl>
#include <QWidget>

namespace {

// The placeholder list the recipients prompt starts with.
const QString ExampleRecipients = QStringLiteral("first@example.com;second@example.com");

// Layouts wait for the event loop; a picture taken before them shows the old geometry.
void LayOut(QWidget *AWidget)
{
    // Activating a layout can resize children and post further layout requests, so a single pass
    // may leave nested layouts unsettled. The number of passes is fixed, which keeps the loop
    // finite.
    for (int pass = 0; pass < 3; ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (AWidget->layout())
            AWidget->layout()->activate();
        for (QLayout *layout : AWidget->findChildren<QLayout *>())
            layout->activate();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// Gives the report builder its view of the window: the documents by index, the switch to one of
// them and a picture of its chart. It holds a reference, so it must not outlive the window.
class TWindowReportSite final : public IReportSite
{
public:
    explicit TWindowReportSite(TMainForm &AWindow) : FWindow(AWindow) {}

    IAnalysisFrame *CurrentFrame() override { return FWindow.CurFrame(); }
    int DocumentCount() const override { return int(FWindow.DocumentTabs().size()); }
    IAnalysisFrame *ActivateDocument(int AIndex) override
    {
        // The index must lie between 0 and DocumentCount() - 1. The switch is real: the tab comes
        // to the front, and the frame belonging to it is returned.
        QWidget *tab = FWindow.DocumentTabs().at(AIndex);
        FWindow.AnalyzeTabs()->setCurrentWidget(tab);
        return FWindow.FrameOf(tab);
    }
    QImage GrabChart(IAnalysisFrame *AFrame) override
    {
        // A frame without a dashboard chart gives a null image, which the caller has to expect.
        QWidget *chart = AFrame->DashboardChart();
        if (!chart)
            return {};
        // The whole window is laid out, not just the chart, since the chart's size depends on the
        // widgets around it.
        LayOut(FWindow.window());
        return chart->grab().toImage();
    }

private:
    TMainForm &FWindow;
};

} // namespace

QString TMainForm::BuildHtmlReport(const QString &AHeader, bool AOnlyCurrent)
{
    TCursorSaver busy;
    TWindowReportSite site(*this);
    THtmlReport report(site);
    const QString page = report.Build(AHeader, AOnlyCurrent);
    // Kept for SendReportByEMail, which uses the header as the subject of the message.
    FHeader = report.Header();
    return page;
}

void TMainForm::OpenReportInBrowser(bool AOnlyCurrent)
{
    // Raises the no-document error: there is nothing to report.
    GetCurFrame();
    const QString fileName = WriteReportFile(BuildHtmlReport(QString(), AOnlyCurrent));
    OpenURL(QUrl::fromLocalFile(fileName).toString());
}

// Needs a frame, mail settings and at least one recipient, and returns before building the page
// when one of them is absent. Given recipients skip the prompt, so a caller can send without that
// question.
void TMainForm::SendReportByEMail(bool ASilent, const QString &ARecipients, const QString &AHeader)
{
    if (!FCurFrame)
        return;
    if (Settings->Host().isEmpty() || Settings->EMail().isEmpty()) {
        UserInterface().ShowMessage(TMsgDlgType::mtInformation, GlobalStrings.SetUpEmail);
        return;
    }
    QString recipients = ARecipients;
    if (recipients.isEmpty()) {
        QString entered = ExampleRecipients;
        // Cancelling leaves the recipients empty; the example text is not taken over as an
        // address.
        if (InputQueryText(GlobalStrings.EnterEMails, GlobalStrings.EnterEMails, entered))
            recipients = entered;
    }
    // Lets the window repaint after the prompt has closed, before the longer work begins.
    QCoreApplication::processEvents();
    const QStringList addresses = SplitRecipients(recipients);
    if (addresses.isEmpty())
        return;

    TCursorSaver busy;
    TMailMessage message;
    // Must come before the subject, because building the page is what sets FHeader. All documents
    // are included here, not just the current one.
    message.HtmlBody = BuildHtmlReport(AHeader, false);
    message.Subject = FHeader;
    message.FromAddress = Settings->EMail();
    message.FromName = GlobalStrings.TalvexReports;
    message.Recipients = addresses;

    TSmtpServer server;
    server.Host = Settings->Host();
    server.Port = Settings->Port();
    server.User = Settings->EMail();
    server.Password = Settings->Password();
    server.PassThrough = Settings->PassThrough();

    // The progress display's Cancel ends the send before the message is complete.
    TWorkFeedback feedback(nullptr);
    // The callback ignores the byte counts and merely reports that work goes on, which keeps the
    // progress display alive during the transfer.
    const TSmtpResult result =
        SendSmtpMail(server, message, [&feedback](qint64, qint64) { feedback->ReportWaiting(); });
    feedback.End();
    if (result == TSmtpResult::LoginRefused)
        UserInterface().ShowMessage(TMsgDlgType::mtError, GlobalStrings.EMailsError);
    else if (!ASilent)
        UserInterface().ShowMessage(TMsgDlgType::mtInformation, GlobalStrings.EMailsSuccess);
}
