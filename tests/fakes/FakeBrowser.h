#pragma once

// The user interface of a test whose code opens addresses in the browser (an
// OAuth sign-in): besides recording every call, it visits the address it is
// asked to open as a browser would, following redirects, while the code under
// test waits in its event loop. OnOpen replaces the visit when set.

#include "FakeUserInterface.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <functional>
#include <memory>

class FakeBrowser : public FakeUserInterface
{
public:
    struct Visit
    {
        QString Url;
        QString FinalUrl;
        int Status = 0;
        QByteArray Body;
        bool Finished = false;
    };

    std::function<void(FakeBrowser &ABrowser, const QString &AUrl)> OnOpen;
    QList<std::shared_ptr<Visit>> Visits;

    void OpenUrl(const QString &AUrl) override
    {
        FakeUserInterface::OpenUrl(AUrl);
        if (OnOpen)
            OnOpen(*this, AUrl);
        else
            Get(AUrl);
    }

    // Starts a GET as a browser would (redirects followed); the result fills in
    // once the event loop has run, and AThen runs after that.
    std::shared_ptr<Visit> Get(const QString &AUrl, std::function<void()> AThen = {})
    {
        auto visit = std::make_shared<Visit>();
        visit->Url = AUrl;
        Visits.append(visit);
        QNetworkRequest request{QUrl(AUrl)};
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply *reply = FManager.get(request);
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, visit, AThen] {
            visit->FinalUrl = reply->url().toString();
            visit->Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            visit->Body = reply->readAll();
            visit->Finished = true;
            reply->deleteLater();
            if (AThen)
                AThen();
        });
        return visit;
    }

    // Runs the event loop until every visit has its reply (at most ten seconds,
    // a guard against a hanging test, not a time measured).
    bool WaitForVisits()
    {
        QEventLoop loop;
        QTimer poll, guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (AllFinished())
                loop.quit();
        });
        if (AllFinished())
            return true;
        poll.start(5);
        guard.start(10000);
        loop.exec();
        return AllFinished();
    }

private:
    bool AllFinished() const
    {
        for (const auto &visit : Visits)
            if (!visit->Finished)
                return false;
        return true;
    }

    QNetworkAccessManager FManager;
};
