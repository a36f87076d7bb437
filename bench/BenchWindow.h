#pragma once

// The main window as the workspace benchmarks open a file in it: offscreen, through the
// open road, every column of the file analysed. A dialog that comes up is reported and
// refused, so a run never waits for a person.

#include "Controls/dmMainUnit.h"
#include "Forms/fmMain.h"
#include "Forms/zkStartup.h"
#include "Forms/zkWorkspaceOpenRoad.h"
#include "Frames/Analyze/frmAnalyze.h"
#include "Kernel/zkProject.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include <cstdio>
#include <memory>

inline double Ms(QElapsedTimer &ATimer)
{
    return ATimer.nsecsElapsed() / 1e6;
}

class TBenchWindow
{
public:
    TBenchWindow()
    {
        QObject::connect(&FWatchdog, &QTimer::timeout, [] {
            if (auto *modal = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                std::fprintf(stderr, "dialog %s:", modal->metaObject()->className());
                for (QLabel *label : modal->findChildren<QLabel *>())
                    std::fprintf(stderr, " %s", qPrintable(label->text().left(200)));
                std::fprintf(stderr, "\n");
                modal->reject();
            }
        });
        FWatchdog.start(1000);
        FWindow.SetOpenRoad(std::make_unique<TWorkspaceOpenRoad>(FWindow));
        FWindow.resize(1600, 1000);
        FWindow.show();
        QApplication::processEvents();
    }

    TMainForm &Window() { return FWindow; }

    // The file opened through the open road; null, said on stderr, when no analysis came of it.
    TFrameAnalyze *Open(const char *AFileName)
    {
        FWindow.LoadDocument(QString::fromLocal8Bit(AFileName));
        auto *frame = dynamic_cast<TFrameAnalyze *>(FWindow.CurFrame());
        if (!frame)
            std::fprintf(stderr, "no analysis was opened\n");
        return frame;
    }

private:
    // Set before the window is made, as the application does.
    struct TAnalyseAllColumns
    {
        TAnalyseAllColumns() { TProject::SetSettingsDialog(&TWorkspaceOpenRoad::AnalyseAllColumns); }
    };

    TApplicationModules FModules;
    QTimer FWatchdog;
    TdmMain FDataModule;
    TAnalyseAllColumns FAnalyseAllColumns;
    TMainForm FWindow;
};
