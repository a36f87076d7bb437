#include "Controls/dmMainUnit.h"
#include "Controls/zkEventGuard.h"
#include "Forms/fTimeMoney.h"
#include "Forms/fmMain.h"
#include "Forms/fmSplash.h"
#include "Forms/zkQtUserInterface.h"
#include "Forms/zkStartup.h"
#include "Forms/zkWorkspaceOpenRoad.h"
#include "Foundation/Runtime/zkHeap.h"

#include <memory>

int main(int argc, char **argv)
{
    // Large tables load faster on huge pages; where the system gives them without waits
    // this starts the program again once with them.
    StartWithLargePages(argv);
    // Qt needs its application object before any module can start.
    TApplication app(argc, argv);
    SetApplicationInfo();

    int result = 0;
    {
        TApplicationModules modules;
        std::unique_ptr<TdmMain> dataModule;
        std::unique_ptr<TMainForm> mainForm;
        TfmSplash splash({[&] { dataModule = std::make_unique<TdmMain>(); },
                          [&] {
                              mainForm = std::make_unique<TMainForm>();
                              mainForm->SetOpenRoad(std::make_unique<TWorkspaceOpenRoad>(*mainForm));
                              return mainForm.get();
                          }});
        modules.UserInterface().ErrorForm();
        // A first load asks for the date, the sum and the columns to analyse.
        RegisterTimeMoney();
        splash.show();
        result = app.exec();
        // The window goes before the settings it writes to.
        mainForm.reset();
        UnregisterTimeMoney();
        dataModule.reset();
    }
    return result;
}
