#include "Forms/zkOpenQueue.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString FileNamePartOf(const QString &AFileName)
{
    const qsizetype slash = std::max(AFileName.lastIndexOf(QLatin1Char('/')), AFileName.lastIndexOf(QLatin1Char('\\')));
    return AFileName.mid(slash + 1);
}

// A sub-project is named relative to the folder of its project file: a name that
// could open a file elsewhere (absolute, or stepping up with "..") is not followed.
bool StaysInItsFolder(const QString &AName)
{
    QString path = AName;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return !QDir::isAbsolutePath(path) && !path.split(QLatin1Char('/')).contains(QStringLiteral(".."));
}

} // namespace

QString TOpenQueue::CycleMessage(const QString &AFileName)
{
    return QStringLiteral("The sub-project \"%1\" leads back to a project that is being opened; it is skipped.")
        .arg(AFileName);
}

QString TOpenQueue::OutsideMessage(const QString &AName)
{
    return QStringLiteral("The sub-project \"%1\" does not lie in the folder of its project; it is not opened.")
        .arg(AName);
}

QString TOpenQueue::Key(const QString &AFileName)
{
    return QDir::cleanPath(QFileInfo(AFileName).absoluteFilePath());
}

bool TOpenQueue::EnqueueOpenDocument(const QString &AFileName, bool ANoUser)
{
    FSite.HideTutorial();
    // A lesson always starts from a freshly loaded sample: its open tab (the same file)
    // goes first, through the save prompt.
    if (!AFileName.isEmpty() && FileNamePartOf(AFileName) == FSite.LessonFileName() &&
        FSite.ActiveTabByFileName(AFileName))
        FSite.CloseActiveTab();
    FQueue.push_back({AFileName, ANoUser});
    if (!FRunning)
        RunQueue();
    return true;
}

void TOpenQueue::RunQueue()
{
    FRunning = true;
    // Each request is removed exactly once, after its load, whatever the load did.
    while (!FQueue.empty()) {
        const TOpenParams head = FQueue.front();
        try {
            LoadNextDocument(head.FileName, head.NoUser);
        } catch (const std::exception &e) {
            FQueue.pop_front();
            FOpening.clear();
            try {
                FSite.ShowException(e);
            } catch (...) {
                FRunning = false;
                throw;
            }
            continue;
        } catch (...) {
            FQueue.pop_front();
            FOpening.clear();
            FRunning = false;
            throw;
        }
        FQueue.pop_front();
    }
    FRunning = false;
}

void TOpenQueue::LoadNextDocument(const QString &AFileName, bool ANoUser)
{
    // A picked file is one that may be open already, like a named one.
    const QString fileName = AFileName.isEmpty() ? FSite.ChooseFileName() : AFileName;
    if (fileName.isEmpty() || FSite.ActiveTabByFileName(fileName))
        return;
    std::unique_ptr<IOpeningProject> project = FSite.CreateFromFileName(fileName);
    if (!project)
        return;
    const QString own = project->FileName().isEmpty() ? fileName : project->FileName();
    const QString key = own.isEmpty() ? QString() : Key(own);
    if (!key.isEmpty())
        FOpening.insert(key);
    struct TLeave
    {
        QSet<QString> &Set;
        QString Key;
        ~TLeave()
        {
            if (!Key.isEmpty())
                Set.remove(Key);
        }
    } leave{FOpening, key};

    // Sub-projects open first, each in its own tab, before the project naming them.
    const QString folder = QFileInfo(own).absolutePath();
    for (const QString &name : project->SubProjects()) {
        if (!StaysInItsFolder(name)) {
            FSite.ShowMessage(OutsideMessage(name));
            continue;
        }
        const QString path = QDir(folder).filePath(name);
        if (!FSite.FileExists(path))
            continue;
        if (FOpening.contains(Key(path))) {
            FSite.ShowMessage(CycleMessage(path));
            continue;
        }
        LoadNextDocument(path, false);
    }
    FSite.CreateProjectTab(std::move(project), ANoUser);
    FSite.ClearFullUpdate();
}
