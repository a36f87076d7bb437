/*
 * Checks the registry of document kinds from lookup to load. A file name, class name or kind name
 * leads to a description, the description to a document, and the document to its data, its dialog
 * or a failure text. The registry is static state shared by the whole process, so the fixture
 * empties it before and after a test and fills it again in start-up order. Fake documents play the
 * web, server and failing kinds, and a fake user interface records requests, which lets a test
 * prove that nothing was displayed. The last two tests need no registry and work on documents
 * directly.
 */
#include "CsvTestHelpers.h"
#include "Documents/zkDataManager.h"
#include "Documents/zkDataSource.h"
#include "Documents/zkDocCSV.h"
#include "Documents/zkDocExcel.h"
#include "Documents/zkDocumentKinds.h"
#include "FakeUserInterface.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "LoadFailure.h"

#include <QDir>
#include <QFile>

#include <new>
#include <stdexcept>

namespace {

// Stand-ins for kinds whose modules live elsewhere.
class TFakeExcel : public TDocument
{
    ZK_DOCUMENT_CLASS(TFakeExcel)
public:
    QString GetFileTypes() const override { return "*.xls;*.xlsx;*.xlsm"; }
    QString GetFilterString() const override { return {}; }
    bool LoadFromFile(const QString &AFileName) override
    {
        // Called only to store the path. The base's own answer is false, as DocumentParams below
        // shows, so it is dropped and true returned instead.
        TDocument::LoadFromFile(AFileName);
        return true;
    }
    bool Reload() override { return false; }
};
ZK_DOCUMENT_CLASS_IMPL(TFakeExcel)

class TFakeWeb : public TDocument
{
    ZK_DOCUMENT_CLASS(TFakeWeb)
public:
    QString GetFileTypes() const override { return {}; }
    QString GetFilterString() const override { return {}; }
    // Decides where GetName() looks: a document that is not a file answers with the name stored by
    // UpdateName(), while TFakeExcel, which keeps the base's answer, takes it from its path.
    // DocumentNames checks both.
    bool GetIsFile() const override { return false; }
    bool Reload() override { return false; }
};
ZK_DOCUMENT_CLASS_IMPL(TFakeWeb)

class TFakeServer : public TFakeWeb
{
    ZK_DOCUMENT_CLASS(TFakeServer)
};
ZK_DOCUMENT_CLASS_IMPL(TFakeServer)

// A class name without the leading T.
class FakeUnprefixed : public TFakeWeb
{
    // GetTypeName() drops a leading T, so this name has to come back whole. DocumentNames compares
    // it with "FakeWeb" from TFakeWeb.
    ZK_DOCUMENT_CLASS(FakeUnprefixed)
};
ZK_DOCUMENT_CLASS_IMPL(FakeUnprefixed)

class TFakeCsvDescendant : public TDocCSV
{
    ZK_DOCUMENT_CLASS(TFakeCsvDescendant)
};
ZK_DOCUMENT_CLASS_IMPL(TFakeCsvDescendant)

class TFakeDialog : public IDocumentDialog, public ILoadingStatus, public IDialogMessageHandler
{
public:
    // Static, because the registered factory creates the dialog and the test may look at the log
    // without holding one. Entries would carry over to the next test if SetUp did not clear it.
    static inline QStringList Log;
    void SetDocument(const IDocument &ADocument) override { FDocument = ADocument; }
    IDocument GetDocument() const override { return FDocument; }
    bool Execute(bool AIsEditing) override
    {
        // The bool is written as a number: Execute(false) logs "execute 0".
        Log << QString("execute %1").arg(AIsEditing);
        return true;
    }
    bool ExecuteAndLoadEntity(const TzkEntityBundle &) override { return false; }
    bool Relogin() override { return false; }
    void SetLoadingStepStatus(const QString &AStatus) override { Log << "status " + AStatus; }
    // The receiving end of SendMessage() on the object that the document's Dialog() returns:
    // sending 1025 there logs "message 1025" here.
    void HandleMessage(quint16 AMessageID) override { Log << QString("message %1").arg(AMessageID); }

private:
    // Keeps the document alive as long as the dialog. The document does not hold the dialog in the
    // same way, so the two do not keep each other in memory.
    IDocument FDocument;
};

// A kind whose load fails in the way its file's first line names.
class TFakeFailing : public TDocument
{
    ZK_DOCUMENT_CLASS(TFakeFailing)
public:
    QString GetFileTypes() const override { return "*.boom"; }
    QString GetFilterString() const override { return {}; }
    bool LoadFromFile(const QString &AFileName) override
    {
        QFile file(AFileName);
        file.open(QIODevice::ReadOnly);
        // trimmed() removes the line end, without which "bad_alloc\n" would match none of the
        // words. A word that matches none, such as "false", falls through to the plain refusal at
        // the end.
        const QByteArray how = file.readLine().trimmed();
        if (how == "bad_alloc")
            throw std::bad_alloc();
        if (how == "length_error")
            throw std::length_error("vector too long");
        if (how == "exception")
            throw EConvertError("'x' is not a valid integer value");
        // The refusal without an exception: the reason is left in FLoadError before false is
        // returned, and the data manager puts that text into its message.
        FLoadError = QStringLiteral("sheet missing");
        return false;
    }
    bool Reload() override { return false; }
};
ZK_DOCUMENT_CLASS_IMPL(TFakeFailing)

class DataManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Kinds left registered by an earlier test would change both which mask matches first and
        // the counts checked below.
        TDataManager::UnInitialize();
        // The tests compare whole messages, so the language has to be fixed before anything is
        // loaded. TearDown puts a default object back.
        GlobalStrings = TGlobalStrings::EnglishDefaults();
        // The start-up order, with stand-ins for the kinds not built here.
        RegisterDocumentTypes();
        // The fourth kind, after CSV, Excel and SQLite. It has no file mask, so it counts in
        // DocumentKinds() but adds nothing to the file types or the filter.
        TDataManager::RegisterDocument("Bitrix24", "Bitrix24", TSourceType::WebData, TFakeWeb::StaticClass());
        TFakeDialog::Log.clear();
    }
    void TearDown() override
    {
        TDataManager::UnInitialize();
        GlobalStrings = TGlobalStrings();
    }

    QString Csv(const QString &AName, const QByteArray &ABytes) { return Files.Write(AName, ABytes); }

    // Belongs to the fixture object, which is new for each test, so tests can reuse a name such as
    // notes.txt without meeting each other's files.
    TTempFiles Files;
    // Stands for the user: FileNames holds the answers to coming file dialogs and Calls the
    // requests made.
    FakeUserInterface Ui;
};

