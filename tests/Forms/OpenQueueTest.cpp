// The open queue against a fake site: order, requests arriving during a load,
// sub-projects (missing, cyclic, outside their folder), a failing open, same-named files, the sample.

#include "Forms/zkOpenQueue.h"

#include <QDir>
#include <QHash>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

// Runs the open queue against a site that opens nothing and only records. A request makes the
// queue ask the site to activate a tab, choose a name, create a project and finally take that
// project as a tab. The load happens inside EnqueueOpenDocument, so the tests set the site's
// switches first and read its log and tabs as soon as the call returns. Requests made in the
// middle of a load come in through the OnCreate hook.
class FakeProject final : public IOpeningProject
{
public:
    FakeProject(QString AFile, QStringList ASubs) : FFile(std::move(AFile)), FSubs(std::move(ASubs)) {}
    // Only a .qrd file counts as a saved project, so "/d/s.csv" gives an empty name here while
    // FFile still holds the path.
    QString FileName() const override { return FFile.endsWith(".qrd") ? FFile : QString(); }
    QStringList SubProjects() const override { return FSubs; }
    QString FFile;
    QStringList FSubs;
};

class FakeSite final : public IOpenSite
{
public:
    void HideTutorial() override {}
    QString LessonFileName() const override { return "Deals.qrd"; }
    // A miss leaves Active as it was, so a failed lookup can't be mistaken for a switch of tabs.
    bool ActiveTabByFileName(const QString &AFileName) override
    {
        const int i = int(Tabs.indexOf(AFileName));
        if (i >= 0)
            Active = i;
        return i >= 0;
    }
    QString ChooseFileName() override
    {
        Log << "choose";
        return Chosen.isEmpty() ? QString() : Chosen.takeFirst();
    }
    // Logged before the answer is given, so a refused prompt can be seen too. Active must be the
    // index of an open tab.
    bool CloseActiveTab() override
    {
        Log << "prompt:" + Tabs[Active];
        if (!PromptAllows)
            return false;
        Tabs.removeAt(Active);
        return true;
    }
    std::unique_ptr<IOpeningProject> CreateFromFileName(const QString &AFileName) override
    {
        Log << "create:" + AFileName;
        // Runs before the failure and cancel checks, so even a load that is about to throw can add
        // requests first.
        if (OnCreate)
            OnCreate(AFileName);
        if (Fails.contains(AFileName))
            throw std::runtime_error("cannot read");
        if (Cancelled.contains(AFileName))
            return nullptr;
        return std::make_unique<FakeProject>(AFileName, Subs.value(AFileName));
    }
    bool FileExists(const QString &AFileName) const override { return !Missing.contains(AFileName); }
    void CreateProjectTab(std::unique_ptr<IOpeningProject> AProject, bool) override
    {
        // Read from FFile, because FileName() is empty for a data file. The project itself is
        // freed on return and only its name is kept as the tab.
        const QString name = static_cast<FakeProject &>(*AProject).FFile;
        Log << "tab:" + name;
        Tabs << name;
        Active = int(Tabs.size()) - 1;
    }
    void ClearFullUpdate() override {}
    void ShowMessage(const QString &AText) override { Log << "message:" + AText; }
    void ShowException(const std::exception &AError) override { Log << QString("error:") + AError.what(); }

    QStringList Log;
    QStringList Chosen; // the open dialog's answers; empty: cancelled
    QStringList Tabs;
    int Active = -1;
    bool PromptAllows = true;
    // Full paths: the first set throws, the second returns null, and the third is reported as not
    // existing.
    QSet<QString> Fails, Cancelled, Missing;
    // The key is the project's full path, the values are sub-project names just as the project
    // would list them.
    QHash<QString, QStringList> Subs;
    std::function<void(const QString &)> OnCreate;
};

class OpenQueueTest : public ::testing::Test
{
protected:
    // Declared before the queue, which is built on a reference to it and is destroyed before it.
    FakeSite Site;
    TOpenQueue Queue{Site};
};

