/*
 * Drives the Bitrix24 sign-in dialog against a fake portal, with a fake browser that follows the
 * authorise page to the local server. SetUp fills in the portal's answers, three report templates
 * and a fresh document; tests either sign in anew or call StoreSession first to start with a saved
 * session. Modal tests arm WhenModal before Execute or Reload, since those calls block while the
 * dialog is open. The outcome is read from the document's table, the pages and messages recorded
 * by the browser, the stored session and the portal's request count.
 */
#include "Bitrix24/Bitrix24Fixture.h"
#include "ModalDriver.h"
#include "ReportTemplateFiles.h"
#include "TestFiles.h"

#include "Controls/zkTabControl.h"
#include "Forms/fmBitrix24Auth.h"
#include "Frames/frmTutorial.h"
#include "Frames/zkTutorial.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// Deals a minute apart, each with the value of one custom field.
QList<QJsonObject> DealsWithRegion(int ACount)
{
    // Ids start at 1. Deal 1 is dated 09:01 at +03:00 and belongs to North, deal 2 is dated 09:02
    // and belongs to South, and so on, so no two deals share a modification time and the regions
    // alternate.
    QList<QJsonObject> deals;
    const QDateTime first(QDate(2024, 1, 5), QTime(9, 0), Qt::OffsetFromUTC, 3 * 3600);
    for (int i = 1; i <= ACount; ++i)
        deals << QJsonObject{{"ID", QString::number(i)},
                             {"TITLE", QStringLiteral("Deal %1").arg(i)},
                             {"DATE_MODIFY", first.addSecs(qint64(i) * 60).toString(Qt::ISODate)},
                             {"UF_CRM_0001", i % 2 ? "North" : "South"}};
    return deals;
}

} // namespace

// The dialog over a document of the fake portal: the sign-in through the browser, the
// templates of the program's "Bitrix24" folder.
class Bitrix24AuthForm : public Bitrix24Fixture
{
protected:
    void SetUp() override
    {
        Bitrix24Fixture::SetUp();
        Settings->TranslateConstants();
        // Every connector is the portal's application here.
        TInstallationValues &v = InstallationValues();
        // With the same id and secret in every slot, a test can switch to another connector and
        // still sign in to the one fake portal.
        for (int i = 0; i < B24ConnectorCount; ++i) {
            v.Bitrix24ClientIds[size_t(i)] = Portal.ClientId;
            v.Bitrix24ClientSecrets[size_t(i)] = Portal.ClientSecret;
        }
        Portal.SetResult("user.current", QJsonObject{{"NAME", "Ann Lee"}, {"EMAIL", "ann@example.org"}});
        // UF_CRM_0001 is the one custom field among the deal fields. Its label "Region" is what
        // the dialog lists on the user-field page.
        Portal.SetResult(
            "crm.deal.fields",
            QJsonObject{
                {"ID", QJsonObject{{"type", "integer"}, {"title", "ID"}}},
                {"UF_CRM_0001", QJsonObject{{"type", "string"}, {"isMultiple", false}, {"listLabel", "Region"}}}});
        Portal.SetResult("crm.status.fields", QJsonObject{});
        Portal.SetRecords("crm.status.list", {});
        Portal.SetRecords("crm.deal.list", DealsWithRegion(3));
        // No lists at all; the test of the universal-lists tab depends on this empty answer.
        Portal.SetResult("lists.get", QJsonArray{});
        // The browser is sent to the portal's authorise page; the local server plays the portal.
        Browser.OnOpen = [this](FakeBrowser &ABrowser, const QString &AUrl) {
            QUrl url(AUrl);
            // Other pages, such as help or logout, are recorded by the fake browser but not
            // fetched.
            if (!url.path().startsWith("/oauth/authorize"))
                return;
            // Scheme, host and port are swapped while path and query stay as the client built
            // them, so the portal sees the real authorise request.
            url.setScheme("http");
            url.setHost("127.0.0.1");
            url.setPort(Portal.Server().Port());
            ABrowser.Get(url.toString());
        };
        // This is a setting shared by the whole process. Two tests lower it, so it is put back
        // before each test.
        TBitrix24Api::BatchRowBudget() = 500;
        WriteTemplate("a.kcr", "Statuses", "The task statuses of the portal", true,
                      "select ID, NAME from TaskRealStatuses order by ID", "https://help.example/statuses");
        // Ids below zero match nothing, so this report has a header only, and its help address is
        // not a web address.
        WriteTemplate("b.kcr", "Empty", "", false, "select ID from TaskRealStatuses where ID < 0", "file:help.html");
        // MacroUserFields is the place for the custom fields the user ticks. This is why "Deals"
        // passes through the user-field page; with Region ticked, a row reads 1|Deal 1|North.
        WriteTemplate("c.kcr", "Deals", "Deals with their custom fields", false,
                      "select Deals.ID, Deals.TITLE, MacroUserFields from Deals left join DealUserFields on "
                      "DealUserFields.DEAL_ID = Deals.ID order by Deals.ID",
                      "https://help.example/deals");
        RegisterBitrix24AuthForm();
        Document = std::make_shared<TB24Client>();
        CurrentSlide = TSlide::sNoTutorial;
        CurrentHelpURL.clear();
    }

