/*
 * Checks the Google Sheets client in two ways. The first tests call its pure parts directly:
 * column names, ranges, parsing of sheet JSON and recognition of document addresses. The others
 * run the service against an in-memory server on the local machine and compare both what was sent
 * and what came back. Their fixture points the host setting at that server and signs in with the
 * one token it accepts, so a test provokes an error by changing the id, the token or the host.
 */
#include "GoogleApi/GoogleApi.h"
#include "FakeSheetsServer.h"
#include "OnlineFixture.h"

namespace {

// Columns count from 1 in a base 26 without a zero digit: 702 is 26 * 26 + 26 and gives "ZZ", so
// 703 is the first name of three letters. Zero gives an empty name.
TEST(GoogleApi, ColumnNamesOfTheA1Notation)
{
    const QList<QPair<int, QString>> cases{{1, "A"},   {26, "Z"},   {27, "AA"},   {52, "AZ"},
                                           {53, "BA"}, {702, "ZZ"}, {703, "AAA"}, {0, ""}};
    for (const auto &[index, name] : cases)
        EXPECT_EQ(TSpreadSheetService::GetColumnName(index), name) << index;
}

// The numeric overload takes the column count before the row count: 4 and 3 end the range at D3.
// Quotes inside a title are doubled, so that they don't end the quoted part.
TEST(GoogleApi, SheetTitlesAreQuotedInRanges)
{
    EXPECT_EQ(TSpreadSheetService::SheetRange("Data", 4, 3), "'Data'!A1:D3");
    EXPECT_EQ(TSpreadSheetService::SheetRange("My deals", "A1:B2"), "'My deals'!A1:B2");
    EXPECT_EQ(TSpreadSheetService::SheetRange("Bob's 'best'", "A1"), "'Bob''s ''best'''!A1");
}

TEST(GoogleApi, SheetsAndSpreadsheetsFromTheirJson)
{
    const auto spreadsheet = ParseJson(QByteArray(R"({"properties":{"title":"Plan"},"sheets":[
        {"properties":{"sheetId":7,"title":"Data","index":0,"sheetType":"GRID",
                       "gridProperties":{"rowCount":1000,"columnCount":26}}},
        {"properties":{"sheetId":9,"title":"Ärger","index":1,"sheetType":"GRID"}}]})"));
    const TSpreadSheet s(spreadsheet.get());
    EXPECT_EQ(s.Title(), "Plan");
    ASSERT_EQ(s.SheetList().size(), 2u);
    const TSheet &data = *s.SheetList()[0];
    EXPECT_EQ(data.Id(), 7);
    EXPECT_EQ(data.Index(), 0);
    EXPECT_EQ(data.SheetType(), "GRID");
    EXPECT_EQ(data.RowCount(), 1000);
    EXPECT_EQ(data.ColumnCount(), 26);
    // The second sheet has no gridProperties; that is accepted and its counts read as 0.
    EXPECT_EQ(s.SheetList()[1]->RowCount(), 0);
    // The look-up returns the list's own element, not a copy, hence the comparison of addresses.
    EXPECT_EQ(s.GetSheetByTitle("DATA"), &data);
    EXPECT_EQ(s.GetSheetByTitle("äRGER"), nullptr) << "only A to Z fold";
    EXPECT_EQ(s.GetSheetByTitle("Ärger"), s.SheetList()[1].get());

    // The parsed JSON is a temporary that is gone after this statement, so the checks below also
    // need the object to keep its own data.
    const TSpreadSheet bare(ParseJson(QByteArray(R"({"properties":{"title":"Empty"}})")).get());
    EXPECT_EQ(bare.Title(), "Empty");
    EXPECT_TRUE(bare.SheetList().empty());

