// The load runs its column steps side by side: one thread and several give the same
// kernel, value for value and row for row.

#include "KernelBuilder.h"
#include "ProjectFixture.h"

#include "Kernel/Engine/MeasureEngine.h"

#include <QThreadPool>

#include <functional>
#include <map>

namespace {

// A table of every kind of column: a date, an amount, repeated names in mixed letter
// case, a list column, a numeric column cut into ranges, a text with line breaks.
QString SalesTable(int ARows, bool AMarkerRow, bool ACommaLate)
{
    const QStringList names = {"North", "south", "East", "west", "NORTH", "South", "Центр", "центр"};
    QString text = QStringLiteral("Date;Amount;Region;Tags;Qty;Note\r\n");
    for (int i = 0; i < ARows; ++i) {
        if (AMarkerRow && i == ARows / 2)
            text += QStringList(6, EmptyCellMarker).join(';') + "\r\n";
        const QString amount =
            ACommaLate && i == ARows - 3 ? QStringLiteral("%1,25").arg(i) : QStringLiteral("%1.5").arg(i * 7 % 101);
        text += QStringLiteral("%1.%2.2024;%3;%4;%5;%6;%7\r\n")
                    .arg(1 + i * 13 % 28, 2, 10, QLatin1Char('0'))
                    .arg(1 + i % 5, 2, 10, QLatin1Char('0'))
                    .arg(amount)
                    .arg(names[i * 5 % names.size()])
                    .arg(i % 3 == 0       ? QStringLiteral("a|B")
                             : i % 3 == 1 ? QStringLiteral("b")
                                          : QString())
                    .arg(i * 31 % 97)
                    .arg(i % 4 == 0 ? QStringLiteral("\"two\nlines\"") : QStringLiteral("one"));
    }
    return text;
}

// Everything the load leaves in the kernel, as text.
QString Dump(TFinance &AFin)
{
    QString out;
    QTextStream s(&out);
    for (const TTimon *t : AFin.Timons())
        s << t->Index << ' ' << t->Row << ' ' << t->Time << ' ' << t->Money << ' ' << int(t->Period) << '\n';
    for (const std::unique_ptr<TParameter> &p : AFin.ParametersInitial()) {
        s << "# " << p->Name() << ' ' << int(p->ParameterType()) << '\n';
        for (double v : p->Values())
            s << v << ' ';
        for (TDateTime d : p->DateTimes())
            s << d << ' ';
        s << '\n';
        for (TCluster *c : p->ClustersInitial()) {
            s << c->Name() << ':' << c->StoredCount() << ':' << c->StoredSum() << ':';
            for (const TTimon *t : c->Timons())
                s << ' ' << t->Index;
            s << '\n';
        }
        for (TCluster *c : p->Clusters())
            s << '[' << c->Name() << ']';
        s << '\n';
    }
    for (qsizetype r = 0; r < AFin.InitialData().size(); ++r)
        s << AFin.InitialData()[r].toList().join('|') << '\n';
    return out;
}

// The last 30 days of the data against the 30 before, as a custom comparison; the
// periods are recalculated by the caller.
void CompareLastThirtyDays(TProject &AProject)
{
    TFinance &fin = *AProject.Fin();
    const TDate last = DateOf(fin.DateTimeMax());
    fin.SetIsComparePeriods(true);
    AProject.QRD()->ComparePeriod = TComparePeriod::Custom;
    fin.SetCurPeriodFrom(last - 29);
    fin.SetCurPeriodTo(last);
    fin.SetBasePeriodFrom(last - 59);
    fin.SetBasePeriodTo(last - 30);
}

class ParallelLoad : public ProjectTest
{
protected:
    void TearDown() override
    {
        QThreadPool::globalInstance()->setMaxThreadCount(FThreads);
        ProjectTest::TearDown();
    }

    QString LoadWith(int AThreads, const QString &AFile)
    {
        QThreadPool::globalInstance()->setMaxThreadCount(AThreads);
        auto project = Open(AFile);
        if (!project)
            return {};
        EXPECT_EQ(project->UpdateFinance(true), TFinStatus::FinOk);
        return Dump(*project->Fin());
    }

