/*
 * Exercises a translator that reads sections of key and text pairs from a file and answers lookups
 * from them. The fixture writes a file into a temporary folder and builds a translator on it with
 * English as the default language; translation starts once a different language is set. Lookups
 * then go from the text, or the key registered for it, to the section and fall back to a default
 * or to the text itself. The component walker, the shared translator and the translations folder
 * are process-wide, so the tests that change them put them back.
 */
#include "Foundation/Vocabulary/FMX.Translation.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QObject>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString English = QStringLiteral("English");
const QString Russian = QStringLiteral("Russian");

// Holds the awkward lines on purpose: an entry before any section, blanks around key and text, a
// colon inside a key, a second "=", a key repeated in other letter case, a line without "=", and a
// section that is opened twice. The blanks after the "Save file" text are part of the test.
const char *const RussianFile = R"(Orphan=before any section
; Commented=yes
[Translate Below]
Open=Открыть
  Save file  =  Сохранить файл  
Ratio: count=Показатель: количество
Empty=
a=b=c
Duplicate=First
duplicate=Second
Ünïcode Käse=Сыр
NoEquals
[SQL]
Open=SQL open
[translate below]
Late=Поздно
Open=Ignored
)";

class TranslationFixture : public ::testing::Test
{
protected:
    QString WriteFile(const QString &AName, const QByteArray &ABytes)
    {
        return WriteTestFile(Dir.filePath(AName), ABytes);
    }

    // Loads the file first and sets the language afterwards. Passing English leaves translation
    // switched off, because it equals the default language given to the constructor.
    std::unique_ptr<TTranslate> Make(const QByteArray &ABytes, const QString &ALanguage = Russian)
    {
        auto translator = std::make_unique<TTranslate>(WriteFile(ALanguage + ".txt", ABytes), English);
        translator->SetLanguage(ALanguage);
        return translator;
    }

    // A new folder for each test, deleted with its files when the fixture is destroyed.
    QTemporaryDir Dir;
};

struct LookupCase
{
    const char *Text;
    const char *Expected;
};

// Takes the parameter interface alone, since TestWithParam would bring in a second Test base
// beside the fixture's.
class TranslationLookup : public TranslationFixture, public ::testing::WithParamInterface<LookupCase>
{};

TEST_P(TranslationLookup, FindsTheTranslationOrGivesTheTrimmedText)
{
    const auto tr = Make(QByteArray(RussianFile));
    EXPECT_EQ(tr->Text(QString::fromUtf8(GetParam().Text)), QString::fromUtf8(GetParam().Expected));
}

// The first "=" ends the key, so "a=b=c" stores "b=c" under "a" and "a=b" is not found. For
// repeated keys the first entry wins, also across the reopened section: "Late" is added there, but
// "Open" keeps its earlier text.
INSTANTIATE_TEST_SUITE_P(Lookups, TranslationLookup,
                         ::testing::Values(LookupCase{"Open", "Открыть"}, LookupCase{"  Open\t", "Открыть"},
                                           LookupCase{"OPEN", "Открыть"}, LookupCase{"Save file", "Сохранить файл"},
                                           LookupCase{"Ratio: count", "Показатель: количество"},
                                           LookupCase{"Empty", ""}, LookupCase{"a", "b=c"}, LookupCase{"a=b", "a=b"},
                                           LookupCase{"Duplicate", "First"}, LookupCase{"ünïcode KÄSE", "Сыр"},
                                           LookupCase{"Late", "Поздно"}, LookupCase{"Missing text", "Missing text"},
                                           LookupCase{" Missing ", "Missing"}, LookupCase{"Line\nbreak", "Line\nbreak"},
                                           LookupCase{"NoEquals", "NoEquals"}, LookupCase{"Orphan", "Orphan"},
                                           LookupCase{"; Commented", "; Commented"}, LookupCase{"", ""},
                                           // A translation looked up again is no key: it comes back trimmed.
                                           LookupCase{" Сохранить файл ", "Сохранить файл"}));