// The mask has to fit the end of the file name in full, whatever the case. "part.xl" is too short
// for *.xls, "archive.csv.gz" ends in another extension, and in "dir.csv/file" only the folder
// carries the extension.
TEST_F(DataManagerTest, FileOpensAsTheFirstKindWhoseMaskMatches)
{
    const struct
    {
        const char *File;
        const char *Class; // empty: no kind
    } cases[] = {
        {"data.csv", "TDocCSV"},
        {"DATA.CSV", "TDocCSV"},
        {"Report.XLSX", "TDocExcel"},
        {"old.xls", "TDocExcel"},
        {"macro.xlsm", "TDocExcel"},
        {"notes.txt", ""},
        {"noextension", ""},
        {"code.c", ""},
        {"part.xl", ""},
        {"archive.csv.gz", ""},
        {"dir.csv/file", ""},
    };
    for (const auto &c : cases) {
        TDescription d;
        const bool found = TDataManager::GetDescriptionByFileName(c.File, d);
        // The first character of an empty string is its closing zero, so the right side is true
        // exactly for the rows that name a class.
        EXPECT_EQ(found, *c.Class != 0) << c.File;
        if (found)
            EXPECT_EQ(d.DocumentClass->ClassName, c.Class) << c.File;
        // The short form of the question has to agree with the full lookup, for hits and misses
        // alike.
        EXPECT_EQ(TDataManager::IsDocumentRegistered(c.File), found) << c.File;
    }
}

TEST_F(DataManagerTest, LoadFromFileMakesTheDocument)
{
    IDocument doc;
    ASSERT_TRUE(TDataManager::LoadFromFile(Csv("a.csv", "a;b\n1;2\n3;4\n"), doc));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->ClassName(), "TDocCSV");
    EXPECT_EQ(doc->GetName(), "a.csv");
    // The header counts as a row: one header and two data rows make 3.
    EXPECT_EQ(doc->GetData().size(), 3);
    EXPECT_TRUE(Ui.Calls.isEmpty());
}