    // AFile loaded on AThreads threads, then compared over the last thirty days.
    std::unique_ptr<TProject> OpenComparing(int AThreads, const QString &AFile)
    {
        QThreadPool::globalInstance()->setMaxThreadCount(AThreads);
        auto project = Open(AFile);
        EXPECT_TRUE(project && project->UpdateFinance(true) == TFinStatus::FinOk);
        if (!project)
            return project;
        CompareLastThirtyDays(*project);
        project->Fin()->RecalculatePeriods(true);
        return project;
    }

private:
    int FThreads = QThreadPool::globalInstance()->maxThreadCount();
};

TEST_F(ParallelLoad, OneThreadAndSeveralGiveTheSameKernel)
{
    // The last case switches the decimal separator near the end: the row by row road.
    const struct
    {
        const char *Name;
        int Rows;
        bool MarkerRow;
        bool CommaLate;
    } cases[] = {
        {"plain", 400, false, false}, {"marker row", 400, true, false}, {"separator switch", 300, false, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file =
            WriteCsv(QString::fromLatin1(c.Name) + ".csv", SalesTable(c.Rows, c.MarkerRow, c.CommaLate));
        const QString one = LoadWith(1, file);
        ASSERT_FALSE(one.isEmpty());
        EXPECT_EQ(one, LoadWith(4, file));
        EXPECT_EQ(one, LoadWith(8, file));
    }
}

TEST_F(ParallelLoad, LineBreaksInCellsBecomeBlanks)
{
    auto project = Open(WriteCsv("breaks.csv", SalesTable(8, false, false)));
    ASSERT_EQ(project->UpdateFinance(true), TFinStatus::FinOk);
    TFinance &fin = *project->Fin();
    TParameter *note = fin.FindParameterFromInitial("Note");
    ASSERT_NE(note, nullptr);
    for (int row = 1; row < fin.InitialData().size(); ++row)
        EXPECT_EQ(fin.CellText(row, note->IndexInDataSet()), row % 4 == 1 ? "two lines" : "one") << row;
}

// Past one piece of rows (and of a column's texts) the load reads the rows and makes a
// text column's clusters side by side: every record still holds its own row's date and
// amount, and every cluster is named by the first of its texts and holds just its rows.
TEST_F(ParallelLoad, PiecesOfRowsAndTextsMakeTheRecordsAndClustersOfTheirRows)
{
    const int rows = 150000;
    const int ids = 90000; // the ids from here on repeat the first ones in capitals
    const auto dateOf = [](int i) { return QDate(2024, 1 + i % 12, 1 + i * 7 % 28); };
    const auto amountOf = [](int i) { return (i * 37 % 1000) + 0.25; };
    QString text = QStringLiteral("Date;Amount;Id;Region\r\n");
    for (int i = 0; i < rows; ++i) {
        if (i == 1000 || i == 100000)
            text += QStringList(4, EmptyCellMarker).join(';') + "\r\n";
        const QString id = i < ids ? QStringLiteral("k%1").arg(i) : QStringLiteral("K%1").arg(i - ids);
        text += dateOf(i).toString("dd.MM.yyyy") + ';' + QString::number(amountOf(i), 'f', 2) + ';' + id + ';' +
            (i % 3 == 0       ? "North"
                 : i % 3 == 1 ? "south"
                              : "NORTH") +
            "\r\n";
    }
    QThreadPool::globalInstance()->setMaxThreadCount(4);
    auto project = Open(WriteCsv("pieces.csv", text));
    ASSERT_TRUE(project);
    ASSERT_EQ(project->UpdateFinance(true), TFinStatus::FinOk);
    TFinance &fin = *project->Fin();
    ASSERT_EQ(fin.Timons().size(), std::size_t(rows));
    int wrong = 0;
    for (int i = 0; i < rows; ++i) {
        const TTimon *t = fin.Timons()[std::size_t(i)];
        wrong += t->Index != i || t->Money != amountOf(i) || ToQDate(t->Time) != dateOf(i) ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(ToQDate(fin.DateTimeMin()), QDate(2024, 1, 1));
    EXPECT_EQ(ToQDate(fin.DateTimeMax()), QDate(2024, 12, 22));

    const int idColumn = IndexOfParameter(fin.ParametersInitialList(), "Id");
    ASSERT_GE(idColumn, 0);
    TParameter *id = fin.ParametersInitialList()[std::size_t(idColumn)];
    ASSERT_EQ(id->ClustersInitial().size(), std::size_t(ids));
    wrong = 0;
    for (const TCluster *c : id->ClustersInitial()) {
        const int first = c->Name().mid(1).toInt();
        std::vector<int> expected{first};
        if (first + ids < rows)
            expected.push_back(first + ids);
        std::vector<int> held;
        for (const TTimon *t : c->Timons())
            held.push_back(t->Index);
        std::sort(held.begin(), held.end());
        wrong += c->Name() != QStringLiteral("k%1").arg(first) || held != expected ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0);
    const int regionColumn = IndexOfParameter(fin.ParametersInitialList(), "Region");
    ASSERT_GE(regionColumn, 0);
    QStringList regions;
    for (const TCluster *c : fin.ParametersInitialList()[std::size_t(regionColumn)]->ClustersInitial())
        regions << QStringLiteral("%1:%2").arg(c->Name()).arg(c->Timons().size());
    regions.sort();
    EXPECT_EQ(regions, (QStringList{"North:100000", "south:50000"}));
}

// A text column's clusters take their rows by the cells' codes, or by the rows kept
// when rows leave the cell array: each way, every cluster holds the rows of its text in
// date order, and the column's last cluster is the last row's.
TEST_F(ParallelLoad, TextClustersTakeTheRowsOfTheirTextsHoweverTheRowsAreKept)
{
    const struct
    {
        const char *Name;
        QString Rows; // Date;Amount;Region, a row per line
        QStringList Expected; // cluster: its rows' indexes
        QString Last;
    } cases[] = {
        {"EveryRowKept",
         "03.01.2024;1.00;west\n01.01.2024;2.00;East\n02.01.2024;3.00;WEST\n01.01.2024;4.00;east\n",
         {"East: 1 3", "west: 2 0"},
         "East"},
        {"AMarkerRowLeaves",
         "03.01.2024;1.00;west\n" + QStringList(3, EmptyCellMarker).join(';') +
             "\n02.01.2024;3.00;East\n01.01.2024;4.00;WEST\n",
         {"East: 1", "west: 2 0"},
         "west"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QString text = QStringLiteral("Date;Amount;Region\r\n") + c.Rows;
        text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"))
            .replace(QStringLiteral("\r\r"), QStringLiteral("\r"));
        auto project = Open(WriteCsv(QString::fromLatin1(c.Name) + ".csv", text));
        ASSERT_TRUE(project);
        ASSERT_EQ(project->UpdateFinance(true), TFinStatus::FinOk);
        TParameter *p = project->Fin()->FindParameterFromInitial("Region");
        ASSERT_NE(p, nullptr);
        QStringList made;
        for (const TCluster *cluster : p->ClustersInitial()) {
            QString held = cluster->Name() + ':';
            for (const TTimon *t : cluster->Timons())
                held += ' ' + QString::number(t->Index);
            made << held;
        }
        made.sort();
        EXPECT_EQ(made, c.Expected);
        ASSERT_NE(p->LastCluster(), nullptr);
        EXPECT_EQ(p->LastCluster()->Name(), c.Last);
    }
}

// Past a block of rows the periods mark the rows, and the rows that pass and the rows
// of each column's "Others" are laid out, side by side: in the order one thread gives.
TEST_F(ParallelLoad, PeriodsOverManyRowsGiveTheOrdersOfOneThread)
{
    const int rows = 140000;
    QString text = QStringLiteral("Date;Amount;Client\r\n");
    for (int i = 0; i < rows; ++i)
        text += QDate(2024, 1 + i % 4, 1 + i * 7 % 28).toString("dd.MM.yyyy") + ';' + QString::number(i % 50) + ";c" +
            QString::number(i * 13 % 400) + "\r\n";
    const QString file = WriteCsv("periods.csv", text);
    const auto dump = [&](int AThreads) {
        auto project = OpenComparing(AThreads, file);
        if (!project)
            return QString();
        TFinance &fin = *project->Fin();
        QString out;
        QTextStream s(&out);
        std::vector<int> current;
        for (const TTimon *t : fin.Timons()) {
            s << int(t->Period);
            if (t->Period == TPeriodType::ptCurrent)
                current.push_back(t->Index + 1);
        }
        EXPECT_EQ(fin.InitialDataFiltered(), current);
        for (TParameter *p : fin.Parameters()) {
            s << "\n# " << p->Name();
            for (const TCluster *c : p->Clusters()) {
                s << '\n' << c->Name() << ':';
                for (const TTimon *t : c->Timons())
                    s << ' ' << t->Index;
                if (c != p->Others())
                    continue;
                const TTimonList &held = c->Timons();
                const auto before = [](const TTimon *A, const TTimon *B) {
                    return A->Time < B->Time || (A->Time == B->Time && A->Index < B->Index);
                };
                EXPECT_TRUE(std::adjacent_find(held.begin(), held.end(), [&](const TTimon *A, const TTimon *B) {
                                return !before(A, B);
                            }) == held.end());
            }
        }
        return out;
    };
    const QString one = dump(1);
    EXPECT_NE(one.indexOf(GlobalStrings.Others), -1);
    EXPECT_EQ(one, dump(4));
}

// A text column's clusters come in the order of their folded texts. The load compares
// the first eight units of each text at once and leaves the texts themselves to decide
// ties, shorter texts and differences at a surrogate or above (where the order of code
// units and of characters part).
TEST_F(ParallelLoad, TextClustersComeInTheOrderOfTheirTexts)
{
    const QStringList texts = {"aaaaaaaa1",
                               "aaaaaaaa0",
                               "aaaaaaaa",
                               "aaaa",
                               "aaa",
                               "b",
                               "aaaaaaab",
                               "a",
                               QString::fromUtf8("\U0001F600x"),
                               QString::fromUtf8("\uFF41x"),
                               QString::fromUtf8("\uE000x"),
                               QString::fromUtf8("\u00E9"),
                               QString::fromUtf8("a\U0001F600"),
                               QString::fromUtf8("a\uFF41"),
                               QString::fromUtf8("abcdefgh\U0001F600"),
                               QString::fromUtf8("abcdefgh\uFF41"),
                               QString::fromUtf8("abcdefgh\uD7FF"),
                               "abcdefg",
                               "abcdefgh"};
    QString text = QStringLiteral("Date;Amount;Text\r\n");
    for (const QString &t : texts)
        text += QStringLiteral("01.02.2024;1.00;") + t + "\r\n";
    auto project = Open(WriteCsv("order.csv", text));
    ASSERT_TRUE(project);
    ASSERT_EQ(project->UpdateFinance(true), TFinStatus::FinOk);
    TFinance &fin = *project->Fin();
    const int column = IndexOfParameter(fin.ParametersInitialList(), "Text");
    ASSERT_GE(column, 0);
    // Every cluster holds one row: the order by count keeps the order of the texts.
    QStringList names;
    for (const TCluster *c : fin.ParametersInitialList()[std::size_t(column)]->ClustersInitial())
        names << c->Name();
    QStringList expected = texts;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

// A column of distinct texts past the size at which their first eight units are sorted
// as bits: texts that all share those units (one run of equal packs, sorted by the texts
// on the threads), and texts that differ in them, come in the order of their texts on
// one thread and on several.
TEST_F(ParallelLoad, ManyTextsComeInTheOrderOfTheirTextsWhateverTheyShare)
{
    const int rows = 70000;
    const struct
    {
        const char *Title;
        std::function<QString(int)> Text;
    } cases[] = {
        {"one run of a shared start", [](int i) { return QStringLiteral("customer-%1").arg(i * 7919 % 70001); }},
        {"starts of their own", [](int i) { return QStringLiteral("%1x").arg(i * 7919 % 70001, 0, 16); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Title);
        QString text = QStringLiteral("Date;Amount;Customer\r\n");
        QStringList expected;
        for (int i = 0; i < rows; ++i) {
            text += QStringLiteral("01.02.2024;1.00;") + c.Text(i) + "\r\n";
            expected << c.Text(i);
        }
        std::sort(expected.begin(), expected.end());
        const QString file = WriteCsv("texts.csv", text);
        for (int threads : {1, 4}) {
            SCOPED_TRACE(threads);
            QThreadPool::globalInstance()->setMaxThreadCount(threads);
            auto project = Open(file);
            ASSERT_TRUE(project && project->UpdateFinance(true) == TFinStatus::FinOk);
            const TParameter *p = project->Fin()->FindParameterFromInitial("Customer");
            ASSERT_NE(p, nullptr);
            QStringList names;
            for (const TCluster *cluster : p->ClustersInitial())
                names << cluster->Name();
            EXPECT_TRUE(names == expected);
        }
    }
}

// A column of mostly distinct texts, past the size at which the load finds equal folded
// texts and orders the texts in pieces side by side: on one thread and on several, each
// cluster is named by its first text, holds the rows of its folded text in date order,
// and the clusters come in the order of their folded texts (larger first).
TEST_F(ParallelLoad, ManyDistinctTextsMakeTheClustersOfOneThread)
{
    const int rows = 72000, distinct = 66000;
    const auto textOf = [&](int i) {
        // Later rows repeat earlier texts, some in capitals; half the texts share their
        // first eight units, so that the texts themselves decide their order.
        const int k = i < distinct ? i : (i - distinct) * 11;
        const QString t = k % 2 ? QStringLiteral("customer-%1").arg(k) : QStringLiteral("%1-c").arg(k);
        return i >= distinct && i % 3 == 0 ? t.toUpper() : t;
    };
    const auto dateOf = [](int i) { return QDate(2024, 1, 1).addDays(i * 7919 % 366); };
    QString text = QStringLiteral("Date;Amount;Customer\r\n");
    for (int i = 0; i < rows; ++i)
        text += dateOf(i).toString("dd.MM.yyyy") + ";1.00;" + textOf(i) + "\r\n";
    const QString file = WriteCsv("customers.csv", text);

    // What the clusters must be: first text and rows (in date order) of each folded text.
    std::map<QString, std::pair<QString, std::vector<int>>> byKey;
    for (int i = 0; i < rows; ++i) {
        auto &[name, held] = byKey[textOf(i).toLower()];
        if (held.empty())
            name = textOf(i);
        held.push_back(i);
    }
    QStringList expected;
    std::vector<std::pair<QString, std::vector<int>>> clusters;
    for (auto &[key, cluster] : byKey) {
        std::stable_sort(cluster.second.begin(), cluster.second.end(),
                         [&](int A, int B) { return dateOf(A) < dateOf(B); });
        clusters.push_back(cluster);
    }
    std::stable_sort(clusters.begin(), clusters.end(),
                     [](const auto &A, const auto &B) { return A.second.size() > B.second.size(); });
    for (const auto &[name, held] : clusters) {
        QStringList indexes;
        for (int i : held)
            indexes << QString::number(i);
        expected << name + ':' + indexes.join(' ');
    }

    const auto load = [&](int AThreads) {
        QThreadPool::globalInstance()->setMaxThreadCount(AThreads);
        QStringList made;
        auto project = Open(file);
        EXPECT_TRUE(project && project->UpdateFinance(true) == TFinStatus::FinOk);
        if (!project)
            return made;
        TParameter *p = project->Fin()->FindParameterFromInitial("Customer");
        EXPECT_NE(p, nullptr);
        for (const TCluster *c : p ? p->ClustersInitial() : TClusterList()) {
            QStringList indexes;
            for (const TTimon *t : c->Timons())
                indexes << QString::number(t->Index);
            made << c->Name() + ':' + indexes.join(' ');
        }
        return made;
    };
    const QStringList one = load(1);
    ASSERT_EQ(one.size(), expected.size());
    EXPECT_TRUE(one == expected);
    EXPECT_TRUE(load(4) == one);
}

// Past a block of rows dated out of row order, the loaded text and range clusters hold
// each row of theirs once, in the kernel's date order, in lists of just their size.
TEST_F(ParallelLoad, LoadedClustersHoldTheirRowsInDateOrderAtTheirSize)
{
    const int rows = 70000;
    const auto dateOf = [](int i) { return QDate(2024, 1, 1).addDays(i * 7919 % 500); };
    const auto regionOf = [](int i) { return QStringLiteral("region%1").arg(i * 7 % 5); };
    // A few hundred codes of many rows, and a code of its own for every tenth row.
    const auto codeOf = [](int i) { return i % 10 == 0 ? QStringLiteral("own%1").arg(i) : QString::number(i % 389); };
    const auto qtyOf = [](int i) { return i * 37 % 1009; };
    QString text = QStringLiteral("Date;Amount;Region;Code;Qty\r\n");
    for (int i = 0; i < rows; ++i)
        text += QStringLiteral("%1;1.00;%2;%3;%4\r\n")
                    .arg(dateOf(i).toString("dd.MM.yyyy"), regionOf(i), codeOf(i))
                    .arg(qtyOf(i));
    const QString file = WriteCsv("dated.csv", text);
    const struct
    {
        const char *Column;
        std::function<QString(const TParameter *, int)> ClusterOf; // the name of row i's cluster
    } columns[] = {
        {"Region", [&](const TParameter *, int i) { return regionOf(i); }},
        {"Code", [&](const TParameter *, int i) { return codeOf(i); }},
        {"Qty",
         [&](const TParameter *p, int i) {
             const TCluster *c = p->FindRangeCluster(qtyOf(i));
             return c ? c->Name() : QString();
         }},
    };
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
        auto project = Open(file);
        ASSERT_TRUE(project && project->UpdateFinance(true) == TFinStatus::FinOk);
        const TTimonList &byDate = project->Fin()->TimeOrderedRows();
        ASSERT_EQ(byDate.size(), std::size_t(rows));
        for (const auto &column : columns) {
            SCOPED_TRACE(column.Column);
            const TParameter *p = project->Fin()->FindParameterFromInitial(column.Column);
            ASSERT_NE(p, nullptr);
            ASSERT_GT(p->ClustersInitial().size(), 4u);
            std::map<QString, std::vector<int>> expected;
            for (const TTimon *t : byDate)
                expected[column.ClusterOf(p, t->Index)].push_back(t->Index);
            int wrong = 0, roomy = 0;
            for (const TCluster *c : p->ClustersInitial()) {
                wrong += Indexes(c->Timons()) == expected[c->Name()] ? 0 : 1;
                roomy += c->Timons().capacity() > std::max<std::size_t>(c->Timons().size(), 1) ? 1 : 0;
            }
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(roomy, 0);
        }
    }
}

// The clusters of a text column are named by their first rows' texts without a copy of
// the characters, in a column of unique texts and in one of repeated texts in mixed
// letter case; the names stay when the table goes.
TEST_F(ParallelLoad, ClusterNamesShareTheTablesTexts)
{
    const int rows = 20000;
    const QStringList kinds = {"Red", "red", "GREEN", "Green", "blue"};
    QString text = QStringLiteral("Date;Amount;Key;Kind\r\n");
    for (int i = 0; i < rows; ++i)
        text += QStringLiteral("%1.01.2024;1.00;key-%2;%3\r\n")
                    .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                    .arg(i * 7919 % rows)
                    .arg(kinds[i % kinds.size()]);
    auto project = Open(WriteCsv("shared.csv", text));
    ASSERT_TRUE(project);
    ASSERT_EQ(project->UpdateFinance(true), TFinStatus::FinOk);
    TFinance &fin = *project->Fin();
    struct TCase
    {
        const char *Column;
        std::size_t Clusters;
    };
    const std::vector<TCase> cases = {{"Key", std::size_t(rows)}, {"Kind", 3}};
    std::vector<QStringList> copies; // the names in characters of their own
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Column);
        const TParameter *p = fin.FindParameterFromInitial(c.Column);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->ClustersInitial().size(), c.Clusters);
        QStringList &names = copies.emplace_back();
        for (const TCluster *cluster : p->ClustersInitial()) {
            ASSERT_FALSE(cluster->Timons().empty());
            int first = cluster->Timons().front()->Row;
            for (const TTimon *t : cluster->Timons())
                first = std::min(first, t->Row);
            const QStringView cell = fin.InitialData().CellView(first, p->IndexInDataSet());
            ASSERT_EQ(cluster->Name(), cell);
            ASSERT_EQ(cluster->Name().constData(), cell.data());
            names << QString(cluster->Name().constData(), cluster->Name().size());
        }
    }
    fin.EditInitialData() = TGridArray();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        QStringList names;
        for (const TCluster *cluster : fin.FindParameterFromInitial(cases[i].Column)->ClustersInitial())
            names << cluster->Name();
        EXPECT_EQ(names, copies[i]) << cases[i].Column;
    }
}

// A large cluster sorts in pieces side by side; ties of date and index (records of
// another kernel may share an index) keep their order, as in a stable sort.
// The columns' clusters are worked out side by side: every column keeps the totals,
// the visible clusters and their order, "Others" with its rows and the best and worst
// change of one thread, and the kernel's cashes describe what the last column to
// calculate left them describing.
TEST_F(ParallelLoad, ColumnsWorkedOutSideBySideGiveWhatOneThreadGives)
{
    // Enough rows for the columns to go to the threads.
    const int rows = 12000;
    QString text = QStringLiteral("Date;Amount;Client;Product;Region;Qty\r\n");
    for (int i = 0; i < rows; ++i)
        text += QDate(2024, 1 + i % 6, 1 + i * 11 % 28).toString("dd.MM.yyyy") + ';' +
            (i % 17 == 0 ? QString() : QString::number((i * 37 % 1000) / 4.0)) + ";c" + QString::number(i * 13 % 700) +
            ";p" + QString::number(i * 7 % 45) + ';' +
            (i % 3 == 0       ? "North"
                 : i % 3 == 1 ? "South"
                              : "") +
            ';' + QString::number(i * 31 % 97) + "\r\n";
    const QString file = WriteCsv("columns.csv", text);
    const auto describe = [](QTextStream &s, const char *AName, const TCash &ACash) {
        s << AName << ' ' << (ACash.Cluster() ? ACash.Cluster()->Name() : QString("-")) << ' '
          << ACash.CurPeriod().Count() << ' ' << ACash.CurPeriod().Sum() << ' ' << ACash.BasePeriod().Count() << '\n';
    };
    const auto dump = [&](int AThreads, bool AMoney) {
        QThreadPool::globalInstance()->setMaxThreadCount(AThreads);
        auto project = Open(file);
        EXPECT_TRUE(project && project->UpdateFinance(true) == TFinStatus::FinOk);
        if (!project)
            return QString();
        TFinance &fin = *project->Fin();
        if (!AMoney)
            fin.SetParameterMoney(nullptr);
        EXPECT_EQ(fin.IsMoneyUsed(), AMoney);
        EXPECT_TRUE(CanWorkOutColumnsOnThreads(&fin));
        CompareLastThirtyDays(*project);
        EXPECT_NE(fin.AddPeriodClusters(TPeriodClustersType::Days), nullptr);
        fin.RecalculatePeriods(true);
        QString out;
        QTextStream s(&out);
        EXPECT_GE(fin.Parameters().size(), std::size_t(6));
        for (TParameter *p : fin.Parameters()) {
            s << "# " << p->Name() << " best " << p->BestIncreaseIndex() << " worst " << p->WorstDecreaseIndex()
              << '\n';
            for (TCluster *c : p->ClustersInitial())
                s << c->Name() << ':' << c->StoredCount() << ':' << c->StoredSum() << '\n';
            for (const TCluster *c : p->Clusters()) {
                s << '[' << c->Name() << ']';
                if (c == p->Others())
                    for (const TTimon *t : c->Timons())
                        s << ' ' << t->Index;
            }
            s << '\n';
        }
        describe(s, "cash", fin.Cash());
        describe(s, "all", fin.CashAll());
        return out;
    };
    for (const bool money : {true, false}) {
        SCOPED_TRACE(money ? "sums" : "counts");
        const QString one = dump(1, money);
        EXPECT_NE(one.indexOf(GlobalStrings.Others), -1);
        EXPECT_EQ(one.toStdString(), dump(4, money).toStdString());
    }
}

// A column of tens of thousands of clusters takes its totals, its order and "Others" in
// blocks of clusters side by side: every cluster's count and sum, the cluster of empty
// cells, the order and the rows of "Others" are those of one thread.
TEST_F(ParallelLoad, AColumnOfManyClustersTakesItsTotalsAsOneThreadDoes)
{
    const int rows = 80000;
    QString text = QStringLiteral("Date;Amount;Customer\r\n");
    for (int i = 0; i < rows; ++i)
        text += QDate(2024, 1, 1).addDays(i * 7919 % 120).toString("dd.MM.yyyy") + ';' +
            (i % 13 == 0 ? QString() : QString::number((i * 37 % 1000) / 4.0)) + ';' +
            (i % 101 == 0 ? QString() : QStringLiteral("c%1").arg(i * 11 % 70000)) + "\r\n";
    const QString file = WriteCsv("customers.csv", text);
    const auto dump = [&](int AThreads) {
        auto project = OpenComparing(AThreads, file);
        if (!project)
            return QString();
        TFinance &fin = *project->Fin();
        TParameter *p = fin.FindParameterFromInitial("Customer");
        EXPECT_TRUE(p && p->ClustersInitial().size() > 60000);
        QString out;
        QTextStream s(&out);
        if (!p)
            return out;
        s << "empty " << (p->EmptyCluster() ? p->EmptyCluster()->Name() : QString("-")) << '\n';
        for (TCluster *c : p->ClustersInitial())
            s << c->Name() << ':' << c->StoredCount() << ':' << c->StoredSum() << '\n';
        for (const TCluster *c : p->Clusters())
            s << '[' << c->Name() << ']';
        for (const TTimon *t : p->Others()->Timons())
            s << ' ' << t->Index;
        return out;
    };
    const QString one = dump(1);
    EXPECT_NE(one.indexOf(GlobalStrings.EmptyValue), -1);
    EXPECT_TRUE(one == dump(4));
}

// The walks over a cluster's rows in date order read each row's period bits and number
// a few rows ahead of the row they add (the rows lie all over the kernel's): on rows laid
// out in no date order, with rows in neither period, without a number and in long and
// short clusters, every count, sum and extreme is the one the rows themselves give, and
// "Others" holds its clusters' rows by date and index, on one thread and on four.
TEST_F(ParallelLoad, WalksAheadGiveWhatTheRowsGive)
{
    const int rows = 6000;
    const QStringList regions = {"north", "south", "east"};
    const auto dayOf = [](int i) { return QDate(2024, 1, 1).addDays(i * 7919 % 150); };
    const auto amountOf = [](int i) { return i % 23 == 22 ? -1 : i * 37 % 1000 + 0.5; };
    const auto clientOf = [](int i) { return QStringLiteral("c%1").arg(i * 13 % 300); };
    QString text = QStringLiteral("Date;Amount;Region;Client\r\n");
    for (int i = 0; i < rows; ++i)
        text += dayOf(i).toString("dd.MM.yyyy") + ';' +
            (amountOf(i) < 0 ? QString() : QString::number(amountOf(i), 'f', 2)) + ';' + regions[i * 5 % 3] + ';' +
            clientOf(i) + "\r\n";
    const QString file = WriteCsv("ahead.csv", text);
    QDate last = dayOf(0);
    for (int i = 0; i < rows; ++i)
        last = std::max(last, dayOf(i));
    // Count, sum, min and max of a period, in the order of the rows by date and index.
    struct TFigures
    {
        int Count = 0;
        double Sum = 0, Min = 0, Max = 0;
        bool Any = false;
        bool operator==(const TFigures &) const = default;
    };
    const auto expected = [&](const QString &AColumn, const QString &AName, int AFrom, int ATo) {
        std::vector<int> held;
        for (int i = 0; i < rows; ++i)
            if ((AColumn == "Region" ? regions[i * 5 % 3] : clientOf(i)) == AName)
                held.push_back(i);
        std::stable_sort(held.begin(), held.end(), [&](int A, int B) { return dayOf(A) < dayOf(B); });
        TFigures f;
        for (int i : held) {
            const qint64 back = dayOf(i).daysTo(last);
            if (back < AFrom || back > ATo)
                continue;
            ++f.Count;
            // An empty amount reads as 0.
            const double v = std::max(amountOf(i), 0.0);
            f.Sum += v;
            f.Min = f.Any ? std::min(f.Min, v) : v;
            f.Max = f.Any ? std::max(f.Max, v) : v;
            f.Any = true;
        }
        return f;
    };
    const auto byTimeAndIndex = [](const TTimon *A, const TTimon *B) {
        return A->Time != B->Time ? A->Time < B->Time : A->Index < B->Index;
    };
    const auto load = [&](int AThreads) {
        QString out;
        auto project = OpenComparing(AThreads, file);
        if (!project)
            return out;
        TFinance &fin = *project->Fin();
        EXPECT_TRUE(fin.IsMoneyUsed());
        TRatio *max = fin.RatioByType(TRatioType::Max);
        TRatio *min = fin.RatioByType(TRatioType::Min);
        TParameterList columns;
        for (const char *name : {"Region", "Client"})
            if (TParameter *p = fin.FindParameterFromInitial(name))
                columns.push_back(p);
        EXPECT_EQ(columns.size(), std::size_t(2));
        CalculateColumnRatiosAtOnce(&fin, columns, {fin.RatioCount(), fin.RatioSum(), max, min});
        int wrong = 0, checked = 0;
        QTextStream s(&out);
        for (TParameter *p : columns) {
            for (TCluster *c : p->ClustersInitial()) {
                if (c->Timons().empty())
                    continue;
                const TFigures cur = expected(p->Name(), c->Name(), 0, 29);
                const TFigures base = expected(p->Name(), c->Name(), 30, 59);
                const TFigures got{int(c->CalculateRatioAsDouble(fin.RatioCount())),
                                   c->CalculateRatioAsDouble(fin.RatioSum()),
                                   cur.Any ? c->CalculateRatioAsDouble(min) : 0,
                                   cur.Any ? c->CalculateRatioAsDouble(max) : 0, cur.Any};
                const TFigures gotBase{int(c->CalculateRatioAsDoubleBase(fin.RatioCount())),
                                       c->CalculateRatioAsDoubleBase(fin.RatioSum()), base.Min, base.Max, base.Any};
                // The stored sum is rounded to whole units.
                const bool right = got == cur && gotBase == base && c->StoredCount() == cur.Count &&
                    c->StoredSum() == PlainSum(cur.Sum);
                wrong += right ? 0 : 1;
                ++checked;
                s << c->Name() << ':' << got.Count << ':' << got.Sum << ':' << got.Min << ':' << got.Max << ':'
                  << gotBase.Count << ':' << gotBase.Sum << '\n';
            }
            // Others: its rows by date and index (which the rows by time and index lay out).
            const TTimonList &others = p->Others() ? p->Others()->Timons() : TTimonList();
            EXPECT_TRUE(std::is_sorted(others.begin(), others.end(), byTimeAndIndex));
            s << "others";
            for (const TTimon *t : others)
                s << ' ' << t->Index;
            s << '\n';
            if (p->Name() == "Client")
                EXPECT_GE(others.size(), std::size_t(rows / 16));
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(checked, 303);
        TTimonList byTime = fin.Timons();
        std::sort(byTime.begin(), byTime.end(), byTimeAndIndex);
        EXPECT_TRUE(fin.RowsByTimeAndIndex() == byTime);
        return out;
    };
    const QString one = load(1);
    EXPECT_EQ(one, load(4));
}

TEST(ParallelSort, ALargeClusterSortsAsAStableSortWouldOnAnyThreads)
{
    const int threads = QThreadPool::globalInstance()->maxThreadCount();
    TFinance fin;
    std::vector<TTimon> records(150000);
    TTimonList shuffled;
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].Time = double(i * 7919 % 500);
        records[i].Index = int(i * 104729 % 40000);
        shuffled.push_back(&records[i]);
    }
    TTimonList expected = shuffled;
    std::stable_sort(expected.begin(), expected.end(), [](const TTimon *a, const TTimon *b) {
        return a->Time != b->Time ? a->Time < b->Time : a->Index < b->Index;
    });
    for (int n : {1, 3, 8}) {
        SCOPED_TRACE(n);
        QThreadPool::globalInstance()->setMaxThreadCount(n);
        TCluster cluster(&fin);
        cluster.EditTimons() = shuffled;
        cluster.SortByTime();
        EXPECT_TRUE(cluster.Timons() == expected);
    }
    QThreadPool::globalInstance()->setMaxThreadCount(threads);
}

