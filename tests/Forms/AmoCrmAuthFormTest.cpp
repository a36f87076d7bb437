/*
 * Drives the amoCRM sign-in dialog with clicks, against a fake account server and a fake browser.
 * SetUp prepares the server's replies, two report templates and a fresh document. The modal tests
 * arm WhenModal with the clicks to make and then call Execute or Reload, which blocks until the
 * dialog closes, so arming has to come first. Afterwards they check the document's table, the
 * messages recorded by the fake browser and the server's request count. The last two tests call
 * TCrmAuthFormLogic directly, without the dialog.
 */
#include "AmoCrm/AmoFixture.h"
#include "ModalDriver.h"
#include "ReportTemplateFiles.h"
#include "TestFiles.h"

#include "Controls/zkCustomHint.h"
#include "Controls/zkTabControl.h"
#include "Documents/zkDataManager.h"
#include "Forms/fmAmoCrmAuth.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Vocabulary/zkCrmSignIn.h"
#include "Frames/frmTutorial.h"
#include "Frames/zkTutorial.h"
#include "Platform/Json/zkJsonValue.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <optional>

#include <gtest/gtest.h>

// The dialog over a document of the fake account: sign-in through the browser, the
// templates of the program's "AmoCRM" folder.
class AmoCrmAuthForm : public AmoFixture
{
protected:
    void SetUp() override
    {
        AmoFixture::SetUp();
        UseBrowserSignIn();
        Account.SetReply("/api/v2/account", "",
                         R"({"id":77,"name":"Roga i Kopyta","timezone_offset":"+03:00","subdomain":"test"})");
        Account.SetReply("/api/v2/account", "with=custom_fields", R"({"_embedded":{"custom_fields":{}}})");
        Account.SetReply("/api/v2/products_settings", "", R"({"catalog_id":"1"})");
        Account.SetRecords("/api/v2/pipelines", "items", {});
        Account.SetRecords("/api/v2/leads", "items", AmoLeads(1, 3));
        Browser.OnOpen = [this](FakeBrowser &ABrowser, const QString &AUrl) {
            // Document is read when the browser opens, not when this callback is installed. SetUp
            // creates the document further down and one test replaces it, so a pointer copied here
            // would be empty or out of date.
            Account.RedirectUri = Account.BaseUrl() + "/amo/redirect";
            Account.ListenerUrl = Document->Auth().RedirectUri();
            ABrowser.Get(AUrl);
        };
        WriteTemplate("a.kcr", "Amo Leads", "Deals with their stages", true, "select id, name from Leads order by id",
                      "https://help.example/leads");
        // Ids below zero match no lead, so this report yields its header row alone. Its help
        // address is a file name, which the dialog must not take over.
        WriteTemplate("b.kcr", "Empty", "", false, "select id from Leads where id < 0", "file:help.html");
        RegisterAmoCrmAuthForm();
        Document = std::make_shared<TAmoCrmClient>();
        // Drops whatever the set-up sent, so that a test can compare the request count with 0.
        Account.Server().ClearRequests();
        CurrentSlide = TSlide::sNoTutorial;
    }

    void TearDown() override
    {
        // The slide and the help address are globals and would carry over into the next test. The
        // document is released before the data manager is uninitialised and before the base
        // fixture is torn down.
        CurrentSlide = TSlide::sNoTutorial;
        CurrentHelpURL.clear();
        Document.reset();
        TDataManager::UnInitialize();
        FBrowserRegistration.reset();
        AmoFixture::TearDown();
    }

    void WriteTemplate(const QString &AFile, const QString &AName, const QString &ADescription, bool ABold,
                       const QString &ASQL, const QString &AHelp)
    {
        WriteReportTemplate(ProgramFolder() + "/Templates/AmoCRM", AFile, AName, ADescription, ABold, ASQL, AHelp);
    }

    std::shared_ptr<IDocumentDialog> Dialog()
    {
        std::shared_ptr<IDocumentDialog> dialog;
        EXPECT_TRUE(TDataManager::CreateDialog(Document, dialog));
        return dialog;
    }
    static TfmAmoCrmAuthForm *Form(QWidget *AModal) { return qobject_cast<TfmAmoCrmAuthForm *>(AModal); }
    static QWidget *Page(QWidget *AForm) { return Child<TTabControl>(AForm, "tbcMain")->currentWidget(); }

    std::shared_ptr<TAmoCrmClient> Document;
};