    // A default sheet has -1 for both numbers, which keeps it apart from a real first sheet with
    // index 0.
    const TSheet none;
    EXPECT_EQ(none.Index(), -1);
    EXPECT_EQ(none.Id(), -1);
    try {
        TSheet sheet(ParseJson(QByteArray(R"({"title":"x"})")).get());
        FAIL() << "no error";
    } catch (const EGoogleApiClientException &e) {
        EXPECT_EQ(e.Message(), "TSheet properties not found");
    }
    // Here sheetType is what raises: the sheet titled "Ärger" above shows that missing
    // gridProperties alone are accepted.
    EXPECT_THROW(TSheet(ParseJson(QByteArray(R"({"properties":{"sheetId":1,"title":"x","index":0}})")).get()),
                 EJSONPathNotFound);
}

using DocumentAddresses = OnlineFixture;

// The host is matched without case, http and https both count, and the id ends at the next slash
// or at the end of the text. An address with nothing after "/d/" is refused.
TEST_F(DocumentAddresses, TheSpreadsheetIdOfADocsAddress)
{
    const QList<QPair<QString, QString>> cases{
        {"https://docs.google.com/spreadsheets/d/1AbC-x_9/edit#gid=0", "1AbC-x_9"},
        {"http://docs.google.com/spreadsheets/d/abc", "abc"},
        {"https://DOCS.google.com/spreadsheets/d/abc/", "abc"},
        {"https://evil.example/spreadsheets/d/abc/edit", ""},
        {"https://docs.google.com/document/d/abc/edit", ""},
        {"https://docs.google.com/spreadsheets/d/", ""},
        {"ftp://docs.google.com/spreadsheets/d/abc", ""},
        {"not an address", ""}};
    for (const auto &[url, id] : cases) {
        // Filled beforehand to show that a refused address leaves the output argument untouched.
        QString found = "unchanged";
        EXPECT_EQ(TSpreadSheetService::GetDocumentSpreadsheetId(url, found), !id.isEmpty()) << url.toStdString();
        EXPECT_EQ(found, id.isEmpty() ? "unchanged" : id) << url.toStdString();
    }
    // The setting replaces the default host instead of adding to it: the local address is now
    // recognised and docs.google.com no longer is.
    SetInstallation("GoogleDocsHost", "http://127.0.0.1:8123");
    QString found;
    EXPECT_TRUE(
        TSpreadSheetService::GetDocumentSpreadsheetId("http://127.0.0.1:8123/spreadsheets/d/local/edit", found));
    EXPECT_EQ(found, "local");
    EXPECT_FALSE(TSpreadSheetService::GetDocumentSpreadsheetId("https://docs.google.com/spreadsheets/d/abc", found));
}

// Joins service, request, client and authenticator to a server holding one spreadsheet with the
// sheets "My Sheet" (id 7) and "Other" (id 8). The members point to one another, so their order
// matters: each is declared after what it uses and destroyed before it, and the server outlives
// them all. Each test gets a new fixture and starts with no recorded requests.
class SheetsService : public OnlineFixture
{
protected:
    void SetUp() override
    {
        OnlineFixture::SetUp();
        SetInstallation("GoogleSheetsHost", Sheets.BaseUrl());
        Sheets.SetTokenCheck([](const QString &AToken) { return AToken == "tok-1"; });
        Sheets.Add("sheet-1", {"Plan", {{"My Sheet", 7, 10, 2, {}}, {"Other", 8}}});
        Auth.AccessToken = "tok-1";
        Client.SetAuthenticator(&Auth);
        Service.SetSpreadSheetId("sheet-1");
    }

    FakeSheetsServer Sheets;
    TOAuth2Authenticator Auth;
    TRESTClient Client;
    TRESTResponse Response;
    TRESTRequest Request{&Client, &Response};
    TSpreadSheetService Service{&Request};
};

