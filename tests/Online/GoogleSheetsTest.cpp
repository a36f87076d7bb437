/*
 * Drives the CSV export and the spreadsheet client end to end against a fake sign-in server and a
 * fake spreadsheet server, and checks text splitting and cell escaping by themselves. The fixture
 * points the installation settings at both fakes and ties them together: the spreadsheet fake
 * accepts just the token the sign-in fake issued last. A test then exports or loads and judges the
 * result by the requests recorded, the sheets held and the session record in the store. That
 * record carries over from one export to the next within a test, so the order of exports decides
 * whether the browser opens.
 */
#include "FakeOAuthServer.h"
#include "FakeSheetsServer.h"
#include "Foundation/Runtime/zkFeedback.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "GoogleApi/Exporters.h"
#include "OnlineFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

class GoogleSheets : public OnlineFixture
{
protected:
    void SetUp() override
    {
        // The base set-up runs first, so the settings below are laid on top of it rather than
        // ahead of it.
        OnlineFixture::SetUp();
        SetInstallation("GoogleClientId", "client-1");
        SetInstallation("GoogleClientSecret", "secret-1");
        SetInstallation("GoogleAccountsHost", OAuth.BaseUrl());
        SetInstallation("GoogleTokenHost", OAuth.BaseUrl());
        SetInstallation("GoogleSheetsHost", Sheets.BaseUrl());
        // Compared anew at every check, not captured here: as soon as a newer token is issued, an
        // older one stops being accepted.
        Sheets.SetTokenCheck([this](const QString &AToken) { return AToken == OAuth.LastAccessToken(); });
        // The last two numbers are rows, then columns: the later sheet with 3 and 2 is read as
        // A1:B3, so this one spans A1:Z1000.
        Sheets.Add("sheet-1", {"Plan", {{"Sheet1", 1, 1000, 26, {}}}});
    }

    // The rows the last batch update wrote, and its range.
    QJsonObject LastWrite()
    {
        // Kept in a local because SheetRequests returns by value; two separate calls would give
        // the loop iterators into different lists.
        const QList<FakeHttpRequest> requests = SheetRequests();
        // Searches from the newest request back. The leading slash and "values" in the suffix keep
        // out the other batchUpdate, which adds a sheet. With no write recorded the result is an
        // empty object, so its range reads as "" and a comparison fails instead of crashing.
        for (auto it = requests.crbegin(); it != requests.crend(); ++it)
            if (it->Target.endsWith("/values:batchUpdate"))
                return QJsonDocument::fromJson(it->Body).object()["data"].toArray().at(0).toObject();
        return {};
    }
    QList<FakeHttpRequest> SheetRequests() { return Sheets.Server().Requests(); }
    // Reads the store directly instead of through the client, so a test sees what was persisted
    // and not what is still in memory. A missing record gives an empty object, whose fields read
    // as empty text.
    QJsonObject SavedRecord()
    {
        const auto text = Store.Read("Sessions\\GoogleSheets\\LastTokenInfo\\Data");
        return text ? QJsonDocument::fromJson(text->toUtf8()).object() : QJsonObject();
    }
    // Counts the addresses the browser was asked to open. A silent refresh or a reused session
    // adds none.
    int SignIns() const { return int(Browser.Texts("url").size()); }
    // Compact text makes a mismatch readable in the test output. A value that is no array comes
    // out as "[]".
    static QString JsonText(const QJsonValue &AValue)
    {
        return QString::fromUtf8(QJsonDocument(AValue.toArray()).toJson(QJsonDocument::Compact));
    }

    // Declared before Sheets and therefore destroyed after it: the token check that Sheets holds
    // reads this object.
    FakeOAuthServer OAuth;
    FakeSheetsServer Sheets;
};

