/*
 * Checks the catalogue of named interface texts: that its field list is complete and free of
 * duplicates, that names are found exactly, and that the English defaults come out as expected.
 * The field list pairs a name with a pointer to a member, and the tests use that pair to read a
 * text from a filled object without naming the member in code. Some defaults follow from the field
 * name, others are written out, and some embed installation values such as the support address.
 * The same default can be reached through a whole object or through a single lookup by name, and
 * both ways must agree.
 */
#include "Foundation/Vocabulary/zkConstants.h"

#include <gtest/gtest.h>

#include <QSet>

#include <ostream>

// Readable failure output; file-local so other test files may have their own.
static void PrintTo(const QString &AText, std::ostream *os)
{
    *os << '"' << AText.toStdString() << '"';
}

namespace {

// Used in two roles: as a name with the words derived from it, and as a field name with its full
// default text.
struct TextCase
{
    // UTF-16 text, so it can be handed to the name lookups directly, without a conversion.
    const char16_t *Name;
    const char16_t *Text;
};

// Guards the list against a field that is left out, listed twice or moved, since callers may walk
// it by position.
TEST(GlobalStringsFields, AllFieldsOnceInDeclarationOrder)
{
    const auto fields = TGlobalStrings::Fields();
    // Stops the test on a wrong size, because the indexing and the front and back access below
    // rely on a filled list.
    ASSERT_EQ(fields.size(), 460u);
    EXPECT_EQ(fields.front().Name, u"AllStatistics");
    // A spot check inside the list: together with the first and last entries it shows a shift that
    // leaves the size unchanged.
    EXPECT_EQ(fields[22].Name, u"sTo");
    EXPECT_EQ(fields.back().Name, u"NoDocumentSelected");

    QSet<QString> names;
    QSet<const void *> members;
    // Pointers to members cannot be hashed directly, so each is applied to this one object and the
    // resulting address stands for the member.
    TGlobalStrings probe;
    for (const TGlobalStringField &f : fields) {
        names.insert(f.Name.toString());
        // Two entries that point to the same member give the same address and collapse into one
        // set element, even when their names differ.
        members.insert(&(probe.*f.Member));
    }
    // The sets drop repeats, so a size equal to the list's means that names and members are each
    // unique.
    EXPECT_EQ(names.size(), 460);
    EXPECT_EQ(members.size(), 460);
}

TEST(GlobalStringsFields, FindFieldByExactName)
{
    const TGlobalStringField *field = TGlobalStrings::FindField(u"ItemsCount");
    // Ends the test on a null result, since the next line dereferences the pointer.
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->Member, &TGlobalStrings::ItemsCount);
    // The lookup counts letter case, and a miss is reported as a null pointer, not as an
    // exception.
    EXPECT_EQ(TGlobalStrings::FindField(u"itemscount"), nullptr);
    EXPECT_EQ(TGlobalStrings::FindField(u"NoSuchField"), nullptr);
}

class WordsFromName : public ::testing::TestWithParam<TextCase>
{};

TEST_P(WordsFromName, TurnsNameIntoWords)
{
    EXPECT_EQ(TGlobalStrings::WordsFromName(GetParam().Name), QString::fromUtf16(GetParam().Text));
}

// A leading "s" goes only when a capital follows, so "sTo" gives "To" but "superValue" keeps its
// "s". One trailing "Field" goes unless nothing else would remain: "FieldsField" gives "Fields",
// while "sField" stops at "Field". A run of capitals stays together and its last capital starts
// the next word, so "ABCAnalysis" gives "ABC analysis". A single capital is lowered after the
// first word, which turns "OAuth2" into "o auth2".
INSTANTIATE_TEST_SUITE_P(
    Names, WordsFromName,
    ::testing::Values(TextCase{u"ItemsCount", u"Items count"}, TextCase{u"IncomingSMS", u"Incoming SMS"},
                      TextCase{u"ABCAnalysis", u"ABC analysis"}, TextCase{u"sTo", u"To"},
                      TextCase{u"CreateDateField", u"Create date"}, TextCase{u"ToDo", u"To do"},
                      TextCase{u"sExit", u"Exit"}, TextCase{u"IdField", u"Id"}, TextCase{u"AI", u"AI"},
                      TextCase{u"details", u"details"}, TextCase{u"into", u"into"}, TextCase{u"s", u"s"},
                      TextCase{u"Field", u"Field"}, TextCase{u"sField", u"Field"}, TextCase{u"FieldsField", u"Fields"},
                      TextCase{u"MyABC", u"My ABC"}, TextCase{u"ExportXMLToCSVFile", u"Export XML to CSV file"},
                      TextCase{u"GettingOAuth2AccessToken", u"Getting o auth2 access token"},
                      TextCase{u"TellMeMoreF1", u"Tell me more f1"}, TextCase{u"UtmSourceField", u"Utm source"},
                      TextCase{u"superValue", u"super value"}, TextCase{u"", u""}));