// One continuous story: the steps share the server's state, so the read needs the write before it
// and the removal needs "Other" still present. Moving a step changes what the later ones find.
TEST_F(SheetsService, EveryCallWithItsMethodPathAndBody)
{
    EXPECT_EQ(Service.SpreadSheet().Title(), "Plan");
    EXPECT_EQ(Service.SpreadSheet().SheetList().size(), 2u); // read once
    // The whole list is compared, which proves that the two calls above made a single request.
    EXPECT_EQ(Sheets.Calls(), QStringList{"GET /v4/spreadsheets/sheet-1"});
    EXPECT_EQ(Sheets.Last().Header("Authorization"), "Bearer tok-1");

    TJsonArray rows;
    // The outer array owns the row; the reference only serves to fill it.
    auto &row = rows.Add(std::make_unique<TJsonArray>());
    row.Add(std::make_unique<TJsonString>("a"));
    row.Add(std::make_unique<TJsonString>("1.5"));
    Service.UpdateValues("'My Sheet'!A1:B1", rows);
    EXPECT_EQ(Sheets.Calls().back(), "POST /v4/spreadsheets/sheet-1/values:batchUpdate");
    EXPECT_EQ(Sheets.Last().Body,
              R"({"valueInputOption":"USER_ENTERED","data":[{"range":"'My Sheet'!A1:B1",)"
              R"("majorDimension":"ROWS","values":[["a","1.5"]]}]})");
    EXPECT_EQ(Sheets.Last().Header("Content-Type"), "application/json");
    EXPECT_TRUE(Request.Body().isEmpty()) << "the body goes after each call";

    std::unique_ptr<TJsonArray> values;
    ASSERT_TRUE(Service.GetSheetValues("'My Sheet'!A1:B10", values));
    // The range is sent as one encoded path segment: quote %27, space %20, exclamation mark %21,
    // colon %3A. In the clear call below the colon before "clear" stays plain, as it belongs to
    // the path and not to the range.
    EXPECT_EQ(Sheets.Calls().back(), "GET /v4/spreadsheets/sheet-1/values/%27My%20Sheet%27%21A1%3AB10");
    // The server ignores the cells of a range, so A1:B10 returns just the one row written to
    // A1:B1.
    EXPECT_EQ(values->ToJson(), R"([["a","1.5"]])");

    Service.ClearSheet("'My Sheet'!A1:B10");
    EXPECT_EQ(Sheets.Calls().back(), "POST /v4/spreadsheets/sheet-1/values/%27My%20Sheet%27%21A1%3AB10:clear");
    EXPECT_TRUE(Sheets.Last().Body.isEmpty());
    EXPECT_FALSE(Service.GetSheetValues("'My Sheet'!A1:B10", values)) << "a cleared range has no values";

    const auto added = Service.CreateSheet("New one");
    EXPECT_EQ(Sheets.Calls().back(), "POST /v4/spreadsheets/sheet-1:batchUpdate");
    EXPECT_EQ(Sheets.Last().Body, R"({"requests":[{"addSheet":{"properties":{"title":"New one"}}}]})");
    ASSERT_NE(added, nullptr);
    EXPECT_NE(added->FindValue("replies[0].addSheet.properties.sheetId"), nullptr);

    // Asks the server anew with a field mask instead of using the spreadsheet read at the start.
    // Unlike GetSheetByTitle, it does not fold case.
    EXPECT_EQ(Service.GetSheet("Other"), 8);
    EXPECT_EQ(Sheets.Calls().back(), "GET /v4/spreadsheets/sheet-1?fields=sheets.properties");
    EXPECT_EQ(Service.GetSheet("other"), std::nullopt) << "exact titles only";

    // Takes two requests, since the deletion needs an id: a look-up by title, then the batch
    // update with sheetId 8.
    Service.RemoveSheet("Other");
    EXPECT_EQ(Sheets.Calls().back(), "POST /v4/spreadsheets/sheet-1:batchUpdate");
    EXPECT_EQ(Sheets.Last().Body, R"({"requests":[{"deleteSheet":{"sheetId":8}}]})");
    const int count = Sheets.Server().RequestCount();
    Service.RemoveSheet("Other"); // gone: only the look-up
    EXPECT_EQ(Sheets.Server().RequestCount(), count + 1);

    // The server held only "sheet-1" so far, and it numbers a new spreadsheet by its count plus
    // one.
    EXPECT_EQ(Service.CreateSpreadSheet("Report"), "created-2");
    EXPECT_EQ(Sheets.Calls().back(), "POST /v4/spreadsheets");
    EXPECT_EQ(Sheets.Last().Body, R"({"properties":{"title":"Report"}})");
}