TEST_F(AmoCrmAuthForm, ANewUserConnectsPicksAReportAndGetsTheTable)
{
    auto dialog = Dialog();
    bool reportsShown = false;
    QStringList reports;
    WhenModal(
        [&](QWidget *AModal) {
            Child<QComboBox>(AModal, "cedPortalUrl")->setEditText("test");
            QTest::mouseClick(Child<QPushButton>(AModal, "btnConnect"), Qt::LeftButton);
            // The page is read straight after the click, with no wait: the click handler returns
            // once the sign-in, with its round trip through the browser, is over.
            reportsShown = Page(AModal)->objectName() == "tbReports";
            auto *list = Child<QListWidget>(AModal, "lbAmoDataTypes");
            for (int i = 0; i < list->count(); ++i)
                reports << list->item(i)->text();
            EXPECT_EQ(Child<QLabel>(AModal, "lblLoggedIn")->text(), "You are logged in as: Roga i Kopyta");
            // Hovering the first report puts the marker on it with the template's hint.
            QTest::mouseMove(list->viewport(), list->visualItemRect(list->item(0)).center());
            QCoreApplication::processEvents();
            auto *marker = Child<QLabel>(AModal, "pnlHint");
            EXPECT_TRUE(marker->isVisible());
            EXPECT_EQ(marker->size(), QSize(16, 14));
            EXPECT_EQ(CurrentHelpURL, "https://help.example/leads");
            AModal->grab().save(TestImagePath("AmoCrmReports.png"));
            list->setCurrentRow(0);
            QTest::mouseClick(Child<QPushButton>(AModal, "btnNext"), Qt::LeftButton);
        },
        20000);
    EXPECT_TRUE(dialog->Execute(false));
    EXPECT_TRUE(reportsShown);
    EXPECT_EQ(reports, QStringList({"Amo Leads", "Empty"}));
    // The header row and the three leads from SetUp.
    EXPECT_EQ(Document->GetData().size(), 4);
    EXPECT_EQ(Document->SQL(), "select id, name from Leads order by id");
    EXPECT_TRUE(Document->GetName().endsWith("Amo Leads")) << Document->GetName().toStdString();
}

// Row 1 is the template "Empty". A result with no rows under the header must not close the dialog:
// after Next the page is still tbReports, the message names the report, and Execute returns false
// because the test rejects the form itself.
TEST_F(AmoCrmAuthForm, AReportWithoutRowsSaysSoAndShowsTheReportsAgain)
{
    auto dialog = Dialog();
    WhenModal(
        [&](QWidget *AModal) {
            Child<QComboBox>(AModal, "cedPortalUrl")->setEditText("test.amocrm.ru");
            QTest::mouseClick(Child<QPushButton>(AModal, "btnConnect"), Qt::LeftButton);
            Child<QListWidget>(AModal, "lbAmoDataTypes")->setCurrentRow(1);
            QTest::mouseClick(Child<QPushButton>(AModal, "btnNext"), Qt::LeftButton);
            EXPECT_EQ(Page(AModal)->objectName(), "tbReports");
            // A help address that is no web address is not taken.
            EXPECT_NE(CurrentHelpURL, "file:help.html");
            Form(AModal)->reject();
        },
        20000);
    EXPECT_FALSE(dialog->Execute(false));
    EXPECT_EQ(Browser.Texts("message"), QStringList({"For report [Empty]: No data"}));
}

// Reload opens the dialog by itself, so Dialog() is not called. Connect is the one button pressed;
// the load follows without a report being picked or Next being clicked, and gives the header and
// three leads.
TEST_F(AmoCrmAuthForm, ARelogPassLoadsTheCurrentReportRightAfterTheLogin)
{
    // A document that had lost its address: Reload asks the dialog to sign in again.
    WhenModal(
        [&](QWidget *AModal) {
            Child<QComboBox>(AModal, "cedPortalUrl")->setEditText("test");
            QTest::mouseClick(Child<QPushButton>(AModal, "btnConnect"), Qt::LeftButton);
        },
        20000);
    EXPECT_TRUE(Document->Reload());
    EXPECT_EQ(Document->GetData().size(), 4);
}

// A record of the form user;key is split at the semicolon into the two fields. The JSON record has
// a semicolon inside its token and must not be cut in two, so both fields stay empty.
TEST_F(AmoCrmAuthForm, ASavedUserAndKeyRecordFillsTheHiddenFields)
{
    struct Case
    {
        const char *Record;
        const char *User;
        const char *Key;
    };
    const Case cases[] = {{"anna@example.org;key123", "anna@example.org", "key123"},
                          {R"({"AccessToken":"a;b"})", "", ""}};
    for (const Case &c : cases) {
        TOnlineDocumentBase::SaveSessionData("AmoCRM", "test.amocrm.ru", c.Record);
        Document = std::make_shared<TAmoCrmClient>();
        auto dialog = Dialog();
        WhenModal([&](QWidget *AModal) {
            EXPECT_EQ(Child<QComboBox>(AModal, "cedPortalUrl")->currentText(), "test.amocrm.ru");
            EXPECT_EQ(Child<QLineEdit>(AModal, "edtUserEmail")->text(), c.User) << c.Record;
            EXPECT_EQ(Child<QLineEdit>(AModal, "edtApiKey")->text(), c.Key) << c.Record;
            Form(AModal)->reject();
        });
        EXPECT_FALSE(dialog->Execute(false));
    }
}

