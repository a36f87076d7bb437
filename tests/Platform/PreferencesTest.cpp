/*
 * Checks that settings written to an INI file come back unchanged, and that sections, defaults,
 * errors and the default file name behave as callers expect. Most tests write through
 * TRawPreferences, call UpdateFile() to bring the changes to disk and read them back through
 * Reopen(), which works on a fresh copy of the file. The fixture gives a test its own temporary
 * folder, so tests share no settings file. The last test also changes the default file name, which
 * belongs to the whole process, and resets it.
 */
#include "RawPreferences.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class Preferences : public ::testing::Test
{
protected:
    // Must stay declared before Path, whose initialiser uses it: members are initialised in order
    // of declaration. The folder and its files are deleted when the fixture is destroyed.
    QTemporaryDir Dir;
    QString Path = Dir.filePath(QStringLiteral("Talvex.ini"));

    // Opens a copy of the file, so the text really goes through the INI parser
    // and not through QSettings' per-file cache.
    std::unique_ptr<TRawPreferences> Reopen()
    {
        // The counter gives every call a new name, which is needed because QFile::copy() does not
        // overwrite an existing file. The copy holds what is on disk at that moment, so pending
        // changes must be written first.
        static int copies = 0;
        const QString copy = Dir.filePath(QStringLiteral("copy%1.ini").arg(++copies));
        // A fatal ASSERT_ cannot be used here, since it needs a function that returns void.
        EXPECT_TRUE(QFile::copy(Path, copy));
        return std::make_unique<TRawPreferences>(copy);
    }

    void WriteRaw(const QByteArray &AText)
    {
        // Any earlier content is replaced. The file closes when the function returns, so the text
        // is on disk before a test opens it.
        QFile file(Path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(AText);
    }
};

TEST_F(Preferences, EveryTextValueRoundTripsExactly)
{
    // These texts have a meaning of their own in INI files or in QSettings: a bare comma separates
    // list items, a leading @ marks a typed value, a semicolon starts a comment, and blanks at the
    // ends may be trimmed. A value such as true or %41%2F must come back as the same text, not
    // converted or decoded.
    const QStringList values{
        QStringLiteral("a,b"),
        QStringLiteral("a, b ,c"),
        QStringLiteral("\"quoted\""),
        QStringLiteral("\""),
        QStringLiteral("'single'"),
        QStringLiteral(" lead"),
        QStringLiteral("trail "),
        QString(),
        QStringLiteral("x;y"),
        QStringLiteral("#hash"),
        QStringLiteral("=eq"),
        QStringLiteral("@Variant(x)"),
        QStringLiteral("@"),
        QStringLiteral("line\nbreak\r\n"),
        QStringLiteral("back\\slash\\"),
        QStringLiteral("Привет, мир"),
        QStringLiteral("tab\there"),
        QStringLiteral("%41%2F"),
        QStringLiteral("[section]"),
        QStringLiteral("true"),
        QStringLiteral("1|/a/b c.qrd"),
        QStringLiteral("1.01,2.01,3.01,23.02,8.03"),
        QString::fromUtf8("\xF0\x9F\x98\x80"),
    };
    {
        // The inner block destroys the writer before the file is read back.
        TRawPreferences prefs(Path);
        for (int i = 0; i < values.size(); ++i)
            prefs.WriteString(QStringLiteral("Values"), QString::number(i), values[i]);
        prefs.UpdateFile();
    }
    const auto prefs = Reopen();
    for (int i = 0; i < values.size(); ++i) {
        // The default differs from the stored values, so a lost key shows up, above all for the
        // empty string, which must read as empty and not as missing.
        const QString read = prefs->ReadString(QStringLiteral("Values"), QString::number(i), QStringLiteral("default"));
        EXPECT_EQ(read, values[i].isNull() ? QStringLiteral("") : values[i]) << i << ": " << read.toStdString();
    }
}

TEST_F(Preferences, SectionAndKeyNamesRoundTripExactly)
{
    // The names include characters that structure the file or a QSettings path, and General, which
    // QSettings treats specially. a/b and a\b are both present, so an encoding that merged the two
    // would lose one of them.
    const QStringList names{
        QStringLiteral("a/b"),  QStringLiteral("a\\b"), QStringLiteral("with space"), QStringLiteral(" edge "),
        QStringLiteral("Ключ"), QStringLiteral("%2F"),  QStringLiteral("%"),          QStringLiteral("General"),
        QStringLiteral("k=v"),  QStringLiteral("[x]"),  QStringLiteral(";c"),         QStringLiteral("#"),
    };
    {
        TRawPreferences prefs(Path);
        for (const QString &name : names) {
            // A name is tried in both roles, as a key here and as a section on the next line, and
            // its own text is the value, so a mix-up between two names is visible.
            prefs.WriteString(QStringLiteral("Keys"), name, name);
            prefs.WriteString(name, QStringLiteral("k"), name);
        }
        prefs.UpdateFile();
    }
    const auto prefs = Reopen();
    QStringList listed = prefs->ReadSection(QStringLiteral("Keys"));
    // Both lists are sorted because this test is about which names exist, not about their order.
    listed.sort();
    QStringList expected = names;
    expected.sort();
    EXPECT_EQ(listed, expected);
    for (const QString &name : names) {
        EXPECT_EQ(prefs->ReadString(QStringLiteral("Keys"), name, QString()), name) << name.toStdString();
        EXPECT_TRUE(prefs->SectionExists(name)) << name.toStdString();
        EXPECT_EQ(prefs->ReadString(name, QStringLiteral("k"), QString()), name) << name.toStdString();
    }
    // "a/b" is one section; only "a\b" is a sub-section of "a".
    EXPECT_EQ(prefs->ReadSubSections(QStringLiteral("a")), QStringList{QStringLiteral("b")});
}

TEST_F(Preferences, NumericKeysListInNumericOrder)
{
    TRawPreferences prefs(Path);
    // The keys are written out of order on purpose. Names made of digits sort by value and come
    // before the others, so 2 precedes 10, and 007 stands between 3 and 9 with its zeros kept.
    for (const char *key : {"10", "2", "b", "0", "11", "1", "a", "9", "007", "3"})
        prefs.WriteString(QStringLiteral("RecentDocs"), QLatin1String(key), QLatin1String(key));
    prefs.UpdateFile();
    const QStringList expected{"0", "1", "2", "3", "007", "9", "10", "11", "a", "b"};
    EXPECT_EQ(prefs.ReadSection(QStringLiteral("RecentDocs")), expected);
    // The order must be the same from the open object and from the file.
    EXPECT_EQ(Reopen()->ReadSection(QStringLiteral("RecentDocs")), expected);
    const auto values = prefs.ReadSectionValues(QStringLiteral("RecentDocs"));
    // Guards the loop below, which indexes both lists by the same number.
    ASSERT_EQ(values.size(), expected.size());
    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ(values[i], qMakePair(expected[i], expected[i]));
}

TEST_F(Preferences, TypedValuesAndTheirDefaults)
{
    const QString s = QStringLiteral("Common");
    // A leap day with milliseconds: a stored form that dropped the .123 would fail the comparison.
    const QDateTime when(QDate(2024, 2, 29), QTime(18, 5, 7, 123));
    {
        TRawPreferences prefs(Path);
        prefs.WriteInteger(s, QStringLiteral("ClustersNumber"), -17);
        prefs.WriteBool(s, QStringLiteral("HideHints"), true);
        prefs.WriteBool(s, QStringLiteral("OpenLastAutomatic"), false);
        prefs.WriteFloat(s, QStringLiteral("ShareForOthers2"), 0.01);
        prefs.WriteFloat(s, QStringLiteral("Big"), 1e20);
        // A third has no exact decimal form, and it is compared with ==, so the written text must
        // carry enough digits to give the same double.
        prefs.WriteFloat(s, QStringLiteral("Third"), 1.0 / 3);
        prefs.WriteDateTime(s, QStringLiteral("When"), when);
        // Starts with digits but is not a number: it must give the default and not 12. Blanks
        // around a number, as in the next value, are accepted.
        prefs.WriteString(s, QStringLiteral("Junk"), QStringLiteral("12abc"));
        prefs.WriteString(s, QStringLiteral("Spaced"), QStringLiteral(" 42 "));
        prefs.UpdateFile();
    }
    const auto prefs = Reopen();
    EXPECT_EQ(prefs->ReadInteger(s, QStringLiteral("ClustersNumber"), 0), -17);
    EXPECT_EQ(prefs->ReadInteger(s, QStringLiteral("Spaced"), 0), 42);
    EXPECT_TRUE(prefs->ReadBool(s, QStringLiteral("HideHints"), false));
    EXPECT_FALSE(prefs->ReadBool(s, QStringLiteral("OpenLastAutomatic"), true));
    // Booleans as integers, the form every INI reader takes.
    EXPECT_EQ(prefs->ReadInteger(s, QStringLiteral("HideHints"), -1), 1);
    EXPECT_EQ(prefs->ReadInteger(s, QStringLiteral("OpenLastAutomatic"), -1), 0);
    EXPECT_EQ(prefs->ReadString(s, QStringLiteral("ShareForOthers2"), QString()), QStringLiteral("0.01"));
    EXPECT_EQ(prefs->ReadFloat(s, QStringLiteral("ShareForOthers2"), 0), 0.01);
    EXPECT_EQ(prefs->ReadFloat(s, QStringLiteral("Big"), 0), 1e20);
    EXPECT_EQ(prefs->ReadFloat(s, QStringLiteral("Third"), 0), 1.0 / 3);
    EXPECT_EQ(prefs->ReadDateTime(s, QStringLiteral("When"), {}), when);
    // Missing keys and texts that are not of the type give the default.
    for (const char *key : {"Missing", "Junk"}) {
        const QString k = QLatin1String(key);
        EXPECT_EQ(prefs->ReadInteger(s, k, 465), 465) << key;
        // True is passed as the default because a false could also come from text that was merely
        // not recognised.
        EXPECT_TRUE(prefs->ReadBool(s, k, true)) << key;
        EXPECT_EQ(prefs->ReadFloat(s, k, 0.5), 0.5) << key;
        EXPECT_EQ(prefs->ReadDateTime(s, k, when), when) << key;
    }
    EXPECT_EQ(prefs->ReadString(s, QStringLiteral("Missing"), QStringLiteral("9.0")), QStringLiteral("9.0"));
}

TEST_F(Preferences, HandWrittenFileReadsAsWritten)
{
    // Written without the class, so the reader meets a plain file: the commas are unquoted, yet
    // the value must stay one text and not become a list. TRUE in capitals counts as true, just
    // like 1.
    WriteRaw("[Common]\n"
             "EveryYearHolidays=1.01,2.01,3.01\n"
             "HideHints=1\n"
             "ShowTutorials=0\n"
             "IsFullUpdate=TRUE\n"
             "Port=465\n");
    TRawPreferences prefs(Path);
    const QString s = QStringLiteral("Common");
    EXPECT_EQ(prefs.ReadString(s, QStringLiteral("EveryYearHolidays"), QString()), QStringLiteral("1.01,2.01,3.01"));
    EXPECT_TRUE(prefs.ReadBool(s, QStringLiteral("HideHints"), false));
    EXPECT_FALSE(prefs.ReadBool(s, QStringLiteral("ShowTutorials"), true));
    EXPECT_TRUE(prefs.ReadBool(s, QStringLiteral("IsFullUpdate"), false));
    EXPECT_EQ(prefs.ReadInteger(s, QStringLiteral("Port"), 0), 465);
}

TEST_F(Preferences, SectionsSubSectionsEraseAndDelete)
{
    // A backslash in a section name separates levels. The reads before UpdateFile() also show that
    // pending changes are visible at once in the object that made them.
    TRawPreferences prefs(Path);
    prefs.WriteString(QStringLiteral("Sessions\\Bitrix24"), QStringLiteral("Last"), QStringLiteral("b.example"));
    prefs.WriteInteger(QStringLiteral("Sessions\\Bitrix24"), QStringLiteral("LastConnector"), 2);
    prefs.WriteString(QStringLiteral("Sessions\\Bitrix24\\b.example"), QStringLiteral("Note"), QStringLiteral("x"));
    // Nothing is written to a.example itself; it exists only as the parent of Deep.
    prefs.WriteString(QStringLiteral("Sessions\\Bitrix24\\a.example\\Deep"), QStringLiteral("Note"),
                      QStringLiteral("y"));
    // This name begins with the full name of its neighbour, so matching sections by prefix alone
    // would mix the two up.
    prefs.WriteString(QStringLiteral("Sessions\\Bitrix24Other"), QStringLiteral("Last"), QStringLiteral("z"));
    prefs.WriteString(QStringLiteral("Sessions\\AmoCRM\\p"), QStringLiteral("Note"), QStringLiteral("w"));

    EXPECT_TRUE(prefs.SectionExists(QStringLiteral("Sessions\\Bitrix24")));
    // Only sub-sections below it: still there.
    EXPECT_TRUE(prefs.SectionExists(QStringLiteral("Sessions")));
    EXPECT_TRUE(prefs.SectionExists(QStringLiteral("Sessions\\Bitrix24\\a.example")));
    // The start of a section's name is not a section.
    EXPECT_FALSE(prefs.SectionExists(QStringLiteral("Sessions\\Bitrix2")));
    EXPECT_FALSE(prefs.SectionExists(QStringLiteral("RecentDocs")));
    // Only the next level is listed: a.example appears without Deep, and by its own name, not its
    // full path.
    EXPECT_EQ(prefs.ReadSubSections(QStringLiteral("Sessions\\Bitrix24")), (QStringList{"a.example", "b.example"}));
    EXPECT_EQ(prefs.ReadSubSections(QStringLiteral("Sessions")), (QStringList{"AmoCRM", "Bitrix24", "Bitrix24Other"}));
    EXPECT_TRUE(prefs.ReadSubSections(QStringLiteral("Nothing")).isEmpty());
    // Keys alone are listed here; the sub-sections do not appear among them.
    EXPECT_EQ(prefs.ReadSection(QStringLiteral("Sessions\\Bitrix24")), (QStringList{"Last", "LastConnector"}));

    prefs.DeleteKey(QStringLiteral("Sessions\\Bitrix24"), QStringLiteral("LastConnector"));
    EXPECT_FALSE(prefs.ValueExists(QStringLiteral("Sessions\\Bitrix24"), QStringLiteral("LastConnector")));
    EXPECT_TRUE(prefs.ValueExists(QStringLiteral("Sessions\\Bitrix24"), QStringLiteral("Last")));

    // Erasing a section leaves its sub-sections and its neighbours alone.
    prefs.EraseSection(QStringLiteral("Sessions\\Bitrix24"));
    prefs.UpdateFile();
    const auto reopened = Reopen();
    EXPECT_TRUE(reopened->ReadSection(QStringLiteral("Sessions\\Bitrix24")).isEmpty());
    EXPECT_EQ(reopened->ReadSubSections(QStringLiteral("Sessions\\Bitrix24")), (QStringList{"a.example", "b.example"}));
    EXPECT_EQ(reopened->ReadString(QStringLiteral("Sessions\\Bitrix24Other"), QStringLiteral("Last"), QString()),
              QStringLiteral("z"));
    // This section has no sub-sections, so once its keys are erased nothing is left for
    // SectionExists() to find.
    reopened->EraseSection(QStringLiteral("Sessions\\Bitrix24\\b.example"));
    EXPECT_FALSE(reopened->SectionExists(QStringLiteral("Sessions\\Bitrix24\\b.example")));
}

TEST_F(Preferences, ErrorsAreClear)
{
    TRawPreferences prefs(Path);
    // Empty section and key names are refused in the call itself, for reading as well as writing,
    // and not first when the file is written.
    EXPECT_THROW(prefs.WriteString(QString(), QStringLiteral("k"), QStringLiteral("v")), EPreferences);
    EXPECT_THROW(prefs.ReadString(QStringLiteral("s"), QString(), QString()), EPreferences);
    EXPECT_THROW(prefs.SectionExists(QString()), EPreferences);
    // Braces are needed: with parentheses the statement could be read as a declaration.
    EXPECT_THROW(TRawPreferences{QString()}, EPreferences);

    // The folder of the file cannot be created: a regular file stands in its way.
    QFile blocker(Dir.filePath(QStringLiteral("blocker")));
    // Opening for writing creates the file, and it stays behind empty after the close.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TRawPreferences unwritable(Dir.filePath(QStringLiteral("blocker/Talvex.ini")));
    // Neither the constructor nor this write throws; the problem appears when UpdateFile() has to
    // create the file.
    unwritable.WriteString(QStringLiteral("Common"), QStringLiteral("Host"), QStringLiteral("h"));
    try {
        unwritable.UpdateFile();
        FAIL() << "writing under a regular file must fail";
    } catch (const EPreferences &e) {
        // The message has to name the file, so that the user can tell which path failed.
        EXPECT_TRUE(e.Message().contains(QStringLiteral("blocker/Talvex.ini"))) << e.what();
    }
}

TEST_F(Preferences, DefaultFileIsTheUsersConfigurationUnlessSet)
{
    EXPECT_TRUE(TPreferences::DefaultFileName().endsWith(QStringLiteral("/Talvex/Talvex.ini")));
    // The name is static and outlives the fixture, so it must be reset before the temporary folder
    // goes away.
    TPreferences::SetDefaultFileName(Path);
    {
        // Without an argument the constructor takes the default name, here the one just set.
        TRawPreferences prefs;
        EXPECT_EQ(prefs.FileName(), Path);
        // There is no UpdateFile() on purpose: the end of the block has to save the change.
        prefs.WriteInteger(QStringLiteral("Common"), QStringLiteral("Port"), 587);
    }
    // An empty name removes the override and brings back the user's own configuration path.
    TPreferences::SetDefaultFileName(QString());
    EXPECT_NE(TPreferences::DefaultFileName(), Path);
    // The destructor wrote the pending change.
    EXPECT_EQ(Reopen()->ReadInteger(QStringLiteral("Common"), QStringLiteral("Port"), 0), 587);
}

} // namespace
