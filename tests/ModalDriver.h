#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Drives the next modal dialog from the event loop its exec() runs, so no test
// blocks: AAction runs once a modal widget is up. A dialog still open
// ATimeoutMs later is rejected and the test fails instead of hanging.
inline void WhenModal(std::function<void(QWidget *)> AAction, int ATimeoutMs = 5000)
{
    static int generation = 0;
    const int mine = ++generation;
    auto *poll = new QTimer(qApp);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(poll, &QTimer::timeout, poll, [poll, started, AAction, ATimeoutMs, mine] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal) {
            if (started->elapsed() > ATimeoutMs) {
                ADD_FAILURE() << "no modal dialog came up";
                poll->stop();
                poll->deleteLater();
            }
            return;
        }
        poll->stop();
        poll->deleteLater();
        QPointer<QWidget> guard(modal);
        AAction(modal);
        QTimer::singleShot(ATimeoutMs, qApp, [guard, mine] {
            if (mine != generation || !guard || !guard->isVisible())
                return;
            ADD_FAILURE() << "the dialog was left open";
            if (auto *dialog = qobject_cast<QDialog *>(guard.data()))
                dialog->reject();
            else
                guard->close();
        });
    });
    poll->start(5);
}

template <typename T>
T *Child(QWidget *AParent, const char *AName)
{
    T *child = AParent->findChild<T *>(QLatin1String(AName));
    EXPECT_NE(child, nullptr) << AName;
    return child;
}
