/*
 * Collects, in call order, the URLs that QDesktopServices::openUrl gets for chosen schemes,
 * instead of launching an outside program.
 */
#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

// Takes the desktop's URL opening for the given schemes while it lives.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    explicit UrlRecorder(const QStringList &ASchemes) : FSchemes(ASchemes)
    {
        // Qt finds the handler by this text, so Open must stay a slot taking one QUrl.
        for (const QString &scheme : FSchemes)
            QDesktopServices::setUrlHandler(scheme, this, "Open");
    }
    ~UrlRecorder() override
    {
        // A handler set earlier for the scheme does not come back.
        for (const QString &scheme : FSchemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }

    QList<QUrl> Opened;

public Q_SLOTS:
    void Open(const QUrl &AUrl) { Opened.append(AUrl); }

private:
    QStringList FSchemes;
};
