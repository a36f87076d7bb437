#pragma once

// The queue of open requests: loads run one after the other, even when requests
// arrive while a load still asks the user questions. The queue decides; the site
// (the main window with the project layer, or a fake in tests) does the work.

#include "Forms/zkOpenRoad.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <exception>
#include <memory>

// A created project while it is being opened.
class IOpeningProject
{
public:
    virtual ~IOpeningProject() = default;
    // The full name of its project file; empty for a data file.
    virtual QString FileName() const = 0;
    // The sub-projects its project file names, relative to its folder.
    virtual QStringList SubProjects() const = 0;
};

class IOpenSite
{
public:
    virtual ~IOpenSite() = default;
    virtual void HideTutorial() = 0;
    // The tutorials' sample project, without folder ("Deals.qrd").
    virtual QString LessonFileName() const = 0;
    // Activates the tab of that file (matched by full path); true when open.
    virtual bool ActiveTabByFileName(const QString &AFileName) = 0;
    // The open dialog for a request without a file name; empty when cancelled.
    virtual QString ChooseFileName() = 0;
    // Closes the active document tab through its save prompt; false when it stays.
    virtual bool CloseActiveTab() = 0;
    // Null when cancelled, failed or without documents. May raise.
    virtual std::unique_ptr<IOpeningProject> CreateFromFileName(const QString &AFileName) = 0;
    virtual bool FileExists(const QString &AFileName) const = 0;
    // Loads the kernel and shows the project in a tab, or frees it. May raise.
    virtual void CreateProjectTab(std::unique_ptr<IOpeningProject> AProject, bool ANoUser) = 0;
    // A requested full update applies to one created project only.
    virtual void ClearFullUpdate() = 0;
    virtual void ShowMessage(const QString &AText) = 0;
    // A load that raised; the queue goes on after it.
    virtual void ShowException(const std::exception &AError) = 0;
};

class TOpenQueue
{
public:
    explicit TOpenQueue(IOpenSite &ASite) : FSite(ASite) {}

    // Queues a request and, when no load runs, processes the queue; true.
    bool EnqueueOpenDocument(const QString &AFileName, bool ANoUser);
    // The requests not yet finished (the head is the one loading).
    const std::deque<TOpenParams> &Queue() const { return FQueue; }
    bool IsLoading() const { return FRunning; }

    // The text that refuses a sub-project leading back to a project being opened.
    static QString CycleMessage(const QString &AFileName);
    // The text that refuses a sub-project named outside the folder of its project.
    static QString OutsideMessage(const QString &AName);

private:
    void RunQueue();
    void LoadNextDocument(const QString &AFileName, bool ANoUser);
    static QString Key(const QString &AFileName);

    IOpenSite &FSite;
    std::deque<TOpenParams> FQueue;
    // Project files being opened, by full path: a sub-project among them is a cycle.
    QSet<QString> FOpening;
    bool FRunning = false;
};