// Defaults as other parts of the system quote them.
const TextCase kQuotedDefaults[] = {
    {u"ABCAnalysis", u"ABC analysis"},
    {u"ActivitiesLoading", u"Activities Loading"},
    {u"AddRatio", u"Add ratio"},
    {u"AmoLeads", u"Amo Leads"},
    {u"AuthorizeAmo", u"Authorize to amoCRM from Talvex user interface"},
    {u"Automatic", u"Automatic"},
    {u"CacheClearedSuccessful", u"Cache cleared successful"},
    {u"CanGetFiledsFromEntity", u"Cannot get fields from entity:"},
    {u"Category", u"Category"},
    {u"ClassString", u"Class"},
    {u"ClosedField", u"Closed"},
    {u"CloseProjectAndLoad", u"Close project and load again to use new custom fields."},
    {u"ClosingDate", u"Closing date"},
    {u"Companies", u"Companies"},
    {u"Company", u"Company"},
    {u"CompareTo", u"Compare to"},
    {u"Contact", u"Contact"},
    {u"Contacts", u"Contacts"},
    {u"Created", u"Created"},
    {u"CreatedAt", u"Created at"},
    {u"CustomerEvaluation", u"Customer evaluation"},
    {u"CustomPeriods", u"Custom periods"},
    {u"Deal", u"Deal"},
    {u"Deals", u"Deals"},
    {u"details", u"details"},
    {u"Duration", u"Duration"},
    {u"ElapsedTime", u"Elapsed time"},
    {u"EMailsError", u"Error: e-mail was not send"},
    {u"EMailsSuccess", u"E-mail was sent successfully"},
    {u"EnterEMails", u"Enter e-mails"},
    {u"ExportToListCRMErrorList", u"Error: List ID is not provided in report settings"},
    {u"ExportToListCRMErrorTab", u"Error: Ratios tab can be exported only"},
    {u"Extended", u"Extended"},
    {u"Filter", u"Filter"},
    {u"First60FieldsSelected", u"First 60 custom fields selected"},
    {u"ForReport", u"For report"},
    {u"GettingCurrentAccountInfo", u"Getting current account info"},
    {u"Hide", u"Hide"},
    {u"HideMenu", u"Hide menu"},
    {u"InfoLoadPerSecond",
     u"Application loads data from %s approximately with %d lines per second rate. The data is cached and next time "
     u"will be opened much faster, since changes only downloaded. Look at the \"Getting started\" slides to master the "
     u"basic techniques in the application."},
    {u"InputViewName", u"Input view name"},
    {u"into", u"into"},
    {u"InvalidParameters", u"Invalid parameters"},
    {u"InvalidResponseData", u"Invalid response data"},
    {u"InvalidSessionData", u"Invalid session data"},
    {u"InvalidSessionId", u"Invalid session id"},
    {u"LastRowsLoaded", u"Last %d rows loaded."},
    {u"Lead", u"Lead"},
    {u"Leads", u"Leads"},
    {u"LoadSmartProcesses", u"Load smart processes"},
    {u"Lost", u"Lost"},
    {u"NoData", u"No data"},
    {u"NoViewsToSave", u"There is no views to save to. Create a view by button above."},
    {u"Period", u"Period"},
    {u"ProbabilityField", u"Probability"},
    {u"ProjectFile", u"Project file"},
    {u"Quality", u"Quality"},
    {u"ReplaceSettings", u"Settings will be replaced. Continue?"},
    {u"SaveChangeNotQrd", u"Save settings to project file?"},
    {u"SaveChanges", u"Do you want to save changes?"},
    {u"SaveSub", u"Please save reference project before linking"},
    {u"ScoringDetails", u"Scoring details"},
    {u"Show", u"Show"},
    {u"ShowMenu", u"Settings"},
    {u"ShowOnly", u"Show only"},
    {u"StatusGroup", u"Status group"},
    {u"Successful", u"Successful"},
    {u"TalvexReports", u"Talvex Reports"},
    {u"TellMeMoreF1", u"Tell me more (click F1)"},
    {u"Today", u"Today"},
    {u"UnknownError", u"Unknown error"},
    {u"UserAuthorization", u"User authorization"},
    {u"View", u"View"},
    {u"Week", u"Week"},
    {u"Won", u"Won"},
    {u"ShareSum", u"Share by Sum"},
    {u"CurrentPeriod", u"Total"},
    {u"AmoCrmApiExceptionMessage", u"Code: %d\r\nMessage: %s"},
    {u"HintOthers",
     u"Put cells into \"Others\" and take them from there by dragging the splitter up and down. The "
     u"changes affect both the grid and the chart."},
    {u"GoogleSheetsApiExceptionMessage", u"Code: %d\r\nMessage: %s"},
    {u"Bitrix24ApiExceptionMessage", u"Code: %d\r\nMessage: %s"},
    {u"CodeHint", u"Add new custom ratios and filters here. Click \"Example\" and read help, F1."},
    // "#13" is part of the text itself, not a line break.
    {u"RatioSumWillBeHidden1",
     u"Custom ratios will not be shown, since the default Sum is not selected. #13 Example: "
     u"\"Sum\" or \"Average\" ratios will be hidden."},
    {u"RatioSumWillBeHidden2",
     u"Decision 1: select the \"Sum\" option in the settings #13 Decision 2: use the "
     u"\"SumParam\" attribute inside the <Ratio ../> tag."},
    {u"GettingOAuth2AccessToken", u"Getting OAuth2 access token"},
    {u"App_1C_IsNotFound", u"1C application is not found"},
    {u"DelFound", u"Sync...|%d deleted Items found"},
    {u"AsUsual", u"As usual"},
    {u"sTo", u"To"},
    {u"PostalCode", u"PostalCode"},
    {u"PC", u"pc"},
    {u"TalvexRating", u"Talvex Rating"},
    {u"HelpOnline", u"www.talvex.example/help/pivot-table/"},
    {u"AnyQuestions", u"Any questions? Write us at support@talvex.example"},
    {u"EmailCopyToClipboard", u"Email of Talvex was copied to clipboard!"},
};

