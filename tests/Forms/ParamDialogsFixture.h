#pragma once

// A frame over a small table of clients (twelve of them, each with its own number
// of rows) with a numeric amount, and the shared image list, for the dialogs that
// edit one column of the frame.

#include "Frames/FrameFixture.h"

#include "Controls/dmMainUnit.h"

#include <QDir>

class ParamDialogsFixture : public FrameFixture
{
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        DataModuleObject = std::make_unique<TdmMain>();
    }
    void TearDown() override
    {
        Frame.reset();
        DataModuleObject.reset();
        FrameFixture::TearDown();
    }

    static QStringList ClientNames()
    {
        return {"Ann", "Bob", "Cyrill", "Dora", "Eve", "Fred", "Gina", "Hugo", "Ivan", "Jane", "Karl", "Lena"};
    }

    // Client i has 13 - i rows in May 2024; the amounts are all different.
    static TGridArray ClientTable()
    {
        TGridArray data;
        data.append({"Date", "Client", "Amount"});
        const QStringList names = ClientNames();
        for (int i = 0; i < names.size(); ++i)
            for (int r = 0; r < 13 - i; ++r)
                data.append({QStringLiteral("2024-05-%1").arg(1 + r, 2, 10, QLatin1Char('0')), names[i],
                             QString::number(10 * (i + 1) + r)});
        return data;
    }

    // A table of one text and one number column.
    static TGridArray AmountTable(const QStringList &AAmounts)
    {
        TGridArray data;
        data.append({"Date", "Client", "Amount"});
        for (int i = 0; i < AAmounts.size(); ++i)
            data.append({QStringLiteral("2024-05-%1").arg(1 + i % 14, 2, 10, QLatin1Char('0')), ClientNames()[i % 12],
                         AAmounts[i]});
        return data;
    }

    TFrameAnalyze &OpenFrame(const TGridArray &AData = ClientTable())
    {
        Frame = MakeFrame(MakeProjectOf(AData));
        return *Frame;
    }
    TFinance &Kernel() { return *Frame->Fin(); }
    TParameter &P(const QString &AName)
    {
        TParameter *p = Param(Kernel(), AName);
        EXPECT_NE(p, nullptr) << AName.toStdString();
        return *p;
    }
    // Kept beside the test binary for a look.
    static void Keep(const QImage &AImage, const QString &AName) { AImage.save(TestImagePath(AName)); }

    std::unique_ptr<TdmMain> DataModuleObject;
    std::unique_ptr<TFrameAnalyze> Frame;
};
