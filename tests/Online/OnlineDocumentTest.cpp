/*
 * Tests what an online document keeps between runs and what it shows while loading. Session
 * records go through the static save and load calls into the credential store, while the
 * preferences file holds just a reference to them. Status steps are translated, given their counts
 * and passed to both the open dialog and a callback. The user-field tests fill a manager, turn its
 * fields into a select list, and check the fields and status names against a small SQLite cache.
 * The session and status tests share the process-wide settings, so a change of language takes
 * effect after the settings are reopened.
 */
#include "Online/zkDataSourceOnline.h"
#include "OnlineFixture.h"
#include "RawPreferences.h"
#include "TestFiles.h"

#include <QRegularExpression>

namespace {

// The class name without its leading T becomes the document's key: the sections tested below are
// "Sessions\TestPortal" and "UserReports\TestPortal", and the static calls must pass the same
// "TestPortal" to reach its data.
class TTestPortal : public TOnlineDocumentBase
{
    ZK_DOCUMENT_CLASS(TTestPortal)
};

ZK_DOCUMENT_CLASS_IMPL(TTestPortal)

// --- Saved sessions

using Sessions = OnlineFixture;

TEST_F(Sessions, ARecordComesBackAndLivesOnlyInTheCredentialStore)
{
    const QString record = R"({"AccessToken":"tok-secret-1"})";
    TOnlineDocumentBase::SaveSessionData("TestPortal", "shop.example.org", record);

    // The old text proves that loading overwrites the variable. A failed load further down must
    // empty it as well, so a caller never goes on with the record of another portal.
    QString loaded = "stale";
    EXPECT_TRUE(TOnlineDocumentBase::LoadSessionData("TestPortal", "shop.example.org", loaded));
    EXPECT_EQ(loaded, record);
    EXPECT_EQ(TOnlineDocumentBase::LastPortal("TestPortal"), "shop.example.org");
    EXPECT_EQ(Store.Read("Sessions\\TestPortal\\shop.example.org\\Data"), record);
    const QString ini = IniText();
    EXPECT_FALSE(ini.contains("tok-secret-1"));
    // The file keeps a "credential:" reference in place of the record, which is how a later load
    // knows to ask the store.
    EXPECT_TRUE(ini.contains("credential:")) << ini.toStdString();

    ReopenWithLanguage("English"); // the settings write theirs and load again
    EXPECT_TRUE(TOnlineDocumentBase::LoadSessionData("TestPortal", "shop.example.org", loaded));
    EXPECT_EQ(loaded, record);

    loaded = "stale";
    EXPECT_FALSE(TOnlineDocumentBase::LoadSessionData("TestPortal", "other.example.org", loaded));
    EXPECT_TRUE(loaded.isEmpty());
    EXPECT_TRUE(TOnlineDocumentBase::LastPortal("NeverUsed").isEmpty());
}

TEST_F(Sessions, TheSavedIdsAreListedForTheDocumentsOwnType)
{
    TTestPortal document;
    QStringList names{"untouched"};
    document.GetSessionNames(names);
    // With no saved session the list is left as it was, not cleared. Once sessions exist their ids
    // replace the content, so "untouched" is gone from the second result.
    EXPECT_EQ(names, QStringList{"untouched"});

    TOnlineDocumentBase::SaveSessionData("TestPortal", "a.example.org", "{}");
    TOnlineDocumentBase::SaveSessionData("TestPortal", "b.example.org", "{}");
    TOnlineDocumentBase::SaveSessionData("OtherSystem", "c.example.org", "{}");
    // The last connector is saved for the same document type but must not turn up among the
    // session ids.
    TOnlineDocumentBase::SaveLastConnector("TestPortal", 2);
    document.GetSessionNames(names);
    // Sorted here because the order in which the ids are listed is not part of what is tested.
    names.sort();
    EXPECT_EQ(names, (QStringList{"a.example.org", "b.example.org"}));
    EXPECT_EQ(document.GetSection(), "Sessions\\TestPortal");
    EXPECT_EQ(document.GetUserReportSection(), "UserReports\\TestPortal");
    EXPECT_TRUE(document.PortalDomainGet().isEmpty());
}

TEST_F(Sessions, ARecordAnOlderVersionKeptInTheClearMovesIntoTheStore)
{
    // Written past the settings, straight into the file, to get a plain record that
    // SaveSessionData would not produce.
    TRawPreferences(IniPath()).WriteString("Sessions\\TestPortal\\old.example.org", "Data",
                                           R"({"AccessToken":"clear-tok"})");
    QString loaded;
    // Loading is what moves the record: the call returns the plain text, puts it into the store
    // under the section, id and "Data" path, and takes it out of the file.
    EXPECT_TRUE(TOnlineDocumentBase::LoadSessionData("TestPortal", "old.example.org", loaded));
    EXPECT_EQ(loaded, R"({"AccessToken":"clear-tok"})");
    EXPECT_FALSE(IniText().contains("clear-tok"));
    EXPECT_EQ(Store.Read("Sessions\\TestPortal\\old.example.org\\Data"), loaded);
}

TEST_F(Sessions, WithoutAKeyringNothingIsStoredInTheClear)
{
    // Fails on reading and writing alike. It is declared outside the inner block so that it
    // outlives the registration that points to it.
    struct TNoKeyring final : ICredentialStore
    {
        void Write(const QString &, const QString &) override { throw ECredentialStore("no keyring"); }
        std::optional<QString> Read(const QString &) override { throw ECredentialStore("no keyring"); }
        void Remove(const QString &) override {}
    } noKeyring;
    {
        TScopedService registered(CredentialStoreSlot(), &noKeyring);
        // Saving passes the store's exception on to the caller instead of falling back to the
        // file.
        EXPECT_THROW(TOnlineDocumentBase::SaveSessionData("TestPortal", "x.example.org", "tok-clear-2"),
                     ECredentialStore);
        TRawPreferences(IniPath()).WriteString("Sessions\\TestPortal\\y.example.org", "Data", "tok-clear-3");
        QString loaded;
        // A plain record still loads when the store cannot take it over, yet its text must leave
        // the file all the same. The session is then usable now but not kept for the next run.
        EXPECT_TRUE(TOnlineDocumentBase::LoadSessionData("TestPortal", "y.example.org", loaded));
    }
    const QString ini = IniText();
    EXPECT_FALSE(ini.contains("tok-clear-2"));
    EXPECT_FALSE(ini.contains("tok-clear-3"));
}

TEST_F(Sessions, TheLastConnectorDefaultsByTheInterfaceLanguage)
{
    EXPECT_EQ(TOnlineDocumentBase::LastConnector("TestPortal"), 0);
    TOnlineDocumentBase::SaveLastConnector("TestPortal", 2);
    EXPECT_EQ(TOnlineDocumentBase::LastConnector("TestPortal"), 2);
    // A negative number counts as no choice, so the default of the language applies again: 0 here,
    // and 1 once the language is Russian.
    TOnlineDocumentBase::SaveLastConnector("TestPortal", -1);
    EXPECT_EQ(TOnlineDocumentBase::LastConnector("TestPortal"), 0);
    ReopenWithLanguage("Russian");
    EXPECT_EQ(TOnlineDocumentBase::LastConnector("TestPortal"), 1);
    EXPECT_EQ(TOnlineDocumentBase::LastConnector("NeverUsed"), 1);
    ReopenWithLanguage("Ukrainian"); // Russian family, but not Russian itself
    EXPECT_EQ(TOnlineDocumentBase::LastConnector("NeverUsed"), 0);
}

TEST(SessionIds, ConnectorsAndGeneratedIds)
{
    // Just 0 and 2 have names of their own; other numbers, negative ones included, fall back to
    // "Data".
    const QList<QPair<int, QString>> cases{{0, "DataEn"}, {1, "Data"}, {2, "DataEx"}, {3, "Data"}, {-1, "Data"}};
    for (const auto &[connector, data] : cases)
        EXPECT_EQ(TOnlineDocumentBase::ConnectorToData(connector), data) << connector;

    const QString first = TOnlineDocumentBase::GenerateSessionId();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(first).hasMatch()) << first.toStdString();
    EXPECT_NE(first, TOnlineDocumentBase::GenerateSessionId());
}