TEST_F(DataManagerTest, UnknownFileIsRefusedWithoutMessage)
{
    // Starts with a document in the variable, so that the empty pointer afterwards proves the call
    // cleared it and did not merely leave it alone.
    IDocument doc = std::make_shared<TDocCSV>();
    EXPECT_FALSE(TDataManager::LoadFromFile(Csv("notes.txt", "a;b\n1;2\n3;4\n"), doc));
    EXPECT_FALSE(doc);
    EXPECT_TRUE(Ui.Calls.isEmpty());
}

// The reason is raised for the caller to show; the data manager shows nothing itself.
TEST_F(DataManagerTest, MissingOrUnloadableFileIsReported)
{
    IDocument doc;
    const QString missing = Files.Path("missing.csv");
    const QString twoLines = Csv("two.csv", "a;b\n1;2\n");
    const QString header = Csv("header.csv", "Date;Region;Amount\n");
    const QString empty = Csv("empty.csv", "");
    // A folder whose name fits the CSV mask gets past the lookup, but is then reported as not
    // found, like a path that does not exist.
    const QString folder = Files.Path("folder.csv");
    ASSERT_TRUE(QDir().mkdir(folder));
    QStringList texts;
    // The order here fixes the indexes into texts below: 0 missing, 1 two lines, 2 header only, 3
    // empty, 4 folder.
    for (const QString &path : {missing, twoLines, header, empty, folder}) {
        doc = std::make_shared<TDocCSV>();
        texts << LoadFailure(path, doc);
        EXPECT_FALSE(doc) << path.toStdString();
    }
    EXPECT_TRUE(Ui.Calls.isEmpty());
    // The name stands on a line of its own; no line starts or ends with a blank.
    EXPECT_EQ(texts[0], "File\n" + missing + "\nnot found!");
    // Never a bare "not loaded!": the reader's reason follows.
    EXPECT_EQ(texts[1],
              "Incorrected file\n" + twoLines +
                  "\nnot loaded!\nFile two.csv has too few lines to find its delimiter: a header and at "
                  "least two rows are needed");
    EXPECT_EQ(texts[2],
              "Incorrected file\n" + header + "\nnot loaded!\nFile header.csv has a header but no rows of data");
    EXPECT_TRUE(texts[3].startsWith("Incorrected file\n" + empty + "\nnot loaded!\n"));
    EXPECT_TRUE(texts[3].contains("is empty"));
    EXPECT_EQ(texts[4], "File\n" + folder + "\nnot found!");
}

// A load that left lines out is a warning on the document, for the caller to show.
TEST_F(DataManagerTest, TheWarningOfALoadIsLeftToTheCaller)
{
    IDocument doc;
    // The line "3" has one field where the header has two, so it is left out. The header is
    // counted in the total, which gives 1 of 4.
    ASSERT_TRUE(TDataManager::LoadFromFile(Csv("ragged.csv", "a;b\n1;2\n3\n4;5\n"), doc));
    EXPECT_TRUE(Ui.Calls.isEmpty());
    EXPECT_TRUE(doc->LoadWarning().startsWith("1 of 4 lines of ragged.csv were not loaded"));
    // Loads into the same variable, to show that the warning belongs to one load and does not stay
    // for the next.
    ASSERT_TRUE(TDataManager::LoadFromFile(Csv("even.csv", "a;b\n1;2\n4;5\n"), doc));
    EXPECT_TRUE(doc->LoadWarning().isEmpty());
}

// Whatever a document's load raises becomes one EFileNotLoaded naming the file and the
// reason, and there is no document.
TEST_F(DataManagerTest, NoExceptionOfALoadLeaves)
{
    TDataManager::RegisterDocument("*.boom", "Boom", TSourceType::FileData, TFakeFailing::StaticClass());
    const struct
    {
        const char *How;
        const char *Reason;
    } cases[] = {
        {"bad_alloc", "There is not enough memory to open f.boom"},
        {"length_error", "vector too long"},
        {"exception", "'x' is not a valid integer value"},
        {"false", "sheet missing"},
    };
    for (const auto &c : cases) {
        // Cleared for each case, so a request made in one round is not blamed on the next.
        Ui.Calls.clear();
        const QString path = Files.Write("f.boom", QByteArray(c.How) + "\n");
        IDocument doc = std::make_shared<TDocCSV>();
        // The reason comes from three places: a fixed text with the bare file name for bad_alloc,
        // the exception's own text for the other two throws, and FLoadError when the load returned
        // false.
        EXPECT_EQ(LoadFailure(path, doc), "Incorrected file\n" + path + "\nnot loaded!\n" + c.Reason) << c.How;
        EXPECT_FALSE(doc) << c.How;
        EXPECT_TRUE(Ui.Calls.isEmpty()) << c.How;
    }
}