TEST_F(GoogleSheets, TheFirstExportSignsInAndTheNextUsesTheSavedSession)
{
    ASSERT_TRUE(TSheetExporter::Export("sheet-1", "Deals", "a;b;c;d\n1;2;3;4\n5;6;7;8\n", ';'));
    EXPECT_TRUE(OAuth.Failures().isEmpty()) << OAuth.Failures().join("; ").toStdString();
    EXPECT_EQ(SignIns(), 1);
    // Four cells make column D and three lines make row 3; the heading line counts as an ordinary
    // row.
    EXPECT_EQ(LastWrite()["range"].toString(), "'Deals'!A1:D3");
    EXPECT_EQ(JsonText(LastWrite()["values"]), R"([["a","b","c","d"],["1","2","3","4"],["5","6","7","8"]])");
    EXPECT_EQ(Sheets.Get("sheet-1").Sheets.size(), 2) << "a new name adds a sheet";

    // The tokens are the session of the account "LastTokenInfo", in the store only.
    const QJsonObject record = SavedRecord();
    EXPECT_EQ(record["AccessToken"].toString(), OAuth.LastAccessToken());
    EXPECT_TRUE(record["RefreshToken"].toString().startsWith("refresh-"));
    // The expiry is stored as text in whole seconds with a closing Z, the same form the next test
    // writes by hand.
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$)")
                    .match(record["AccessTokenExpiry"].toString())
                    .hasMatch())
        << record["AccessTokenExpiry"].toString().toStdString();
    EXPECT_EQ(record["TokenType"].toInt(), 1);
    EXPECT_EQ(TGoogleSheetsClient::LastEmail(), "LastTokenInfo");
    EXPECT_FALSE(IniText().contains(OAuth.LastAccessToken()));

    // Drops the requests of the first export, so the three calls counted below belong to the
    // second one alone.
    Sheets.Server().ClearRequests();
    ASSERT_TRUE(TSheetExporter::Export("sheet-1", "Deals", "x;y\n", ';'));
    EXPECT_EQ(SignIns(), 1) << "the saved session signs in without the browser";
    const QStringList calls = Sheets.Calls();
    ASSERT_EQ(calls.size(), 3);
    // The order matters: the read finds out whether the title exists, the clear empties the whole
    // grid, and the write comes last. Clearing just A1:B1, the range of the new row, would leave
    // the old cells in columns C and D and in rows 2 and 3.
    EXPECT_EQ(calls[0], "GET /v4/spreadsheets/sheet-1");
    EXPECT_EQ(calls[1], "POST /v4/spreadsheets/sheet-1/values/%27Deals%27%21A1%3AZ1000:clear");
    EXPECT_EQ(calls[2], "POST /v4/spreadsheets/sheet-1/values:batchUpdate");
    EXPECT_EQ(Sheets.Get("sheet-1").Sheets.size(), 2);
    EXPECT_EQ(LastWrite()["range"].toString(), "'Deals'!A1:B1");
}

TEST_F(GoogleSheets, AnExpiredSessionIsRenewedAndARevokedOneSignsInAgain)
{
    // Makes the token known to the fake, so the refresh that the long-past expiry calls for
    // succeeds without a browser.
    OAuth.AddRefreshToken("refresh-saved");
    const QString expired =
        R"({"AccessToken":"old","RefreshToken":"refresh-saved","AccessTokenExpiry":"2001-02-03T04:05:06Z","TokenType":1})";
    TOnlineDocumentBase::SaveSessionData("GoogleSheets", "LastTokenInfo", expired);
    ASSERT_TRUE(TSheetExporter::Export("sheet-1", "Sheet1", "a\n", ';'));
    EXPECT_EQ(SignIns(), 0);
    EXPECT_EQ(SavedRecord()["AccessToken"].toString(), OAuth.LastAccessToken());
    // The refresh brought a new access token only; the stored refresh token has to survive the
    // rewriting of the record.
    EXPECT_EQ(SavedRecord()["RefreshToken"].toString(), "refresh-saved");

    // The export above replaced the record with a current token. Without putting the expired one
    // back, the revoked refresh token would not be tried.
    TOnlineDocumentBase::SaveSessionData("GoogleSheets", "LastTokenInfo", expired);
    OAuth.RevokeRefreshTokens();
    ASSERT_TRUE(TSheetExporter::Export("sheet-1", "Sheet1", "b\n", ';'));
    EXPECT_EQ(SignIns(), 1) << "a refused refresh offers a new sign-in";
    EXPECT_NE(SavedRecord()["RefreshToken"].toString(), "refresh-saved");
    EXPECT_EQ(JsonText(LastWrite()["values"]), R"([["b"]])");
}

