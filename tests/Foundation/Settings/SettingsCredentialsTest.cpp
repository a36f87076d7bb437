/*
 * Checks that passwords and session records set through the settings go to the credential store,
 * while the preferences file holds at most a reference to them. A typical test opens the settings,
 * sets a secret, closes them, which saves, and then looks at the raw file text and the store
 * before opening again to see the value return. The fixture carries the file, the store and the
 * recorded messages from one opening to the next within a test. Later tests register a store that
 * fails, for a limited scope, and check that the errors name the entry without showing its secret.
 */
#include "RawPreferences.h"
#include "SettingsFixture.h"

namespace {

using SettingsCredentials = SettingsFixture;

TEST_F(SettingsCredentials, TheMailPasswordLivesInTheStore)
{
    // The ';' and '|' in the password would cut it short if it were split like a connection string
    // or a list, so the store must give back the whole text.
    Open().SetPassword("p@ss;word|x");
    Close();
    const QString ini = IniText();
    EXPECT_FALSE(ini.contains("p@ss")) << ini.toStdString();
    EXPECT_TRUE(ini.contains("Password=credential:")) << ini.toStdString();
    // The store's key is the section and the key name joined by a backslash.
    EXPECT_EQ(Store.Read("Common\\Password"), QString("p@ss;word|x"));

    EXPECT_EQ(Open().Password(), "p@ss;word|x");
    // Clearing the password removes the secret and the reference.
    Object->SetPassword("");
    Close();
    // A count of zero shows that the entry is deleted, not merely overwritten with an empty text.
    EXPECT_EQ(Store.Count(), 0);
    EXPECT_FALSE(IniText().contains("Password="));
    EXPECT_EQ(Open().Password(), "");
}

TEST_F(SettingsCredentials, AClearPasswordOfAnOlderVersionMovesIntoTheStore)
{
    WriteIni("[Common]\nPassword=old-clear\n");
    EXPECT_EQ(Open().Password(), "old-clear");
    // The clear text has to be gone from the file after this close, so the next opening can get
    // the password from the store alone.
    Close();
    EXPECT_FALSE(IniText().contains("old-clear"));
    EXPECT_EQ(Store.Read("Common\\Password"), QString("old-clear"));
    EXPECT_EQ(Open().Password(), "old-clear");
}

// One connection string with the password fragments that must not reach the file. The size of
// Secrets is also the expected number of store entries, so list exactly one fragment for each
// password that is stored.
struct ConnectCase
{
    const char *Name;
    QString Text; // "%1" stands for the data file
    QStringList Secrets;
};

class SettingsConnectString : public SettingsFixture, public ::testing::WithParamInterface<ConnectCase>
{};

TEST_P(SettingsConnectString, PasswordsGoToTheStoreAndTheEntryComesBackWhole)
{
    const ConnectCase &c = GetParam();
    const QString file = Touch("data/Base.mdb");
    const QString text = c.Text.arg(file);
    // The '|' and the quotes in the query check that the other parts of the entry survive saving
    // too, not just the connection string.
    const TVexoDoc doc = TVexoDoc::Create(TDocType::DB_ADO, text, "select * from t where p = 'x|y'");
    Open().AddRecentDocument(doc);
    Close();

    const QString ini = IniText();
    for (const QString &secret : c.Secrets)
        EXPECT_FALSE(ini.contains(secret)) << ini.toStdString();
    // "Two" expects two entries, while "None" and "Empty" expect zero: an empty password gets no
    // store entry.
    EXPECT_EQ(Store.Count(), c.Secrets.size());

    TSettings &s = Open();
    ASSERT_EQ(s.RecentDocs().size(), 1);
    EXPECT_EQ(s.RecentDocs()[0], doc);
    // Saving again leaves the store as it was.
    Close();
    EXPECT_EQ(Store.Count(), c.Secrets.size());
    // value(0) gives a default document when the list is empty, so a lost entry shows as a failed
    // comparison and not as an access out of range.
    EXPECT_EQ(Open().RecentDocs().value(0), doc);
}

// The quoting decides where a password ends. In "PwdQuoted" the ';' lies inside the quotes and the
// doubled quote stands for one, so the password is pa;ss|"w and Extra=1 is the next part. In
// "Braced" the doubled brace stands for one, which gives br}ace;d.
INSTANTIATE_TEST_SUITE_P(
    Forms, SettingsConnectString,
    ::testing::Values(
        ConnectCase{"Plain", "Provider=Jet;Data Source=%1;User ID=admin;Password=s3cret", {"s3cret"}},
        ConnectCase{"PwdQuoted", "Data Source=%1;PWD=\"pa;ss|\"\"w\";Extra=1", {"pa;ss"}},
        ConnectCase{"Braced", "Data Source=%1;pwd= {br}}ace;d} ;Mode=Read", {"br}}ace"}},
        ConnectCase{"Two", "Data Source=%1;Password=first;Jet OLEDB:Database Password=second", {"first", "second"}},
        ConnectCase{"Single", "Data Source=%1;Password='it''s;me'", {"it''s"}},
        ConnectCase{"None", "Data Source=%1;Integrated Security=SSPI", {}},
        ConnectCase{"Empty", "Data Source=%1;Password=;User ID=u", {}}),
    [](const ::testing::TestParamInfo<ConnectCase> &info) { return std::string(info.param.Name); });

// A password one or more quoting levels down, in each kind of connection string.
struct NestedCase
{
    const char *Name;
    TDocType Kind;
    QString Text; // "%1" stands for the data file
    // Where the password holds a separator or a doubled quote or brace, this is just the run
    // before it: single''secret gives "single". That run reads the same at each quoting level, so
    // the search finds it however the text was escaped.
    QString Secret;
    // The name messages use for the document: the data file's name for the DB_ADO cases, the first
    // part of the connection string for the DB_1C ones. When that part is the password, its value
    // is masked, as in Pwd=***.
    QString DisplayName;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NestedCase. Without it the parameter would be printed as raw bytes.
void PrintTo(const NestedCase &c, std::ostream *os)
{
    *os << c.Name;
}

class SettingsNestedSecret : public SettingsFixture, public ::testing::WithParamInterface<NestedCase>
{
protected:
    TVexoDoc Doc()
    {
        return TVexoDoc::Create(GetParam().Kind, GetParam().Text.arg(Touch("data/Base.mdb")), "select 1");
    }
    // Every text the user was shown, through messages or the error form.
    QStringList Shown() const
    {
        QStringList texts;
        for (const FakeUserInterface::Call &call : Ui.Calls)
            texts << call.Text;
        // The fields of the error report are searched along with the messages, so a secret that
        // got into the stack trace or the help link is found too.
        const TErrorReport &report = Ui.LastErrorReport;
        texts << report.Message << report.ClassName << report.StackTrace << report.HelpUrl;
        return texts;
    }
    QString Log() const
    {
        // A log that does not exist reads as empty text, which simply contains no secret.
        QFile file(Path("Talvex.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

TEST_P(SettingsNestedSecret, GoesToTheStoreAndComesBack)
{
    const TVexoDoc doc = Doc();
    EXPECT_EQ(DocDisplayName(doc), GetParam().DisplayName);
    Open().AddRecentDocument(doc);
    Close();
    const QString ini = IniText();
    EXPECT_FALSE(ini.contains(GetParam().Secret)) << ini.toStdString();
    EXPECT_TRUE(ini.contains("credential:")) << ini.toStdString();
    // However deep the password is nested, it makes one store entry.
    EXPECT_EQ(Store.Count(), 1);

    // Only entries naming an existing file come back (database entries of 1C never do).
    if (doc.DocType == TDocType::DB_ADO) {
        EXPECT_EQ(Open().RecentDocs().value(0), doc);
        Close();
        // Closing saved the loaded entry a second time, and that must reuse its store entry
        // instead of adding another.
        EXPECT_EQ(Store.Count(), 1);
    }
}

TEST_P(SettingsNestedSecret, NeverShowsInTheFileTheLogOrAMessageWhenTheStoreFails)
{
    // The store is declared before its registration because locals are destroyed in reverse order:
    // the registration ends while the store it points to still exists.
    TUnavailableCredentialStore unavailable;
    TScopedService registered(CredentialStoreSlot(), &unavailable);
    TSettings &s = Open();
    s.AddRecentDocument(Doc());
    try {
        s.Save();
        FAIL() << "Save reported success";
    } catch (const ECredentialStore &e) {
        // For "OneCPasswordFirst" this is: recent document "Pwd=***" was not saved.
        const QString expected = QStringLiteral("recent document \"%1\" was not saved").arg(GetParam().DisplayName);
        EXPECT_TRUE(e.Message().contains(expected)) << e.Message().toStdString();
        EXPECT_FALSE(e.Message().contains(GetParam().Secret)) << e.Message().toStdString();
    }
    Close(); // saves again and reports through the error path
    // One message and not two: the direct Save threw to its caller, and just the save made by
    // Close reports to the user.
    ASSERT_EQ(Ui.Texts("error").size(), 1);
    QStringList places = Shown();
    places << IniText() << Log();
    for (const QString &text : places)
        EXPECT_FALSE(text.contains(GetParam().Secret)) << text.toStdString();
}

// Each level of quoting doubles the marks of the level inside it. In "QuotesInside" the outer
// quotes enclose DSN=d;PWD="quoted;""secret", whose password is quoted;"secret. In "Braced" the
// outer braces enclose UID=u;PWD={brace}}secret};Z=1, whose password is brace}secret.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SettingsNestedSecret,
    ::testing::Values(
        NestedCase{"OdbcExtended", TDocType::DB_ADO,
                   "Provider=MSDASQL;Data Source=%1;Extended Properties=\"DSN=sales;UID=ann;PWD=odbc-secret\"",
                   "odbc-secret", "Base.mdb"},
        NestedCase{"SingleQuoted", TDocType::DB_ADO, "Data Source=%1;Extended Properties='Driver=x;Pwd=single''secret'",
                   "single", "Base.mdb"},
        NestedCase{"Braced", TDocType::DB_ADO, "Data Source=%1;Extended Properties={UID=u;PWD={brace}}}}secret}};Z=1}",
                   "brace", "Base.mdb"},
        NestedCase{"QuotesInside", TDocType::DB_ADO,
                   "Data Source=%1;Extended Properties=\"DSN=d;PWD=\"\"quoted;\"\"\"\"secret\"\"\"", "quoted",
                   "Base.mdb"},
        NestedCase{"TwoLevels", TDocType::DB_ADO,
                   "Data Source=%1;Extended Properties=\"DSN=d;Options='Inner=1;Password=deep-secret'\"", "deep-secret",
                   "Base.mdb"},
        NestedCase{"OneCPasswordFirst", TDocType::DB_1C, "Pwd=onec-secret;File=\"%1\"", "onec-secret", "Pwd=***"},
        NestedCase{"OneCQuoted", TDocType::DB_1C, "Usr=\"admin\";Pwd=\"q1c;secret\";File=\"%1\"", "q1c",
                   "Usr=\"admin\""},
        NestedCase{"OneCNested", TDocType::DB_1C, "Srvr=\"s\";Ext='Ref=b;Pwd=n1c-secret'", "n1c-secret", "Srvr=\"s\""}),
    [](const ::testing::TestParamInfo<NestedCase> &info) { return std::string(info.param.Name); });

TEST_F(SettingsCredentials, SecretsOfDroppedEntriesLeaveTheStore)
{
    const QString file = Touch("data/Base.mdb");
    const QString other = Touch("data/Other.mdb");
    {
        TSettings &s = Open();
        s.AddRecentDocument(TVexoDoc::Create(TDocType::DB_ADO, "Data Source=" + file + ";Password=one", "select 1"));
        s.AddRecentDocument(TVexoDoc::Create(TDocType::DB_ADO, "Data Source=" + other + ";Password=two", "select 2"));
        Close();
    }
    EXPECT_EQ(Store.Count(), 2);
    // The newest entry comes first, so index 0 is the one with Password=two, and the entry with
    // Password=one must remain along with its secret.
    Open().DeleteRecentDocument(0);
    Close();
    EXPECT_EQ(Store.Count(), 1);
    ASSERT_EQ(Open().RecentDocs().size(), 1);
    EXPECT_TRUE(Object->RecentDocs()[0].ConnectString.endsWith("Password=one"));
}

TEST_F(SettingsCredentials, SessionRecordsKeepOnlyAReferenceInThePreferences)
{
    const QString section = "Sessions\\AmoCRM\\portal.example.org";
    const QString record = R"({"access_token":"tok-123","refresh_token":"ref-456"})";
    {
        TSettings &s = Open();
        s.WriteSessionData(section, record);
        s.SetLastSession("Sessions\\AmoCRM", "portal.example.org");
        EXPECT_EQ(s.ReadSessionData(section), record);
        // A missing record gives no value at all, which differs from a record with empty text.
        EXPECT_EQ(s.ReadSessionData("Sessions\\AmoCRM\\missing"), std::nullopt);
        Close();
    }
    const QString ini = IniText();
    EXPECT_FALSE(ini.contains("tok-123")) << ini.toStdString();
    EXPECT_FALSE(ini.contains("ref-456"));

    TSettings &s = Open();
    EXPECT_EQ(s.SessionNames("Sessions\\AmoCRM"), QStringList({"portal.example.org"}));
    EXPECT_EQ(s.LastSession("Sessions\\AmoCRM"), "portal.example.org");
    EXPECT_EQ(s.ReadSessionData(section), record);
    s.DeleteSessionData(section);
    EXPECT_EQ(s.ReadSessionData(section), std::nullopt);
    // The settings are still open here, so deleting a record must clear its secret at once,
    // without waiting for a save.
    EXPECT_EQ(Store.Count(), 0);
}

TEST_F(SettingsCredentials, AClearSessionRecordOfAnOlderVersionIsStillRead)
{
    TRawPreferences(IniPath()).WriteString("Sessions\\Bitrix24\\p", "Data", "legacy");
    TSettings &s = Open();
    // Read once, it moves into the store.
    EXPECT_EQ(s.ReadSessionData("Sessions\\Bitrix24\\p"), QString("legacy"));
    // The first read moved the record, so this one checks that the reference left in its place
    // leads to the same text.
    EXPECT_EQ(s.ReadSessionData("Sessions\\Bitrix24\\p"), QString("legacy"));
    Close();
    EXPECT_FALSE(IniText().contains("legacy"));
}

// The failing store is a member, so it outlives a registration made in a test body. The fixture
// does not register it itself, because a test may first need the working store to save something.
class SettingsWithoutKeyring : public SettingsFixture
{
protected:
    TUnavailableCredentialStore Unavailable;
};

TEST_F(SettingsWithoutKeyring, StoringFailsClearlyAndNothingLandsInTheFile)
{
    const QString file = Touch("data/Base.mdb");
    // The old clear password must leave the file even though the new one cannot be stored, while
    // Host must survive the failed save.
    WriteIni("[Common]\nPassword=old-clear\nHost=h\n");
    TScopedService registered(CredentialStoreSlot(), &Unavailable);
    TSettings &s = Open();
    s.SetPassword("new-secret");
    s.SetPort(25);
    s.AddRecentDocument(TVexoDoc::Create(TDocType::DB_ADO, "Data Source=" + file + ";Password=db-secret", "q"));
    try {
        s.Save();
        FAIL() << "Save reported success";
    } catch (const ECredentialStore &e) {
        // One exception carries both failures and the cause, so saving must go on after the first
        // secret that cannot be stored.
        EXPECT_TRUE(e.Message().contains("mail password was not saved")) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains("recent document \"Base.mdb\" was not saved")) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains("no system keyring")) << e.Message().toStdString();
    }
    // Session records are written at once, so the failure comes from this call and not from a
    // later save.
    EXPECT_THROW(s.WriteSessionData("Sessions\\AmoCRM\\p", "tok"), ECredentialStore);
    EXPECT_FALSE(TRawPreferences(IniPath()).ValueExists("Sessions\\AmoCRM\\p", "Data"));

    // The destructor saves again and reports through the error path.
    Close();
    EXPECT_EQ(Ui.Texts("error").size(), 1);
    const QString ini = IniText();
    for (const char *secret : {"old-clear", "new-secret", "db-secret", "tok"})
        EXPECT_FALSE(ini.contains(secret)) << secret << "\n" << ini.toStdString();
    // The rest was written.
    EXPECT_TRUE(ini.contains("Port=25"));
    EXPECT_TRUE(ini.contains("Host=h"));
    QFile logFile(Path("Talvex.log"));
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(logFile.readAll());
    EXPECT_TRUE(log.contains("mail password was not saved")) << log.toStdString();
    QStringList shown = Ui.Texts("error");
    shown << log;
    for (const QString &text : shown)
        for (const char *secret : {"old-clear", "new-secret", "db-secret"})
            EXPECT_FALSE(text.contains(secret)) << secret;
}

TEST_F(SettingsWithoutKeyring, AnUnreadableStoreKeepsTheReferences)
{
    const QString file = Touch("data/Base.mdb");
    const TVexoDoc doc = TVexoDoc::Create(TDocType::DB_ADO, "Data Source=" + file + ";Password=db-secret", "q");
    {
        TSettings &s = Open();
        s.SetPassword("mail-secret");
        s.AddRecentDocument(doc);
        Close();
    }
    {
        TScopedService registered(CredentialStoreSlot(), &Unavailable);
        TSettings &s = Open();
        EXPECT_EQ(s.Password(), "");
        ASSERT_EQ(s.RecentDocs().size(), 1);
        EXPECT_FALSE(s.RecentDocs()[0].ConnectString.contains("db-secret"));
        // One message for the mail password and one for the recent document, as each has a
        // reference that cannot be read.
        EXPECT_EQ(Ui.Texts("error").size(), 2);
        // This close saves while the password reads as empty. The references must stay in the file
        // all the same, or the secrets could not come back below, once the working store is
        // registered again.
        Close();
    }
    TSettings &s = Open();
    EXPECT_EQ(s.Password(), "mail-secret");
    EXPECT_EQ(s.RecentDocs().value(0), doc);
}

} // namespace
