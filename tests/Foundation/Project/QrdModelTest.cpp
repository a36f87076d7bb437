// The project-file classes: a round trip of every persistent class, the copies
// and the small operations.

#include "Foundation/Project/QRD.h"

#include "Foundation/Vocabulary/FMX.Translation.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Gives every stored member of an object a value that differs from its default,
// through the member tables; lists get two filled items.
void Fill(TxmlObject *AObject, const TxmlClassInfo &ACls, int ADepth = 0)
{
    // The counter is raised before use, so the first member sees 2: at depth 0 an Integer there
    // becomes -2000 and a Single 2.25. Each member thus gets its own number, and a value that
    // lands in the wrong member shows up as a changed text.
    int n = 1;
    for (const TxmlMember *m : ACls.AllMembers()) {
        ++n;
        switch (m->Kind) {
        case TxmlKind::Text:
            // Escapes and line breaks; a CR in element text (SQL) would come back as a
            // plain line feed, as XML normalises line ends.
            AObject->*(m->As<QString>()) =
                QStringLiteral("%1 %2 & <%3>\n\t\"end\"").arg(QLatin1String(m->Name)).arg(n).arg(ADepth);
            break;
        case TxmlKind::Integer:
            AObject->*(m->As<int>()) = -n * 1000 - ADepth;
            break;
        // A quarter has an exact binary form, so this value prints without rounding, while the
        // thirds given to Double members have no finite decimal form and test how the digits are
        // written.
        case TxmlKind::Single:
            AObject->*(m->As<float>()) = float(n) + 0.25f;
            break;
        case TxmlKind::Double:
            AObject->*(m->As<double>()) = n / 3.0 + ADepth;
            break;
        case TxmlKind::Boolean:
            AObject->*(m->As<bool>()) = true;
            break;
        // The highest ordinal is found by asking for names until an empty one comes back. The
        // result lies in 1 to last, so ordinal 0 is never chosen: with last = 3, n = 2 and depth 0
        // it is 2 % 3 + 1 = 3. The type needs at least two named values, because last is the
        // divisor.
        case TxmlKind::Enumeration: {
            int last = 0;
            while (!m->Enum->Name(last + 1).isEmpty())
                ++last;
            m->Enum->Set(AObject, *m, (n + ADepth) % last + 1);
            break;
        }
        // Held objects are filled in place through the pointer that Sub returns, one level deeper,
        // so a child's values differ from those of a member at the same position in its owner. The
        // cast relies on the held object being a TxmlPersistent.
        case TxmlKind::Object: {
            auto *held = static_cast<TxmlPersistent *>(m->Sub(AObject, *m));
            Fill(held, m->Class(), ADepth + 1);
            break;
        }
        // Kinds without a case keep their default. DateTime is one of them, which does no harm
        // because the writer leaves that kind out.
        default:
            break;
        }
    }
    // The list's own members are set by the loop above; the items come on top. They are needed for
    // more than their own sake: a held list without items writes no element, and its own members
    // would then be missing from the text.
    if (ACls.IsList) {
        auto *list = static_cast<TxmlList *>(static_cast<TxmlPersistent *>(AObject));
        const TxmlClassInfo &item = ACls.ItemClass();
        for (int i = 0; i < 2; ++i) {
            // Create hands out a raw pointer, which is wrapped at once and moved into the list.
            // The list owns the item from here on, and the returned pointer is only borrowed to
            // fill it. The extra i in the depth makes the two items differ, for instance -2001 and
            // -2002 in the first Integer.
            TxmlBase *added = list->Add(std::unique_ptr<TxmlBase>(static_cast<TxmlBase *>(item.Create())));
            Fill(added, item, ADepth + 1 + i);
        }
    }
}

std::string Text(const TxmlPersistent &AObject)
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("Root");
    // The class table comes from the object itself at run time, so a caller holding only a base
    // reference still gets the members of the real class.
    WriteObjectToNode(root, &AObject, AObject.ClassInfo());
    std::ostringstream out;
    root.print(out, " ");
    return out.str();
}