TEST_F(OpenQueueTest, RequestsArrivingDuringALoadWaitForIt)
{
    // The first load asks the user; meanwhile two more files are dropped.
    Site.OnCreate = [this](const QString &AFile) {
        if (AFile == "/d/a.csv") {
            Queue.EnqueueOpenDocument("/d/b.csv", false);
            Queue.EnqueueOpenDocument("/d/c.csv", false);
            // The request being loaded stays in the queue until it is done, so a counts along with
            // b and c.
            EXPECT_EQ(Queue.Queue().size(), 3u);
            EXPECT_EQ(Site.Log.filter("create:").size(), 1);
        }
    };
    // This one call returns only after b and c have been opened as well, in the order they
    // arrived.
    Queue.EnqueueOpenDocument("/d/a.csv", false);
    EXPECT_EQ(Site.Log,
              QStringList({"create:/d/a.csv", "tab:/d/a.csv", "create:/d/b.csv", "tab:/d/b.csv", "create:/d/c.csv",
                           "tab:/d/c.csv"}));
    EXPECT_TRUE(Queue.Queue().empty());
    EXPECT_FALSE(Queue.IsLoading());
}

TEST_F(OpenQueueTest, AnOpenFileIsActivatedWhetherNamedOrPicked)
{
    Queue.EnqueueOpenDocument("/d/p.qrd", false);
    Queue.EnqueueOpenDocument("/d/s.csv", false);
    Queue.EnqueueOpenDocument("/d/p.qrd", false);
    // The third request finds its path at tab 0 and goes no further.
    EXPECT_EQ(Site.Active, 0);
    // The open dialog's pick is looked for among the tabs before anything is created.
    Site.Chosen = QStringList({"/d/s.csv"});
    Queue.EnqueueOpenDocument(QString(), false);
    EXPECT_EQ(Site.Active, 1);
    EXPECT_EQ(Site.Tabs, QStringList({"/d/p.qrd", "/d/s.csv"}));
    // Four requests but two creations: the repeated name and the picked one both found their tabs.
    EXPECT_EQ(Site.Log.filter("create:").size(), 2);
    EXPECT_EQ(Site.Log.last(), "choose");
    // A cancelled dialog opens nothing and asks for no tab.
    const qsizetype logged = Site.Log.size();
    Queue.EnqueueOpenDocument(QString(), false);
    // An empty pick ends the request right after the dialog, and it still leaves the queue.
    EXPECT_EQ(Site.Log.mid(logged), QStringList({"choose"}));
    EXPECT_TRUE(Queue.Queue().empty());
}

TEST_F(OpenQueueTest, SameNamedFilesInDifferentFoldersAreTwoDocuments)
{
    Queue.EnqueueOpenDocument("/one/Plan.qrd", false);
    Queue.EnqueueOpenDocument("/two/Plan.qrd", false);
    // Tabs are matched by full path, so the equal file name does not activate the first tab.
    EXPECT_EQ(Site.Tabs, QStringList({"/one/Plan.qrd", "/two/Plan.qrd"}));
}

TEST_F(OpenQueueTest, SubProjectsOpenFirstAndMissingOnesAreSkipped)
{
    Site.Subs["/d/main.qrd"] = {"sub1.qrd", "gone.qrd"};
    Site.Missing << "/d/gone.qrd";
    Queue.EnqueueOpenDocument("/d/main.qrd", false);
    Queue.EnqueueOpenDocument("/d/next.csv", false);
    // Names are resolved against the folder of the project that lists them: "sub1.qrd" in
    // /d/main.qrd opens /d/sub1.qrd. The parent gets its tab after its sub-projects, and the next
    // request waits for both.
    EXPECT_EQ(Site.Tabs, QStringList({"/d/sub1.qrd", "/d/main.qrd", "/d/next.csv"}));
    EXPECT_TRUE(Site.Log.filter("message:").isEmpty());
}

TEST_F(OpenQueueTest, SubProjectsNamedOutsideTheirFolderAreRefusedWithAMessage)
{
    // Going up is judged on the resolved path: "sub/../../up.qrd" from /d ends at /up.qrd.
    // Backslashes count as separators too, so the last two are refused on any platform.
    const QStringList outside = {"/etc/other.qrd", "../up.qrd", "sub/../../up.qrd", "..\\up.qrd", "\\\\host\\x.qrd"};
    Site.Subs["/d/main.qrd"] = QStringList(outside) << "sub/in.qrd";
    Queue.EnqueueOpenDocument("/d/main.qrd", false);
    // Only the one inside the folder opens, from there.
    EXPECT_EQ(Site.Tabs, QStringList({"/d/sub/in.qrd", "/d/main.qrd"}));
    QStringList expected;
    // One message per refused name, in the order listed and with the name as written, not
    // resolved.
    for (const QString &name : outside)
        expected << "message:" + TOpenQueue::OutsideMessage(name);
    EXPECT_EQ(Site.Log.filter("message:"), expected);
    EXPECT_TRUE(TOpenQueue::OutsideMessage("../up.qrd").contains("\"../up.qrd\""));
}

