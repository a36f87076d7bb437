/*
 * Exercises signing in to amoCRM and reloading a document, with a fake browser, a fake account and
 * a stub dialog in place of the real ones. A sign-in takes its tokens from the stored session
 * record, from a refresh or from the browser, and then reads the account and its products
 * settings. The tests tell these roads apart by the exact list of paths the account received, so
 * requests are cleared before the step under test. The stored record is shared between clients
 * through the account address, which lets a test plant or empty it before a client authorizes.
 */
#include "AmoFixture.h"

#include "Documents/zkDataManager.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Vocabulary/zkCrmSignIn.h"
#include "Platform/Json/zkJsonValue.h"

#include <QDateTime>
#include <QTimer>
#include <QUrlQuery>

#include <optional>

#include <gtest/gtest.h>

namespace {

// The dialog the document asks for: records Relogin.
class TStubDialog final : public IDocumentDialog
{
public:
    // Static because the dialog is created by a registered factory and the test never holds the
    // instance; count and answer must be reachable without one.
    static inline int Relogins = 0;
    static inline bool ReloginResult = false;

    void SetDocument(const IDocument &ADocument) override { FDocument = ADocument; }
    IDocument GetDocument() const override { return FDocument; }
    bool Execute(bool) override { return false; }
    bool ExecuteAndLoadEntity(const TzkEntityBundle &) override { return false; }
    bool Relogin() override
    {
        ++Relogins;
        return ReloginResult;
    }

private:
    IDocument FDocument;
};

// The offset is the value the sign-in test follows: "-05:00" becomes -5 hours and -18000 seconds.
const char *const AccountReply =
    R"({"id":77,"name":"Roga","subdomain":"test","timezone":"America/Chicago","timezone_offset":"-05:00","language":"en"})";

} // namespace

// Documents of their own, signing in to the fake account through the browser; the
// account's address and the installation's sign-in point at the fake.
class AmoDocument : public AmoFixture
{
protected:
    void SetUp() override
    {
        AmoFixture::SetUp();
        UseBrowserSignIn();
        Account.SetReply("/api/v2/account", "", AccountReply);
        Account.SetReply("/api/v2/account", "with=custom_fields", R"({"_embedded":{"custom_fields":{}}})");
        Account.SetReply("/api/v2/products_settings", "", R"({"catalog_id":"4711"})");
        // The service's page sends the browser to the maker's redirect page, which hands
        // code and state to the listener.
        Browser.OnOpen = [this](FakeBrowser &ABrowser, const QString &AUrl) {
            // Set at each visit and not once in SetUp, because a test may replace Fresh, and the
            // callback address has to be that of the client now waiting.
            Account.RedirectUri = Account.BaseUrl() + "/amo/redirect";
            Account.ListenerUrl = Fresh->Auth().RedirectUri();
            // The forged call reaches the listener before the real one, with a state the client
            // did not issue. Refusing it must not end the wait, or the real callback would come
            // too late.
            if (ForgeFirst)
                Forged = ABrowser.Get(Fresh->Auth().RedirectUri() + "?code=forged&state=guess");
            ABrowser.Get(AUrl);
        };
        // A client apart from the fixture's own, not yet signed in, so each test decides how it
        // gets its token.
        Fresh = std::make_shared<TAmoCrmClient>();
        Fresh->SetPortalUrl(Account.Account);
        Fresh->Auth().SetAuthTimeout(3000);
        // Drops what the setup itself may have requested, so that path lists start with the test's
        // own calls.
        Account.Server().ClearRequests();
        // The catalog id is kept outside the document; a value left from an earlier test would
        // satisfy the check without a request.
        ProductsCatalogId().clear();
    }

    void TearDown() override
    {
        // The client goes first, while the data manager, the browser registration and the fake
        // account it works with still exist; the base fixture is taken down last.
        Fresh.reset();
        TDataManager::UnInitialize();
        FBrowserRegistration.reset();
        AmoFixture::TearDown();
    }

    // Writes the same four keys that a real sign-in stores, under the account address. A client
    // given that address finds the record when it authorizes.
    void PlantSession(const QString &AAccess, const QString &ARefresh, TDateTime AExpiry)
    {
        TOnlineDocumentBase::SaveSessionData(
            "AmoCRM", Account.Account,
            QStringLiteral(R"({"AccessToken":"%1","RefreshToken":"%2","AccessTokenExpiry":"%3","TokenType":1})")
                .arg(AAccess, ARefresh, ToQDateTime(AExpiry).toString(Qt::ISODateWithMs)));
    }
    // An empty string stands for "no record", so callers need no separate flag.
    QString StoredRecord() const
    {
        QString data;
        return TOnlineDocumentBase::LoadSessionData("AmoCRM", Account.Account, data) ? data : QString();
    }
    // Each request for a dialog gets a new stub, while the count is shared by all of them and
    // restarts at zero here.
    static void RegisterStubDialog()
    {
        TStubDialog::Relogins = 0;
        TDataManager::RegisterDialog(TAmoCrmClient::StaticClass(), [] { return std::make_unique<TStubDialog>(); });
    }