// The kernel's rows in time order come from All when All already holds them so, and from
// a sort otherwise (All out of order, or a row twice, here at the edge of a block of rows).
TEST(ParallelSort, RowsByTimeAreTheTimeSortOfTheRowsOnAnyThreads)
{
    const TPoolSize pool;
    TFinance fin;
    for (int i = 0; i < 150000; ++i)
        fin.AddTimon()->Time = double(45000 + i * 7919 % 500);
    TTimonList expected = fin.Timons();
    std::stable_sort(expected.begin(), expected.end(), [](const TTimon *a, const TTimon *b) {
        return a->Time != b->Time ? a->Time < b->Time : a->Index < b->Index;
    });
    TTimonList twice = expected;
    twice[65536] = twice[65535];
    const struct
    {
        const char *Name;
        TTimonList All;
    } cases[] = {{"rows in their order", fin.Timons()}, {"rows by time", expected}, {"a row twice", twice}};
    for (const auto &c : cases)
        for (int n : {1, 3, 8}) {
            SCOPED_TRACE(testing::Message() << c.Name << ", threads " << n);
            QThreadPool::globalInstance()->setMaxThreadCount(n);
            fin.All()->EditTimons() = c.All;
            fin.DataChanged();
            EXPECT_TRUE(fin.RowsByTimeAndIndex() == expected);
            EXPECT_EQ(fin.RowIndexesByTime(), Indexes(expected));
        }
}