using ClassGetter = const TxmlClassInfo &(*)();

// The parameter is the address of a getter and not the table itself. Listing the classes below
// therefore calls nothing; the getter runs in the test body and when the test's name is made.
class QrdRoundTrip : public ::testing::TestWithParam<ClassGetter>
{};

TEST_P(QrdRoundTrip, ObjectToXmlToObjectKeepsTheText)
{
    const TxmlClassInfo &cls = GetParam()();
    // The addresses are compared, not the names: the lookup must give the very table that the
    // class returns, since the code treats one table as the identity of a class.
    ASSERT_EQ(QrdModule().Find(QString::fromLatin1(cls.Name)), &cls);
    std::unique_ptr<TxmlPersistent> source(cls.Create());
    Fill(source.get(), cls);
    const std::string first = Text(*source);

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(first.c_str()));
    std::unique_ptr<TxmlPersistent> copy(cls.Create());
    ReadObjectFromNode(doc.document_element(), QStringLiteral("SelfNode"), copy.get(), cls);
    // The objects are compared through their texts, so a value the reader dropped or changed shows
    // as a difference. A member that the writer skips both times would go unnoticed here, which is
    // why the names are looked up afterwards.
    EXPECT_EQ(Text(*copy), first);

    // Every member (and its ancestors') reached the text.
    for (const TxmlMember *m : cls.AllMembers()) {
        if (m->Kind == TxmlKind::DateTime)
            continue; // never written
        // An object is searched by its opening bracket and name, left open at the end because
        // attributes may follow. A plain member is searched as an attribute name with its equals
        // sign, and one with a storage attribute as a complete element tag bearing the member's
        // own name.
        const std::string needle =
            m->Kind == TxmlKind::Object ? "<" + std::string(m->Name) : std::string(m->Name) + "=";
        EXPECT_NE(first.find(m->HasStorage() ? "<" + std::string(m->Name) + ">" : needle), std::string::npos)
            << cls.Name << "." << m->Name;
    }
}

// A class is tested only when its getter stands in this list, so a new persistent class has to be
// added by hand. The class name serves as the test name; googletest wants such names unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    EveryClass, QrdRoundTrip,
    ::testing::Values(&TQRDUserField::StaticClassInfo, &TQRDUserFields::StaticClassInfo, &TQRDParams::StaticClassInfo,
                      &TQRDSource::StaticClassInfo, &TQRDDataSources::StaticClassInfo, &TQRDSegm::StaticClassInfo,
                      &TQRDSegms::StaticClassInfo, &TQRDCN::StaticClassInfo, &TQRDColumnsList::StaticClassInfo,
                      &TQRDDataColumn::StaticClassInfo, &TQRDDataColumns::StaticClassInfo,
                      &TQRDFormatSettings::StaticClassInfo, &TQRDSegment::StaticClassInfo,
                      &TQRDSegments::StaticClassInfo, &TQRDParameter::StaticClassInfo, &TQRDParameters::StaticClassInfo,
                      &TQRDScoring::StaticClassInfo, &TQRDFilter::StaticClassInfo, &TQRDFilters::StaticClassInfo,
                      &TQRDif_::StaticClassInfo, &TQRDCaseIF::StaticClassInfo, &TQRDRatio::StaticClassInfo,
                      &TQRDCustomRatios::StaticClassInfo, &TQRDRow::StaticClassInfo, &TQRDPlan::StaticClassInfo,
                      &TQRDPlanRatio::StaticClassInfo, &TQRDPlanRatios::StaticClassInfo,
                      &TQRDPlanValue::StaticClassInfo, &TQRDPlanValues::StaticClassInfo,
                      &TQRDPlanSegment::StaticClassInfo, &TQRDPlanSegments::StaticClassInfo,
                      &TQRDPlanParam::StaticClassInfo, &TQRDPlans::StaticClassInfo, &TQRDCode::StaticClassInfo,
                      &TQRDRating::StaticClassInfo, &TQRDKernel::StaticClassInfo, &TQRDReport::StaticClassInfo,
                      &TQRDColumn::StaticClassInfo, &TQRDColumns::StaticClassInfo, &TQRDTable::StaticClassInfo,
                      &TQRDTables::StaticClassInfo, &TQRDCrossTable::StaticClassInfo, &TQRDRatioView::StaticClassInfo,
                      &TQRDRatiosViews::StaticClassInfo, &TQRDChartRatio::StaticClassInfo,
                      &TQRDChartRatios::StaticClassInfo, &TQRDCluster::StaticClassInfo, &TQRDTrigger::StaticClassInfo,
                      &TQRDConversion::StaticClassInfo, &TQRDView::StaticClassInfo, &TQRDViews::StaticClassInfo,
                      &TQRDSubProject::StaticClassInfo, &TQRDSubProjects::StaticClassInfo,
                      &TQRDProject::StaticClassInfo, &TQRDEMail::StaticClassInfo, &TQRDCondition::StaticClassInfo,
                      &TQRDConditions::StaticClassInfo, &TQRDQrdFile::StaticClassInfo),
    [](const auto &info) { return std::string(info.param().Name); });