TEST_F(GoogleSheets, FormulasBecomeTextAndSeparatorsStayInTheirCell)
{
    // The input mixes "\n" and "\r\n", and two of its rows end with a separator, which adds an
    // empty last cell.
    ASSERT_TRUE(TSheetExporter::Export(
        "sheet-1", "Sheet1",
        "=SUM(A1:A2);+1;-2.5;@home;-;\"x;y\";plain;\n"
        "short\r\n"
        "=HYPERLINK(\"https://crm.example/5\"; \"5\");-1e3;+7 916 123-45-67;\"say \"\"hi\"\"\";\n",
        ';'));
    // The first row has seven separators, hence eight cells, and H is the eighth column.
    EXPECT_EQ(LastWrite()["range"].toString(), "'Sheet1'!A1:H3") << "as wide as the longest row";
    // The grid's link formula holds the separator and keeps its cell (as text).
    EXPECT_EQ(JsonText(LastWrite()["values"]),
              R"x([["'=SUM(A1:A2)","+1","-2.5","'@home","'-","x;y","plain",""],)x"
              R"x(["short"],)x"
              R"x(["'=HYPERLINK(\"https://crm.example/5\"; \"5\")","-1e3","'+7 916 123-45-67","say \"hi\"",""]])x");
}

// Quotes wrap a cell only when the closing one is followed at once by a separator, a line break or
// the end; inside, a doubled quote stands for one. Otherwise they are plain characters and
// separators split as usual: "a"b;c gives "a"b and c, and an unclosed "open;x gives "open and x.
TEST(SheetExporter, SplittingTheText)
{
    struct Case
    {
        QString Text;
        QList<QStringList> Rows;
    };
    // Empty text has no rows, yet two bare line breaks give two rows of one empty cell, as a
    // closing break ends a row and starts none. "\r\n" counts as one break, a lone "\r" as
    // another. In a cell starting with "=", separators inside balanced brackets stay, and a
    // bracket within quotes does not count. If a bracket is left open, as in =SUM(A1;x;y, the text
    // splits at each separator.
    const QList<Case> cases{{"", {}},
                            {"a;b", {{"a", "b"}}},
                            {"a;;b;\r\nc\rd\n", {{"a", "", "b", ""}, {"c"}, {"d"}}},
                            {"\n\n", {{""}, {""}}},
                            {"\"a;b\";c", {{"a;b", "c"}}},
                            {"\"\";\"q\"\"\"", {{"", "q\""}}},
                            {"\"open;x", {{"\"open", "x"}}},
                            {"\"a\"b;c", {{"\"a\"b", "c"}}},
                            {"mid\"dle;x", {{"mid\"dle", "x"}}},
                            {"=IF(A1;\"a;b\";2);x", {{"=IF(A1;\"a;b\";2)", "x"}}},
                            {"=\")\";x", {{"=\")\"", "x"}}},
                            {"=SUM(A1;x;y", {{"=SUM(A1", "x", "y"}}},
                            {"=1;2", {{"=1", "2"}}},
                            // A quoted cell keeps its line breaks and whatever follows them.
                            {"a;\"line 1\nline 2\";b\nc;d;e\n", {{"a", "line 1\nline 2", "b"}, {"c", "d", "e"}}},
                            {"\"x\r\n\"\"y\"\"\r\n;z\"\r\nw", {{"x\r\n\"y\"\r\n;z"}, {"w"}}},
                            {"\"\n\"", {{"\n"}}},
                            {"\"a\n\"b;c", {{"\"a"}, {"\"b", "c"}}},
                            {"\"open\nx;y", {{"\"open"}, {"x", "y"}}}};
    for (const Case &c : cases)
        EXPECT_EQ(TSheetExporter::SplitCSVText(c.Text, ';'), c.Rows) << c.Text.toStdString();
}

TEST(SheetCells, WhatASpreadsheetWouldRunIsWrittenAsText)
{
    // The first character decides, so "a=b" is left alone. "=" and "@" get the apostrophe, which
    // makes a spreadsheet take the cell as text. "+" and "-" get it unless a number follows, where
    // blanks between digits, a decimal comma, a percent sign and an exponent are allowed. Text
    // that already starts with an apostrophe gains no second one.
    const QList<QPair<QString, QString>> cases{{"=1+1", "'=1+1"},
                                               {"@x", "'@x"},
                                               {"+", "'+"},
                                               {"-", "'-"},
                                               {"+1", "+1"},
                                               {"-12.5", "-12.5"},
                                               {"-1 234,5", "-1 234,5"},
                                               {"-5%", "-5%"},
                                               {"+1e-3", "+1e-3"},
                                               {"-x", "'-x"},
                                               {"--1", "'--1"},
                                               {"a=b", "a=b"},
                                               {"", ""},
                                               {"12", "12"},
                                               {"'=kept", "'=kept"}};
    for (const auto &[given, sent] : cases)
        EXPECT_EQ(TGoogleSheetsClient::SheetCellText(given), sent) << given.toStdString();
}

