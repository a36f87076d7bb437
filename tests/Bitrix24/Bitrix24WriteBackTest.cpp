/*
 * Covers sending results back to the portal, with a fake portal that records the requests and
 * keeps the state they lead to. One group of tests creates custom fields and writes scores,
 * qualities and ABC classes into deals, leads, contacts and companies; the other uploads ratio
 * tables as list elements. Each test signs in a client, runs an upload and then looks at both the
 * batch sizes and the stored records. RatioTable and Records supply the input and own the objects
 * that the client is given by raw pointer.
 */
#include "Bitrix24ExtendedFixture.h"

#include "Foundation/Project/QRD.h"
#include "Kernel/KernelFin.h"

#include <gtest/gtest.h>

namespace {

// A ratio table of ARows rows named "Row <i>" and two ratios: only the second has a
// list field, so each row's second cell is what the list receives.
class RatioTable
{
public:
    // The table stores the addresses of FRatios, and those point into FQrd, so the object has to
    // stay where it was built. Values are i + 0.5, so each of them also tests rounding.
    explicit RatioTable(int ARows, const QString &AListId = QStringLiteral("40"))
    {
        FQrd[1].ElementID = QStringLiteral("PROPERTY_9");
        for (int r = 0; r < 2; ++r) {
            FRatios[r].QRD = &FQrd[r];
            Table.Ratios().push_back(&FRatios[r]);
        }
        for (int i = 0; i < ARows; ++i)
            AddRow(QStringLiteral("Row %1").arg(i), i + 0.5);
        Table.SetListID(AListId);
        Table.SetNumberID(QStringLiteral("PROPERTY_8"));
    }
    // The -1 goes into the column without a list field, so it would show up in the results if the
    // wrong cell were sent. The row refers to the cluster by raw pointer; moving the unique_ptr
    // into FClusters keeps that address valid for as long as this object lives.
    void AddRow(const QString &AName, double AValue)
    {
        auto cluster = std::make_unique<TCluster>(nullptr);
        cluster->SetName(AName);
        auto row = std::make_unique<TClusterRatios>();
        row->SetCluster(cluster.get());
        for (const double v : {-1.0, AValue}) {
            auto cell = std::make_unique<TCellInfo>();
            cell->SetAsDouble(v);
            row->Values().push_back(std::move(cell));
        }
        Table.AddRow(std::move(row));
        FClusters.push_back(std::move(cluster));
    }

    TPropertiesArr Table;
    TQRDRatio FQrd[2];
    TRatio FRatios[2];

private:
    std::vector<std::unique_ptr<TCluster>> FClusters;
};

std::unique_ptr<TQRDRating> Rating(TRatingType AType, TEntityType AEntity)
{
    auto rating = std::make_unique<TQRDRating>();
    rating->RatingType = AType;
    rating->EntityType = AEntity;
    return rating;
}

} // namespace

class Bitrix24WriteBack : public Bitrix24Extended
{
protected:
    // Records with ids 1 .. ACount, each scored as given.
    QList<TTimon *> Records(int ACount, const std::function<void(int, TScoring &)> &AScore)
    {
        QList<TTimon *> records;
        for (int i = 1; i <= ACount; ++i) {
            // Each record is allocated separately, so the pointers returned stay valid when the
            // vector grows and moves its elements. They live as long as the fixture.
            FTimons.push_back(std::make_unique<TTimon>());
            TScoring &s = *FTimons.back()->Scoring;
            s.ID = i;
            AScore(i, s);
            records << FTimons.back().get();
        }
        return records;
    }

    std::vector<std::unique_ptr<TTimon>> FTimons;
};

