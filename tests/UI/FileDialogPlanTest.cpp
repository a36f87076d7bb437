// What the file choosers start with and how a chosen name is completed, without a dialog.

#include "Forms/zkFileDialogPlan.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The filter text comes in two forms: title|masks pairs with the masks parted by semicolons, and a
// list parted by ;; that already has the dialog's form and passes through as it is. In a pair the
// title's own brackets are rewritten: "All files (*.qrd;*.csv)|*.qrd;*.csv" becomes "All files
// (*.qrd *.csv)", and "Talvex(*.qrd)" gains a space before its bracket.
TEST(FileDialogPlan, FiltersReachTheDialogInItsOwnForm)
{
    const struct
    {
        const char *Filter;
        QStringList Expected;
    } cases[] = {
        {"Talvex (*.qrd)|*.qrd", {"Talvex (*.qrd)"}},
        {"Talvex(*.qrd)|*.qrd", {"Talvex (*.qrd)"}},
        {"All files (*.qrd;*.csv)|*.qrd;*.csv|CSV (*.csv)|*.csv", {"All files (*.qrd *.csv)", "CSV (*.csv)"}},
        {"CSV (*.csv);;All files (*)", {"CSV (*.csv)", "All files (*)"}},
        {"", {}},
    };
    TFileDialogPlanner planner;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Filter);
        EXPECT_EQ(TFileDialogPlanner::NameFiltersOf(c.Filter), c.Expected);
        // The static conversion and the whole plan run on the same rows, so both ways must agree.
        // An empty filter has to give an empty list, not a list with one blank entry.
        EXPECT_EQ(planner.Plan(true, "Save", c.Filter, {}, {}).NameFilters, c.Expected);
    }
    EXPECT_EQ(TFileDialogPlanner::MasksOf("Excel (*.xls *.xlsx)"), QStringList({"*.xls", "*.xlsx"}));
}

// A folder that does not exist is never handed to the dialog (it would show its last
// part, "en", as the file name); an open starts where the last dialog ended, a save
// in the document's own folder.
TEST(FileDialogPlan, TheStartFolderAlwaysExists)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString own = dir.filePath("own");
    const QString last = dir.filePath("last");
    const QString documents = dir.filePath("Documents/Talvex");
    for (const QString &folder : {own, last, documents})
        ASSERT_TRUE(QDir().mkpath(folder));
    // Nothing creates Examples, so this path is missing although the folder two levels up exists.
    const QString missing = documents + "/Examples/en";

    const struct
    {
        const char *Case;
        bool Save;
        bool HasLast;
        QString Initial;
        QString Expected;
    } cases[] = {
        {"open after a dialog", false, true, own, last},
        {"first open", false, false, own, own},
        {"first open, missing folder", false, false, missing, documents},
        {"save beside the document", true, true, own, own},
        {"save of a document without folder", true, true, QString(), last},
        {"first save, missing folder", true, false, missing, documents},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Case);
        // Each row needs its own planner, because Remember changes where later plans start.
        TFileDialogPlanner planner;
        planner.SetDocumentsFolder(documents);
        // Remember takes the path of a file and keeps its folder: "last/earlier.csv" leads back to
        // "last". The file itself is never created here.
        if (c.HasLast)
            planner.Remember(last + "/earlier.csv");
        const TFileDialogPlan plan = planner.Plan(c.Save, "Choose", "Talvex (*.qrd)", c.Initial, {});
        EXPECT_EQ(plan.Directory, QDir::cleanPath(c.Expected));
        EXPECT_TRUE(QFileInfo(plan.Directory).isDir());
        EXPECT_TRUE(plan.FileName.isEmpty());
    }

    // The wanted folder and the documents folder are both missing and no earlier dialog is
    // remembered, which leaves the home folder as the last resort.
    TFileDialogPlanner nowhere;
    nowhere.SetDocumentsFolder(missing);
    EXPECT_EQ(nowhere.Plan(false, "Open", {}, missing, {}).Directory, QDir::homePath());
}

