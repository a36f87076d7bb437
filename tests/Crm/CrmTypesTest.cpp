/*
 * Checks how class attributes become table descriptions, and how report bundles, CRM statuses and
 * funnels are read and looked up. The model classes at the top only carry attribute lists;
 * ParseModelFromClass turns such a list into a TDescriptionModel, whose fields are then compared.
 * The Status helper fills the status dictionaries, one of which is in turn converted into a funnel
 * dictionary. The title test works through a translator that is installed globally, so it has to
 * free it again before other tests run.
 */
#include "Crm/Crm.Types.h"

#include "Foundation/Vocabulary/FMX.Translation.h"
#include "Platform/Json/zkJsonValue.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Models declared as the connectors declare theirs.
class TUserFieldModel : public TTableModelBase
{
    ZK_CLASS_ATTRIBUTES(TUserFieldModel)
};
// TDealUserFields names this class in its UserFieldsAttribute, so it has to be declared first.
ZK_CLASS_ATTRIBUTES_DEFINE(TUserFieldModel, TableAttribute("DealFields", true))

class TDealUserFields : public TTableModelBase
{
    ZK_MODEL()
    ZK_CLASS_ATTRIBUTES(TDealUserFields)
    qint64 DEAL_ID = 0;
};
// The column descriptor is defined apart from the attributes. Both hang on the same model class,
// and the first test reads both to show that neither displaces the other.
ZK_MODEL_DEFINE_CLASS(TDealUserFields, ModelProperty("DEAL_ID", &TDealUserFields::DEAL_ID).PRIMARY_KEY())
ZK_CLASS_ATTRIBUTES_DEFINE(TDealUserFields, TableAttribute("DealUserFields", false),
                           CrmResourceAttribute("crm.deal.list", "", true),
                           UpdateFilterAttribute("ORDER[DATE_MODIFY]=asc&FILTER[>DATE_MODIFY]=%s&select[0]=UF_*"
                                                 "&select[1]=DATE_MODIFY",
                                                 "DATE_MODIFY"),
                           UserFieldsAttribute(ModelClass<TUserFieldModel>(), "DEAL_ID", "DealUserFields", "Deals"),
                           StatusTextAttribute("Getting deal user fields"))

class TTasks : public TTableModelBase
{
    ZK_CLASS_ATTRIBUTES(TTasks)
};
// The third table argument, true here and omitted for the other tables, is what sets FIsColdData.
// The select index is given as 0 on purpose, since a description without that attribute holds -1.
ZK_CLASS_ATTRIBUTES_DEFINE(TTasks, TableAttribute("Tasks", false, true),
                           CrmResourceAttribute("tasks.task.list", "", true),
                           CrmTitleResourceAttribute("tasks.task.getFields", "result.fields"),
                           GenerateSelectAttribute(0),
                           UpdateFilterAttribute("order[CHANGED_DATE]=asc&filter[>CHANGED_DATE]=%s", "changedDate"),
                           StatusTextAttribute("Getting task list"))

// An attribute of another kind, and a later attribute of a kind already given.
class TOtherAttribute : public TCustomClassAttribute
{};
class TOverwritten : public TTableModelBase
{
    ZK_CLASS_ATTRIBUTES(TOverwritten)
};
// The first resource sets URL parameters and the list flag, the second has no parameters and
// passes false. A field that survived from the first would therefore show up in the parsed
// description.
ZK_CLASS_ATTRIBUTES_DEFINE(TOverwritten, StatusTextAttribute("first"), TOtherAttribute(),
                           CrmResourceAttribute("/api/v2/leads", "_embedded.items", "with=catalog_elements_links",
                                                true),
                           StatusTextAttribute("second"),
                           CrmResourceAttribute("/api/v2/notes", "_embedded.items", false))

class TPlain : public TTableModelBase
{
    ZK_CLASS_ATTRIBUTES(TPlain)
};
// Its single attribute is of a kind the description does not take, so parsing has to leave the
// defaults.
ZK_CLASS_ATTRIBUTES_DEFINE(TPlain, TOtherAttribute())

// A subclass with a declaration of its own that lists nothing.
class TTasksChild : public TTasks
{
    ZK_CLASS_ATTRIBUTES(TTasksChild)
};
// The empty list stands in place of the parent's: EdgeCases expects no "Tasks" table name here, so
// attributes are not inherited once a subclass declares its own.
ZK_CLASS_ATTRIBUTES_DEFINE(TTasksChild)

} // namespace

