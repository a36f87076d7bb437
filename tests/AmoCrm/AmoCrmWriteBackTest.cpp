/*
 * Checks the requests that carry scores and ratio tables back to the account. Each test builds a
 * rating or a table in memory, calls one method of the client, and compares the recorded requests
 * with the expected paths and JSON text. The fixture's vectors own the objects that the lists and
 * the table only point to. Two rules run through the tests: the shared request object is back on
 * GET afterwards, also when a call throws, and a refused reply ends in EAmoApiException.
 */
#include "AmoFixture.h"

#include "Foundation/Project/QRD.h"
#include "Kernel/KernelFin.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

// Scores and ratio tables written into the fake account through the signed-in document.
class AmoWriteBack : public AmoFixture
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because Client and Account are used right after it. English
        // texts are fixed since names such as "ABC analysis Talvex" are compared word for word,
        // and earlier requests are dropped so that index 0 is the test's own first call.
        AmoFixture::SetUp();
        GlobalStrings = TGlobalStrings::EnglishDefaults();
        Account.Server().ClearRequests();
        Client->Request().SetMethod(TRESTRequestMethod::rmGET);
    }

    // "METHOD path" of every write-back request, in order.
    QStringList Calls() const
    {
        QStringList calls;
        for (const FakeHttpRequest &r : Account.ApiRequests())
            calls << QString::fromLatin1(r.Method) + ' ' + r.DecodedPath();
        return calls;
    }
    // An index past the last request gives an empty body rather than a crash, so a missing call
    // shows up as a failed comparison.
    QByteArray Body(int AIndex) const { return Account.ApiRequests().value(AIndex).Body; }

    // Adds a scored record that the fixture owns. The returned reference survives further calls,
    // since the vector moves only the pointers, but not Timons.clear().
    TTimon &Scored(int AId, double AProbability, double AEvaluation, const QString &AMark, const QString &ADetails,
                   int AQuality = 0)
    {
        auto timon = std::make_unique<TTimon>();
        TScoring &s = *timon->Scoring;
        s.ID = AId;
        s.Probability = AProbability;
        s.Evaluation = AEvaluation;
        s.Mark = AMark;
        s.Details = ADetails;
        s.Quality = AQuality;
        Timons.push_back(std::move(timon));
        return *Timons.back();
    }
    // The pointers are borrowed from Timons and must not be used after that vector is cleared.
    QList<TTimon *> TimonList() const
    {
        QList<TTimon *> list;
        for (const auto &t : Timons)
            list << t.get();
        return list;
    }

    // A table of two rows ("North" 10.5 / 62.5, "South" 1 / 63.5) and ratios R1 (no
    // field) and R2 (field AElementId).
    void MakeTable(const QString &AListId, const QString &AElementId)
    {
        Table.SetListID(AListId);
        for (const char *name : {"R1", "R2"}) {
            auto qrd = std::make_unique<TQRDRatio>();
            // Only R2 gets a field id. R1 stays without one so that a test can tell whether its
            // column is left out of the request.
            qrd->ElementID = QLatin1String(name) == QLatin1String("R2") ? AElementId : QString();
            auto ratio = std::make_unique<TRatio>();
            ratio->SetName(name);
            ratio->QRD = qrd.get();
            // The table keeps a plain pointer to the ratio. The object itself, and the TQRDRatio
            // it points to, are moved into the fixture's vectors right after.
            Table.Ratios().push_back(ratio.get());
            QrdRatios.push_back(std::move(qrd));
            Ratios.push_back(std::move(ratio));
        }
        const std::pair<const char *, std::pair<double, double>> rows[] = {{"North", {10.5, 62.5}},
                                                                           {"South", {1, 63.5}}};
        for (const auto &[name, cells] : rows) {
            auto cluster = std::make_unique<TCluster>(nullptr);
            cluster->SetName(name);
            auto row = std::make_unique<TClusterRatios>();
            row->SetCluster(cluster.get());
            // Cells go in by position: the first value belongs to R1 and the second to R2, in the
            // order the ratios were added above.
            for (double value : {cells.first, cells.second}) {
                auto cell = std::make_unique<TCellInfo>();
                cell->SetAsDouble(value);
                row->Values().push_back(std::move(cell));
            }
            // The row is handed over to the table, while the cluster it refers to stays with the
            // fixture.
            Table.AddRow(std::move(row));
            Clusters.push_back(std::move(cluster));
        }
    }

    std::vector<std::unique_ptr<TTimon>> Timons;
    std::vector<std::unique_ptr<TQRDRatio>> QrdRatios;
    std::vector<std::unique_ptr<TRatio>> Ratios;
    std::vector<std::unique_ptr<TCluster>> Clusters;
    // Declared last and so destroyed first, before the clusters and ratios that it points to.
    TPropertiesArr Table;
};