// ---- Defaults -----------------------------------------------------------------------

TEST(QrdModel, ConstructorsCreateEveryChild)
{
    TQRDQrdFile file;
    EXPECT_TRUE(file.DataSources() && file.ColumnsList() && file.DataColumns() && file.Kernel() && file.Report() &&
                file.Views() && file.Project() && file.EMail());
    EXPECT_TRUE(file.Kernel()->FormatSettings() && file.Kernel()->Rating() && file.Code()->Plan() &&
                file.Code()->Plans() && file.Code()->CustomRatios() && file.Filters());
    TQRDView view;
    EXPECT_TRUE(view.Tables() && view.CrossTable() && view.RatioViews() && view.ChartRatios() && view.Cluster() &&
                view.Trigger() && view.Conversion());
    TQRDRatio ratio;
    // An unset ratio value is the sentinel and not 0, so a ratio that really holds 0 can be told
    // from one that holds nothing.
    EXPECT_EQ(ratio.Value1, NoValue);
    EXPECT_EQ(ratio.Value2, NoValue);
    EXPECT_EQ(ratio.RatioType, TRatioType::Count);
    EXPECT_EQ(file.QrdVersion, 0);
    EXPECT_FALSE(file.Converted || file.IsFromFile);
}

TEST(QrdModel, SetterTakesTheChildOverAndHandsBackTheOldOne)
{
    TQRDSource source;
    // The address is noted before the exchange, because afterwards the source no longer leads to
    // the old child.
    TQRDParams *old = source.Params();
    auto replacement = std::make_unique<TQRDParams>();
    TQRDParams *fresh = replacement.get();
    // The result must be kept: it owns the old child from now on, and dropping it would destroy
    // that child at once. The raw pointers are compared to show that both objects changed hands
    // without being copied.
    std::unique_ptr<TQRDParams> back = source.SetParams(std::move(replacement));
    EXPECT_EQ(back.get(), old);
    EXPECT_EQ(source.Params(), fresh);
}

// ---- Copies ---------------------------------------------------------------------------