// All's rows in time order are the stable sort of All by time, on any number of
// threads: rows of one date in All's order, 0 and -0 one date, and past the dates a count
// takes, a sort's.
TEST(ParallelSort, TimeOrderedRowsAreTheStableTimeSortOfAllOnAnyThreads)
{
    const TPoolSize pool;
    const struct
    {
        const char *Name;
        std::function<TDateTime(int)> Time;
    } cases[] = {
        {"a few hundred dates", [](int i) { return double(45000 + i * 7919 % 500); }},
        {"0 and -0 among them", [](int i) { return i % 3 == 0 ? (i % 2 ? -0.0 : 0.0) : double(i * 7919 % 97); }},
        {"one date", [](int) { return 45000.5; }},
        {"more dates than counted", [](int i) { return 45000 + double(i * 7919 % 140000) / 7; }},
    };
    for (const auto &c : cases) {
        TFinance fin;
        for (int i = 0; i < 150000; ++i)
            fin.AddTimon()->Time = c.Time(i);
        // All in an order of its own, so that equal dates keep All's order, not the rows'.
        TTimonList all;
        for (int i = 0; i < 150000; ++i)
            all.push_back(fin.Timons()[std::size_t(i) * 104729 % 150000]);
        TTimonList expected = all;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const TTimon *a, const TTimon *b) { return a->Time < b->Time; });
        for (int n : {1, 3, 8}) {
            SCOPED_TRACE(testing::Message() << c.Name << ", threads " << n);
            QThreadPool::globalInstance()->setMaxThreadCount(n);
            fin.All()->EditTimons() = all;
            fin.DataChanged();
            EXPECT_TRUE(fin.TimeOrderedRows() == expected);
        }
    }
}

} // namespace