    void TearDown() override
    {
        // The globals are reset so that the next test starts without a lesson or a help address;
        // the document goes before the base fixture is torn down.
        CurrentSlide = TSlide::sNoTutorial;
        CurrentHelpURL.clear();
        Document.reset();
        Bitrix24Fixture::TearDown();
    }

    void WriteTemplate(const QString &AFile, const QString &AName, const QString &ADescription, bool ABold,
                       const QString &ASQL, const QString &AHelp)
    {
        WriteReportTemplate(ProgramFolder() + "/Templates/Bitrix24", AFile, AName, ADescription, ABold, ASQL, AHelp);
    }

    // A stored session of the portal, as a sign-in leaves it.
    void StoreSession()
    {
        // The client is discarded when the function returns. What counts is the session it leaves
        // in the store, which lets a later login do without the browser.
        auto client = SignedInClient();
        Q_UNUSED(client);
    }

    std::shared_ptr<IDocumentDialog> Dialog()
    {
        std::shared_ptr<IDocumentDialog> dialog;
        EXPECT_TRUE(TDataManager::CreateDialog(Document, dialog));
        return dialog;
    }
    static QWidget *Page(QWidget *AForm) { return Child<TTabControl>(AForm, "tbcMain")->currentWidget(); }
    static QString PageName(QWidget *AForm) { return Page(AForm)->objectName(); }

    // Types the portal, logs in and waits for the report page (the idle tick prepares it).
    static bool LogIn(QWidget *AForm, const QString &APortal = "test.bitrix24.example")
    {
        Child<QComboBox>(AForm, "edtPortal")->setEditText(APortal);
        QTest::mouseClick(Child<QPushButton>(AForm, "btnAuthorizationExecute"), Qt::LeftButton);
        // Events keep running during the wait, which the idle tick needs. After 5000 ms without
        // the report page the result is false, so callers assert on it before touching the
        // reports.
        return QTest::qWaitFor([AForm] { return PageName(AForm) == "tbQueryDataType"; }, 5000);
    }
    static void Choose(QWidget *AForm, const QString &AReport)
    {
        auto *list = Child<QListWidget>(AForm, "lstReports");
        // The name must match exactly one row. ASSERT_EQ leaves the function on a mismatch, which
        // is why Choose returns void, and the selection is then unchanged.
        const auto found = list->findItems(AReport, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << AReport.toStdString();
        list->setCurrentItem(found.first());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.first()).center());
    }
    static void Next(QWidget *AForm) { QTest::mouseClick(Child<QPushButton>(AForm, "btnNext"), Qt::LeftButton); }
    // Picks the sign-in pages out of the pages opened, leaving out help and logout. Its size tells
    // how often a login went through the browser: 0 when a saved session was enough.
    QStringList AuthorisePages() const
    {
        QStringList pages;
        for (const QString &url : Browser.Texts("url"))
            if (url.contains("/oauth/authorize/"))
                pages << url;
        return pages;
    }

    std::shared_ptr<TB24Client> Document;
};