// A rating type decides which fields are created and how they are split over calls. SCORING takes
// four calls: the group, the class, probability and evaluation together, and the details. With
// None the group is still made but no field follows.
TEST_F(AmoWriteBack, CustomFieldsGoIntoANewGroupByRatingType)
{
    struct Case
    {
        TRatingType Type;
        QList<QStringList> FieldCodes; // per field call
    };
    const Case cases[] = {
        {TRatingType::SCORING, {{"TALVEXCLASS"}, {"TALVEXPROBABILITY", "TALVEXEVALUATION"}, {"TALVEXSCORINGDETAILS"}}},
        {TRatingType::QUALITY, {{"TALVEXQUALITYDEAL"}, {"TALVEXQUALITYDEALDETAILS"}}},
        {TRatingType::ABC, {{"TALVEXABCDEAL"}, {"TALVEXABCDEALDETAILS"}}},
        {TRatingType::None, {}},
    };
    for (const Case &c : cases) {
        // Clearing for each case keeps the indexes simple: call 0 is the group, and call i + 1
        // matches entry i of the expected codes.
        Account.Server().ClearRequests();
        TQRDRating rating;
        rating.EntityType = TEntityType::DEAL;
        rating.RatingType = c.Type;
        Client->ScoringAddCustomFields(&rating);
        const QStringList calls = Calls();
        ASSERT_EQ(calls.size(), 1 + c.FieldCodes.size()) << calls.join(", ").toStdString();
        EXPECT_EQ(calls[0], "POST /api/v4/leads/custom_fields/groups");
        EXPECT_EQ(Body(0), R"([{"name":"Talvex","sort":5}])");
        for (int i = 0; i < c.FieldCodes.size(); ++i) {
            EXPECT_EQ(calls[i + 1], "POST /api/v4/leads/custom_fields");
            QStringList codes;
            for (const QJsonValue &field : QJsonDocument::fromJson(Body(i + 1)).array())
                codes << field["code"].toString();
            EXPECT_EQ(codes, c.FieldCodes[i]);
        }
        EXPECT_EQ(Client->Request().Method(), TRESTRequestMethod::rmGET);
    }
    // Keys in order; the group id as it came (a text here). The last case (None) made a group too.
    const QString abcGroup = Account.Groups().value(Account.Groups().size() - 2)["id"].toString();
    ASSERT_TRUE(abcGroup.startsWith("leads_"));
    Account.Server().ClearRequests();
    TQRDRating abc;
    abc.EntityType = TEntityType::DEAL;
    abc.RatingType = TRatingType::ABC;
    Client->ScoringAddCustomFields(&abc);
    const QString group = Account.Groups().last()["id"].toString();
    // The whole text is compared because the order of the members matters here, which a parsed
    // object would hide. The group id is taken from the account, as it differs from run to run.
    EXPECT_EQ(QString::fromUtf8(Body(1)),
              QStringLiteral(R"([{"name":"ABC analysis Talvex","code":"TALVEXABCDEAL","type":"select","sort":491,)"
                             R"("group_id":"%1","enums":[{"value":"A","sort":1},{"value":"B","sort":2},)"
                             R"({"value":"C","sort":3}]}])")
                  .arg(group));
    EXPECT_EQ(QString::fromUtf8(Body(2)),
              QStringLiteral(R"([{"name":"ABC analysis details Talvex","code":"TALVEXABCDEALDETAILS",)"
                             R"("type":"textarea","sort":492,"group_id":"%1"}])")
                  .arg(group));
}

