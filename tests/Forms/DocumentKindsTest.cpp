/*
 * Checks the list of document kinds that the shell registers with TDataManager, and what the
 * program builds from it. One table of expected rows gives the order, file masks, source types,
 * classes and image numbers, and the fixture registers the kinds before each test and removes them
 * after it. The tests then follow a kind to its uses: its image, the choice by file name, the
 * document and login dialog of the two web services, and the entries on the start page and in the
 * file menu.
 */
#include "Controls/dmMainUnit.h"
#include "Controls/zkListItems.h"
#include "Documents/zkDataManager.h"
#include "FakeUserInterface.h"
#include "Forms/fmAmoCrmAuth.h"
#include "Forms/fmBitrix24Auth.h"
#include "Forms/zkShellDocumentKinds.h"
#include "Foundation/Runtime/zkErrors.h"
#include "Frames/FileMenuFrame.h"
#include "Frames/StarterFrame.h"

#include <QListWidget>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

struct TKindRow
{
    const char *Extension;
    const char *Description;
    TSourceType SourceType;
    const char *ClassName;
    int Image;
};

// The order of the rows is part of what is expected, since the kinds are compared by position. The
// image numbers do not follow that order and are given for each row.
const TKindRow ExpectedKinds[] = {
    {"*.csv", "CSV", TSourceType::FileData, "TDocCSV", 43},
    {"*.xls;*.xlsx;*.xlsm", "Excel", TSourceType::FileData, "TDocExcel", 42},
    {"*.sdb;*.s3db", "SQLite", TSourceType::FileBase, "TSQLiteBase", 55},
    {"Bitrix24", "Bitrix24", TSourceType::WebData, "TB24Client", 49},
    {"AmoCRM", "AmoCRM", TSourceType::WebData, "TAmoCrmClient", 56},
};

// The kinds are held by TDataManager and not by the fixture, so each test has to remove what it
// registered.
class DocumentKindsTest : public ::testing::Test
{
protected:
    void SetUp() override { RegisterShellDocumentKinds(); }
    void TearDown() override { UnregisterShellDocumentKinds(); }
};

TEST_F(DocumentKindsTest, FiveKindsInTheirOrderWithTheirImages)
{
    const std::vector<TDescription> &kinds = TDataManager::DocumentKinds();
    // Stops the test when the counts differ, because the loop uses one index for both lists.
    ASSERT_EQ(kinds.size(), std::size(ExpectedKinds));
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        // Adds the kind's name to each failure in this pass, which would otherwise not tell the
        // row.
        SCOPED_TRACE(ExpectedKinds[i].Description);
        EXPECT_EQ(kinds[i].Extension, QLatin1String(ExpectedKinds[i].Extension));
        EXPECT_EQ(kinds[i].Description, QLatin1String(ExpectedKinds[i].Description));
        EXPECT_EQ(kinds[i].SourceType, ExpectedKinds[i].SourceType);
        ASSERT_NE(kinds[i].DocumentClass, nullptr);
        EXPECT_EQ(kinds[i].DocumentClass->ClassName, QLatin1String(ExpectedKinds[i].ClassName));
        EXPECT_EQ(TDataManager::GetImageIdx(kinds[i].DocumentClass), ExpectedKinds[i].Image);
    }
}

TEST_F(DocumentKindsTest, ImagesOfTheKindsExistInTheSharedList)
{
    const TImageList images;
    for (const TKindRow &row : ExpectedKinds)
        EXPECT_TRUE(images.HasImage(row.Image)) << row.Description;
    for (int index : {0, 1, 2, 8, 12, 17, 18, 32, 33, 39, 40})
        EXPECT_TRUE(images.HasImage(index)) << index;
    // Number 41 is a gap inside the list: 40 and 42 both have images. Count() is the first number
    // past the end, so the two checks cover a missing image and an index out of range.
    EXPECT_FALSE(images.HasImage(41));
    EXPECT_FALSE(images.HasImage(images.Count()));
}

TEST_F(DocumentKindsTest, AFileNameTakesTheEarliestKindWhoseMaskMatches)
{
    TDescription kind;
    // The upper-case ending must match "*.xlsx", the second of the three masks that the Excel kind
    // joins with semicolons. So case is ignored and each mask is tried on its own.
    ASSERT_TRUE(TDataManager::GetDescriptionByFileName(QStringLiteral("/tmp/Sales.XLSX"), kind));
    EXPECT_EQ(kind.Description, QStringLiteral("Excel"));
    ASSERT_TRUE(TDataManager::GetDescriptionByFileName(QStringLiteral("/tmp/base.s3db"), kind));
    EXPECT_EQ(kind.Description, QStringLiteral("SQLite"));
    EXPECT_FALSE(TDataManager::GetDescriptionByFileName(QStringLiteral("/tmp/notes.txt"), kind));
}