TEST_F(Bitrix24AuthForm, ANewUserLogsInPicksAReportAddsAFieldAndGetsTheTable)
{
    auto dialog = Dialog();
    QStringList reports, fields;
    QString user;
    WhenModal(
        [&](QWidget *AModal) {
            EXPECT_EQ(AModal->windowTitle(), "Bitrix24 login");
            ASSERT_TRUE(LogIn(AModal));
            auto *list = Child<QListWidget>(AModal, "lstReports");
            for (int i = 0; i < list->count(); ++i)
                reports << list->item(i)->text();
            user = Child<QLabel>(AModal, "lbCurrentUser")->text();
            // The report page with the hint marker on the first report.
            QTest::mouseMove(list->viewport(), list->visualItemRect(list->item(0)).center());
            // Lets the hover be handled before the marker is examined.
            QCoreApplication::processEvents();
            auto *marker = Child<QLabel>(AModal, "pnlHint");
            EXPECT_TRUE(marker->isVisible());
            EXPECT_EQ(marker->size(), QSize(16, 14));
            AModal->grab().save(TestImagePath("Bitrix24Reports.png"));
            Choose(AModal, "Deals");
            // The first Next leads to the user fields and the second one, below, loads the data
            // and closes the dialog.
            Next(AModal);
            EXPECT_EQ(PageName(AModal), "tbUserFields");
            auto *userFields = Child<QListWidget>(AModal, "lstUserFields");
            for (int i = 0; i < userFields->count(); ++i)
                fields << userFields->item(i)->text();
            // An empty list is skipped here, so that it shows up as a failed comparison of the
            // field names below and not as a null item.
            if (userFields->count() > 0)
                userFields->item(0)->setCheckState(Qt::Checked);
            Next(AModal);
        },
        20000);
    EXPECT_TRUE(dialog->Execute(false));
    EXPECT_EQ(reports, QStringList({"Statuses", "Empty", "Deals"}));
    EXPECT_EQ(user, "You are logged in as: Ann Lee(ann@example.org)");
    EXPECT_EQ(fields, QStringList{"Region"});
    // mid(1) leaves out the header line. The third cell of each row comes from the ticked Region
    // field.
    EXPECT_EQ(Grid(*Document).mid(1), QStringList({"1|Deal 1|North", "2|Deal 2|South", "3|Deal 3|North"}));
    EXPECT_TRUE(Document->SQL().startsWith("select Deals.ID, Deals.TITLE")) << Document->SQL().toStdString();
    EXPECT_EQ(AuthorisePages().size(), 1);
    // The session is kept: the next dialog needs no browser.
    QStringList portals;
    Document->GetPortalNames(portals);
    EXPECT_EQ(portals, QStringList{Portal.Portal});
}

// The dialog stays on the report page when a report brings only its header, and the message names
// that report. Execute is false because the test rejects the dialog afterwards.
TEST_F(Bitrix24AuthForm, AReportWithTheHeaderOnlySaysSoAndShowsTheReportsAgain)
{
    auto dialog = Dialog();
    WhenModal(
        [&](QWidget *AModal) {
            ASSERT_TRUE(LogIn(AModal));
            Choose(AModal, "Empty");
            Next(AModal);
            EXPECT_EQ(PageName(AModal), "tbQueryDataType");
            qobject_cast<QDialog *>(AModal)->reject();
        },
        20000);
    EXPECT_FALSE(dialog->Execute(false));
    EXPECT_EQ(Browser.Texts("message"), QStringList({"For report [Empty]: No data"}));
}