// --- Progress text

class FakeLoginForm final : public IDocumentDialog, public ILoadingStatus
{
public:
    // The list stays with the test, which declares it before the dialog and the document so that
    // it outlives the form writing to it.
    explicit FakeLoginForm(QStringList *ASteps) : FSteps(ASteps) {}
    void SetDocument(const IDocument &) override {}
    IDocument GetDocument() const override { return {}; }
    bool Execute(bool) override { return true; }
    bool ExecuteAndLoadEntity(const TzkEntityBundle &) override { return true; }
    bool Relogin() override { return true; }
    void SetLoadingStepStatus(const QString &AStatus) override { FSteps->append(AStatus); }

private:
    QStringList *FSteps;
};

using StatusSteps = OnlineFixture;

TEST_F(StatusSteps, TheTranslatedTextReachesTheOpenDialogWithItsCounts)
{
    WriteTestFile(Dir.filePath("Program/Translations/Deutsch.txt"), "[Translate Below]\nLoading deals=Deals laden\n");
    ReopenWithLanguage("Deutsch");
    QStringList steps, called;
    // The dialog gets a factory rather than a finished form, and each form it makes reports into
    // the same list.
    auto dialog = std::make_shared<TDocumentDialog>([&steps] { return std::make_unique<FakeLoginForm>(&steps); });
    TTestPortal document;
    document.StatusStep("Loading deals", 1, 0); // no dialog yet: nothing to tell
    document.SetDialog(dialog);
    document.SetOnStatusStep([&called](const QString &AText) { called << AText; });

    // The suffix depends on which counts are positive: 0 of 0 gives no suffix, 3 of 0 gives "(3)",
    // 3 of 10 gives "(3/10)", and -2 of 10 gives none, even though the total is known.
    document.StatusStep("Loading deals", 0, 0);
    document.StatusStep("Loading deals", 3, 0);
    document.StatusStep("Loading deals", 3, 10);
    document.StatusStep("Loading deals", -2, 10);
    // Hiding the dialog silences the callback too: the step with 4 of 10 is in neither list.
    document.SetIsShowDialog(false);
    document.StatusStep("Loading deals", 4, 10);
    EXPECT_EQ(steps, (QStringList{"Deals laden", "Deals laden(3)", "Deals laden(3/10)", "Deals laden"}));
    EXPECT_EQ(called, steps);
}

