#include "Controls/zkEventGuard.h"

#include "Foundation/Runtime/zkDbgReports.h"
#include "Platform/Exception.h"

void RunHandler(const QObject *ASender, const std::function<void()> &AHandler)
{
    try {
        AHandler();
    } catch (const std::exception &e) {
        AppLog().ExceptionHandlerError(ASender, e);
    } catch (...) {
        AppLog().ExceptionHandlerError(ASender, Exception(QStringLiteral("Unknown exception")));
    }
}

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv)
{}

bool TApplication::notify(QObject *AReceiver, QEvent *AEvent)
{
    bool result = false;
    RunHandler(AReceiver, [&] { result = QApplication::notify(AReceiver, AEvent); });
    return result;
}