// The tab replaces its list with an error text and Next is hidden, as there is nothing to choose.
// Looking at the tab leaves the document's report type at rtStandart.
TEST_F(Bitrix24AuthForm, WithoutUniversalListsTheTabSaysSoAndNextGoes)
{
    auto dialog = Dialog();
    WhenModal(
        [&](QWidget *AModal) {
            ASSERT_TRUE(LogIn(AModal));
            auto *tabs = Child<QTabWidget>(AModal, "tbcReports");
            tabs->setCurrentWidget(Child<QWidget>(AModal, "tbUniversalLists"));
            auto *error = Child<QLabel>(AModal, "txtErrorUniversalLists");
            EXPECT_TRUE(error->isVisible());
            EXPECT_EQ(error->text(), "Universal lists not found");
            EXPECT_FALSE(Child<QPushButton>(AModal, "btnNext")->isVisible());
            EXPECT_EQ(Document->ReportType(), TReportType::rtStandart);
            qobject_cast<QDialog *>(AModal)->reject();
        },
        20000);
    EXPECT_FALSE(dialog->Execute(false));
}

TEST_F(Bitrix24AuthForm, AConnectorChangeForgetsTheSessionSoTheNextLoginAsksTheBrowser)
{
    StoreSession();
    auto dialog = Dialog();
    WhenModal(
        [&](QWidget *AModal) {
            // The saved session is offered and used: no browser.
            EXPECT_EQ(Child<QComboBox>(AModal, "edtPortal")->currentText(), Portal.Portal);
            // The address must be the one the session was stored under, or the login would need
            // the browser.
            ASSERT_TRUE(LogIn(AModal, Portal.Portal));
            EXPECT_TRUE(AuthorisePages().isEmpty());
            QTest::mouseClick(Child<QPushButton>(AModal, "btnPrev"), Qt::LeftButton);
            ASSERT_EQ(PageName(AModal), "tbAuthorization");
            Child<QComboBox>(AModal, "cbConnector")->setCurrentIndex(2);
            QString data;
            // The session is gone as soon as the connector changes, before any new login. The
            // second LogIn therefore opens the one authorise page counted below.
            EXPECT_FALSE(TOnlineDocumentBase::LoadSessionData("Bitrix24", Portal.Portal, data));
            ASSERT_TRUE(LogIn(AModal, Portal.Portal));
            EXPECT_EQ(AuthorisePages().size(), 1);
            qobject_cast<QDialog *>(AModal)->reject();
        },
        20000);
    EXPECT_FALSE(dialog->Execute(false));
    EXPECT_EQ(TOnlineDocumentBase::LastConnector("Bitrix24"), 2);
    EXPECT_EQ(Document->ConnectorInd(), 2);

    // The next dialog shows the connector and signs in with it.
    Document = std::make_shared<TB24Client>();
    // The document starts at connector 0, so the 2 seen below must come from the connector
    // remembered for Bitrix24, and it must reach both the combo box and the document.
    Document->SetConnectorInd(0);
    dialog = Dialog();
    int shown = -1, used = -1;
    WhenModal([&](QWidget *AModal) {
        shown = Child<QComboBox>(AModal, "cbConnector")->currentIndex();
        used = Document->ConnectorInd();
        qobject_cast<QDialog *>(AModal)->reject();
    });
    EXPECT_FALSE(dialog->Execute(false));
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(used, 2);
}