TEST(QrdClone, RatioCopyIsDeepAndKeepsTheSentinels)
{
    TQRDRatio ratio;
    ratio.Name = QStringLiteral("Margin");
    ratio.Func = TRatioFunc::Divide;
    ratio.CaseIF()->Add()->thenValue = 5;
    const std::unique_ptr<TQRDRatio> copy = ratio.Clone();
    EXPECT_EQ(copy->Name, QStringLiteral("Margin"));
    EXPECT_EQ(copy->Func, TRatioFunc::Divide);
    EXPECT_EQ(copy->Value1, NoValue);
    EXPECT_EQ(copy->Value2, NoValue);
    ASSERT_EQ(copy->CaseIF()->Count(), 1);
    // Different addresses prove that the item itself was copied. With a shared item, a change in
    // the copy would alter the original as well.
    EXPECT_NE(copy->CaseIF()->Elements(0), ratio.CaseIF()->Elements(0));
    EXPECT_EQ(copy->CaseIF()->Elements(0)->thenValue, 5);
    EXPECT_EQ(copy->CaseIF()->Elements(0)->ifValue, 0);
}

TEST(QrdClone, FilterParameterAndTriggerHoldWhatTheFileKeeps)
{
    TQRDFilter filter;
    filter.Name = QStringLiteral("F");
    filter.Exclude = true;
    // The filter's list owns the parameter, so this pointer stays usable while the filter lives
    // and the item is not deleted.
    TQRDParameter *p = filter.Parameters()->Add();
    p->Name = QStringLiteral("Region");
    p->Value = NoValue;
    p->Segments()->Add()->Name = QStringLiteral("North");
    filter.Scoring()->Points = 3;
    const auto copy = filter.Clone();
    EXPECT_TRUE(copy->Exclude);
    EXPECT_EQ(copy->Scoring()->Points, 3);
    ASSERT_EQ(copy->Parameters()->Count(), 1);
    EXPECT_EQ(copy->Parameters()->Elements(0)->Value, NoValue);
    EXPECT_EQ(copy->Parameters()->Elements(0)->Segments()->Elements(0)->Name, QStringLiteral("North"));

    const auto parameter = p->Clone();
    EXPECT_EQ(parameter->Name, QStringLiteral("Region"));

    TQRDTrigger trigger;
    trigger.ShowType = TRobotShowType::All;
    trigger.SegmentValue = 0.1;
    const auto triggerCopy = trigger.Clone();
    EXPECT_EQ(triggerCopy->ShowType, TRobotShowType::All);
    // 0.1 has no exact binary form, so this exact comparison would fail if the copy had passed
    // through a text with too few digits.
    EXPECT_EQ(triggerCopy->SegmentValue, 0.1);

    // Through a reference to the base, the base's own Clone is called, and it yields null instead
    // of a copy. Code that wants a copy has to call Clone on the concrete type.
    EXPECT_EQ(static_cast<const TxmlBase &>(filter).Clone(), nullptr);
}

// ---- Queries --------------------------------------------------------------------------

TEST(QrdModel, EmptyConditionsAndDeletingThem)
{
    TQRDFilter filter;
    TQRDParameter *a = filter.Parameters()->Add();
    TQRDParameter *kept = filter.Parameters()->Add();
    TQRDParameter *c = filter.Parameters()->Add();
    EXPECT_TRUE(a->IsEmpty());
    // Asking for empty values is a condition in its own right, so the flag alone makes the
    // parameter count as filled. It is taken back below so that this parameter is among those
    // deleted.
    a->EmptyInclude = true;
    EXPECT_FALSE(a->IsEmpty());
    a->EmptyInclude = false;
    kept->Segments()->Add();
    EXPECT_FALSE(kept->IsEmpty());
    c->ValueStr = QStringLiteral("ignored by IsEmpty");
    // The parameters to delete stand on both sides of the one that stays. Removing index 0 shifts
    // the others down, so a forward loop that stepped on regardless would miss a neighbour. After
    // the call the pointers a and c no longer refer to living objects.
    filter.DeleteEmptyParameters();
    ASSERT_EQ(filter.Parameters()->Count(), 1);
    EXPECT_EQ(filter.Parameters()->Elements(0), kept);

    // The plus sign turns each lambda into a plain function pointer. Without it the three would
    // have different types and could not share one braced list. Each pass starts from a new
    // parameter, so every change is judged alone.
    for (auto change :
         {+[](TQRDParameter &p) { p.Condition = TCondition::Equals; },
          +[](TQRDParameter &p) { p.DateRange = TDateRange::Today; }, +[](TQRDParameter &p) { p.Exclude = true; }}) {
        TQRDParameter p;
        change(p);
        EXPECT_FALSE(p.IsEmpty());
    }
}

