#pragma once

// The application of a workspace benchmark: offscreen, with its preferences in a folder of
// its own that goes with the run, so no run reads or changes the user's settings.

#include "Platform/Preferences/zkPreferences.h"

#include <QApplication>
#include <QByteArray>
#include <QTemporaryDir>

class TBenchApplication
{
public:
    TBenchApplication(int &AArgc, char **AArgv) : FApp((qputenv("QT_QPA_PLATFORM", "offscreen"), AArgc), AArgv)
    {
        TPreferences::SetDefaultFileName(FDir.filePath("bench.ini"));
    }

private:
    QApplication FApp;
    QTemporaryDir FDir;
};