// The id from the group reply goes into the field request in the type it came in. Without an id
// there is nothing to attach the fields to, so the call must stop after the group.
TEST_F(AmoWriteBack, AGroupIdKeepsItsTypeAndAGroupWithoutIdCreatesNoField)
{
    TQRDRating rating;
    rating.EntityType = TEntityType::DEAL;
    rating.RatingType = TRatingType::QUALITY;
    Account.GroupIdAsNumber = true;
    Client->ScoringAddCustomFields(&rating);
    const int group = Account.Groups().last()["id"].toInt();
    ASSERT_GT(group, 0);
    // The closing brace right behind the number rules out both quotes around the id and a longer
    // number that merely starts with it.
    EXPECT_TRUE(QString::fromUtf8(Body(1)).contains(QStringLiteral(R"("group_id":%1})").arg(group)))
        << Body(1).toStdString();
    EXPECT_EQ(Account.Fields().size(), 2);

    Account.Server().ClearRequests();
    Account.GroupReplyWithoutId = true;
    try {
        Client->ScoringAddCustomFields(&rating);
        ADD_FAILURE() << "a group without id was taken";
    } catch (const EAmoApiException &e) {
        EXPECT_TRUE(e.Message().contains("/api/v4/leads/custom_fields/groups")) << e.Message().toStdString();
    }
    // Only the group request went out; no field was created outside a group.
    EXPECT_EQ(Calls(), QStringList({"POST /api/v4/leads/custom_fields/groups"}));
    EXPECT_EQ(Client->Request().Method(), TRESTRequestMethod::rmGET);
}

// All scored deals travel in one PATCH, and an empty list sends no request at all.
TEST_F(AmoWriteBack, ScoresGoToTheDealsInOnePatch)
{
    TQRDRating rating;
    rating.EntityType = TEntityType::DEAL;
    rating.RatingType = TRatingType::SCORING;
    Client->ScoringUpdate(&rating, {});
    EXPECT_TRUE(Calls().isEmpty());

    // The halves show the rounding to the even neighbour: 62.5 becomes 62 and 63.5 becomes 64, 2.5
    // becomes 2 and 3.5 becomes 4. The carriage return in the details is sent as a line feed.
    Scored(11, 62.5, 2.5, "A", "Line one\rLine \"two\"\nthree");
    Scored(12, 63.5, 3.5, "Successful", "");
    Client->ScoringUpdate(&rating, TimonList());
    ASSERT_EQ(Calls(), QStringList({"PATCH /api/v4/leads"}));
    // Probability is sent as a number but the evaluation as text. Empty details are sent as an
    // empty text, not left out. In these raw strings \n and \" are the JSON escapes themselves.
    EXPECT_EQ(Body(0),
              R"([{"id":11,"custom_fields_values":[)"
              R"({"field_code":"TALVEXPROBABILITY","values":[{"value":62}]},)"
              R"({"field_code":"TALVEXCLASS","values":[{"value":"A"}]},)"
              R"({"field_code":"TALVEXEVALUATION","values":[{"value":"2"}]},)"
              R"({"field_code":"TALVEXSCORINGDETAILS","values":[{"value":"Line one\nLine \"two\"\nthree"}]}]},)"
              R"({"id":12,"custom_fields_values":[)"
              R"({"field_code":"TALVEXPROBABILITY","values":[{"value":64}]},)"
              R"({"field_code":"TALVEXCLASS","values":[{"value":"Successful"}]},)"
              R"({"field_code":"TALVEXEVALUATION","values":[{"value":"4"}]},)"
              R"({"field_code":"TALVEXSCORINGDETAILS","values":[{"value":""}]}]}])");
    // The account reads the quote and the line breaks as they were meant.
    const QJsonArray values = Account.Leads().value(11)["custom_fields_values"].toArray();
    // Index 3 is the details field, the fourth in the order of the request above.
    EXPECT_EQ(values[3]["values"][0]["value"].toString(), "Line one\nLine \"two\"\nthree");
    EXPECT_EQ(Client->Request().Method(), TRESTRequestMethod::rmGET);

    // Quality and ABC: the rating field and its details.
    Account.Server().ClearRequests();
    rating.RatingType = TRatingType::QUALITY;
    // The deals sent before must go, or they would be part of this request too.
    Timons.clear();
    Scored(13, 0, 0, "B", "d", 7);
    Client->ScoringUpdate(&rating, TimonList());
    EXPECT_EQ(Body(0),
              R"([{"id":13,"custom_fields_values":[{"field_code":"TALVEXQUALITYDEAL","values":[{"value":7}]},)"
              R"({"field_code":"TALVEXQUALITYDEALDETAILS","values":[{"value":"d"}]}]}])");
}