TEST_F(TranslationFixture, DefaultsAndSections)
{
    const auto tr = Make(QByteArray(RussianFile));
    EXPECT_EQ(tr->Text("Missing", "Default"), "Default");
    // An entry with an empty text counts as found, so the default is not used.
    EXPECT_EQ(tr->Text("Empty", "Default"), "");
    // No INI key can hold "=" or a line break: such texts fall back to the default.
    EXPECT_EQ(tr->Text("a=b", "Default"), "Default");
    EXPECT_EQ(tr->Text("Line\nbreak", "Default"), "Default");
    EXPECT_EQ(tr->Text("Open", "SQL", ""), "SQL open");
    EXPECT_EQ(tr->Text("Open", "sql", "x"), "SQL open");
    // The search stays within the named section, although "Late" exists in the main one. With an
    // empty default the text itself is returned.
    EXPECT_EQ(tr->Text("Late", "SQL", ""), "Late");
    EXPECT_EQ(tr->Text("Open", "No such section", "Default"), "Default");
}

TEST_F(TranslationFixture, DefaultLanguageLeavesTextsAlone)
{
    const auto tr = Make(QByteArray(RussianFile), English);
    EXPECT_FALSE(tr->IsNeedTranslate());
    // With translation off the text is returned before any trimming, and below even a given
    // default is ignored.
    EXPECT_EQ(tr->Text(" Open "), " Open ");
    EXPECT_EQ(tr->Text("Missing", "Default"), "Missing");
}

TEST_F(TranslationFixture, SwitchingLanguageTurnsTranslationOnAndOff)
{
    TTranslate tr(WriteFile("Russian.txt", QByteArray(RussianFile)), English);
    EXPECT_EQ(tr.Language(), English);
    EXPECT_EQ(tr.Text("Open"), "Open");
    tr.SetLanguage(Russian);
    EXPECT_TRUE(tr.IsNeedTranslate());
    EXPECT_EQ(tr.Text("Open"), "Открыть");
    tr.SetLanguage(English);
    EXPECT_EQ(tr.Text("Open"), "Open");
    // The comparison with the default language counts letter case.
    tr.SetLanguage("english");
    EXPECT_TRUE(tr.IsNeedTranslate());
    // Another language still translates through the file read at creation.
    tr.SetLanguage("Deutsch");
    EXPECT_EQ(tr.Text("Open"), "Открыть");
}

TEST_F(TranslationFixture, RegisteredTextIsLookedUpUnderItsKey)
{
    const auto tr = Make(QByteArray(RussianFile));
    tr->UITextRegister("System open", "Open");
    EXPECT_EQ(tr->Text("System open"), "Открыть");
    // Registering the same text again replaces its key.
    tr->UITextRegister("System open", "Save file");
    EXPECT_EQ(tr->Text(" System open "), "Сохранить файл");
    tr->UITextRegister("System missing", "UI missing");
    // Without a translation the registered key is shown, not the text that was asked for.
    EXPECT_EQ(tr->Text("System missing"), "UI missing");
}