TEST(QrdModel, RatioReferences)
{
    TQRDCustomRatios ratios;
    TQRDRatio *r = ratios.Add();
    r->Filter = QStringLiteral("Won");
    r->Ratio2 = QStringLiteral("Sum");
    EXPECT_TRUE(ratios.HasReferenceToFilter(QStringLiteral("Won")));
    EXPECT_FALSE(ratios.HasReferenceToFilter(QStringLiteral("won")));
    EXPECT_TRUE(ratios.HasReferenceToRatio(QStringLiteral("Sum")));
    EXPECT_FALSE(ratios.HasReferenceToRatio(QStringLiteral("Count")));
    // The reference sits in the second ratio and in the other operand, so the search has to go
    // through the whole list and look at both operands.
    ratios.Add()->Ratio1 = QStringLiteral("Average");
    EXPECT_TRUE(ratios.HasReferenceToRatio(QStringLiteral("Average")));
    ratios.RenameFilter(QStringLiteral("Won"), QStringLiteral("Lost"));
    EXPECT_EQ(r->Filter, QStringLiteral("Lost"));
}

TEST(QrdModel, RatingFieldNames)
{
    TQRDRating rating;
    rating.RatingType = TRatingType::SCORING;
    // A rating type alone is not enough for a name: while no entity type is set, both names stay
    // empty. With DEAL set, the type and the entity follow a fixed prefix, and the details name
    // adds DETAILS at the end.
    EXPECT_TRUE(rating.NameRating().isEmpty());
    EXPECT_TRUE(rating.NameRatingDetails().isEmpty());
    rating.EntityType = TEntityType::DEAL;
    EXPECT_EQ(rating.NameRating(), QStringLiteral("TALVEXSCORINGDEAL"));
    EXPECT_EQ(rating.NameRatingDetails(), QStringLiteral("TALVEXSCORINGDEALDETAILS"));
}

TEST(QrdModel, ValidRatioNames)
{
    // A name may not start with a digit, so an underscore is put before it. A name that already
    // starts with an underscore or a letter is left as it is, even when digits follow.
    EXPECT_EQ(MakeValidRatioName(QStringLiteral("1st")), QStringLiteral("_1st"));
    // The rouble sign U+20BD is replaced by the Cyrillic letter U+0440, one character for another,
    // so the length stays the same.
    EXPECT_EQ(MakeValidRatioName(QStringLiteral("Sum") + QChar(0x20BD)), QStringLiteral("Sum") + QChar(0x0440));
    EXPECT_EQ(MakeValidRatioName(QStringLiteral("_9")), QStringLiteral("_9"));
    EXPECT_EQ(MakeValidRatioName(QStringLiteral("a1")), QStringLiteral("a1"));
}

TEST(QrdModel, UserFieldAssignCopiesSixMembers)
{
    TQRDUserField from;
    // Filling also sets the members that Assign leaves out. IsMultiple is true in the source, so
    // finding it false in the target below proves that it was not copied.
    Fill(&from, TQRDUserField::StaticClassInfo());
    TQRDUserField to;
    to.TableTranslated = QStringLiteral("mine");
    to.Comment = QStringLiteral("mine too");
    to.Assign(from);
    EXPECT_EQ(to.Name, from.Name);
    EXPECT_EQ(to.Title, from.Title);
    EXPECT_TRUE(to.IsSelected);
    EXPECT_EQ(to.TableName, from.TableName);
    EXPECT_EQ(to.FromTableName, from.FromTableName);
    EXPECT_EQ(to.FieldType, from.FieldType);
    EXPECT_EQ(to.TableTranslated, QStringLiteral("mine"));
    EXPECT_FALSE(to.IsMultiple);
    EXPECT_EQ(to.Comment, QStringLiteral("mine too"));
}