TEST_F(GoogleSheets, TitlesWithBlanksAndQuotes)
{
    const QString title = "Bob's deals 2024";
    ASSERT_TRUE(TSheetExporter::Export("sheet-1", title, "a;b\n", ';'));
    const QList<FakeHttpRequest> added = SheetRequests();
    bool found = false;
    // Picks the batchUpdate on the spreadsheet itself, as the one that writes cells has "values"
    // in its address. The title travels in the body with its single quote unchanged.
    for (const FakeHttpRequest &r : added)
        if (r.Target.endsWith(":batchUpdate") && !r.Target.contains("values")) {
            EXPECT_EQ(r.Body, R"({"requests":[{"addSheet":{"properties":{"title":"Bob's deals 2024"}}}]})");
            found = true;
        }
    // Without this flag the loop would pass even if no request had matched.
    EXPECT_TRUE(found);
    // Inside a range the title stands in single quotes, so its own quote is doubled.
    EXPECT_EQ(LastWrite()["range"].toString(), "'Bob''s deals 2024'!A1:B1");
    // The second export must recognise the title and reuse the sheet. Its range is percent-encoded
    // for the address: the quote becomes %27, the blank %20, "!" %21 and ":" %3A, while the colon
    // before "clear" stays bare.
    ASSERT_TRUE(TSheetExporter::Export("sheet-1", title, "c;d\n", ';'));
    EXPECT_TRUE(Sheets.Calls().contains(
        "POST /v4/spreadsheets/sheet-1/values/%27Bob%27%27s%20deals%202024%27%21A1%3AZ1000:clear"))
        << Sheets.Calls().join("\n").toStdString();
    // The added sheet comes last and holds the second export's row alone.
    EXPECT_EQ(Sheets.Get("sheet-1").Sheets.back().Values, QJsonArray({QJsonArray{"c", "d"}}));
}

TEST_F(GoogleSheets, WithoutAClientIdTheExportSaysItIsNotSetUp)
{
    // Overrides the value from SetUp; the other settings stay valid, so the empty id alone causes
    // the refusal.
    SetInstallation("GoogleClientId", "");
    EXPECT_FALSE(TSheetExporter::Export("sheet-1", "Deals", "a\n", ';'));
    EXPECT_EQ(Browser.Texts("message"), QStringList{GlobalStrings.GoogleByRequest});
    EXPECT_EQ(SignIns(), 0);
    // Neither server was contacted: the setting is checked before the first request.
    EXPECT_EQ(Sheets.Server().RequestCount() + OAuth.Server().RequestCount(), 0);
}

TEST_F(GoogleSheets, AMissingPermissionIsShownAndTheExportFails)
{
    Sheets.Deny("sheet-1");
    EXPECT_FALSE(TSheetExporter::Export("sheet-1", "Deals", "a\n", ';'));
    EXPECT_EQ(Browser.Texts("message"), QStringList{"The caller does not have permission"});
    // Adding, clearing and writing are POST requests, so seeing just GET shows that the refusal on
    // the read stopped the export before it changed anything.
    for (const FakeHttpRequest &r : SheetRequests())
        EXPECT_EQ(r.Method, "GET");
}

TEST_F(GoogleSheets, OtherErrorsRaise)
{
    try {
        // An unknown spreadsheet reaches the caller as an exception, unlike the missing
        // permission, which ends in a message and false.
        TSheetExporter::Export("no-such-sheet", "Deals", "a\n", ';');
        FAIL() << "no error";
    } catch (const EGoogleApiClientException &e) {
        EXPECT_EQ(e.Code(), 404);
        EXPECT_EQ(e.Status(), "NOT_FOUND");
    }
    try {
        // The constructor itself rejects an empty id, so no exporter without a target can exist.
        TSheetExporter exporter("");
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "ASpreadSheetID.IsEmpty");
    }
}

TEST_F(GoogleSheets, AnAbandonedSignInEndsTheExportWithTheApiError)
{
    // No code reaches the listener, which leaves the time limit as the only end of the wait.
    Browser.OnOpen = [](FakeBrowser &, const QString &) {}; // the user closes the browser
    TSheetExporter exporter("sheet-1");
    // The exporter is built by hand here because the limit has to be set on its client before the
    // export starts the sign-in.
    exporter.Client().Auth().SetAuthTimeout(200);
    EXPECT_THROW(exporter.ExportCSVText("Deals", "a\n", ';'), EGoogleApiClientException);
    EXPECT_EQ(Sheets.Get("sheet-1").Sheets.size(), 1);
}