TEST_F(Bitrix24WriteBack, CustomFieldsArriveWithTheirLabelsAndASecondAddIsRefused)
{
    auto client = SignedInClient();
    const auto scoring = Rating(TRatingType::SCORING, TEntityType::DEAL);
    client->ScoringAddCustomFields(scoring.get());
    const auto fields = Portal.State().UserFields("deal");
    EXPECT_EQ(fields.keys(),
              QStringList({"UF_CRM_TALVEXCLASS", "UF_CRM_TALVEXEVALUATION", "UF_CRM_TALVEXPROBABILITY",
                           "UF_CRM_TALVEXSCORINGDETAILS"}));
    // "%" of a label arrives as "%".
    EXPECT_EQ(fields["UF_CRM_TALVEXPROBABILITY"]["EDIT_FORM_LABEL"], GlobalStrings.ProbabilityField + " Talvex, %");
    EXPECT_EQ(fields["UF_CRM_TALVEXPROBABILITY"]["USER_TYPE_ID"], "double");
    // The currency belongs to the edit form label only; the column label does without it.
    EXPECT_EQ(fields["UF_CRM_TALVEXEVALUATION"]["EDIT_FORM_LABEL"],
              GlobalStrings.CustomerEvaluation + " Talvex, " + Settings->FormatSet().CurrencyString);
    EXPECT_EQ(fields["UF_CRM_TALVEXEVALUATION"]["LIST_COLUMN_LABEL"], GlobalStrings.CustomerEvaluation + " Talvex");
    EXPECT_EQ(fields["UF_CRM_TALVEXCLASS"]["LIST[6][VALUE]"], GlobalStrings.Successful);
    EXPECT_EQ(fields["UF_CRM_TALVEXCLASS"]["LIST[7][VALUE]"], GlobalStrings.Lost);
    EXPECT_EQ(fields["UF_CRM_TALVEXSCORINGDETAILS"].value("SHOW_FILTER"), "");
    EXPECT_EQ(fields["UF_CRM_TALVEXSCORINGDETAILS"]["SORT"], "93");
    // The fields are there now: the service refuses them, and the error is raised.
    EXPECT_THROW(client->ScoringAddCustomFields(scoring.get()), EBitrix24ApiException);

    const auto quality = Rating(TRatingType::QUALITY, TEntityType::LEAD);
    client->ScoringAddCustomFields(quality.get());
    const auto leadFields = Portal.State().UserFields("lead");
    // A quality rating needs just two fields, the value and its details, and both carry the
    // entity's name.
    EXPECT_EQ(leadFields.keys(), QStringList({"UF_CRM_TALVEXQUALITYLEAD", "UF_CRM_TALVEXQUALITYLEADDETAILS"}));
    EXPECT_EQ(leadFields["UF_CRM_TALVEXQUALITYLEADDETAILS"]["LIST_FILTER_LABEL"],
              GlobalStrings.Quality + " " + GlobalStrings.details);
    EXPECT_EQ(leadFields["UF_CRM_TALVEXQUALITYLEAD"]["USER_TYPE_ID"], "integer");
}

TEST_F(Bitrix24WriteBack, ScoresOfTheFirst50RecordsArriveInTheirDeals)
{
    auto client = SignedInClient();
    // Marks are sent as the id of a list item, and only "A" has one here.
    client->Api().ClassIDs().insert("A", 41);
    const auto records = Records(60, [](int i, TScoring &s) {
        s.Probability = 62.5;
        s.Evaluation = 1501.5;
        s.Mark = i == 1 ? "A" : "Z";
        s.Details = "Stage: won\r\nCalls: 3 & more";
    });
    const auto scoring = Rating(TRatingType::SCORING, TEntityType::DEAL);
    client->ScoringUpdate(scoring.get(), records);
    // The 60 records lead to one batch of 50; the rest are not sent in later batches, which is why
    // deal 51 stays empty.
    EXPECT_EQ(Sizes(Batches()), QList<int>({50}));
    const auto first = Portal.State().Record("deal", "1");
    // Halves are rounded to the even neighbour: 62.5 becomes 62, while 1501.5 becomes 1502.
    EXPECT_EQ(first["UF_CRM_TALVEXPROBABILITY"], "62");
    EXPECT_EQ(first["UF_CRM_TALVEXEVALUATION"], "1502");
    EXPECT_EQ(first["UF_CRM_TALVEXCLASS"], "41");
    // Two lines arrive as two lines.
    EXPECT_EQ(first["UF_CRM_TALVEXSCORINGDETAILS"], "Stage: won\r\nCalls: 3 & more");
    // A mark without a class id sends 0.
    EXPECT_EQ(Portal.State().Record("deal", "2")["UF_CRM_TALVEXCLASS"], "0");
    EXPECT_TRUE(Portal.State().Record("deal", "51").isEmpty());

    // The fixed fields of AddScoring.
    TScoring single;
    single.Probability = 62.5;
    single.Details = "a=b";
    client->AddScoring(500, &single);
    // Unlike ScoringUpdate, this call sends the probability unrounded, and the "=" inside the
    // details must not be taken for a separator.
    EXPECT_EQ(Portal.State().Record("deal", "500"),
              FakeBitrix24Portal::TFields({{"UF_CRM_1609596114929", "62.5"}, {"UF_CRM_1609610703", "a=b"}}));

    // An empty call sends nothing.
    Portal.Server().ClearRequests();
    client->ScoringUpdate(scoring.get(), {});
    EXPECT_TRUE(Methods().isEmpty());
}

TEST_F(Bitrix24WriteBack, QualityAndABCGoToTheRatingsEntity)
{
    auto client = SignedInClient();
    // The pairs run from item id to label, so the upload has to search them by label: mark B finds
    // 72. Q has no item and leaves the field empty, whereas an unknown scoring class sends 0.
    client->FieldEnums().insert("UF_CRM_TALVEXABCCOMPANY", {{"71", "A"}, {"72", "B"}});
    const auto records = Records(2, [](int i, TScoring &s) {
        s.Quality = 7 * i;
        s.Mark = i == 1 ? "B" : "Q";
        s.Details = "50% done";
    });
    const auto quality = Rating(TRatingType::QUALITY, TEntityType::CONTACT);
    client->ScoringUpdate(quality.get(), records);
    EXPECT_EQ(Portal.State().Record("contact", "2"),
              FakeBitrix24Portal::TFields(
                  {{"UF_CRM_TALVEXQUALITYCONTACT", "14"}, {"UF_CRM_TALVEXQUALITYCONTACTDETAILS", "50% done"}}));
    const auto abc = Rating(TRatingType::ABC, TEntityType::COMPANY);
    client->ScoringUpdate(abc.get(), records);
    EXPECT_EQ(Portal.State().Record("company", "1")["UF_CRM_TALVEXABCCOMPANY"], "72");
    EXPECT_EQ(Portal.State().Record("company", "2")["UF_CRM_TALVEXABCCOMPANY"], "");
}