// A column of more distinct numbers than a piece of rows is read by pieces side by
// side: a number repeated across pieces, an empty cell, one written with a comma and a
// text that is no number give every row its own value, as one thread does.
TEST_F(ParallelLoad, AColumnOfManyDistinctNumbersReadByPiecesGivesEveryRowItsNumber)
{
    const int rows = 200000;
    const auto amountOf = [](int i) { return i % 3 == 0 ? (i % 90001) + 0.25 : i + 0.5; };
    QString text = QStringLiteral("Date;Amount;Ref\r\n");
    for (int i = 0; i < rows; ++i)
        text += QDate(2024, 1, 1).addDays(i % 200).toString("dd.MM.yyyy") + ';' + QString::number(amountOf(i), 'f', 2) +
            ';' +
            (i % 1000 == 7       ? QString()
                 : i % 1000 == 9 ? QStringLiteral("%1,5").arg(i)
                                 : QString::number(i % 5 == 0 ? i % 70001 : i)) +
            "\r\n";
    const QString file = WriteCsv("distinct-numbers.csv", text);
    QThreadPool::globalInstance()->setMaxThreadCount(4);
    auto project = Open(file);
    ASSERT_TRUE(project);
    ASSERT_EQ(project->UpdateFinance(true), TFinStatus::FinOk);
    TFinance &fin = *project->Fin();
    ASSERT_EQ(fin.Rows(), rows);
    TParameter *ref = fin.FindParameterFromInitial("Ref");
    ASSERT_NE(ref, nullptr);
    int wrong = 0;
    for (const TTimon *t : fin.Timons())
        wrong += t->Money != amountOf(t->Row - 1);
    EXPECT_EQ(wrong, 0);
    const QString four = Dump(fin);
    project.reset();
    EXPECT_TRUE(four == LoadWith(1, file));
}