// A cancel heard while the spreadsheet is read leaves the sheet as it was; one made
// once the clear is on its way no longer stops the export, which writes the rows.
TEST_F(GoogleSheets, ACancelStopsTheExportOnlyBeforeTheSheetIsCleared)
{
    struct Case
    {
        const char *CancelOn; // the end of the call ("METHOD target") during which the user cancels
        // Whether the new rows are expected in the sheet afterwards.
        bool Written;
    };
    for (const Case &c : {Case{"GET /v4/spreadsheets/sheet-1", false}, Case{":clear", true}}) {
        // Puts the old rows back for each pass, since the previous one may have changed the sheet.
        Sheets.Add("sheet-1", {"Plan", {{"Sheet1", 1, 1000, 26, QJsonArray{QJsonArray{"old", "rows"}}}}});
        Sheets.Server().ClearRequests();
        TFeedback feedback(false);
        // The callback runs while the fake handles a request, so the cancel arrives in the middle
        // of a call and not between two.
        Sheets.SetOnRequest([&feedback, &c](const FakeHttpRequest &R) {
            if (QString::fromLatin1(R.Method + ' ' + R.Target).endsWith(QLatin1String(c.CancelOn)))
                feedback.Cancel();
        });
        TSheetExporter exporter("sheet-1");
        if (c.Written) {
            EXPECT_TRUE(exporter.ExportCSVText("Sheet1", "new;rows\n", ';', &feedback)) << c.CancelOn;
            EXPECT_EQ(JsonText(Sheets.Get("sheet-1").Sheets.front().Values).toStdString(), R"([["new","rows"]])")
                << "the write follows the clear";
        } else {
            EXPECT_THROW(exporter.ExportCSVText("Sheet1", "new;rows\n", ';', &feedback), ELoadCancelled);
            EXPECT_EQ(JsonText(Sheets.Get("sheet-1").Sheets.front().Values).toStdString(), R"([["old","rows"]])");
            for (const QString &call : Sheets.Calls())
                EXPECT_TRUE(call.startsWith("GET ")) << "sent after the cancel: " << call.toStdString();
        }
        // Holds for both passes: the export that went on to write passed over the cancel and did
        // not reset it.
        EXPECT_TRUE(feedback.IsCanceled()) << c.CancelOn;
        // Must be detached before the pass ends, because the callback refers to the feedback
        // object and the case of this pass.
        Sheets.SetOnRequest({});
    }
}

TEST_F(GoogleSheets, TheClientReadsASheetIntoTheGrid)
{
    // The middle row is shorter than the others, to show the padding on reading.
    Sheets.Add(
        "sheet-2",
        {"Data book", {{"Data", 3, 3, 2, QJsonArray{QJsonArray{"h1", "h2"}, QJsonArray{"a"}, QJsonArray{"b", "c"}}}}});
    TGoogleSheetsClient client;
    EXPECT_EQ(client.GetTypeName(), "GoogleSheets");
    EXPECT_EQ(client.FullPath(), "GoogleSheets");
    EXPECT_EQ(client.GetName(), "GoogleSheets");
    EXPECT_TRUE(client.GetFileTypes().isEmpty());
    EXPECT_FALSE(client.Reload()) << "no dialog is registered for the client";

    client.Authorize();
    client.SetSpreadSheetId("sheet-2");
    EXPECT_EQ(client.Params()->PortalUrl, "sheet-2");
    client.SetSheetTitle("missing");
    try {
        client.LoadData();
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "Sheet not selected");
    }
    // The title is matched without regard to case, and the request then uses the sheet's own
    // spelling, "Data".
    client.SetSheetTitle("DATA");
    client.LoadData();
    // The one-cell row is filled with an empty cell up to the widest row, so the grid is
    // rectangular.
    EXPECT_EQ(client.GetData(), (TGridArray{{"h1", "h2"}, {"a", ""}, {"b", "c"}}));
    EXPECT_EQ(Sheets.Calls().back(), "GET /v4/spreadsheets/sheet-2/values/%27Data%27%21A1%3AB3");

    // The client escapes the formula itself, without the exporter. The range follows the widest
    // row, three cells over two rows, and the shorter row is sent unpadded.
    client.UpdateValues("Data", {{"=x"}, {"1", "2", "3"}});
    EXPECT_EQ(LastWrite()["range"].toString(), "'Data'!A1:C2");
    EXPECT_EQ(JsonText(LastWrite()["values"]), R"([["'=x"],["1","2","3"]])");
}