// ---- Report captions ------------------------------------------------------------------

class QrdReportCaptions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The caption strings are global, so they are copied before being changed and put back in
        // TearDown, which googletest also runs after a failed assertion. Otherwise later tests in
        // the same process would see these captions.
        FSaved = GlobalStrings;
        GlobalStrings.Deals = QStringLiteral("Сделки");
        GlobalStrings.Leads = QStringLiteral("Лиды");
        GlobalStrings.StageGroup = QStringLiteral("Группа стадий");
        GlobalStrings.StatusGroup = QStringLiteral("Группа статусов");
        GlobalStrings.Contacts = QStringLiteral("Контакты");
        GlobalStrings.Companies = QStringLiteral("Компании");
    }
    void TearDown() override { GlobalStrings = FSaved; }

private:
    TGlobalStrings FSaved;
};

TEST_F(QrdReportCaptions, SixCrmCaptionsAreComposedOthersStay)
{
    // Input is matched without regard to letter case, yet the result has a fixed spelling: both
    // deals:id and Deals:ID end in an upper-case ID. A known entity with an unknown field, such as
    // Deals:Amount, is left whole and not half translated.
    struct
    {
        const char *in;
        QString out;
    } cases[] = {{"deals:id", QStringLiteral("Сделки: ID")},
                 {"Deals:Stage group", QStringLiteral("Сделки: Группа стадий")},
                 {"LEADS:ID", QStringLiteral("Лиды: ID")},
                 {"Contacts:ID", QStringLiteral("Контакты: ID")},
                 {"COMPANIES:id", QStringLiteral("Компании: ID")},
                 {"Leads:Status Group", QStringLiteral("Лиды: Группа статусов")},
                 {"Deals:Amount", QStringLiteral("Deals:Amount")},
                 {"Plain", QStringLiteral("Plain")}};
    for (const auto &c : cases) {
        QString field = QString::fromUtf8(c.in);
        TranslateReportFieldCaption(field);
        EXPECT_EQ(field, c.out) << c.in;
    }
}

TEST_F(QrdReportCaptions, WalksTextFieldsObjectsAndListItems)
{
    TQRDQrdFile file;
    file.Kernel()->Money = QStringLiteral("Deals:ID");
    file.Kernel()->URL = QStringLiteral("Deals:ID"); // not a caption member
    file.View()->Parameter = QStringLiteral("Leads:ID");
    // The ratio is an item of a list two objects below the file, so translating it needs the walk
    // to descend through Code and then into the list. Texts are changed in place, which keeps this
    // pointer valid for the check.
    TQRDRatio *ratio = file.Code()->CustomRatios()->Add();
    ratio->SumParam = QStringLiteral("deals:stage group");
    file.Report()->Description = QStringLiteral("Leads:ID");
    // A list held by a property is not treated itself, only its items are.
    file.Code()->Plan()->Parameter = QStringLiteral("Deals:ID");
    TQRDRow *row = file.Code()->Plan()->Add();
    row->Name = QStringLiteral("Leads:ID");
    TranslateReportFields(&file);
    EXPECT_EQ(file.Code()->Plan()->Parameter, QStringLiteral("Deals:ID"));
    EXPECT_EQ(row->Name, QStringLiteral("Лиды: ID"));
    EXPECT_EQ(file.Kernel()->Money, QStringLiteral("Сделки: ID"));
    EXPECT_EQ(file.Kernel()->URL, QStringLiteral("Deals:ID"));
    EXPECT_EQ(file.View()->Parameter, QStringLiteral("Лиды: ID"));
    EXPECT_EQ(ratio->SumParam, QStringLiteral("Сделки: Группа стадий"));
    EXPECT_EQ(file.Report()->Description, QStringLiteral("Лиды: ID"));
}

} // namespace