TEST_F(OpenQueueTest, ACycleOfSubProjectsIsRefusedWithAMessage)
{
    Site.Subs["/d/a.qrd"] = {"b.qrd"};
    Site.Subs["/d/b.qrd"] = {"a.qrd", "b.qrd"};
    Queue.EnqueueOpenDocument("/d/a.qrd", false);
    // Opening a first opens b, which lists a, still being opened, and then itself. Both are
    // refused, b gets its tab, and a follows.
    EXPECT_EQ(Site.Tabs, QStringList({"/d/b.qrd", "/d/a.qrd"}));
    const QStringList messages = Site.Log.filter("message:");
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0], "message:" + TOpenQueue::CycleMessage("/d/a.qrd"));
    EXPECT_EQ(messages[1], "message:" + TOpenQueue::CycleMessage("/d/b.qrd"));
    EXPECT_TRUE(Queue.Queue().empty());
}

TEST_F(OpenQueueTest, AFailingOpenIsShownAndTheNextRequestStillOpens)
{
    Site.Fails << "/d/bad.csv";
    Site.Cancelled << "/d/cancel.csv";
    // The good file is queued from inside the load that then throws, so it opens only if the error
    // does not end the run.
    Site.OnCreate = [this](const QString &AFile) {
        if (AFile == "/d/bad.csv")
            Queue.EnqueueOpenDocument("/d/good.csv", false);
    };
    Queue.EnqueueOpenDocument("/d/cancel.csv", false);
    Queue.EnqueueOpenDocument("/d/bad.csv", false);
    EXPECT_EQ(Site.Tabs, QStringList({"/d/good.csv"}));
    // The cancelled file leaves neither an error nor a tab.
    EXPECT_EQ(Site.Log.filter("error:"), QStringList({"error:cannot read"}));
    EXPECT_TRUE(Queue.Queue().empty());
    // And the queue takes the next request at once.
    Queue.EnqueueOpenDocument("/d/later.csv", false);
    // Opening at once shows that the failure did not leave the queue marked as loading.
    EXPECT_EQ(Site.Tabs.last(), "/d/later.csv");
}

TEST_F(OpenQueueTest, TheSampleReopensAfterItsPromptAndOthersOfItsNameStay)
{
    Queue.EnqueueOpenDocument("/mine/Deals.qrd", false);
    Queue.EnqueueOpenDocument("/examples/en/Deals.qrd", false);
    // Both end in the site's lesson file name, yet they are separate documents with a tab each.
    ASSERT_EQ(Site.Tabs, QStringList({"/mine/Deals.qrd", "/examples/en/Deals.qrd"}));
    // The open sample goes through its prompt and loads again; the user's file stays.
    Queue.EnqueueOpenDocument("/examples/en/Deals.qrd", false);
    EXPECT_EQ(Site.Log.filter("prompt:"), QStringList({"prompt:/examples/en/Deals.qrd"}));
    // The sample's tab was removed and then added at the end. It had been last before, so the list
    // looks unchanged, and the creation count shows the reload.
    EXPECT_EQ(Site.Tabs, QStringList({"/mine/Deals.qrd", "/examples/en/Deals.qrd"}));
    EXPECT_EQ(Site.Log.filter("create:/examples/en/Deals.qrd").size(), 2);
    // Kept by the prompt: the sample is only activated.
    Site.PromptAllows = false;
    Queue.EnqueueOpenDocument("/examples/en/Deals.qrd", false);
    // Still two: a refused prompt ends in activation, without a third load.
    EXPECT_EQ(Site.Log.filter("create:/examples/en/Deals.qrd").size(), 2);
    EXPECT_EQ(Site.Tabs.size(), 2);
}

} // namespace