TEST_F(DataManagerTest, CreateDocumentByPathOrKindName)
{
    IDocument doc;
    // The test never writes this file: creating a document goes by the name alone and reads
    // nothing.
    ASSERT_TRUE(TDataManager::CreateDocument("/tmp/x.csv", doc));
    EXPECT_EQ(doc->ClassName(), "TDocCSV");
    ASSERT_TRUE(TDataManager::CreateDocument("Bitrix24", doc));
    EXPECT_EQ(doc->ClassName(), "TFakeWeb");
    ASSERT_TRUE(TDataManager::CreateDocument("bitrix24", doc));
    // Caught by hand because the message is compared too. ADD_FAILURE does not end the test, so
    // the check after this block still runs.
    try {
        TDataManager::CreateDocument("abc", doc);
        ADD_FAILURE() << "abc accepted";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "TDataManager.CreateDocument abc is not supported");
    }
    // A file name that fits no mask raises here, whereas LoadFromFile answers the same case with
    // false.
    EXPECT_THROW(TDataManager::CreateDocument("notes.txt", doc), Exception);
}

TEST_F(DataManagerTest, WebAndServerClients)
{
    EXPECT_EQ(TDataManager::CreateWebDataClient("BITRIX24")->ClassName(), "TFakeWeb");
    EXPECT_FALSE(TDataManager::CreateWebDataClient("AmoCRM"));
    // The name is registered, but as web data. The source type has to fit as well, otherwise the
    // result is an empty pointer.
    EXPECT_FALSE(TDataManager::CreateDataBaseClient("Bitrix24"));

    TDataManager::RegisterDocument("PostgreSQL", "PostgreSQL", TSourceType::ServerData, TFakeServer::StaticClass());
    TQRDParams params;
    // DefineDB picks the kind by its whole name without regard to case: "Postgre" is only the
    // beginning of a registered name and finds nothing, and "Bitrix24" is no server kind.
    const struct
    {
        const char *DefineDB;
        const char *Class; // empty: no document
    } cases[] = {
        {"PostgreSQL", "TFakeServer"}, {"postgresql", "TFakeServer"}, {"Bitrix24", ""}, {"Postgre", ""}, {"", ""}};
    for (const auto &c : cases) {
        params.DefineDB = c.DefineDB;
        const IDocument doc = TDataManager::ConnectToServer(params);
        // Without a document the left side is a null QString, which compares equal to the empty
        // text of the row.
        EXPECT_EQ(doc ? doc->ClassName() : QString(), c.Class) << c.DefineDB;
        if (doc) // a new document with its own parameters
            EXPECT_NE(doc->Params(), &params);
    }
}

TEST_F(DataManagerTest, ReopenedSourceSharesTheProjectFilesParameters)
{
    // The project layer's order: CreateDocument, SetParams, then LoadFromFile.
    const QString path = Csv("sales.csv", "a;b\n1;2\n3;4\n");
    TQRDSource source;
    source.Params()->DefinedName = path;
    source.Params()->SQL = "select 1";
    {
        // The inner block ends the document before the parameters are read again, which shows that
        // they outlive it with its changes in them.
        IDocument doc;
        ASSERT_TRUE(TDataManager::CreateDocument(path, doc));
        doc->SetParams(source.Params());
        EXPECT_EQ(doc->Params(), source.Params());
        EXPECT_EQ(doc->FullPath(), path);
        EXPECT_EQ(doc->SQL(), "select 1");
        ASSERT_TRUE(doc->LoadFromFile(doc->FullPath()));
        EXPECT_EQ(doc->GetName(), "sales.csv");
        // Goes through the shared object, so the project's source sees "select 2" without any
        // copying back.
        doc->SetSQL("select 2");
    }
    // The document wrote into the file's object and left it to the file.
    EXPECT_EQ(source.Params()->DefinedName, path);
    EXPECT_EQ(source.Params()->SQL, "select 2");
}