TEST_F(DocumentKindsTest, BothCrmKindsHaveTheirDocumentAndLoginDialog)
{
    IDocument document;
    ASSERT_TRUE(TDataManager::CreateDocument(QStringLiteral("AmoCRM"), document));
    EXPECT_EQ(document->ClassName(), QStringLiteral("TAmoCrmClient"));
    EXPECT_EQ(document->GetTypeName(), QStringLiteral("AmoCRM"));
    {
        std::shared_ptr<IDocumentDialog> dialog;
        ASSERT_TRUE(TDataManager::CreateDialog(document, dialog));
        auto *wrapper = dynamic_cast<TDocumentDialog *>(dialog.get());
        ASSERT_NE(wrapper, nullptr);
        EXPECT_NE(dynamic_cast<TfmAmoCrmAuthForm *>(wrapper->GetDialog()), nullptr);
    }
    // Lets go of the first document before the variable takes the second, so the checks below
    // cannot pass on the old one.
    document.reset();

    ASSERT_TRUE(TDataManager::CreateDocument(QStringLiteral("Bitrix24"), document));
    EXPECT_EQ(document->ClassName(), QStringLiteral("TB24Client"));
    EXPECT_EQ(document->GetTypeName(), QStringLiteral("Bitrix24"));
    std::shared_ptr<IDocumentDialog> dialog;
    ASSERT_TRUE(TDataManager::CreateDialog(document, dialog));
    auto *wrapper = dynamic_cast<TDocumentDialog *>(dialog.get());
    ASSERT_NE(wrapper, nullptr);
    auto *form = dynamic_cast<TfmBitrix24Auth *>(wrapper->GetDialog());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Bitrix24 login"));
    // Its status texts arrive as message 1025 does.
    EXPECT_EQ(wrapper->Status(), form);
}

TEST_F(DocumentKindsTest, StartPageAndFileMenuListTheKindsInRegistrationOrder)
{
    // Declared before the frames, so it exists when they are built and is destroyed after them.
    TdmMain dataModule;
    FakeUserInterface ui;
    TStarterFrame start;
    TFileMenuFrame menu;
    QStringList tiles;
    for (const TDescription &kind : TDataManager::DocumentKinds()) {
        // The tile carries the class name of its document in the TagString property, and the order
        // of the tiles is checked through it.
        tiles << start.AddDocument(kind)->property("TagString").toString();
        menu.AddDocument(kind);
    }
    EXPECT_EQ(tiles, QStringList({"TDocCSV", "TDocExcel", "TSQLiteBase", "TB24Client", "TAmoCrmClient"}));
    EXPECT_EQ(start.Bitrix24()->text(), QStringLiteral("Bitrix24"));
    EXPECT_EQ(start.amoCRM()->text(), QStringLiteral("AmoCRM"));

    // Writes each entry as text and tag, such as "CSV/TDocCSV". The "Open" entry belongs to no
    // kind and has no tag, so it comes out as "Open/".
    const auto texts = [&menu](const char *AList) {
        QStringList out;
        QListWidget *list = menu.ListOf(QLatin1String(AList));
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text() + QLatin1Char('/') + ItemTagString(list->item(i));
        return out;
    };
    // The source type decides the list: FileData goes to the first, FileBase to the second and
    // WebData to the third. Within a list the order of registration is kept.
    EXPECT_EQ(texts("lbOpenFile"), QStringList({"Open/", "CSV/TDocCSV", "Excel/TDocExcel"}));
    EXPECT_EQ(texts("lbConnectDB"), QStringList({"SQLite/TSQLiteBase"}));
    EXPECT_EQ(texts("lbWebData"), QStringList({"Bitrix24/TB24Client", "AmoCRM/TAmoCrmClient"}));
    // Item 0 is "Open", so CSV is item 1, and its image number is the 43 from the table of
    // expected kinds.
    QListWidgetItem *csv = menu.ListOf(QStringLiteral("lbOpenFile"))->item(1);
    EXPECT_EQ(csv->data(ListItemRole::ImageIndex).toInt(), 43);
}

} // namespace
