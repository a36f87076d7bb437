#include "Foundation/Runtime/System.Threading.AsynAwait.h"

#include "Foundation/Runtime/zkDbgReports.h"
#include "Platform/Exception.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>

namespace {

QCoreApplication *RequireApplication(const char *ACaller)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        throw Exception(QStringLiteral("%1 needs the application object").arg(QLatin1String(ACaller)));
    return app;
}

// No exception may leave a call delivered by the event loop: the application's
// handler logs it and shows the error form.
void RunGuarded(const TProc &AProc)
{
    try {
        AProc();
    } catch (const std::exception &e) {
        AppLog().ExceptionHandlerError(nullptr, e);
    } catch (...) {
        AppLog().ExceptionHandlerError(nullptr, Exception(QStringLiteral("Unknown exception")));
    }
}

// Sleeps in short slices so that a closing application is not held up.
bool SleepUnlessClosing(int AMsecs)
{
    QElapsedTimer clock;
    clock.start();
    for (qint64 left = AMsecs; left > 0; left = AMsecs - clock.elapsed()) {
        if (QCoreApplication::closingDown())
            return false;
        QThread::msleep(ulong(std::min<qint64>(left, 20)));
    }
    return !QCoreApplication::closingDown();
}

// Releases the waiting pool task when the last copy of the delivered call goes,
// whether it ran or was dropped unrun.
struct TReleaseOnDestroy
{
    std::shared_ptr<QSemaphore> Done;
    ~TReleaseOnDestroy() { Done->release(); }
};

} // namespace

void AsyncWait(int ATimeOut, TProc AProc)
{
    QCoreApplication *app = RequireApplication("AsyncWait");
    const int timeOut = std::max(0, ATimeOut);
    QElapsedTimer clock;
    clock.start();
    // A timer of the main thread does the waiting, so the order of delivery
    // follows the delays even when the pool has few threads.
    auto schedule = [app, timeOut, clock, proc = std::move(AProc)]() {
        const int left = int(std::max<qint64>(0, timeOut - clock.elapsed()));
        QTimer::singleShot(left, app, [proc] { RunGuarded(proc); });
    };
    if (QThread::currentThread() == app->thread())
        schedule();
    else
        QMetaObject::invokeMethod(app, std::move(schedule), Qt::QueuedConnection);
}

void TAsyncComponentHelper::AWait(QObject *AComponent, int ATimeOut, QObject *ASender, TNotifyEvent Event)
{
    QCoreApplication *app = RequireApplication("TAsyncComponentHelper.AWait");
    const bool hasComponent = AComponent != nullptr;
    QPointer<QObject> component(AComponent);
    QThreadPool::globalInstance()->start([=]() {
        if (!SleepUnlessClosing(ATimeOut))
            return;
        auto done = std::make_shared<QSemaphore>(0);
        {
            auto release = std::make_shared<TReleaseOnDestroy>(TReleaseOnDestroy{done});
            QMetaObject::invokeMethod(
                app,
                [=]() {
                    Q_UNUSED(release)
                    if (!hasComponent || component)
                        RunGuarded([&] { Event(ASender); });
                },
                Qt::QueuedConnection);
        }
        while (!done->tryAcquire(1, 20))
            if (QCoreApplication::closingDown())
                return;
    });
}

IAsyncResult TAsyncComponentHelper::BeginInvoke(QObject *AComponent, QObject *ASender, TNotifyEvent AEvent)
{
    QObject *target = AComponent ? AComponent : RequireApplication("TAsyncComponentHelper.BeginInvoke");
    auto result = std::make_shared<TAsyncResult>();
    QMetaObject::invokeMethod(
        target,
        [result, ASender, Event = std::move(AEvent)]() {
            RunGuarded([&] { Event(ASender); });
            result->FCompleted = true;
        },
        Qt::QueuedConnection);
    return result;
}