TEST(DescriptionModel, CopiesEveryAttributeOfTheClassInOrder)
{
    const TDescriptionModel deal = TDescriptionModel::ParseModelFromClass(ModelClass<TDealUserFields>());
    EXPECT_EQ(deal.FTableName, "DealUserFields");
    EXPECT_FALSE(deal.FTableRecreate);
    EXPECT_FALSE(deal.FIsColdData);
    EXPECT_EQ(deal.FApiMethod, "crm.deal.list");
    EXPECT_TRUE(deal.FIsGetList);
    EXPECT_EQ(deal.FFilterFieldName, "DATE_MODIFY");
    EXPECT_TRUE(deal.FFormatParams.startsWith("ORDER[DATE_MODIFY]=asc&FILTER[>DATE_MODIFY]=%s"));
    EXPECT_EQ(deal.FUF_ModelClass, ModelClass<TUserFieldModel>());
    EXPECT_EQ(deal.FUF_ID_Name, "DEAL_ID");
    EXPECT_EQ(deal.FUF_TableName, "DealUserFields");
    EXPECT_EQ(deal.FUF_MainTableName, "Deals");
    EXPECT_EQ(deal.FStatusText, "Getting deal user fields");
    // Without a GenerateSelectAttribute the index stays -1, which keeps "not given" apart from a
    // start at 0.
    EXPECT_EQ(deal.FGenerateSelectStartIndex, -1);
    EXPECT_TRUE(deal.IsNeedFillUserFields());
    // The column descriptor stays beside the attributes.
    ASSERT_NE(ModelClass<TDealUserFields>()->Model, nullptr);
    EXPECT_STREQ(ModelClass<TDealUserFields>()->Model->Members.at(0).Name, "DEAL_ID");

    const TDescriptionModel tasks = TDescriptionModel::ParseModelFromClass(ModelClass<TTasks>());
    EXPECT_TRUE(tasks.FIsColdData);
    EXPECT_EQ(tasks.FTitleApiMethod, "tasks.task.getFields");
    EXPECT_EQ(tasks.FTitleJsonPath, "result.fields");
    EXPECT_EQ(tasks.FGenerateSelectStartIndex, 0);
    EXPECT_EQ(tasks.FFilterFieldName, "changedDate");
    EXPECT_FALSE(tasks.IsNeedFillUserFields());
}

TEST(DescriptionModel, EdgeCases)
{
    // Other kinds are ignored; a later attribute of a kind overwrites every field of it.
    const TDescriptionModel o = TDescriptionModel::ParseModelFromClass(ModelClass<TOverwritten>());
    EXPECT_EQ(o.FStatusText, "second");
    EXPECT_EQ(o.FApiMethod, "/api/v2/notes");
    // The parameters of the first resource are gone, although the later one does not mention any.
    EXPECT_EQ(o.FUrlParams, "");
    EXPECT_FALSE(o.FIsGetList);
    // The three-argument resource puts its second argument into the path.
    EXPECT_EQ(o.FJsonPath, "_embedded.items");

    // A null class is valid input and gives the same empty description as a class without usable
    // attributes. The failure message has to check for it before reading the name.
    for (const TModelClass c : {ModelClass<TPlain>(), ModelClass<TTasksChild>(), TModelClass(nullptr)}) {
        const TDescriptionModel d = TDescriptionModel::ParseModelFromClass(c);
        EXPECT_TRUE(d.FTableName.isEmpty() && d.FApiMethod.isEmpty() && d.FStatusText.isEmpty() &&
                    d.FTitleApiMethod.isEmpty() && !d.FIsGetList && !d.FIsColdData)
            << (c ? c->Name : "none");
        EXPECT_EQ(d.FGenerateSelectStartIndex, -1);
        EXPECT_FALSE(d.IsNeedFillUserFields());
    }

    // Either the user field class or the user field table name is enough on its own to ask for
    // user fields; the two halves below set one each.
    TDescriptionModel onlyClass;
    onlyClass.FUF_ModelClass = ModelClass<TUserFieldModel>();
    EXPECT_TRUE(onlyClass.IsNeedFillUserFields());
    TDescriptionModel onlyTable;
    onlyTable.FUF_TableName = "LeadUserFields";
    EXPECT_TRUE(onlyTable.IsNeedFillUserFields());
}