// --- User fields

std::unique_ptr<TQRDUserField> Field(const QString &ATable, const QString &AName, const QString &ATitle = {},
                                     bool ASelected = true)
{
    auto field = std::make_unique<TQRDUserField>();
    field->TableName = ATable;
    field->Name = AName;
    field->Title = ATitle;
    field->IsSelected = ASelected;
    return field;
}

TEST(UserFields, TheSelectListOfTheReport)
{
    TUserFieldsManager manager(nullptr);
    EXPECT_TRUE(manager.GenerateUserFieldsSQL().isEmpty());
    // The title ends up inside square brackets in the SQL, so its own brackets become round ones;
    // otherwise "]" would close the alias too early.
    manager.Add("Deals", Field("Deals", "UF_5", "Sum [RUB]"));
    manager.Add("Deals", Field("Deals", "UF_6", "Hidden", false));
    // The prefix comes from the field's own table name, not from the key it is added under. With
    // that name empty the column stands alone, and with no title the field name serves as the
    // alias.
    manager.Add("Contacts", Field("", "UF_7"));
    // The text "true" adds the marker "#ftisMultiple" to the alias, while "false" leaves the alias
    // of UF_5 plain.
    manager.AddMultiple("UF_7", "true");
    manager.AddMultiple("UF_5", "false");
    EXPECT_EQ(manager.GenerateUserFieldsSQL(), "Deals.UF_5 AS [Sum (RUB)],\nUF_7 AS [UF_7 #ftisMultiple]");
}

TEST(UserFields, NamesFromOutsideAreQuotedOrLeftOut)
{
    TUserFieldsManager manager(nullptr);
    // A name that is no plain identifier is put in double quotes, so the semicolon and the comment
    // dashes stay part of a column name. The name with a control character is dropped from the
    // list altogether.
    manager.Add("Deals", Field("Deals", "UF_1 from Deals; drop table Deals --", "t"));
    manager.Add("Deal items", Field("Deal items", "Price", "p"));
    manager.Add("Deals", Field("Deals", QString("UF\x01"), "control"));
    EXPECT_EQ(manager.GenerateUserFieldsSQL(),
              "Deals.\"UF_1 from Deals; drop table Deals --\" AS [t],\n\"Deal items\".Price AS [p]");
}

TEST(UserFields, AnEmptyTableKeyIsRefused)
{
    TUserFieldsManager manager(nullptr);
    try {
        manager.Add("", Field("", "UF_1"));
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "KeyItem = Empty");
    }
    TQRDUserFields fields;
    // Load uses the table name as the key, so a field without one is refused here just as in Add.
    fields.Add(Field("", "UF_2"));
    EXPECT_THROW(manager.Load(fields), Exception);
}