TEST(FileDialogPlan, ASaveProposesTheNameAndTheFiltersExtension)
{
    TFileDialogPlanner planner;
    // The proposed name may come with a path; its last part alone is offered, so
    // "/elsewhere/Sales" gives "Sales". The suffix comes from the mask of the filter, and "*"
    // further down gives none.
    const TFileDialogPlan save = planner.Plan(true, "Save", "Talvex (*.qrd)", {}, "/elsewhere/Sales");
    EXPECT_EQ(save.FileName, "Sales");
    EXPECT_EQ(save.DefaultSuffix, "qrd");
    EXPECT_TRUE(planner.Plan(false, "Open", "Talvex (*.qrd)", {}, {}).DefaultSuffix.isEmpty());
    EXPECT_TRUE(planner.Plan(true, "Save", "All files (*)", {}, {}).DefaultSuffix.isEmpty());

    // A name that already fits the chosen filter is kept, whatever its case. Otherwise the
    // filter's first extension is added, even after a foreign one: "sales.2024" becomes
    // "sales.2024.qrd". A trailing dot is not doubled, and an empty choice stays empty so that a
    // cancelled dialog does not turn into a file called ".qrd".
    const struct
    {
        const char *Chosen;
        const char *Filter;
        const char *Expected;
    } cases[] = {
        {"/x/sales", "Talvex (*.qrd)", "/x/sales.qrd"},
        {"/x/sales.qrd", "Talvex (*.qrd)", "/x/sales.qrd"},
        {"/x/Sales.QRD", "Talvex (*.qrd)", "/x/Sales.QRD"},
        {"/x/sales.2024", "Talvex (*.qrd)", "/x/sales.2024.qrd"},
        {"/x/sales.", "Talvex (*.qrd)", "/x/sales.qrd"},
        {"/x/sales", "", "/x/sales.qrd"}, // no chosen filter: the first one
        {"/x/sales", "All files (*)", "/x/sales"},
        {"/x/table.csv", "Tables (*.csv *.txt)", "/x/table.csv"},
        {"/x/table", "Tables (*.csv *.txt)", "/x/table.csv"},
        {"", "Talvex (*.qrd)", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Chosen);
        EXPECT_EQ(TFileDialogPlanner::Complete(save, c.Chosen, c.Filter), c.Expected);
    }
    // In an open plan the choice comes back unchanged, where the save plan above makes
    // "/x/sales.qrd" of the same name.
    const TFileDialogPlan open = planner.Plan(false, "Open", "Talvex (*.qrd)", {}, {});
    EXPECT_EQ(TFileDialogPlanner::Complete(open, "/x/sales", "Talvex (*.qrd)"), "/x/sales");
}

TEST(FileDialogPlan, ADefaultExtensionPreselectsItsFilter)
{
    TFileDialogPlanner planner;
    const QString images = "BMP (*.bmp)|*.bmp|JPG (*.jpg)|*.jpg|PNG (*.png)|*.png";
    // The extension may be written as "png", "*.png" or ".PNG". It finds its filter without regard
    // to case, but the suffix keeps the caller's spelling. "gif" matches no filter, so nothing is
    // preselected and the suffix is still "gif"; an empty extension falls back to the first
    // filter's "bmp".
    const struct
    {
        const char *Ext;
        const char *Filter;
        const char *Suffix;
    } cases[] = {
        {"png", "PNG (*.png)", "png"},
        {"*.png", "PNG (*.png)", "png"},
        {".PNG", "PNG (*.png)", "PNG"},
        {"gif", "", "gif"},
        {"", "", "bmp"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Ext);
        const TFileDialogPlan plan = planner.Plan(true, "Save", images, {}, "Sales by month", c.Ext);
        EXPECT_EQ(plan.SelectedFilter, c.Filter);
        EXPECT_EQ(plan.DefaultSuffix, c.Suffix);
        EXPECT_EQ(plan.FileName, "Sales by month");
    }
    // An open dialog has no default extension.
    EXPECT_TRUE(planner.Plan(false, "Open", images, {}, {}, "png").SelectedFilter.isEmpty());
}

} // namespace