TEST_F(Bitrix24AuthForm, CancelWhileTheBrowserSignsInEndsTheWaitAtOnce)
{
    // The browser never comes back.
    Browser.OnOpen = [](FakeBrowser &, const QString &) {};
    auto dialog = Dialog();
    QElapsedTimer clock;
    WhenModal(
        [&](QWidget *AModal) {
            auto *cancel = Child<QPushButton>(AModal, "btnCancel");
            // Set before the login click, because that click does not return while the dialog
            // waits for the browser. Cancel comes after 300 ms and must end the wait by itself.
            QTimer::singleShot(300, cancel, [cancel] { cancel->click(); });
            Child<QComboBox>(AModal, "edtPortal")->setEditText("test.bitrix24.example");
            clock.start();
            QTest::mouseClick(Child<QPushButton>(AModal, "btnAuthorizationExecute"), Qt::LeftButton);
        },
        20000);
    EXPECT_FALSE(dialog->Execute(false));
    // The clock starts just before the click, so this limits the whole wait; the browser in this
    // test gives no answer that could end it.
    EXPECT_LT(clock.elapsed(), 5000);
    // A cancel is no failed connection.
    EXPECT_TRUE(Browser.Texts("message").isEmpty()) << Browser.Texts("message").join('\n').toStdString();
    EXPECT_TRUE(Browser.Texts("error").isEmpty());
}

TEST_F(Bitrix24AuthForm, ARelogPassSignsInAndTheReloadGoesOn)
{
    // A document of a project whose session is gone.
    Document->SetApiParams(Portal.Portal);
    Document->SetSQL("select ID from TaskRealStatuses where ID <= 3");
    WhenModal(
        [&](QWidget *AModal) {
            EXPECT_EQ(Child<QComboBox>(AModal, "edtPortal")->currentText(), Portal.Portal);
            QTest::mouseClick(Child<QPushButton>(AModal, "btnAuthorizationExecute"), Qt::LeftButton);
        },
        20000);
    EXPECT_TRUE(Document->Reload());
    EXPECT_EQ(Grid(*Document), QStringList({"ID", "1", "2", "3"}));
    EXPECT_EQ(AuthorisePages().size(), 1);
    QString data;
    EXPECT_TRUE(TOnlineDocumentBase::LoadSessionData("Bitrix24", Portal.Portal, data));
}

// On the lesson's login slide the button lists the three installed templates and moves the lesson
// on to its report slide, without a request to the portal and without the browser. The form is
// shown directly, so the clicks are made in the test body.
TEST_F(Bitrix24AuthForm, TheLessonsLogInShowsTheInstalledTemplatesWithoutARequest)
{
    RegisterTutorialFrame();
    CurrentSlide = TSlide::s2B24LogIn;
    TfmBitrix24Auth form;
    form.SetDocument(Document);
    form.show();
    QTest::mouseClick(form.findChild<QPushButton *>("btnAuthorizationExecute"), Qt::LeftButton);
    EXPECT_EQ(form.findChild<TTabControl *>("tbcMain")->currentWidget()->objectName(), "tbQueryDataType");
    EXPECT_EQ(form.findChild<QListWidget *>("lstReports")->count(), 3);
    EXPECT_EQ(Portal.Server().RequestCount(), 0);
    EXPECT_TRUE(Browser.Texts("url").isEmpty());
    EXPECT_EQ(CurrentSlide, TSlide::s2B24Reports);
    // Removes the global factory again, which would otherwise outlive the test.
    SetTutorialFactory({});
}

