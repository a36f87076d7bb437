/*
 * Confines an exception to the handler that raised it. TApplication::notify delivers events
 * through RunHandler, which catches whatever comes out and passes it to ShowHandlerException.
 * There the dynamic type decides: an EUserReview is logged as a warning and shown in a message
 * box, and other exceptions go to the log's error handler.
 */
#include "Controls/zkEventGuard.h"

#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Platform/Exception.h"

void ShowHandlerException(const QObject *ASender, const std::exception &AError)
{
    const auto *review = dynamic_cast<const EUserReview *>(&AError);
    if (!review) {
        AppLog().ExceptionHandlerError(ASender, AError);
        return;
    }
    // Logged with its stack like any other, but shown as what it is: the reason.
    AppLog().ExceptionHandlerWarn(ASender, AError);
    try {
        QString text = review->Message();
        if (!review->HelpUrl().isEmpty())
            text += QStringLiteral("\n\n") + review->HelpUrl();
        UserInterface().ShowMessage(TMsgDlgType::mtError, text);
    } catch (...) {
        // the handlers are the last stop for exceptions: they never raise
    }
}

void RunHandler(const QObject *ASender, const std::function<void()> &AHandler)
{
    try {
        AHandler();
    } catch (const std::exception &e) {
        ShowHandlerException(ASender, e);
    } catch (...) {
        ShowHandlerException(ASender, Exception(QStringLiteral("Unknown exception")));
    }
}

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv)
{}

bool TApplication::notify(QObject *AReceiver, QEvent *AEvent)
{
    // Stays false when delivery throws, so the event then counts as not handled.
    bool result = false;
    RunHandler(AReceiver, [&] { result = QApplication::notify(AReceiver, AEvent); });
    return result;
}
