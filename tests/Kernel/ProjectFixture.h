#pragma once

// What the project tests share: registered document kinds, a recording UI, a fixed
// clock, the options dialog answered by the test, a scripted bad-number prompt, and
// the figures of a sales table computed from its CSV text without the kernel.

#include "AcceptOfferedSettings.h"
#include "FakeUserInterface.h"
#include "TestFiles.h"

#include "Kernel/fDataError.h"
#include "Kernel/zkProject.h"

#include "Documents/zkDataManager.h"
#include "Documents/zkDocumentKinds.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <cmath>
#include <deque>
#include <map>

// Presses the buttons the test queued, one per prompt (none left: closes the window),
// and records what each prompt showed.
class ScriptedDataErrorView final : public IDataErrorView
{
public:
    enum class Press { Abort, Ignore, IgnoreAll, Cancel, Close };
    struct Shown
    {
        QString Row, Column, Message;
    };

    std::deque<Press> Presses;
    QList<Shown> Prompts;

    void ShowModal(TfmDataError &AForm) override
    {
        Prompts.append({AForm.lbRow, AForm.lbColumn, AForm.lbMessage});
        const Press press = Presses.empty() ? Press::Close : Presses.front();
        if (!Presses.empty())
            Presses.pop_front();
        switch (press) {
        case Press::Abort:
            AForm.Button1Click();
            break;
        case Press::Ignore:
            AForm.Button2Click();
            break;
        case Press::IgnoreAll:
            AForm.Button3Click();
            break;
        case Press::Cancel:
            AForm.Button4Click();
            break;
        case Press::Close:
            break;
        }
    }

private:
    TScopedService<IDataErrorView> FRegistration{DataErrorViewSlot(), this};
};

// A document that is no file, holding the table the test gives it.
class TTableDocument : public TDocument
{
public:
    explicit TTableDocument(const TGridArray &AData = {}) { SetData(AData); }
    QString GetFileTypes() const override { return {}; }
    QString GetFilterString() const override { return {}; }
    bool GetIsFile() const override { return false; }
    bool Reload() override { return true; }
};

// One row of the sales fixture as the test reads it.
struct SalesRow
{
    QDate Day;
    QString Manager, Region, Channel;
    double Amount = 0;
    int Qty = 0;
};

inline QList<SalesRow> ReadSalesCsv(const QString &APath)
{
    QList<SalesRow> rows;
    const QStringList lines = QString::fromUtf8(ReadTestFile(APath)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList f = lines[i].split(QLatin1Char(';'));
        SalesRow r;
        r.Day = QDate::fromString(f[0], QStringLiteral("dd.MM.yyyy"));
        r.Manager = f[1];
        r.Region = f[2];
        r.Amount = QString(f[3]).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
        r.Qty = f[4].toInt();
        r.Channel = f[5];
        rows.append(r);
    }
    return rows;
}

// Count and sum of the rows of one cluster in the current and in the base period.
struct PeriodFigures
{
    int Count = 0;
    double Sum = 0;
    int BaseCount = 0;
    double BaseSum = 0;
};

// Per folded text of a column: the figures of its rows whose day lies in the periods
// (whole days, both ends included).
template <typename TKey>
std::map<QString, PeriodFigures> ExpectedFigures(const QList<SalesRow> &ARows, TKey AKey, QDate ACurFrom, QDate ACurTo,
                                                 QDate ABaseFrom, QDate ABaseTo)
{
    std::map<QString, PeriodFigures> out;
    for (const SalesRow &r : ARows) {
        PeriodFigures &f = out[AKey(r).toCaseFolded()];
        if (r.Day >= ACurFrom && r.Day <= ACurTo) {
            ++f.Count;
            f.Sum += r.Amount;
        } else if (r.Day >= ABaseFrom && r.Day <= ABaseTo) {
            ++f.BaseCount;
            f.BaseSum += r.Amount;
        }
    }
    return out;
}

class ProjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GlobalStrings = TGlobalStrings::EnglishDefaults();
        GlobalStringsBase = GlobalStrings;
        TDataManager::UnInitialize();
        RegisterDocumentTypes();
        TProject::SetSettingsDialog([this](TFinance *AFin, bool ASilent) {
            ++SettingsShown;
            LastSilent = ASilent;
            if (!ConfirmSettings)
                return false;
            return AcceptOfferedSettings(AFin);
        });
    }
    void TearDown() override
    {
        TProject::SetSettingsDialog(nullptr);
        TDataManager::UnInitialize();
    }

    // A project of the file, its kernel on the test's clock.
    std::unique_ptr<TProject> Open(const QString &APath)
    {
        std::unique_ptr<TProject> project;
        EXPECT_TRUE(TProject::CreateFromFileName(APath, project)) << APath.toStdString();
        if (project)
            project->Fin()->SetClock(&Clock);
        return project;
    }

    // What the analysis frame does before it saves: the grid's columns into the project file.
    static void SaveColumns(TProject &AProject)
    {
        AProject.SaveColumnSettingAndCache(std::vector<float>(AProject.Fin()->Parameters().size() + 1, 120.0f));
    }

    QString WriteCsv(const QString &AName, const QString &AText)
    {
        return WriteTestFile(Dir.filePath(AName), AText.toUtf8());
    }

    FakeUserInterface Ui;
    TFixedKernelClock Clock{EncodeDateTime(2024, 5, 15, 14, 0, 0)};
    QTemporaryDir Dir;
    int SettingsShown = 0;
    bool LastSilent = false;
    bool ConfirmSettings = true;
};