    std::shared_ptr<TAmoCrmClient> Fresh;
    bool ForgeFirst = false;
    std::shared_ptr<FakeBrowser::Visit> Forged;
};

TEST_F(AmoDocument, TheAccountAddressLosesSchemeAndSlashAndNamesTheTokenEndpoint)
{
    struct Case
    {
        const char *Typed;
        const char *Domain;
    };
    // A bare name such as "test" is completed to test.amocrm.ru, while a full address keeps its
    // own ending, as the .com case shows.
    const Case cases[] = {
        {"https://test.amocrm.ru/", "test.amocrm.ru"},
        {"test.amocrm.ru", "test.amocrm.ru"},
        {"test", "test.amocrm.ru"},
        {"http://shop-2.amocrm.com", "shop-2.amocrm.com"},
    };
    for (const Case &c : cases) {
        TAmoCrmClient client;
        client.SetApiParams(c.Typed, "anna@example.org", "key");
        EXPECT_EQ(client.PortalFullDomain(), c.Domain) << c.Typed;
        EXPECT_EQ(client.PortalUrl(), c.Domain) << c.Typed;
        EXPECT_EQ(client.Params()->PortalUrl, c.Domain) << c.Typed;
        // The token endpoint is built from the typed address, which is why an address outside the
        // service has to be refused below and not merely stored.
        EXPECT_EQ(client.Auth().Authenticator().AccessTokenEndpoint,
                  QStringLiteral("https://%1/oauth2/access_token").arg(c.Domain))
            << c.Typed;
        EXPECT_EQ(client.User(), "anna@example.org");
    }
    TAmoCrmClient empty;
    try {
        empty.SetApiParams("", "", "");
        ADD_FAILURE() << "an empty address was taken";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "Invalid parameters");
    }
    // The token goes nowhere but to an account of the service.
    EXPECT_THROW(empty.SetApiParams("https://evil.example/", "", ""), Exception);
}

TEST_F(AmoDocument, AFirstSignInGoesThroughTheBrowserAndAForgedCallbackIsRefused)
{
    ForgeFirst = true;
    int ended = 0;
    Fresh->SetOnTokenProcessEnd([&](TAmoCrmClient *) { ++ended; });
    ASSERT_TRUE(Fresh->Authorize());
    // The browser's side may still be finishing when Authorize returns; the forged visit's status
    // is read only after all visits have ended.
    ASSERT_TRUE(Browser.WaitForVisits());
    EXPECT_TRUE(Fresh->IsAuthorized());
    EXPECT_EQ(ended, 1);
    ASSERT_TRUE(Forged);
    EXPECT_EQ(Forged->Status, 400);

    // The forged callback is missing from this list because it went to the client's listener and
    // not to the account. The order shows that account data is read only after the token was
    // obtained.
    EXPECT_EQ(Account.Paths(),
              QStringList(
                  {"/oauth", "/amo/redirect", "/oauth2/access_token", "/api/v2/account", "/api/v2/products_settings"}));
    const QUrlQuery query(QUrl(Browser.Texts("url").value(0)));
    EXPECT_EQ(query.queryItemValue("client_id"), Account.ClientId);
    EXPECT_EQ(query.queryItemValue("mode"), "post_message");
    EXPECT_FALSE(query.queryItemValue("state").isEmpty());

    // The record: four keys in order, the expiry as ISO 8601; the secret nowhere in the log.
    const auto record = ParseJson(StoredRecord());
    QStringList keys;
    for (const auto &pair : *record->As<TJsonObject>())
        keys << pair.Name;
    EXPECT_EQ(keys, QStringList({"AccessToken", "RefreshToken", "AccessTokenExpiry", "TokenType"}));
    EXPECT_EQ(record->FindValue("TokenType")->ValueText(), "1");
    EXPECT_TRUE(
        QDateTime::fromString(record->FindValue("AccessTokenExpiry")->ValueText(), Qt::ISODateWithMs).isValid());
    EXPECT_FALSE(LogText().contains(Account.ClientSecret));
    EXPECT_FALSE(LogText().contains(record->FindValue("AccessToken")->ValueText()));

    // The account: its own offset, its row, the products catalog.
    EXPECT_EQ(Fresh->Account().Name, "Roga");
    EXPECT_EQ(Fresh->LoadContext().GetTimeZoneOffset(), -5);
    // The same offset in seconds: -5 × 3600 = -18000.
    EXPECT_EQ(Fresh->SQLtoTables().PortalTimeShiftSeconds(), -18000);
    EXPECT_EQ(CrmFixture::Rows(*Fresh, "select id, name, timezone_offset from Account"),
              QStringList({"77|Roga|-05:00"}));
    EXPECT_EQ(ProductsCatalogId(), "4711");
}