TEST(UserFields, LoadGroupsByTableAndSaveWritesCopies)
{
    TQRDUserFields given;
    given.Add(Field("Deals", "UF_1", "One"));
    given.Add(Field("Leads", "UF_2", "Two", false));
    given.Add(Field("Deals", "UF_3", "Three"));
    TUserFieldsManager manager(nullptr);
    manager.Add("Old", Field("Old", "UF_0"));
    // Load replaces what the manager held, so "Old" disappears. Tables keep the order of their
    // first appearance, and UF_3 moves up beside UF_1, ahead of the UF_2 that was given before it.
    manager.Load(given);

    ASSERT_EQ(manager.Map().size(), 2u);
    EXPECT_EQ(manager.Map()[0].first, "Deals");
    EXPECT_EQ(manager.Map()[0].second.size(), 2u);
    EXPECT_EQ(manager.Map()[1].first, "Leads");
    QStringList names;
    for (const TQRDUserField *f : manager.Fields())
        names << f->Name;
    EXPECT_EQ(names, (QStringList{"UF_1", "UF_3", "UF_2"}));

    TQRDUserFields saved;
    saved.Add(Field("X", "stale"));
    // Save empties the target first, so "stale" is gone, and writes unselected fields too. The
    // elements are new objects; the caller can change or free either collection without touching
    // the other.
    manager.Save(saved);
    ASSERT_EQ(saved.Count(), 3);
    EXPECT_EQ(saved.Elements(1)->Name, "UF_3");
    EXPECT_EQ(saved.Elements(1)->Title, "Three");
    EXPECT_EQ(saved.Elements(2)->IsSelected, false);
    EXPECT_NE(saved.Elements(0), given.Elements(0));
    manager.Clear();
    EXPECT_TRUE(manager.Fields().isEmpty());
}

class UserFieldsOnCache : public OnlineFixture
{
protected:
    void SetUp() override
    {
        OnlineFixture::SetUp();
        Cache.SetDriverID("SQLite");
        // SQLite takes a file of zero length as a new, empty database.
        Cache.Params().Database = WriteTestFile(Dir.filePath("cache.sdb"), QByteArray());
        Cache.Open();
        Cache.ExecSQL("create table Deals(ID integer, UF_5 text, UF_8 text)");
        Cache.ExecSQL("create table Statuses(ENTITY_ID text, STATUS_ID text, NAME text)");
        Cache.ExecSQL("insert into Statuses values(?, ?, ?)", {"DEAL_STAGE", "WON", "Won"});
        // The same status id under another entity: a lookup by id alone could return "Wrong
        // entity".
        Cache.ExecSQL("insert into Statuses values(?, ?, ?)", {"SOURCE", "WON", "Wrong entity"});
        // The tests hand the manager a closed connection and do not open it themselves.
        Cache.Close();
    }

    TDbConnection Cache;
};

TEST_F(UserFieldsOnCache, FieldsTheCacheNoLongerHasAreDropped)
{
    TUserFieldsManager manager(&Cache);
    manager.Add("Deals", Field("Deals", "UF_5"));
    manager.Add("Deals", Field("Deals", "uf_8")); // letter case does not count
    manager.Add("Deals", Field("Deals", "UF_9"));
    manager.Add("Missing", Field("Missing", "UF_1"));
    // A table name holding SQL must be compared with the existing tables, not run; the check that
    // "Deals" still exists would catch a drop.
    manager.Add("Deals; drop table Deals", Field("Deals; drop table Deals", "UF_2"));
    manager.CheckAndClearNotAvailableFields();

    QStringList kept;
    for (const TQRDUserField *f : manager.Fields())
        kept << f->TableName + "." + f->Name;
    EXPECT_EQ(kept, (QStringList{"Deals.UF_5", "Deals.uf_8"}));
    EXPECT_TRUE(Cache.GetTableNames().contains("Deals"));
    EXPECT_TRUE(LogText().contains("table Missing")) << LogText().toStdString();
}

TEST_F(UserFieldsOnCache, StatusNamesAndTypeNames)
{
    TUserFieldsManager manager(&Cache);
    manager.AddStatusType("UF_STAGE", "DEAL_STAGE");
    manager.AddTypeName("UF_STAGE", "crm_status");
    EXPECT_EQ(manager.StatusName("UF_STAGE", "WON"), "Won");
    // An unknown status, an empty one and a field without a status type each give an empty name,
    // not an error. A field without a type name gets the text "unknown type" instead.
    EXPECT_EQ(manager.StatusName("UF_STAGE", "LOST"), "");
    EXPECT_EQ(manager.StatusName("UF_STAGE", ""), "");
    EXPECT_EQ(manager.StatusName("UF_OTHER", "WON"), "");
    EXPECT_EQ(manager.TypeName("UF_STAGE"), "crm_status");
    EXPECT_EQ(manager.TypeName("UF_OTHER"), "unknown type");
    manager.AddTypeName("UF_STAGE", "enumeration");
    EXPECT_EQ(manager.TypeName("UF_STAGE"), "enumeration");
}

} // namespace