TEST_F(TranslationFixture, ReadsByteOrderMarksAndLineEnds)
{
    // Mixes all three line ends: CR LF, a lone CR and a lone LF. The doubled CR makes an empty
    // line, which must be skipped.
    const QString text = QStringLiteral("[Translate Below]\r\nOpen=Открыть\r\rSave=Сохранить\n");
    struct
    {
        const char *Name;
        QStringConverter::Encoding Encoding;
        // Only plain UTF-8 is written without a mark; the UTF-16 files carry one that tells their
        // byte order.
        bool Bom;
    } encodings[] = {{"utf8", QStringConverter::Utf8, false},
                     {"utf8bom", QStringConverter::Utf8, true},
                     {"utf16le", QStringConverter::Utf16LE, true},
                     {"utf16be", QStringConverter::Utf16BE, true}};
    for (const auto &e : encodings) {
        QStringEncoder encoder(e.Encoding, e.Bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
        const QByteArray bytes = encoder.encode(text);
        TTranslate tr(WriteFile(QString::fromLatin1(e.Name) + ".txt", bytes), English);
        tr.SetLanguage(Russian);
        EXPECT_EQ(tr.Text("Open"), "Открыть") << e.Name;
        EXPECT_EQ(tr.Text("Save"), "Сохранить") << e.Name;
    }
}

TEST_F(TranslationFixture, MissingFileGivesKeysAndDefaults)
{
    // A missing file raises no error; the translator works as if the file had no entries.
    TTranslate tr(Dir.filePath("Nowhere.txt"), English);
    tr.SetLanguage(Russian);
    EXPECT_EQ(tr.Text(" Open "), "Open");
    EXPECT_EQ(tr.Text("Open", "Default"), "Default");
}

TEST_F(TranslationFixture, OversizedFileIsRejected)
{
    const QString path = Dir.filePath("Huge.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Sets the length to 17 MiB, or 17,825,792 bytes, without writing any content.
    ASSERT_TRUE(file.resize(17 * 1024 * 1024));
    file.close();
    EXPECT_THROW(TTranslate(path, English), ETranslationFile);
}

TEST_F(TranslationFixture, WalkerRunsOnlyWhenTranslating)
{
    QObject form;
    QObject *walked = nullptr;
    // The walker is static and captures a local variable by reference, so it has to be removed
    // before the test returns.
    TTranslate::SetComponentWalker([&](TTranslate &, QObject *AComponent) { walked = AComponent; });
    const auto tr = Make(QByteArray(RussianFile), English);
    tr->Form(&form);
    EXPECT_EQ(walked, nullptr);
    tr->SetLanguage(Russian);
    tr->Form(&form);
    EXPECT_EQ(walked, &form);
    TTranslate::SetComponentWalker(nullptr);
    tr->Component(&form); // no walker: nothing to do
}

TEST_F(TranslationFixture, ProcessWideTranslatorIsCreatedOnce)
{
    // Needs a process without a shared translator, so any test that creates one has to free it
    // again.
    ASSERT_EQ(Translator(), nullptr);
    TTranslate *first = CreateTranslator(WriteFile("Russian.txt", QByteArray(RussianFile)), English);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Translator(), first);
    // Once a translator exists the arguments are ignored: the same object comes back and its
    // language stays English.
    EXPECT_EQ(CreateTranslator(QString(), "Other"), first);
    EXPECT_EQ(first->Language(), English);
    first->SetLanguage(Russian);
    EXPECT_EQ(Translator()->Text("Open"), "Открыть");
    FreeTranslator();
    EXPECT_EQ(Translator(), nullptr);
}

TEST(TranslationFiles, NameIsTheLanguageInTheTranslationsFolder)
{
    EXPECT_EQ(TranslationsFolder(), QCoreApplication::applicationDirPath() + "/Translations/");
    // Given without a trailing slash; the file name below shows that one is added.
    SetTranslationsFolder("/tmp/tr");
    EXPECT_EQ(TranslationFileName(Russian), "/tmp/tr/Russian.txt");
    // Names that are empty, start with a dot or contain either kind of slash give no file name,
    // which keeps the result inside the folder.
    for (const char *bad : {"", "../Russian", "..", ".hidden", "a/b", "a\\b"})
        EXPECT_EQ(TranslationFileName(QString::fromUtf8(bad)), QString()) << bad;
    // A null string brings back the default folder beside the application, which the last check
    // confirms.
    SetTranslationsFolder(QString());
    EXPECT_EQ(TranslationFileName("Deutsch"), QCoreApplication::applicationDirPath() + "/Translations/Deutsch.txt");
}

} // namespace