// At most 60 fields are ticked, and the message comes as soon as the list is that long: 100 fields
// give 60 ticks and the message, 60 give 60 and the message, 10 give 10 and no message.
TEST_F(AmoCrmAuthForm, ImplementForAllTicksTheFirstSixtyFields)
{
    for (const int count : {100, 60, 10}) {
        TfmAmoCrmAuthForm form;
        auto *list = form.findChild<QListWidget *>("lstUserFields");
        for (int i = 0; i < count; ++i) {
            auto *item = new QListWidgetItem(QStringLiteral("Field %1").arg(i), list);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
        Browser.Calls.clear();
        QTest::mouseClick(form.findChild<QCheckBox *>("cbImplementForAll"), Qt::LeftButton);
        int ticked = 0;
        for (int i = 0; i < list->count(); ++i)
            ticked += list->item(i)->checkState() == Qt::Checked;
        EXPECT_EQ(ticked, std::min(count, 60)) << count;
        EXPECT_EQ(Browser.Texts("message"),
                  count >= 60 ? QStringList({"First 60 custom fields selected"}) : QStringList())
            << count;
    }
}

// On the lesson's login slide, Connect lists the two installed templates and moves the lesson on
// to its report slide. The account server gets no request and no browser page is opened.
TEST_F(AmoCrmAuthForm, TheLessonsConnectShowsTheLocalTemplatesWithoutARequest)
{
    RegisterTutorialFrame();
    CurrentSlide = TSlide::s3AmoLogIn;
    TfmAmoCrmAuthForm form;
    form.SetDocument(Document);
    form.show();
    QTest::mouseClick(form.findChild<QPushButton *>("btnConnect"), Qt::LeftButton);
    EXPECT_EQ(form.findChild<TTabControl *>("tbcMain")->currentWidget()->objectName(), "tbReports");
    EXPECT_EQ(form.findChild<QListWidget *>("lbAmoDataTypes")->count(), 2);
    EXPECT_EQ(Account.Server().RequestCount(), 0);
    EXPECT_TRUE(Browser.Texts("url").isEmpty());
    EXPECT_EQ(CurrentSlide, TSlide::s3AmoReports);
    // The factory is global and would otherwise outlive this test.
    SetTutorialFactory({});
}

TEST_F(AmoCrmAuthForm, CancelWhileThePagesComeStopsTheRequests)
{
    Account.SetRecords("/api/v2/leads", "items", AmoLeads(1, 3000));
    // The first page is answered at once and later ones are held back, so that Cancel falls while
    // the load is still waiting.
    Account.SetDelay([](const FakeHttpRequest &r) { return r.QueryValue("limit_offset") == "0" ? 0 : 700; });
    auto dialog = Dialog();
    WhenModal(
        [&](QWidget *AModal) {
            Child<QComboBox>(AModal, "cedPortalUrl")->setEditText("test");
            QTest::mouseClick(Child<QPushButton>(AModal, "btnConnect"), Qt::LeftButton);
            Child<QListWidget>(AModal, "lbAmoDataTypes")->setCurrentRow(0);
            auto *cancel = Child<QPushButton>(AModal, "btnCancel");
            // The timer is started before Next is clicked, because that click does not return
            // until the load has ended. With the button as context, the call is dropped if the
            // button is destroyed first.
            QTimer::singleShot(400, cancel, [cancel] { cancel->click(); });
            QTest::mouseClick(Child<QPushButton>(AModal, "btnNext"), Qt::LeftButton);
        },
        20000);
    EXPECT_FALSE(dialog->Execute(false));
    const int requests = Account.Server().RequestCount();
    QTest::qWait(1500);
    EXPECT_EQ(Account.Server().RequestCount(), requests);
    // Leads received before the cancel may stay in the local table, so the check is for fewer than
    // 3000 and not for none.
    EXPECT_LT(CrmFixture::Rows(*Document, "select count(*) from Leads").value(0).toInt(), 3000);
}

// ---- The shared report-list logic ------------------------------------------------------

TEST_F(AmoCrmAuthForm, TheReportListShowsEachTemplateAndSizesItsControl)
{
    // The host is declared before its child widgets. Locals are destroyed in reverse order, so the
    // list and the marker detach themselves first; the other way round the host would delete
    // objects that live on the stack.
    QWidget host;
    QListWidget list(&host);
    QWidget control;
    TCrmAuthFormLogic logic(Document.get());
    struct Case
    {
        int Templates;
        bool Visible;
        int Height;
    };
    // With no templates the control must be hidden; five templates must show it at height 250. The
    // 0 of the first case is not compared, as the height is checked for a visible control only.
    for (const Case &c : {Case{0, false, 0}, Case{5, true, 250}}) {
        Document->Templates().Clear();
        for (int i = 0; i < c.Templates; ++i) {
            auto report = std::make_unique<TKCRReport>();
            report->SetName(QStringLiteral("Report %1").arg(i));
            report->Report()->Description = i == 0 ? QString() : QStringLiteral("About %1").arg(i);
            report->Report()->ItemFontBold = i % 2 == 1;
            Document->Templates().Add(std::move(report));
        }
        // Shown beforehand, so that a hidden control is the work of FillReportListBox.
        control.setVisible(true);
        logic.FillReportListBox(&list, &control, TReportType::rtStandart);
        EXPECT_EQ(list.count(), c.Templates);
        EXPECT_EQ(control.isVisibleTo(&control), c.Visible);
        if (c.Visible)
            EXPECT_EQ(control.height(), c.Height);
    }
    for (int i = 0; i < list.count(); ++i) {
        auto *item = dynamic_cast<TReportItem *>(list.item(i));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->Tag(), i);
        EXPECT_EQ(TReportItemDelegate::Plan(list.model()->index(i, 0), QRect(0, 0, 300, 44)).Bold, i % 2 == 1);
        EXPECT_EQ(item->data(TReportItem::DetailRole).toString(),
                  i == 0 ? QString() : QStringLiteral("About %1").arg(i));
    }

    // The marker: none without a description, else 16 x 14 on the item's top right.
    host.resize(400, 400);
    list.setGeometry(10, 20, 300, 300);
    // A child widget counts as visible only while its parents are shown, so the marker checks need
    // the host shown.
    host.show();
    QLabel marker(&host);
    logic.SetHintFromTemplate(&marker, &list, list.item(0), "Tell me more (click F1)", "https://h.example/",
                              dynamic_cast<TReportItem *>(list.item(0))->Report());
    EXPECT_FALSE(marker.isVisible());
    logic.SetHintFromTemplate(&marker, &list, list.item(1), "Tell me more (click F1)", "https://h.example/",
                              dynamic_cast<TReportItem *>(list.item(1))->Report());
    EXPECT_TRUE(marker.isVisible());
    // visualItemRect is relative to the list's viewport and the marker's geometry to the host, so
    // the rectangle is mapped before the two are compared.
    const QRect item = list.visualItemRect(list.item(1)).translated(list.viewport()->mapTo(&host, QPoint()));
    // QRect::right() is the last column inside the rectangle. If it is 300, a marker 16 wide
    // starts at 285 and covers 285 to 300, flush with the item's right edge.
    EXPECT_EQ(marker.geometry(), QRect(item.right() - 15, item.top(), 16, 14));
    const QString hint = ControlHint(&marker);
    // The hint text is a bar followed by JSON, so the bar is cut off before parsing.
    ASSERT_TRUE(hint.startsWith('|'));
    const auto json = ParseJson(hint.mid(1));
    EXPECT_EQ(json->FindValue("Header")->ValueText(), "Report 1");
    EXPECT_EQ(json->FindValue("HintText")->ValueText(), "About 1");
    EXPECT_EQ(json->FindValue("URL.Text")->ValueText(), "Tell me more (click F1)");
    EXPECT_EQ(json->FindValue("URL.Link")->ValueText(), "https://h.example/");
}

// SafeHelpUrl hands back an http or https address unchanged and turns the other forms tried here,
// a file address, a bare path, a script and an empty text, into an empty string. It is static, so
// no fixture is needed.
TEST(CrmAuthFormLogicHelp, OnlyWebAddressesAreHelp)
{
    const std::pair<const char *, const char *> cases[] = {
        {"https://help.example/a", "https://help.example/a"},
        {"http://help.example", "http://help.example"},
        {"file:help.html", ""},
        {"/home/user/help.html", ""},
        {"javascript:alert(1)", ""},
        {"", ""},
    };
    for (const auto &[url, expected] : cases)
        EXPECT_EQ(TCrmAuthFormLogic::SafeHelpUrl(url), expected) << url;
}