TEST_F(Bitrix24AuthForm, CancelDuringTheDownloadSendsNothingMore)
{
    StoreSession();
    Portal.SetRecords("crm.deal.list", DealsWithRegion(2000));
    // Holding back the batch answers stretches the download, so that it is still running when
    // Cancel comes after 1200 ms.
    Portal.DelayOf = [](const FakeHttpRequest &ARequest) {
        return ARequest.DecodedPath() == QLatin1String("/rest/batch") ? 250 : 0;
    };
    TBitrix24Api::BatchRowBudget() = 100;
    auto dialog = Dialog();
    // Stays at -1 unless the timer callback runs, so the later check for more than 0 also proves
    // that Cancel was pressed during the load.
    int sent = -1;
    WhenModal(
        [&](QWidget *AModal) {
            ASSERT_TRUE(LogIn(AModal, Portal.Portal));
            Choose(AModal, "Deals");
            Next(AModal);
            ASSERT_EQ(PageName(AModal), "tbUserFields");
            auto *cancel = Child<QPushButton>(AModal, "btnCancel");
            // AModal and cancel are copied because they are locals of the surrounding lambda,
            // while sent belongs to the test body and outlives both lambdas.
            QTimer::singleShot(1200, cancel, [&, AModal, cancel] {
                // The loading page as it stands, then Cancel.
                EXPECT_EQ(PageName(AModal), "tbLoadingStatus");
                EXPECT_TRUE(Child<QLabel>(AModal, "lblInfoLoadPerSecond")->text().contains("200 lines per second"));
                // The cut-off text accepts 0 to 9 seconds, so the check does not depend on the
                // exact moment.
                EXPECT_TRUE(Child<QLabel>(AModal, "lblInfo")->text().startsWith("Elapsed time: 00:00:0"));
                AModal->grab().save(TestImagePath("Bitrix24Loading.png"));
                // Read right before the click, so that requests made after Cancel can be told from
                // those made before.
                sent = Portal.Server().RequestCount();
                cancel->click();
            });
            Next(AModal);
        },
        30000);
    EXPECT_FALSE(dialog->Execute(false));
    ASSERT_GT(sent, 0);
    // Long enough for a delayed batch to finish and for a follow-up request, if there were one, to
    // show in the count.
    QTest::qWait(1000);
    // At most the request on its way when Cancel came.
    EXPECT_LE(Portal.Server().RequestCount(), sent + 1);
    const int written = Rows(*Document, "select count(*) from Deals").value(0).toInt();
    EXPECT_LT(written, 2000);
    EXPECT_TRUE(Browser.Texts("error").isEmpty()) << Browser.Texts("error").join('\n').toStdString();
}

TEST_F(Bitrix24AuthForm, ARefusedTokenMidLoadReturnsToTheAuthorisationPage)
{
    StoreSession();
    Portal.SetRecords("crm.deal.list", DealsWithRegion(600));
    TBitrix24Api::BatchRowBudget() = 100;
    int batches = 0;
    Portal.OnRequest = [&](const FakeHttpRequest &ARequest) {
        // The counter moves for batch requests only, because the path is tested first. The first
        // batch is answered normally and the tokens are revoked on the second, so the refusal
        // comes in the middle of the load.
        if (ARequest.DecodedPath() == QLatin1String("/rest/batch") && ++batches == 2)
            Portal.RevokeAccessTokens();
    };
    auto dialog = Dialog();
    QString page;
    WhenModal(
        [&](QWidget *AModal) {
            ASSERT_TRUE(LogIn(AModal, Portal.Portal));
            Choose(AModal, "Deals");
            Next(AModal);
            // The first Next opened the user-field page; this one loads and returns after the
            // refusal was handled, so the page can be read at once.
            Next(AModal);
            page = PageName(AModal);
            EXPECT_FALSE(Child<QPushButton>(AModal, "btnNext")->isVisible());
            qobject_cast<QDialog *>(AModal)->reject();
        },
        30000);
    EXPECT_FALSE(dialog->Execute(false));
    // The callback refers to the local batches, so it is removed before that variable goes out of
    // scope.
    Portal.OnRequest = nullptr;
    EXPECT_EQ(page, "tbAuthorization");
    // The refusal is reported once. Either wording is accepted, the error code or a sentence about
    // the access token.
    ASSERT_EQ(Browser.Texts("error").size(), 1);
    EXPECT_TRUE(Browser.Texts("error").first().contains("invalid_token") ||
                Browser.Texts("error").first().contains("access token"))
        << Browser.Texts("error").first().toStdString();
}