TEST_F(DataManagerTest, FileTypesAndFilterInRegistrationOrder)
{
    // The start-up order: CSV, Excel, SQLite.
    EXPECT_EQ(TDataManager::GetFileTypes(), "*.qrd;*.csv;*.xls;*.xlsx;*.xlsm;*.sdb;*.s3db");
    EXPECT_EQ(TDataManager::GetFilterString(),
              "All files (*.qrd;*.csv;*.xls;*.xlsx;*.xlsm;*.sdb;*.s3db)|*.qrd;*.csv;*.xls;*.xlsx;*.xlsm;*.sdb;*.s3db|"
              "Talvex (*.qrd)|*.qrd|CSV (*.csv)|*.csv|Excel (*.xls;*.xlsx;*.xlsm)|*.xls;*.xlsx;*.xlsm|"
              "SQLite (*.sdb;*.s3db)|*.sdb;*.s3db");
    // Stops the test on a wrong count, since the next line indexes into the list.
    ASSERT_EQ(TDataManager::DocumentKinds().size(), 4u);
    EXPECT_EQ(TDataManager::DocumentKinds()[0].Description, "CSV");
    TDataManager::UnInitialize();
    // With no kinds registered the filter is empty altogether: the fixed *.qrd entry disappears
    // too.
    EXPECT_EQ(TDataManager::GetFilterString(), "");
}

TEST_F(DataManagerTest, OpenDialogsAskThroughTheUserInterface)
{
    QString file;
    // No answer is queued, so this acts like a cancelled dialog. The request is still recorded,
    // which is why two "open" entries are expected further down.
    EXPECT_FALSE(TDataManager::OpenDialog(file, "/data"));
    Ui.FileNames.push_back("/data/a.csv");
    TDescription csv;
    ASSERT_TRUE(TDataManager::GetDescriptionByClassName("TDocCSV", csv));
    ASSERT_TRUE(TDataManager::OpenDialog(file, csv, "/data"));
    EXPECT_EQ(file, "/data/a.csv");
    EXPECT_EQ(Ui.Texts("open").size(), 2);
    EXPECT_EQ(TDataManager::ToChooserFilter("CSV(*.csv)|*.csv"), "CSV (*.csv)");
    // Each pair of label and masks becomes one entry: the part after the bar is dropped,
    // semicolons between masks become blanks, one blank stands before the bracket, and ";;"
    // separates entries as Qt's file dialogs expect.
    EXPECT_EQ(TDataManager::ToChooserFilter("All files (*.qrd;*.csv)|*.qrd;*.csv|Talvex(*.qrd)|*.qrd"),
              "All files (*.qrd *.csv);;Talvex (*.qrd)");
}

TEST_F(DataManagerTest, DescriptionByClassName)
{
    TDescription d;
    EXPECT_FALSE(TDataManager::GetDescriptionByClassName("", d));
    EXPECT_TRUE(Ui.Calls.isEmpty());
    // An unknown class is an ordinary false here, with no exception and no message, unlike an
    // unknown name given to CreateDocument.
    EXPECT_FALSE(TDataManager::GetDescriptionByClassName("TFoo", d));
    EXPECT_TRUE(Ui.Calls.isEmpty());
    ASSERT_TRUE(TDataManager::GetDescriptionByClassName("TFakeWeb", d));
    EXPECT_EQ(d.SourceType, TSourceType::WebData);
}

TEST_F(DataManagerTest, ImageIndexes)
{
    RegisterDocumentImages();
    const struct
    {
        TDocumentClass Class;
        int Index;
    } cases[] = {{TDocExcel::StaticClass(), 42},
                 {TDocCSV::StaticClass(), 43},
                 {TSQLiteBase::StaticClass(), 55},
                 {TFakeWeb::StaticClass(), -1}};
    for (const auto &c : cases)
        EXPECT_EQ(TDataManager::GetImageIdx(c.Class), c.Index) << c.Class->ClassName.toStdString();
    // A class gets its image index once. A second registration raises instead of replacing the 43.
    EXPECT_THROW(TDataManager::RegisterImageIdx(TDocCSV::StaticClass(), 1), Exception);
}

TEST_F(DataManagerTest, UnregisterRemovesEveryEntryContainingTheText)
{
    // A second entry with the same mask makes five. Removing by "*.CSV" ignores case and takes
    // both CSV entries, which leaves three with Excel in front.
    TDataManager::RegisterDocument("*.csv", "CSV again", TSourceType::FileData, TDocCSV::StaticClass());
    TDataManager::UnregisterDocument("*.CSV");
    ASSERT_EQ(TDataManager::DocumentKinds().size(), 3u);
    EXPECT_EQ(TDataManager::DocumentKinds()[0].Description, "Excel");
}