TEST_F(SheetsService, NothingIsSentForNoRowsAndRowsMustBeArrays)
{
    Service.UpdateValues("'My Sheet'!A1", TJsonArray());
    EXPECT_EQ(Sheets.Server().RequestCount(), 0);
    // A row that is a bare string instead of an array is refused, and the message names its
    // position, counted from 0.
    TJsonArray flat;
    flat.Add(std::make_unique<TJsonString>("a"));
    try {
        Service.UpdateValues("'My Sheet'!A1", flat);
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "AValues.Items[0] not found array");
    }
    // A service without a spreadsheet id raises an assertion whose message is the failed condition
    // itself.
    TSpreadSheetService unnamed(&Request);
    try {
        unnamed.SpreadSheet();
        FAIL() << "no error";
    } catch (const EAssertionFailed &e) {
        EXPECT_EQ(e.Message(), "FSpreadsheetId.IsEmpty");
    }
}

// Covers errors described in JSON by the server and, at the end, a reply whose body is no JSON at
// all.
TEST_F(SheetsService, EveryReplyOtherThan2xxRaises)
{
    struct Case
    {
        const char *Id;
        qint64 Code;
        QString Status;
        QString Message;
    };
    // This id is never added; the server checks for denial first and so answers 403, while
    // "missing" gets 404.
    Sheets.Deny("denied");
    FakeRestServer broken([](const FakeHttpRequest &) {
        return FakeHttpReply{500, "text/html", "<h1>oops</h1>", {}, false};
    });
    const QList<Case> cases{{"denied", 403, "PERMISSION_DENIED", "The caller does not have permission"},
                            {"missing", 404, "NOT_FOUND", "Requested entity was not found."}};
    for (const Case &c : cases) {
        Service.SetSpreadSheetId(c.Id);
        try {
            Service.SpreadSheet();
            // ADD_FAILURE lets the loop go on to the next case, where FAIL would leave the test.
            ADD_FAILURE() << c.Id;
        } catch (const EGoogleApiClientException &e) {
            EXPECT_EQ(e.Code(), c.Code);
            EXPECT_EQ(e.Status(), c.Status);
            EXPECT_EQ(e.Message(), c.Message);
        }
    }
    // The client holds a pointer to the authenticator, so the new token counts from the next
    // request on.
    Auth.AccessToken = "expired";
    Service.SetSpreadSheetId("sheet-1");
    TJsonArray rows;
    // One empty row is enough for a request to be sent; with no rows at all the call would return
    // without one and no 401 could arise.
    rows.Add(std::make_unique<TJsonArray>());
    try {
        Service.UpdateValues("'My Sheet'!A1", rows);
        ADD_FAILURE() << "no error without a valid token";
    } catch (const EGoogleApiClientException &e) {
        EXPECT_EQ(e.Code(), 401);
        EXPECT_EQ(e.Status(), "UNAUTHENTICATED");
    }
    EXPECT_TRUE(Request.Body().isEmpty()) << "the body goes also after an error";

    // The host is changed after the service was built and still takes effect. The token remains
    // the refused one, but this server answers 500 without looking at it.
    SetInstallation("GoogleSheetsHost", broken.BaseUrl());
    try {
        Service.CreateSheet("x");
        ADD_FAILURE() << "no error for a reply without JSON";
    } catch (const EGoogleApiClientException &e) {
        // Without an error object in the body the code comes from the HTTP status, the status text
        // stays empty and the message still names the number.
        EXPECT_EQ(e.Code(), 500);
        EXPECT_TRUE(e.Status().isEmpty());
        EXPECT_TRUE(e.Message().contains("500")) << e.Message().toStdString();
    }
}

} // namespace
