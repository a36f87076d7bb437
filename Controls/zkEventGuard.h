#pragma once

// No exception leaves an event handler: it is logged and shown on the error
// form (a message for the user without its stack), and the handler ends there.

#include <QApplication>

#include <functional>

class QObject;

// Runs AHandler; an exception it raises goes to the application's handler.
void RunHandler(const QObject *ASender, const std::function<void()> &AHandler);

// The application object: an exception that reaches the event loop from any
// handler goes the same way instead of ending the program.
class TApplication : public QApplication
{
    Q_OBJECT

public:
    TApplication(int &argc, char **argv);

    bool notify(QObject *AReceiver, QEvent *AEvent) override;
};