// Each row becomes an element named after its cluster, with one value for each ratio that has a
// field id. The values 62 and 64 come from the second column; 10.5 and 1 belong to R1 and are left
// out.
TEST_F(AmoWriteBack, ARatioTableBecomesCatalogElementsOfItsFields)
{
    MakeTable("12", "7");
    Client->ToCrmReportUpdate(&Table);
    ASSERT_EQ(Calls(), QStringList({"POST /api/v4/catalogs/12/elements"}));
    EXPECT_EQ(Body(0),
              R"([{"name":"North","custom_fields_values":[{"field_id":7,"values":[{"value":62}]}]},)"
              R"({"name":"South","custom_fields_values":[{"field_id":7,"values":[{"value":64}]}]}])");
    EXPECT_EQ(Account.CatalogElements(12).size(), 2);
    EXPECT_EQ(Client->Request().Method(), TRESTRequestMethod::rmGET);
}

// The list id becomes part of the path and the element id stands unquoted in the body, so text
// that is no whole number would change the request itself. Such ids, and an empty or negative one,
// must be refused before anything is sent.
TEST_F(AmoWriteBack, IdsThatAreNoWholeNumbersSendNothing)
{
    struct Case
    {
        const char *ListId;
        const char *ElementId;
    };
    const Case cases[] = {{"12", "7},{"}, {"12/../../leads", "7"}, {"", "7"}, {"12", "-7"}};
    for (const Case &c : cases) {
        // MakeTable only appends, so the rows and the ratios of the previous case are both removed
        // first. The old objects stay in the fixture's vectors until the test ends.
        Table.Clear();
        Table.Ratios().clear();
        MakeTable(c.ListId, c.ElementId);
        EXPECT_THROW(Client->ToCrmReportUpdate(&Table), EAmoApiException) << c.ListId << " " << c.ElementId;
        EXPECT_TRUE(Calls().isEmpty()) << c.ListId << " " << c.ElementId;
        EXPECT_EQ(Client->Request().Method(), TRESTRequestMethod::rmGET);
    }
}

// A failure counts whether it comes as an HTTP status or as an "errors" member in a 200 reply. The
// exception carries the status code and names the method and path of the refused call.
TEST_F(AmoWriteBack, ARefusedCallIsReportedWithTheServicesError)
{
    Account.AddFault({"/api/v4/catalogs/12/elements", "", 1, 400, false});
    MakeTable("12", "7");
    try {
        Client->ToCrmReportUpdate(&Table);
        ADD_FAILURE() << "a 400 passed for success";
    } catch (const EAmoApiException &e) {
        EXPECT_EQ(e.Code(), 400);
        EXPECT_TRUE(e.Message().contains("POST /api/v4/catalogs/12/elements")) << e.Message().toStdString();
    }
    // The method was switched to POST for the call and has to be back on GET although the call
    // threw.
    EXPECT_EQ(Client->Request().Method(), TRESTRequestMethod::rmGET);

    // Errors inside a 200 reply count as well.
    Account.SetReply("/api/v4/leads", "", R"({"errors":[{"code":"bad"}]})");
    TQRDRating rating;
    rating.EntityType = TEntityType::DEAL;
    rating.RatingType = TRatingType::ABC;
    Scored(1, 0, 0, "A", "");
    try {
        Client->ScoringUpdate(&rating, TimonList());
        ADD_FAILURE() << "errors in the reply passed for success";
    } catch (const EAmoApiException &e) {
        // The service's own error code is carried into the message, so the cause can be seen
        // without the reply.
        EXPECT_TRUE(e.Message().contains("bad")) << e.Message().toStdString();
    }
}