TEST_F(Bitrix24WriteBack, ARatioTableReplacesTheListsElements)
{
    auto client = SignedInClient();
    RatioTable table(3);
    // "%" of a row name arrives as "%".
    table.AddRow("50% & more", 7.5);
    client->ToCrmReportUpdate(&table.Table);
    // 4 rows: 9 codes deleted (none was there), 4 added.
    EXPECT_EQ(Sizes(Batches()), QList<int>({9, 4}));
    auto elements = Portal.State().ListElements("40");
    EXPECT_EQ(elements.keys(), QStringList({"element0", "element1", "element2", "element3"}));
    // Row 1 holds 1.5, which arrives as 2. PROPERTY_8 receives the row's index counted from zero,
    // the same number that ends the element's code.
    EXPECT_EQ(elements["element1"],
              FakeBitrix24Portal::TFields({{"NAME", "Row 1"}, {"PROPERTY_8", "1"}, {"PROPERTY_9", "2"}}));
    EXPECT_EQ(elements["element3"]["NAME"], "50% & more");
    EXPECT_EQ(elements["element3"]["PROPERTY_9"], "8");
    // The second batch holds the additions, and its first command belongs to row 0. The space in
    // "Row 0" is sent as %20, which is followed directly by the digit.
    EXPECT_TRUE(Batches()[1][0].second.contains("&FIElDS[NAME]=Row%200"));

    // A second upload of 3 rows leaves exactly 3 elements: 8 codes deleted, 3 added.
    RatioTable shorter(3);
    // Without this, Batches() would still count the first upload's requests.
    Portal.Server().ClearRequests();
    client->ToCrmReportUpdate(&shorter.Table);
    EXPECT_EQ(Sizes(Batches()), QList<int>({8, 3}));
    EXPECT_EQ(Portal.State().ListElements("40").keys(), QStringList({"element0", "element1", "element2"}));
}

TEST_F(Bitrix24WriteBack, ALongRatioTableIsWrittenWholeInBatchesOf50)
{
    auto client = SignedInClient();
    RatioTable table(120);
    client->ToCrmReportUpdate(&table.Table);
    // The deletions cover five codes more than there are rows, so 120 rows give 125 of them, in
    // batches of 50, 50 and 25. All of them go out before the first addition, which then take 50,
    // 50 and 20. The extra codes are what removed element3 in the shorter upload above.
    EXPECT_EQ(Sizes(Batches()), QList<int>({50, 50, 25, 50, 50, 20}));
    const auto elements = Portal.State().ListElements("40");
    EXPECT_EQ(elements.size(), 120);
    EXPECT_EQ(elements["element119"]["NAME"], "Row 119");
}

TEST_F(Bitrix24WriteBack, IdsThatAreNoNumberOrCodeAreRefusedWithNothingSent)
{
    struct Case
    {
        QString ListId, NumberId, ElementId;
    };
    // Each row spoils exactly one of the three ids, so a refusal can be traced to that id. An "&"
    // or "]" in them would otherwise change the structure of the request.
    const Case cases[] = {
        {"5&IBLOCK_ID=9", "PROPERTY_8", "PROPERTY_9"},
        {"40", "PROPERTY_8]=1&FIElDS[X", "PROPERTY_9"},
        {"40", "PROPERTY_8", "9 or 1"},
    };
    auto client = SignedInClient();
    for (const Case &c : cases) {
        RatioTable table(2, c.ListId);
        table.Table.SetNumberID(c.NumberId);
        table.FQrd[1].ElementID = c.ElementId;
        try {
            client->ToCrmReportUpdate(&table.Table);
            ADD_FAILURE() << c.ListId.toStdString() << " was accepted";
        } catch (const EUserReview &e) {
            // The message has to quote the id that was refused. The nested choice finds it by
            // elimination: a list id other than "40", then a number id other than "PROPERTY_8",
            // and otherwise the element id.
            EXPECT_TRUE(e.Message().contains(c.ListId == "40" ? (c.NumberId == "PROPERTY_8" ? c.ElementId : c.NumberId)
                                                              : c.ListId))
                << e.Message().toStdString();
        }
    }
    EXPECT_TRUE(Methods().isEmpty());
    // No list id: nothing to do.
    RatioTable none(2, QString());
    client->ToCrmReportUpdate(&none.Table);
    EXPECT_TRUE(Methods().isEmpty());
}
