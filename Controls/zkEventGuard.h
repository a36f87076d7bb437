#pragma once

// No exception leaves an event handler: it is logged and shown, and the handler
// ends there. A message for the user (EUserReview, a project file that cannot be
// read, no document) is an ordinary error box with its reason; anything else is
// unexpected and goes to the error form with its stack.

#include <QApplication>

#include <exception>
#include <functional>

class QObject;

// Runs AHandler; an exception it raises is shown as ShowHandlerException says.
void RunHandler(const QObject *ASender, const std::function<void()> &AHandler);

// Logs AError and shows it: an error box for a message for the user, the error
// form for every other exception, nothing for a silent abort. Never throws.
void ShowHandlerException(const QObject *ASender, const std::exception &AError);

// The application object: an exception that reaches the event loop from any
// handler goes the same way instead of ending the program.
class TApplication : public QApplication
{
    Q_OBJECT

public:
    TApplication(int &argc, char **argv);

    bool notify(QObject *AReceiver, QEvent *AEvent) override;
};