TEST(EntityBundle, FromNodeAttributesAndTitle)
{
    struct Case
    {
        const char *Xml;
        TzkEntityBundle Expected;
        // The title expected with localization off, as the names appear in the XML.
        const char *Title;
    };
    using T = TzkEntityType;
    using S = TzkReportSpecification;
    // A missing or unknown type reads as Void and an unknown specification as Plain, without an
    // error. Void and Plain add no word to the title. In the last case the main type is Void, so
    // the title is empty even though the subtype is Deals.
    const Case cases[] = {
        {"<Report/>", {T::Void, T::Void, S::Plain}, ""},
        {R"(<Report EntityType="EventsAmoStyle" SubEntityType="Leads"/>)",
         {T::EventsAmoStyle, T::Leads, S::Plain},
         "EventsAmoStyle Leads"},
        {R"(<Report EntityType="Deals" BundleSpecification="StatusesClosed"/>)",
         {T::Deals, T::Void, S::StatusesClosed},
         "Deals StatusesClosed"},
        {R"(<Report EntityType="Nonsense" SubEntityType="Deals" BundleSpecification="Odd"/>)",
         {T::Void, T::Deals, S::Plain},
         ""},
    };
    for (const Case &c : cases) {
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(c.Xml));
        const TzkEntityBundle b = TzkEntityBundle::FromNodeAttributes(doc.first_child());
        EXPECT_EQ(b, c.Expected) << c.Xml;
        EXPECT_EQ(b.GetReportTitle(false), c.Title) << c.Xml;
    }
}

TEST(EntityBundle, LocalizedTitleAndNotSupported)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("German.txt");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("[Translate Below]\nDeals=Geschaefte\nStatusesClosed=Geschlossen\n");
    // Closing flushes the buffered text, so the translator finds the complete file on disk.
    out.close();
    CreateTranslator(file, "English")->SetLanguage("German");
    const TzkEntityBundle b =
        TzkEntityBundle::Create(TzkEntityType::Deals, TzkEntityType::Leads, TzkReportSpecification::StatusesClosed);
    // "Leads" has no line in the translation file and therefore appears unchanged between the two
    // translated words.
    EXPECT_EQ(b.GetReportTitle(true), "Geschaefte Leads Geschlossen");
    EXPECT_EQ(b.GetReportTitle(false), "Deals Leads StatusesClosed");
    // GetReportTitle finds the translator without being handed it, so one left in place would also
    // affect the titles of later tests.
    FreeTranslator();

    const ENotSupported e(b);
    EXPECT_EQ(e.Message(), "TzkEntityBundle is not supported : (Deals, Leads, StatusesClosed)");
}

namespace {

// Builds a status with just the fields the tests compare; ownership passes to the dictionary it is
// added to.
std::unique_ptr<TCrmStatus> Status(qint64 AId, int ASort, const QString &AColor = {})
{
    auto s = std::make_unique<TCrmStatus>();
    s->Id = AId;
    s->Sort = ASort;
    s->Color = AColor;
    return s;
}

} // namespace

TEST(CrmStatuses, NextBySortAndSafeGetSort)
{
    TCrmStatusDictionary d;
    d.AddOrSetValue(1, Status(1, 30));
    d.AddOrSetValue(2, Status(2, 10));
    d.AddOrSetValue(3, Status(3, 20));
    d.AddOrSetValue(4, Status(4, 20));
    struct Case
    {
        // The sort to start from; the status sought is the one with the nearest sort strictly
        // above it.
        int Sort;
        bool Found;
        qint64 Id;
    };
    // Of equal sorts the first in enumeration (insertion) order.
    for (const Case &c :
         {Case{0, true, 2}, Case{10, true, 3}, Case{20, true, 1}, Case{30, false, 0}, Case{99, false, 0}}) {
        // A deliberately invalid, non-null pointer: on failure NextBySort has to reset it to null,
        // or the next check would dereference it. For sort 10 the nearest higher sort is 20,
        // shared by ids 3 and 4, and 3 was added first. For 30 nothing is higher.
        TCrmStatus *s = reinterpret_cast<TCrmStatus *>(1);
        EXPECT_EQ(d.NextBySort(c.Sort, s), c.Found) << c.Sort;
        EXPECT_EQ(s ? s->Id : 0, c.Id) << c.Sort;
    }
    EXPECT_EQ(TCrmStatus::SafeGetSort(nullptr), 0);
    EXPECT_EQ(TCrmStatus::SafeGetSort(d.Find(1)), 30);
}

TEST(CrmStatuses, CrmStatSemantics)
{
    struct Case
    {
        const char *Json;
        TB24Semantics Expected;
    };
    const Case cases[] = {
        {R"({"EXTRA":{"SEMANTICS":"success"}})", TB24Semantics::success},
        {R"({"EXTRA":{"SEMANTICS":"apology"}})", TB24Semantics::apology},
        // Exact names only; anything else leaves process.
        {R"({"EXTRA":{"SEMANTICS":"Failure"}})", TB24Semantics::process},
        {R"({"EXTRA":{"SEMANTICS":"S"}})", TB24Semantics::process},
    };
    for (const Case &c : cases) {
        const auto json = ParseJson(QString::fromUtf8(c.Json));
        const TCrmStat s = TCrmStat::Create("#ff0000", 5, json.get(), "Won");
        EXPECT_EQ(s.Semantics, c.Expected) << c.Json;
        EXPECT_EQ(s.Color, "#ff0000");
        EXPECT_EQ(s.Sort, 5);
        EXPECT_EQ(s.Title, "Won");
    }
    // A missing SEMANTICS entry throws, whereas an unrecognized name in it is accepted and leaves
    // process.
    EXPECT_ANY_THROW(TCrmStat::Create("", 0, ParseJson(QStringLiteral(R"({"EXTRA":{}})")).get(), ""));
    EXPECT_EQ(SemanticsToText(TB24Semantics::failure), "failure");
}