// Written-out texts must win over words made from the name: "TellMeMoreF1" alone would give "Tell
// me more f1", but the expected default is "Tell me more (click F1)".
TEST(GlobalStringsDefaults, MatchTheQuotedTexts)
{
    // Default-constructed installation values still carry a product name and addresses, which the
    // expected texts above contain.
    const TGlobalStrings english = TGlobalStrings::EnglishDefaults(TInstallationValues{});
    for (const TextCase &c : kQuotedDefaults) {
        // Goes from the name to the member pointer and from there to the text, so a wrong pairing
        // in the field list fails here as well.
        const TGlobalStringField *field = TGlobalStrings::FindField(c.Name);
        // A misspelt name in the table above would give null, so the test stops before the
        // dereference and prints the name.
        ASSERT_NE(field, nullptr) << QString::fromUtf16(c.Name).toStdString();
        EXPECT_EQ(english.*field->Member, QString::fromUtf16(c.Text)) << field->Name.toString().toStdString();
    }
}

TEST(GlobalStringsDefaults, EveryFieldHasTextAndSingleLookupAgrees)
{
    const TGlobalStrings english = TGlobalStrings::EnglishDefaults();
    for (const TGlobalStringField &f : TGlobalStrings::Fields()) {
        // No field may be left without text. This also keeps an empty result free to mean an
        // unknown name, as the last check of this test expects.
        EXPECT_FALSE((english.*f.Member).isEmpty()) << f.Name.toString().toStdString();
        // The single lookup and the whole object are separate entry points; comparing them for
        // each field keeps them from drifting apart.
        EXPECT_EQ(TGlobalStrings::EnglishDefault(f.Name), english.*f.Member) << f.Name.toString().toStdString();
    }
    EXPECT_TRUE(TGlobalStrings::EnglishDefault(u"NoSuchField").isEmpty());
}

TEST(GlobalStringsDefaults, EmbedTheInstallationValues)
{
    // The four values differ from one another, so a text that embeds the wrong one is noticed.
    TInstallationValues values;
    values.AppDisplayName = "Acme";
    values.SupportEmail = "help@acme.test";
    // Given without a scheme, and the help text below begins with it exactly as written, so
    // nothing is put in front.
    values.HelpSite = "docs.acme.test";
    values.VideoChannel = "https://v.test/acme";
    // Values are put in while the defaults are built, so the resulting object holds finished texts
    // without placeholders for them.
    const TGlobalStrings s = TGlobalStrings::EnglishDefaults(values);
    EXPECT_EQ(s.DevMail, "Email developers at help@acme.test");
    EXPECT_EQ(s.GoogleByRequest, "To setup Google Sheet Export write to help@acme.test");
    EXPECT_EQ(s.SetUpEmail,
              "Please set up e-mail SMTP: Settings>Email>Host, Port, Username, Password. Write to "
              "help@acme.test if you have any questions.");
    EXPECT_EQ(s.AuthError,
              "Unfortunately, connection raised problems. Close application and connect again. "
              "Write to help@acme.test if the problem stays.");
    // The site is joined to a fixed path with a slash between them: "docs.acme.test" plus
    // "/help/pivot-table/" and the page name.
    EXPECT_EQ(s.HelpFiltersRatios,
              "docs.acme.test/help/pivot-table/creating_custom_parameters_using_the__filters__button.htm");
    // This value is the whole text, passed through unchanged.
    EXPECT_EQ(s.VideoChannel, "https://v.test/acme");
    // The display name replaces only the application's own name; the name of the connected service
    // is fixed text.
    EXPECT_EQ(s.AuthorizeAmo, "Authorize to amoCRM from Acme user interface");
    EXPECT_EQ(s.TalvexReports, "Acme Reports");
    EXPECT_EQ(s.EmailCopyToClipboard, "Email of Acme was copied to clipboard!");
    // The single lookup accepts the same values, so one text can be had without building all the
    // others.
    EXPECT_EQ(TGlobalStrings::EnglishDefault(u"TalvexRating", values), "Acme Rating");
}

} // namespace
