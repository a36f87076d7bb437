#pragma once

// A project over a small sales table (a date, "Responsible", "Region", an amount)
// loaded in memory, with the scripted user interface, for the models and the
// dialog of the "Filters, ratios" editor.

#include "Frames/FrameFixture.h"

#include "Foundation/Project/QRD.h"
#include "Foundation/Text/zkFormat.h"
#include "Foundation/Vocabulary/zkConstants.h"

class FiltersRatiosFixture : public FrameFixture
{
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        FSavedFormat = FormatSettings();
        FSavedClustersNumber = ClustersNumber;
    }
    void TearDown() override
    {
        Project.reset();
        Other.reset();
        FormatSettings() = FSavedFormat;
        ClustersNumber = FSavedClustersNumber;
        FrameFixture::TearDown();
    }

    static TGridArray SalesTable()
    {
        TGridArray data;
        data.append({"Date", "Responsible", "Region", "Amount"});
        const char *const rows[][3] = {{"Ann", "north", "100"}, {"Bob", "South", "250"}, {"Ann", "East", "75"},
                                       {"Cid", "north", "20"},  {"Bob", "West", "60"},   {"Dee", "South", "300"}};
        int day = 1;
        for (const auto &row : rows)
            data.append({QStringLiteral("2024-05-%1").arg(day++, 2, 10, QLatin1Char('0')), row[0], row[1], row[2]});
        return data;
    }

    // One text column "Client" with ACount distinct values, and an amount.
    static TGridArray ManyClients(int ACount, const QString &AColumn = QStringLiteral("Client"))
    {
        TGridArray data;
        data.append({"Date", AColumn, "Amount"});
        for (int i = 0; i < ACount; ++i)
            data.append({QStringLiteral("2024-05-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0')),
                         QStringLiteral("C%1").arg(i, 4, 10, QLatin1Char('0')), QString::number(i + 1)});
        return data;
    }

    // The tests make their own filters: the default filter a new project gets goes.
    TProject &Open(const TGridArray &AData = SalesTable())
    {
        Project = MakeProjectOf(AData);
        Filters().Clear();
        return *Project;
    }
    TQRDQrdFile &Qrd() { return *Project->QrdFile(); }
    TFinance &Fin() { return *Project->Fin(); }
    TQRDFilters &Filters() { return *Qrd().Kernel()->Code()->Filters(); }
    TQRDCustomRatios &Ratios() { return *Qrd().Kernel()->Code()->CustomRatios(); }

    TQRDFilter &AddFilter(const QString &AName, int APoints = 0)
    {
        TQRDFilter *filter = Filters().Add();
        filter->Name = AName;
        filter->Scoring()->Points = APoints;
        return *filter;
    }
    TQRDRatio &AddRatio(const QString &AName)
    {
        TQRDRatio *ratio = Ratios().Add();
        ratio->Name = AName;
        return *ratio;
    }
    QStringList FilterNames()
    {
        QStringList names;
        Filters().FillStringList(names);
        return names;
    }
    QStringList RatioNames()
    {
        QStringList names;
        Ratios().FillStringList(names);
        return names;
    }
    static void UseDecimalComma()
    {
        FormatSettings().DecimalSeparator = QLatin1Char(',');
        FormatSettings().ThousandSeparator = QLatin1Char(' ');
    }

    std::unique_ptr<TProject> Project;
    // A second open analysis, for links to ratios of other files.
    std::unique_ptr<TProject> Other;

private:
    TFormatSettings FSavedFormat;
    int FSavedClustersNumber = 17;
};