// F1 follows the report under the mouse, not the selected one. "Statuses" has a web address, which
// is opened as it is; "Empty" has a file name, so the general online help is opened instead.
TEST_F(Bitrix24AuthForm, OnlyAWebHelpAddressOfATemplateIsOpened)
{
    auto dialog = Dialog();
    QStringList opened;
    WhenModal(
        [&](QWidget *AModal) {
            ASSERT_TRUE(LogIn(AModal));
            auto *list = Child<QListWidget>(AModal, "lstReports");
            auto *help = AModal->findChild<QAction *>("acHelpTemprorary");
            ASSERT_NE(help, nullptr);
            EXPECT_EQ(help->shortcut(), QKeySequence(Qt::Key_F1));
            for (const char *report : {"Empty", "Statuses"}) {
                const QListWidgetItem *item = list->findItems(report, Qt::MatchExactly).value(0);
                ASSERT_NE(item, nullptr);
                QTest::mouseMove(list->viewport(), list->visualItemRect(item).center());
                QCoreApplication::processEvents();
                // Cleared before each trigger, so that each report adds just the pages its own F1
                // opened.
                Browser.Calls.clear();
                help->trigger();
                opened << Browser.Texts("url");
            }
            qobject_cast<QDialog *>(AModal)->reject();
        },
        20000);
    EXPECT_FALSE(dialog->Execute(false));
    EXPECT_EQ(opened, QStringList({"https://" + GlobalStrings.HelpOnline, "https://help.example/statuses"}));
}

TEST_F(Bitrix24AuthForm, TheAddressBoxFrameEnterAndLogout)
{
    StoreSession();
    TfmBitrix24Auth form;
    form.SetDocument(Document);
    form.show();
    auto *box = form.findChild<QComboBox *>("edtPortal");
    auto *frame = form.findChild<QFrame *>("recErrorSelectPortal");
    // A bare name such as "myportal" gets the red frame, because it is not a full address. A name
    // with its domain does not, and neither does an empty box, so the user sees no warning before
    // typing.
    for (const auto &[text, red] : {std::pair{"myportal", true}, {"my.bitrix24.ru", false}, {"", false}}) {
        box->setEditText(text);
        EXPECT_EQ(frame->property("PortalSuspect").toBool(), red) << text;
        EXPECT_TRUE(frame->styleSheet().contains(red ? "red" : "transparent")) << text;
    }
    EXPECT_EQ(box->lineEdit()->placeholderText(),
              "Enter the address of your Bitrix24 account, for example yourcompany.bitrix24.com");

    // Enter adds the typed address to the list and selects it, and a second Enter adds no
    // duplicate. Insert empties the text, and Enter on the empty text removes the entry, which
    // brings the count back to 0.
    box->setEditText("new.bitrix24.ru");
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(box->count(), 1);
    EXPECT_EQ(box->currentIndex(), 0);
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(box->count(), 1);
    QTest::keyClick(box->lineEdit(), Qt::Key_Insert);
    EXPECT_TRUE(box->currentText().isEmpty());
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(box->count(), 0);

    // Logout opens the portal's own logout page; "Clear" forgets the session.
    box->setEditText("https://" + Portal.Portal + "/crm/");
    form.DoLogout();
    EXPECT_EQ(Browser.Texts("url"), QStringList{"https://" + Portal.Portal + "/auth/?logout=yes"});
    EXPECT_TRUE(form.Steps().NeedRelogin());
    QString data;
    // Logout asks for a new login but keeps the stored session; it is the Clear button that
    // removes the session and the portal's name from the list.
    EXPECT_TRUE(TOnlineDocumentBase::LoadSessionData("Bitrix24", Portal.Portal, data));
    QTest::mouseClick(form.findChild<QPushButton *>("btnClear"), Qt::LeftButton);
    EXPECT_FALSE(TOnlineDocumentBase::LoadSessionData("Bitrix24", Portal.Portal, data));
    QStringList portals;
    Document->GetPortalNames(portals);
    EXPECT_TRUE(portals.isEmpty()) << portals.join(',').toStdString();
}
