/*
 * Checks how the recent documents list is kept in memory, newest first, and in the "RecentDocs"
 * section of the preferences file. The tests fill the list through the settings object or write
 * the section by hand and open the settings over it. Destroying the object saves the list, so
 * Close comes before a look at what was saved.
 */
#include "RawPreferences.h"
#include "SettingsFixture.h"

namespace {

using SettingsRecentDocs = SettingsFixture;

TEST_F(SettingsRecentDocs, OrderSurvivesPastTenEntriesAndBarsInsideSqlSurvive)
{
    const QString base = Touch("data/Base.mdb");
    QList<TVexoDoc> added;
    {
        TSettings &s = Open();
        TRawPreferences(IniPath()).EraseSection("RecentDocs");
        // Added oldest first, so the list reads newest first.
        for (int i = 0; i < 12; ++i)
            s.AddRecentDocument(Touch(QStringLiteral("data/file%1.xls").arg(i)));
        // The bars in the SQL are also the sign between the fields of a stored entry, so reading
        // must not cut the SQL at them.
        s.AddRecentDocument(TVexoDoc::Create(TDocType::DB_ADO, "Provider=X;Data Source=" + base,
                                             "select a || '|' || b from t where c = '|x|'"));
        added = s.RecentDocs();
        Close();
    }
    ASSERT_EQ(added.size(), 13);
    const QString ini = IniText();
    EXPECT_TRUE(ini.contains("12=")) << ini.toStdString();

    TSettings &s = Open();
    ASSERT_EQ(s.RecentDocs().size(), 13);
    EXPECT_EQ(s.RecentDocs(), added);
    EXPECT_EQ(s.RecentDocs()[0].SQL, "select a || '|' || b from t where c = '|x|'");
    EXPECT_EQ(s.RecentDocs()[0].FullName, base);
    // Twelve files and the query make 13 entries, so file i stands at 12 - i: file11 at 1, file0
    // at 12.
    EXPECT_EQ(s.RecentDocs()[1].FullName, Path("data/file11.xls"));
    EXPECT_EQ(s.RecentDocs()[12].FullName, Path("data/file0.xls"));
    QList<int> indexes;
    s.RecentDocsList([&](int AIndex, const TVexoDoc &ADoc) {
        indexes << AIndex;
        EXPECT_EQ(ADoc, added[AIndex]);
    });
    EXPECT_EQ(indexes.size(), 13);
    EXPECT_EQ(indexes.last(), 12);
    s.RecentDocsList(nullptr);
}

TEST_F(SettingsRecentDocs, LoadingDropsWhatIsGoneOrDamaged)
{
    const QString kept = Touch("data/kept.csv");
    // An entry is kind|name, with the SQL as a third field for a database. Only keys 0 and 10
    // survive: 1 is empty, 2 has no numeric kind, 3 and 4 name absent files and 5 names a folder.
    // The gap between 5 and 10 does not end the reading.
    const QByteArray ini = "[RecentDocs]\n"
                           "0=3|" +
        kept.toUtf8() +
        "\n"
        "1=\n"
        "2=x|" +
        kept.toUtf8() +
        "\n"
        "3=1|" +
        Path("data/missing.qrd").toUtf8() +
        "\n"
        "4=4|Data Source=" +
        Path("data/nofile.mdb").toUtf8() +
        "|select 1\n"
        "5=2|" +
        Path("data").toUtf8() +
        "\n"
        "10=3|" +
        kept.toUtf8() + "\n";
    WriteIni(ini);
    TSettings &s = Open();
    ASSERT_EQ(s.RecentDocs().size(), 2);
    EXPECT_EQ(s.RecentDocs()[0].FullName, kept);
    EXPECT_EQ(s.RecentDocs()[0].DocType, TDocType::Csv);
    EXPECT_EQ(s.RecentDocs()[1].FullName, kept);
}

TEST_F(SettingsRecentDocs, AddingReplacesDuplicatesAndKeepsThirty)
{
    TSettings &s = Open();
    int changes = 0;
    QStringList notes;
    s.SetOnChangeDocList([&](const QList<TVexoDoc> &AList) {
        ++changes;
        EXPECT_EQ(&AList, &s.RecentDocs());
    });
    s.SetOnNotifyRecentDoc([&](const QList<TVexoDoc> &, const TVexoDoc &AItem, TCollectionNotification AAction) {
        notes << EnumName(AAction) + ":" + AItem.FullName;
    });

    s.AddRecentDocument("/a/x.xls");
    s.AddRecentDocument("/b/x.xls");
    ASSERT_EQ(s.RecentDocs().size(), 1);
    EXPECT_EQ(s.RecentDocs()[0].FullName, "/b/x.xls");
    EXPECT_EQ(changes, 2);
    // Names are compared without the folder. The new entry is reported before the old one goes,
    // and both steps together make one change call.
    EXPECT_EQ(notes, QStringList({"cnAdded:/a/x.xls", "cnAdded:/b/x.xls", "cnRemoved:/a/x.xls"}));

    // The same name as another kind is no duplicate.
    s.AddRecentDocument("/b/x.csv");
    EXPECT_EQ(s.RecentDocs().size(), 2);

    for (int i = 0; i < 29; ++i)
        s.AddRecentDocument(QStringLiteral("/c/f%1.qrd").arg(i));
    // 2 + 29 = 31 entries, one over the limit of 30, so the oldest drops off.
    ASSERT_EQ(s.RecentDocs().size(), TSettings::MaxRecentDocs);
    EXPECT_EQ(s.RecentDocs()[0].FullName, "/c/f28.qrd");
    EXPECT_EQ(s.RecentDocs().last().FullName, "/b/x.csv"); // "/b/x.xls" was the oldest
    EXPECT_EQ(notes.last(), "cnRemoved:/b/x.xls");

    const int before = changes;
    s.DeleteRecentDocument(0);
    EXPECT_EQ(s.RecentDocs()[0].FullName, "/c/f27.qrd");
    EXPECT_EQ(changes, before + 1);
    // 29 entries are left, at 0 to 28, so 29 is the first index out of range. A refused call
    // reports no change.
    EXPECT_THROW(s.DeleteRecentDocument(29), ERangeError);
    EXPECT_THROW(s.DeleteRecentDocument(-1), ERangeError);
    EXPECT_EQ(changes, before + 1);
}

TEST_F(SettingsRecentDocs, DestructionFiresNoNotification)
{
    TSettings &s = Open();
    s.AddRecentDocument("/a/x.xls");
    int notes = 0;
    s.SetOnNotifyRecentDoc([&](const QList<TVexoDoc> &, const TVexoDoc &, TCollectionNotification) { ++notes; });
    s.SetOnChangeDocList([&](const QList<TVexoDoc> &) { ++notes; });
    Close();
    EXPECT_EQ(notes, 0);
}

TEST_F(SettingsRecentDocs, SavingRewritesTheWholeSection)
{
    WriteIni("[RecentDocs]\n0=1|/gone/a.qrd\n1=1|/gone/b.qrd\n7=1|/gone/c.qrd\n");
    TSettings &s = Open();
    EXPECT_TRUE(s.RecentDocs().isEmpty());
    s.AddRecentDocument(Touch("data/one.qrd"));
    Close();
    TRawPreferences ini(IniPath());
    // The old entries were dropped on loading but were still in the file; keys 1 and 7 would stay
    // if saving wrote only key 0.
    EXPECT_EQ(ini.ReadSection("RecentDocs"), QStringList({"0"}));
    EXPECT_EQ(ini.ReadString("RecentDocs", "0", ""), "1|" + Path("data/one.qrd"));
}

} // namespace