TEST(FunnelDictionary, FromStatusesAddAndLookups)
{
    TCrmStatusDictionary statuses;
    statuses.AddOrSetValue(7, Status(7, 10, "#111111"));
    statuses.AddOrSetValue(3, Status(3, 20, "#222222"));
    TFunnelDictionary f;
    // An entry from before the conversion, to show that FromCrmStatusDictionary replaces the
    // content and does not merge into it.
    f.AddOrSetValue("stale", TCrmStat());
    f.FromCrmStatusDictionary(statuses);
    ASSERT_EQ(f.Count(), 2);
    // Ids become text keys and keep the order in which the statuses were added, so "7" stays ahead
    // of "3".
    EXPECT_EQ(f.begin()->first, "7");
    EXPECT_EQ(f.Find("3")->Color, "#222222");
    EXPECT_EQ(f.Find("stale"), nullptr);

    // Copied by value, because the status that the helper returns is destroyed at the end of this
    // statement.
    const TCrmStatus renamed = *Status(3, 25, "#333333");
    // Ties row 0 to id "3" and overwrites that entry with the title and the status given: its sort
    // goes from 20 to 25.
    f.Add("3", 0, "Won", &renamed);
    // An id the dictionary lacks: the row is recorded, no entry is added.
    f.Add("99", 1, "Lost", &renamed);
    EXPECT_EQ(f.Count(), 2);
    EXPECT_EQ(f.RowStatusIds().value(1), "99");
    // Row 0 is already taken by "3". A row can be recorded once only, even when the new id is a
    // known one.
    EXPECT_THROW(f.Add("7", 0, "again", &renamed), EListError);

    TCrmStat s;
    // The lookup goes from row to id to entry, so it fails both for a recorded row whose id has no
    // entry (1) and for a row never recorded (5).
    ASSERT_TRUE(f.RowCrmStat(0, s));
    EXPECT_EQ(s.Title, "Won");
    EXPECT_EQ(s.Sort, 25);
    EXPECT_FALSE(f.RowCrmStat(1, s)); // its id is unknown
    EXPECT_FALSE(f.RowCrmStat(5, s));

    EXPECT_TRUE(f.CrmStatByTitleOrId("7", s));
    EXPECT_EQ(s.Color, "#111111");
    EXPECT_TRUE(f.CrmStatByTitleOrId("Won", s));
    EXPECT_EQ(s.Sort, 25);
    // "Lost" was passed only with the unknown id "99", so no entry ever received that title.
    EXPECT_FALSE(f.CrmStatByTitleOrId("Lost", s));
}

TEST(FunnelDictionary, TitleLookupTakesTheFirstInInsertionOrder)
{
    TFunnelDictionary f;
    for (int i = 0; i < 20; ++i) {
        TCrmStat s;
        s.Sort = i;
        s.Title = i % 2 ? "Odd" : "Even";
        // The keys run down from "100" to "81", so insertion order differs from key order. A
        // search by sorted key would meet "81" first among the odd ones and return sort 19 instead
        // of 1.
        f.AddOrSetValue(QString::number(100 - i), s);
    }
    TCrmStat s;
    ASSERT_TRUE(f.CrmStatByTitleOrId("Odd", s));
    EXPECT_EQ(s.Sort, 1);
}

TEST(StatusEvents, RowColumnsInDeclarationOrder)
{
    const auto defs = TSQLite::DoParseDefsFromRttiType(&TEventsTableRow::StaticModelInfo());
    // The table's columns follow the order in which the row's members are declared, so moving,
    // adding or renaming a member changes this text.
    EXPECT_EQ(defs->FieldNames(),
              "ID, EntityId, IsSkipped, NoteTypeCaption, Pipelines_ID, ResponsibleUserId, "
              "StatusTitle, Statuses_ID, UpdateDate, StatusLeaveDate, NextStatusID, "
              "PreviousStatusID");
    EXPECT_EQ(defs->PrimaryKey(), "ID");
}
