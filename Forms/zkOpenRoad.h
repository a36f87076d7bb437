#pragma once

// Where every way of opening a document ends: the File menu and the start page,
// a recent document, the reopening at start-up and the tutorials' sample hand
// their requests to the main window's road.

#include <QList>
#include <QString>

// One request; an empty FileName lets the user pick the file. NoUser: no
// questions to the user while it is opened.
struct TOpenParams
{
    QString FileName;
    bool NoUser = false;

    bool operator==(const TOpenParams &) const = default;
};

class IOpenRoad
{
public:
    virtual ~IOpenRoad() = default;

    // Queues a request; true when it was taken.
    virtual bool EnqueueOpenDocument(const QString &AFileName, bool ANoUser) = 0;
    // A server or online source by its define name ("Bitrix24").
    virtual void OpenDefinedSource(const QString &ADefineName) = 0;
    // The tutorials' sample project.
    virtual void OpenExampleProject() = 0;
};

// The road until projects can be opened: it keeps the requests, in order, and
// lets a source kind say whether it can be created at all.
class TPendingOpenRoad final : public IOpenRoad
{
public:
    bool EnqueueOpenDocument(const QString &AFileName, bool ANoUser) override;
    // Creates the source's document, which raises for a kind that is not available.
    void OpenDefinedSource(const QString &ADefineName) override;
    void OpenExampleProject() override;

    const QList<TOpenParams> &Requests() const { return FRequests; }
    const QStringList &DefinedSources() const { return FDefinedSources; }
    int ExampleRequests() const { return FExampleRequests; }

private:
    QList<TOpenParams> FRequests;
    QStringList FDefinedSources;
    int FExampleRequests = 0;
};