TEST_F(DataManagerTest, DialogForExactlyTheDocumentsClass)
{
    TDataManager::RegisterDialog(TDocCSV::StaticClass(), [] { return std::make_unique<TFakeDialog>(); });
    std::shared_ptr<IDocumentDialog> dialog;
    IDocument doc = std::make_shared<TDocCSV>();
    ASSERT_TRUE(TDataManager::CreateDialog(doc, dialog));
    EXPECT_EQ(dialog->GetDocument(), doc);
    EXPECT_EQ(doc->Dialog().get(), dialog.get());
    EXPECT_TRUE(dialog->Execute(false));
    // A plain pointer, valid only while the variable dialog holds the object. The refused
    // CreateDialog below empties that variable, so the pointer must not be used after it.
    auto *wrapper = doc->Dialog().get();
    wrapper->SetLoadingStepStatus("reading");
    wrapper->SendMessage(1025);
    EXPECT_EQ(TFakeDialog::Log, (QStringList{"execute 0", "status reading", "message 1025"}));

    // Its base class has a registered dialog, yet the descendant gets none: the lookup compares
    // the exact class and does not climb to the parent.
    IDocument descendant = std::make_shared<TFakeCsvDescendant>();
    EXPECT_FALSE(TDataManager::CreateDialog(descendant, dialog));
    EXPECT_FALSE(dialog);
    EXPECT_FALSE(doc->Dialog()); // the document does not keep its dialog alive
    EXPECT_FALSE(TDataManager::CreateDialog(IDocument(), dialog));
    EXPECT_FALSE(TDataManager::CreateDialog(std::make_shared<TFakeWeb>(), dialog));

    // Given a mask, the call makes the document itself. Nobody else holds that document here, so
    // it lives through the dialog.
    ASSERT_TRUE(TDataManager::CreateDialog("*.CSV", dialog));
    EXPECT_EQ(dialog->GetDocument()->ClassName(), "TDocCSV");
}

TEST(DocumentParams, PathAndSqlLiveInTheParameterObject)
{
    TFakeWeb doc;
    EXPECT_TRUE(doc.IsShowDialog());
    EXPECT_FALSE(doc.IsDataSet());
    TQRDParams *own = doc.Params();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(doc.FullPath(), "");
    EXPECT_FALSE(doc.LoadFromFile("/tmp/b.csv")); // the base only remembers the path
    EXPECT_EQ(own->DefinedName, "/tmp/b.csv");
    doc.SetFullPath("/tmp/a.csv");
    doc.SetSQL("select * from t");
    EXPECT_EQ(own->DefinedName, "/tmp/a.csv");
    EXPECT_EQ(own->SQL, "select * from t");

    // Declared after doc and therefore destroyed before it. SetParams(nullptr) at the end takes
    // the document off this object while it still exists.
    TQRDParams shared;
    shared.DefinedName = "Bitrix24";
    doc.SetParams(&shared);
    EXPECT_EQ(doc.FullPath(), "Bitrix24");
    // Empty although the document's own object still holds a query: reads go to the shared object
    // as soon as it is set.
    EXPECT_EQ(doc.SQL(), "");
    doc.SetFullPath("AmoCRM");
    EXPECT_EQ(shared.DefinedName, "AmoCRM");
    EXPECT_EQ(own->DefinedName, "/tmp/a.csv");

    doc.SetParams(nullptr); // back to the document's own object, as it was left
    EXPECT_EQ(doc.Params(), own);
    EXPECT_EQ(doc.FullPath(), "/tmp/a.csv");
}

TEST(DocumentNames, TemplateOrDocumentName)
{
    TFakeWeb web;
    EXPECT_EQ(web.GetTypeName(), "FakeWeb");
    EXPECT_EQ(FakeUnprefixed().GetTypeName(), "FakeUnprefixed");
    EXPECT_EQ(web.GetTemplateOrDocumentName(true, ""), "FakeWeb");
    web.SetDocumentLabelPrefix("Deals");
    EXPECT_EQ(web.GetTemplateOrDocumentName(false, "portal"), "Deals portal");
    web.SetFullPath("/tmp/a.b.csv");
    web.UpdateName("x");
    EXPECT_EQ(web.GetName(), "Deals x"); // not a file: the stored name
    web.SetDocumentLabelPrefix("");
    // Without a label prefix the path supplies the first part. Only the last extension is removed,
    // so a.b.csv gives "a.b".
    EXPECT_EQ(web.GetTemplateOrDocumentName(false, "x"), "a.b x");
    TFakeExcel file;
    file.SetFullPath("/tmp/a.csv");
    EXPECT_EQ(file.GetName(), "a.csv");
}

} // namespace