// Rows are padded to the widest: one long row over many short ones would make a grid
// far beyond what any spreadsheet holds out of a small reply.
TEST_F(GoogleSheets, AReplyWiderThanASpreadsheetIsRefusedAndTheGridKept)
{
    QJsonArray wide;
    for (int c = 0; c < 5000; ++c)
        wide.append("x");
    // One row of 5000 cells and 2000 empty ones would be padded to 2001 * 5000 = 10005000 cells,
    // just past the limit; 2000 rows in total would meet it exactly.
    QJsonArray rows{wide};
    for (int r = 0; r < 2000; ++r)
        rows.append(QJsonArray());
    Sheets.Add("sheet-3", {"Wide", {{"Data", 1, 2001, 5000, rows}}});
    TGoogleSheetsClient client;
    client.Authorize();
    // Filled beforehand, so the last check can tell that the refusal comes before the grid is
    // replaced.
    client.SetData(TGridArray{{"kept"}});
    client.SetSpreadSheetId("sheet-3");
    client.SetSheetTitle("Data");
    try {
        client.LoadData();
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(),
                  "The sheet's reply holds 2001 rows of up to 5000 cells, more than the 10000000 "
                  "cells a spreadsheet can hold");
    }
    EXPECT_EQ(client.GetData(), (TGridArray{{"kept"}}));
}

TEST_F(GoogleSheets, SessionRecords)
{
    TGoogleSheetsClient client;
    // An empty address and an address without a record both answer false; errors are kept for
    // records that exist but cannot be used.
    client.SetEmail("");
    EXPECT_FALSE(client.LoadSession());
    client.SetEmail("me@example.org");
    EXPECT_FALSE(client.LoadSession());
    // A reference into the client, so the checks below see what LoadSession puts there.
    TOAuth2Authenticator &a = client.Auth().Authenticator();
    a.AccessToken.clear();
    a.RefreshToken.clear();
    client.SetEmail("");
    try {
        client.SaveSession();
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), GlobalStrings.InvalidParameters);
    }

    client.SetEmail("me@example.org");
    // "null" is valid JSON but no object. In the raw literal, \r\n is a JSON escape that turns
    // into a real line break only when the record is parsed.
    const QList<QPair<QString, QString>> bad{
        {"not json", GlobalStrings.InvalidSessionData},
        {"null", GlobalStrings.InvalidSessionData},
        // A token that would add a header line to every request.
        {R"({"AccessToken":"AT\r\nX-Injected: yes","RefreshToken":"r"})", GlobalStrings.InvalidSessionData}};
    for (const auto &[record, message] : bad) {
        TOnlineDocumentBase::SaveSessionData("GoogleSheets", "me@example.org", record);
        try {
            client.LoadSession();
            // Does not leave the test, unlike FAIL, so the remaining records are still tried.
            ADD_FAILURE() << record.toStdString();
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), message);
        }
    }
    // A well-formed object that lacks a required field raises a different error from a record that
    // is malformed.
    TOnlineDocumentBase::SaveSessionData("GoogleSheets", "me@example.org", R"({"AccessToken":"a"})");
    EXPECT_THROW(client.LoadSession(), EJSONPathNotFound);

    // An older record keeps its expiry in the date-time text of the format.
    const TDateTime stamp = EncodeDateTime(2031, 5, 6, 7, 8, 9);
    TOnlineDocumentBase::SaveSessionData(
        "GoogleSheets", "me@example.org",
        QString(R"({"AccessToken":"a","RefreshToken":"r","AccessTokenExpiry":"%1"})").arg(DateTimeToStr(stamp)));
    ASSERT_TRUE(client.LoadSession());
    // TDateTime counts in days, so 1.0 / 86400 is one second, the precision of the stored text.
    EXPECT_NEAR(a.AccessTokenExpiry, stamp, 1.0 / 86400);
    // The record names no token type, and that loads as ttNONE instead of failing.
    EXPECT_EQ(a.TokenType, TOAuth2TokenType::ttNONE);
    EXPECT_FALSE(client.IsExpiratedToken());
    // Saving and loading again must bring back the same moment, whatever form the text had before.
    client.SaveSession();
    ASSERT_TRUE(client.LoadSession());
    EXPECT_NEAR(a.AccessTokenExpiry, stamp, 1.0 / 86400);
    QStringList emails;
    client.GetEmails(emails);
    EXPECT_EQ(emails, QStringList{"me@example.org"});
    EXPECT_EQ(TGoogleSheetsClient::LastEmail(), "me@example.org");
}

} // namespace