TEST_F(AmoDocument, ASavedTokenIsUsedRefreshedOrReplacedByTheBrowser)
{
    const auto tokens = Account.IssueTokens();
    struct Case
    {
        const char *Name;
        // Used only as a switch between empty and present; the token actually stored comes from
        // the pair issued in each round.
        QString Access;
        // Added to Now(), where 1 is a whole day: 1 gives a token valid until tomorrow, 0 one that
        // runs out at this moment.
        double ExpiresInDays;
        QStringList Paths; // before the account
    };
    const Case cases[] = {
        {"a lasting token signs in without a token request", tokens.first, 1, {}},
        {"a token expiring now is refreshed", tokens.first, 0, {"/oauth2/access_token"}},
        {"an empty access token goes to the browser although a refresh token is there",
         "",
         1,
         {"/oauth", "/amo/redirect", "/oauth2/access_token"}},
    };
    for (const Case &c : cases) {
        const auto pair = Account.IssueTokens();
        PlantSession(c.Access.isEmpty() ? QString() : pair.first, pair.second, Now() + c.ExpiresInDays);
        Account.Server().ClearRequests();
        // A new client in each round has no token in memory, so the planted record alone decides
        // which road is taken.
        Fresh = std::make_shared<TAmoCrmClient>();
        Fresh->SetPortalUrl(Account.Account);
        EXPECT_TRUE(Fresh->Authorize()) << c.Name;
        ASSERT_TRUE(Browser.WaitForVisits());
        QStringList expected = c.Paths;
        expected << "/api/v2/account"
                 << "/api/v2/products_settings";
        EXPECT_EQ(Account.Paths(), expected) << c.Name;
    }
}

TEST_F(AmoDocument, ACancelledOrRefusedSignInNeverCountsAsSuccess)
{
    const auto tokens = Account.IssueTokens();
    // Begins with a sign-in that works, so the later checks show that a failed attempt also takes
    // back the authorized state.
    PlantSession(tokens.first, tokens.second, Now() + 1);
    ASSERT_TRUE(Fresh->Authorize());

    // The user refuses in the browser: the listener gets no code, the wait runs out.
    TOnlineDocumentBase::SaveSessionData("AmoCRM", Account.Account, "{}");
    Account.DenySignIn = true;
    // Nothing reaches the listener after a refusal, so only the timeout ends the wait; a short one
    // keeps the test quick.
    Fresh->Auth().SetAuthTimeout(500);
    EXPECT_FALSE(Fresh->Authorize());
    EXPECT_FALSE(Fresh->IsAuthorized());
    ASSERT_TRUE(Browser.WaitForVisits());

    // Cancel while the browser is out: the wait ends at once.
    Browser.OnOpen = [](FakeBrowser &, const QString &) {};
    // Far longer than the 5 seconds allowed below, so a pass can only come from the cancel at 100
    // ms and not from the wait running out. The single-shot timer fires only because Authorize
    // keeps events running while it waits.
    Fresh->Auth().SetAuthTimeout(20000);
    QTimer::singleShot(100, [this] { Fresh->CanceledLoad(); });
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(Fresh->Authorize());
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_FALSE(Fresh->IsAuthorized());
}

TEST_F(AmoDocument, WithoutTheInstallationsClientTheSignInSaysItIsNotSetUp)
{
    CrmSignInValues().AmoCrmClientSecret.clear();
    try {
        Fresh->Authorize();
        ADD_FAILURE() << "signed in without a client";
    } catch (const EUserReview &e) {
        EXPECT_TRUE(e.Message().contains("not set up")) << e.Message().toStdString();
    }
    // The missing client must be noticed before the browser opens, not after the user has gone
    // through the sign-in page.
    EXPECT_TRUE(Browser.Texts("url").isEmpty());
}

TEST_F(AmoDocument, AccountOffsetsAreWholeHours)
{
    struct Case
    {
        const char *Offset;
        int Hours;
    };
    // Minutes are dropped, not rounded: "+12:45" gives 12. Unreadable or empty text counts as 0
    // and raises no error.
    const Case cases[] = {{"-05:00", -5}, {"+03:30", 3}, {"+00:00", 0}, {"junk", 0}, {"", 0}, {"+12:45", 12}};
    for (const Case &c : cases)
        EXPECT_EQ(TAmoCrmClient::TimeZoneOffsetHours(c.Offset), c.Hours) << c.Offset;
}

TEST_F(AmoDocument, KeyColumnsLinkToTheirRecordPages)
{
    TGridArrayWrapper &grid = Fresh->DataObj();
    grid.SetColumnParams(0, "Deal", TFieldType::ftUnknown, "ID", "Deals");
    grid.SetColumnParams(1, "Contact", TFieldType::ftUnknown, "ID", "Contacts");
    grid.SetColumnParams(2, "User", TFieldType::ftUnknown, "ID", "Users");
    grid.SetColumnParams(3, "Name", TFieldType::ftUnknown, "name", "Deals");
    grid.SetColumnParams(4, "Product", TFieldType::ftUnknown, "ID", "Products");
    struct Case
    {
        int Column;
        int Value;
        QString Url; // empty: no link
    };
    // A link needs both an ID column and a table with a record page. Users has no such page,
    // "name" is not the key, and columns -1 and 9 do not exist, so all of these return false.
    // Deals open under "leads", and the value -1 yields a pattern with %d in place of the number.
    const Case cases[] = {
        {0, 12, "https://test.amocrm.ru/leads/detail/12"},
        {1, -1, "https://test.amocrm.ru/contacts/detail/%d"},
        {4, 3, "https://test.amocrm.ru/products/detail/3"},
        {2, 5, ""},
        {3, 5, ""},
        {-1, 5, ""},
        {9, 5, ""},
    };
    for (const Case &c : cases) {
        QString url;
        EXPECT_EQ(Fresh->TryPKColumnValueToUrl(c.Column, c.Value, url), !c.Url.isEmpty()) << c.Column;
        if (!c.Url.isEmpty())
            EXPECT_EQ(url, c.Url) << c.Column;
    }
}

TEST_F(AmoDocument, ReloadAndSilentLoadTakeTheSameRoads)
{
    // Without a dialog neither loads.
    EXPECT_FALSE(Fresh->Reload());
    EXPECT_FALSE(Fresh->SilentLoad());

    RegisterStubDialog();
    // A new connection signs in through the dialog.
    TStubDialog::ReloginResult = true;
    // It has no account address, so both ways of loading must ask the dialog; one Relogin for each
    // call makes the 2 checked below.
    TAmoCrmClient blank;
    EXPECT_TRUE(blank.Reload());
    EXPECT_TRUE(blank.SilentLoad());
    EXPECT_EQ(TStubDialog::Relogins, 2);

    // From the cache only: no request at all.
    Fresh->OpenPortalCache(Account.Account);
    Fresh->CacheDatabase().Exec("CREATE TABLE Statuses(id INTEGER, name TEXT, sort INTEGER, color TEXT)");
    Fresh->CacheDatabase().Exec("CREATE TABLE Kept(a TEXT); INSERT INTO Kept VALUES('x'), ('y')");
    Fresh->SetSQL("select a from Kept");
    // With this set, neither way of loading may sign in or send a request, which the request count
    // and the unopened browser confirm.
    Fresh->Params()->IsOnlyDataBase = true;
    Account.Server().ClearRequests();
    for (const bool silent : {false, true}) {
        EXPECT_TRUE(silent ? Fresh->SilentLoad() : Fresh->Reload());
        // The data holds one row more than the query returns: the two rows of Kept give 3.
        EXPECT_EQ(Fresh->GetData().size(), 3);
    }
    EXPECT_EQ(Account.Server().RequestCount(), 0);
    EXPECT_TRUE(Browser.Texts("url").isEmpty());
}

TEST_F(AmoDocument, AReloadSignsInWithTheSavedTokenAndLoadsTheReport)
{
    RegisterStubDialog();
    const auto tokens = Account.IssueTokens();
    // Valid for another day, so the reload needs neither the browser nor the dialog, although a
    // dialog is registered.
    PlantSession(tokens.first, tokens.second, Now() + 1);
    Account.SetRecords("/api/v2/pipelines", "items", {});
    Account.SetRecords("/api/v2/leads", "items", AmoLeads(1, 3));
    Fresh->SetSQL("select id, name from Leads order by id");
    ASSERT_TRUE(Fresh->Reload());
    // Three leads and the one extra row.
    EXPECT_EQ(Fresh->GetData().size(), 4);
    EXPECT_TRUE(Browser.Texts("url").isEmpty());
    EXPECT_EQ(TStubDialog::Relogins, 0);

    // A sign-in that cannot be had: the message, no table change.
    TOnlineDocumentBase::SaveSessionData("AmoCRM", Account.Account, "{}");
    Account.DenySignIn = true;
    // The stored record was emptied above, so the earlier sign-in does not carry this reload: it
    // turns to the browser, is denied and gives up after half a second.
    Fresh->Auth().SetAuthTimeout(500);
    EXPECT_FALSE(Fresh->Reload());
    ASSERT_TRUE(Browser.WaitForVisits());
    EXPECT_EQ(Browser.Texts("message"), QStringList({"Authorize to amoCRM from Talvex user interface"}));
}
