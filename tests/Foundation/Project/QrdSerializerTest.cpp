// The generic writer and reader, on small classes made for the test (every member
// kind, records, storage attributes, properties) and on a few model classes.

#include "Foundation/Project/QRD.h"
#include "Foundation/Project/XML.Helpers.h"
#include "Foundation/Text/zkFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <sstream>

namespace {

// Declared ahead because the class tables below take the module's address, while the module's
// lookup in turn names those classes.
const TxmlModule &TstModule();

struct TTstRecord : TxmlRecord
{
    static const TxmlClassInfo &StaticClassInfo();
    int A = 0;
    double B = 0;
    QString C;
    bool D = false;
    TCondition E = TCondition::None;
    QString Tagged;
};
// The true argument switches on storage of all fields, so A to E are stored under their own names.
// Tagged carries a storage attribute and goes to the attribute T instead.
ZK_XML_DEFINE_RECORD(TTstRecord, true, XmlField("A", &TTstRecord::A), XmlField("B", &TTstRecord::B),
                     XmlField("C", &TTstRecord::C), XmlField("D", &TTstRecord::D), XmlField("E", &TTstRecord::E),
                     XmlField("Tagged", &TTstRecord::Tagged).AsNodeAttr("T"))

// Without AllFields only fields with a storage attribute are stored.
struct TTstPlainRecord : TxmlRecord
{
    static const TxmlClassInfo &StaticClassInfo();
    int A = 0;
    QString B;
};
// With false here, A is neither written nor read, and only B passes through the file, as BB.
ZK_XML_DEFINE_RECORD(TTstPlainRecord, false, XmlField("A", &TTstPlainRecord::A),
                     XmlField("B", &TTstPlainRecord::B).AsNodeAttr("BB"))

class TQRDTstItem : public TxmlBaseNamed
{
    // Inside a list, the element name is the class name without its first four characters, so an
    // item of this class appears as TstItem.
    ZK_XML_CLASS()
public:
    int N = 0;
};
#define TST_DEFINE(Class, Base, ...) ZK_XML_DEFINE(Class, Base, &TstModule(), __VA_ARGS__)
TST_DEFINE(TQRDTstItem, TxmlBaseNamed, XmlField("N", &TQRDTstItem::N))

class TQRDTstOther : public TxmlBaseNamed
{
    // The module knows this class, but it is not the item class of the test list. That tells an
    // unsuitable item apart from an element whose name cannot be resolved at all.
    ZK_XML_CLASS()
};
TST_DEFINE(TQRDTstOther, TxmlBaseNamed)

class TQRDTstList : public TxmlListOf<TQRDTstItem>
{
    ZK_XML_CLASS()
public:
    // The list has fields of its own beside its items. They are stored as attributes of the list's
    // element and so share its fate when that element is absent.
    int Setting = 0;
    QString Label;
};
ZK_XML_DEFINE_LIST(TQRDTstList, TQRDTstItem, &TstModule(), XmlField("Setting", &TQRDTstList::Setting),
                   XmlField("Label", &TQRDTstList::Label))

class TQRDTstChild : public TxmlBase
{
    ZK_XML_CLASS()
public:
    QString Text;
};
TST_DEFINE(TQRDTstChild, TxmlBase, XmlField("Text", &TQRDTstChild::Text))

class TQRDTstAll : public TxmlBaseNamed
{
    ZK_XML_CLASS()
public:
    QString Text;
    QChar Letter;
    int Int = 0;
    qint64 Int64 = 0;
    float Single = 0;
    double Double = 0;
    // Moment and PropDate have the same C++ type but different kinds, which is why the table
    // states the kind for both: a DateTime is read but never written, a Date is both.
    TDateTime Moment = 0;
    bool Flag = false;
    TCondition Cond = TCondition::None;
    TRatioType Ratio = TRatioType::Count;
    QString Body; // AsNode("Body")
    // Two storage attributes on one field: the value is written to both places, and on reading the
    // later one wins if it holds something.
    QString Mirrored; // AsNodeAttr("M"), AsNode("MirrorNode")
    TTstRecord Rec;
    QString Hidden; // private: never stored

    // Properties over backing members.
    bool FPropFlag = false;
    double FPropFloat = 0;
    QString FExposedText;
    QString FPublicText;
    TDateTime FPropDate = 0;
    // Child objects are held by pointer and the record by value, so the table's property entries
    // are exercised on both forms of ownership.
    std::unique_ptr<TQRDTstChild> FChild = std::make_unique<TQRDTstChild>();
    std::unique_ptr<TQRDTstList> FItems = std::make_unique<TQRDTstList>();
    TTstPlainRecord FPlain;
};
// The order of entries matters, since the tests compare whole texts: properties come first, then
// fields, and the base's Name and Comment last. A property without Exposed or a storage attribute
// is written but not read back; an exposed one is read from the attribute with its own name.
TST_DEFINE(TQRDTstAll, TxmlBaseNamed, XmlProperty("Child", &TQRDTstAll::FChild),
           XmlProperty("Items", &TQRDTstAll::FItems), XmlProperty("Plain", &TQRDTstAll::FPlain),
           XmlProperty("PropFlag", &TQRDTstAll::FPropFlag), XmlProperty("PropFloat", &TQRDTstAll::FPropFloat).Exposed(),
           XmlProperty("ExposedText", &TQRDTstAll::FExposedText).Exposed(),
           XmlProperty("PublicText", &TQRDTstAll::FPublicText).AsNodeAttr("PT"),
           XmlField("PropDate", &TQRDTstAll::FPropDate, TxmlKind::Date).AsProperty().Exposed(),
           XmlField("Text", &TQRDTstAll::Text), XmlField("Letter", &TQRDTstAll::Letter),
           XmlField("Int", &TQRDTstAll::Int), XmlField("Int64", &TQRDTstAll::Int64),
           XmlField("Single", &TQRDTstAll::Single), XmlField("Double", &TQRDTstAll::Double),
           XmlField("Moment", &TQRDTstAll::Moment, TxmlKind::DateTime), XmlField("Flag", &TQRDTstAll::Flag),
           XmlField("Cond", &TQRDTstAll::Cond), XmlField("Ratio", &TQRDTstAll::Ratio),
           XmlField("Body", &TQRDTstAll::Body).AsNode("Body"),
           XmlField("Mirrored", &TQRDTstAll::Mirrored).AsNodeAttr("M").AsNode("MirrorNode"),
           XmlField("Rec", &TQRDTstAll::Rec),
           XmlField("Hidden", &TQRDTstAll::Hidden).WithVisibility(TxmlVisibility::Private))

// Adds a member the root type's entry points do not know.
class TQRDTstDerived : public TQRDTstItem
{
    ZK_XML_CLASS()
public:
    QString Extra;
};
TST_DEFINE(TQRDTstDerived, TQRDTstItem, XmlField("Extra", &TQRDTstDerived::Extra))

const TxmlModule &TstModule()
{
    // The classes are named inside the lambda, so their tables are asked for only when a lookup
    // runs. Asking for them while this static object is being built could lead back here, because
    // the tables refer to this module.
    static const TxmlModule module{"Tst", [](QStringView AName) -> const TxmlClassInfo * {
                                       for (const TxmlClassInfo *c :
                                            {&TQRDTstItem::StaticClassInfo(), &TQRDTstOther::StaticClassInfo(),
                                             &TQRDTstList::StaticClassInfo(), &TQRDTstAll::StaticClassInfo(),
                                             &TQRDTstDerived::StaticClassInfo()})
                                           if (AName == QLatin1String(c->Name))
                                               return c;
                                       // Null means that no class has this name. The list reader
                                       // passes over such an element without an error.
                                       return nullptr;
                                   }};
    return module;
}

std::string Xml(const pugi::xml_node &ANode)
{
    std::ostringstream out;
    // Raw format leaves out line breaks and indentation, so a test can compare the result with a
    // single literal.
    ANode.print(out, "", pugi::format_raw);
    return out.str();
}

template <typename T>
std::string Written(const T &AObject)
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("X");
    // The class table follows from the static type T here. A derived object passed as its base
    // would be written with the base's members only.
    WriteObject(root, AObject);
    return Xml(root);
}

template <typename T>
void ReadInto(const char *AXml, T &AObject)
{
    pugi::xml_document doc;
    // Comments are kept in the tree on purpose, as pugixml drops them by default and the list
    // reader would never meet one. ASSERT_TRUE returns from the enclosing function, which is why
    // this helper returns void; a text that fails to parse leaves the object untouched.
    ASSERT_TRUE(doc.load_string(AXml, pugi::parse_default | pugi::parse_comments));
    ReadObject(doc.document_element(), AObject);
}

// ---- Writer ------------------------------------------------------------------------------

TEST(XmlWriter, DefaultsOmitWhatTheRulesOmit)
{
    TQRDTstAll all;
    all.FChild->Text = QStringLiteral("c");
    // A fresh object: Boolean False, enumeration None, empty texts and the date-time
    // field are left out; integers, floats and an enumeration without None are written.
    EXPECT_EQ(Written(all),
              "<X PropFlag=\"False\" PropFloat=\"0\" PropDate=\"30/12/1899\" Int=\"0\" Int64=\"0\" "
              "Single=\"0\" Double=\"0\" Ratio=\"Count\"><Child Text=\"c\"/><Plain/>"
              "<Rec A=\"0\" B=\"0\" D=\"False\" E=\"None\"/></X>");
}

TEST(XmlWriter, ValuesTheirTextsAndStorageAttributes)
{
    TQRDTstAll all;
    all.Name = QStringLiteral("n");
    all.Comment = QStringLiteral("note");
    all.Text = QStringLiteral("00.00.0000"); // the "no date" text of a field is dropped
    all.Letter = QLatin1Char('z');
    all.Int = -9876543;
    all.Int64 = Q_INT64_C(-12345678901);
    // The float is widened to a double before it is turned into text, so fifteen significant
    // digits show 0.100000001490116 and not 0.1.
    all.Single = 0.1f;
    all.Double = 1e20;
    // This value must leave no trace in the expected text, since the date-time kind is not
    // written.
    all.Moment = 45000.5;
    all.Flag = true;
    all.Cond = TCondition::MoreOrEqual;
    all.Body = QStringLiteral("a < b");
    all.Mirrored = QStringLiteral("m");
    all.Hidden = QStringLiteral("secret");
    all.FPropFlag = true;
    // The sentinel means no value and suppresses the attribute. The same goes for PropDate and the
    // record's B below: none of the three names occurs in the expected text.
    all.FPropFloat = NoValue;
    all.FExposedText = QStringLiteral("00.00.0000"); // the "no date" text is dropped from fields only
    all.FPublicText = QStringLiteral("p");
    all.FPropDate = NoValue;
    // The record stores only fields with a storage attribute, so this 7 must not appear.
    all.FPlain.A = 7;
    all.FPlain.B = QStringLiteral("b");
    all.Rec.Tagged = QStringLiteral("t");
    all.Rec.C = QStringLiteral("00.00.0000"); // a record keeps it too
    all.Rec.B = NoValue;
    all.FItems->Setting = 4;
    all.FItems->Add()->N = 1;
    // The list accepts an item of a derived class and writes it under that class's own name,
    // TstDerived. Its N is 0 and is still written, because integers have no default that is left
    // out.
    all.FItems->Add(std::make_unique<TQRDTstDerived>())->Name = QStringLiteral("d");
    // A property with a storage attribute is written twice, as PublicText and as PT. A field with
    // storage attributes goes only to those places, so Mirrored itself does not show up, while M
    // and MirrorNode do.
    EXPECT_EQ(Written(all),
              "<X PropFlag=\"True\" ExposedText=\"00.00.0000\" PublicText=\"p\" PT=\"p\" Letter=\"z\" Int=\"-9876543\" "
              "Int64=\"-12345678901\" Single=\"0.100000001490116\" Double=\"1E20\" Flag=\"True\" "
              "Cond=\"MoreOrEqual\" Ratio=\"Count\" M=\"m\" Name=\"n\" Comment=\"note\">"
              "<Child/><Items Setting=\"4\"><TstItem N=\"1\"/><TstDerived N=\"0\" Name=\"d\"/></Items>"
              "<Plain BB=\"b\"/><Body>a &lt; b</Body><MirrorNode>m</MirrorNode>"
              "<Rec A=\"0\" C=\"00.00.0000\" D=\"False\" E=\"None\" T=\"t\"/></X>");
}

TEST(XmlWriter, NumbersUseThePointWhateverTheProcessSeparator)
{
    TFormatSettings &fs = FormatSettings();
    // The settings belong to the whole process, so a destructor puts them back even when the test
    // ends early. In the braces the first fs binds the reference and the second is copied, which
    // has to happen before the separator is changed.
    struct TRestore
    {
        TFormatSettings &Target;
        const TFormatSettings Saved;
        ~TRestore() { Target = Saved; }
    } restore{fs, fs};
    fs.DecimalSeparator = QLatin1Char(',');
    TQRDTstAll all;
    all.Double = 12.5;
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("X");
    WriteObject(root, all);
    EXPECT_STREQ(root.attribute("Double").value(), "12.5");
    TQRDTstAll back;
    ReadObject(root, back);
    EXPECT_EQ(back.Double, 12.5);
    // The unknown name makes the next read throw halfway. The comma must still be in place
    // afterwards, so an error may not leave the process with another separator.
    root.append_attribute("Cond") = "Bigger"; // an error ends the read
    EXPECT_THROW(ReadObject(root, back), EConvertError);
    EXPECT_EQ(fs.DecimalSeparator, QLatin1Char(','));
}

TEST(XmlWriter, EmptyListWritesNoElementSoItsFieldsAreLost)
{
    TQRDTstAll all;
    all.FItems->Setting = 5;
    all.FItems->Label = QStringLiteral("kept?");
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("X");
    WriteObject(root, all);
    // Setting and Label were both given values, but with no items there is no element to carry
    // them.
    EXPECT_FALSE(root.child("Items"));

    TQRDTstAll back;
    back.FItems->Setting = 1;
    back.FItems->Label = QStringLiteral("before");
    ReadObject(root, back);
    // No element: the list keeps what it had; a model list read from a file whose
    // list element is absent keeps its constructor state.
    EXPECT_EQ(back.FItems->Setting, 1);

    // Present element without the attribute: the numeric field becomes the sentinel.
    ReadInto("<X><Items Label='x'/></X>", back);
    EXPECT_EQ(back.FItems->Setting, int(NoValue));
    EXPECT_EQ(back.FItems->Label, QStringLiteral("x"));
}

TEST(XmlWriter, DerivedClassThroughRootEntryPointsKeepsOnlyRootMembers)
{
    TQRDTstDerived derived;
    derived.N = 3;
    derived.Extra = QStringLiteral("extra");
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("X");
    // Naming the type explicitly picks the table of TQRDTstItem; left to deduction, the call would
    // use TQRDTstDerived and write Extra too. List items behave differently, as they are written
    // by their real class.
    WriteObject<TQRDTstItem>(root, derived);
    EXPECT_EQ(Xml(root), "<X N=\"3\"/>");

    TQRDTstDerived back;
    back.Extra = QStringLiteral("mine");
    // The file now offers a value for Extra, yet the read through the root type does not know the
    // member, so the object keeps its own text.
    root.append_attribute("Extra") = "file";
    ReadObject<TQRDTstItem>(root, back);
    EXPECT_EQ(back.N, 3);
    EXPECT_EQ(back.Extra, QStringLiteral("mine"));
}

TEST(XmlWriter, WriteMemberValueAndReadMemberValue)
{
    pugi::xml_document doc;
    pugi::xml_node node = doc.append_child("N");
    // The order in this list decides which place wins on reading: the attribute is tried first and
    // the child element second.
    const TxmlStorageList both{{{TxmlStorageKind::AsNodeAttr, "a"}, {TxmlStorageKind::AsNode, "c"}}};
    WriteMemberValue(both, node, QStringLiteral("v"));
    EXPECT_EQ(Xml(node), "<N a=\"v\"><c>v</c></N>");
    // A later attribute that finds a value overrides an earlier one.
    node.attribute("a").set_value("fromAttr");
    node.child("c").text().set("fromNode");
    EXPECT_EQ(ReadMemberValue(both, node), QStringLiteral("fromNode"));
    // With the child gone, the second place finds nothing and the value from the first one stands.
    // A missing place does not clear what was found before.
    node.remove_child("c");
    EXPECT_EQ(ReadMemberValue(both, node), QStringLiteral("fromAttr"));
    // Without a storage attribute there is no place to look, so the result is an empty text and
    // not an error.
    EXPECT_TRUE(ReadMemberValue(TxmlStorageList{}, node).isEmpty());
    EXPECT_TRUE(FindAllFieldsAttr(TTstRecord::StaticClassInfo()));
    EXPECT_FALSE(FindAllFieldsAttr(TTstPlainRecord::StaticClassInfo()));
}

// ---- Reader ------------------------------------------------------------------------------

TEST(XmlReader, AbsentAttributesKeepDefaultsButNumbersBecomeTheSentinel)
{
    TQRDTstAll all;
    all.Text = QStringLiteral("t");
    all.Flag = true;
    all.Cond = TCondition::Less;
    all.Int = 1;
    all.Double = 2;
    all.Moment = 3;
    ReadInto("<X/>", all);
    EXPECT_EQ(all.Text, QStringLiteral("t"));
    EXPECT_TRUE(all.Flag);
    EXPECT_EQ(all.Cond, TCondition::Less);
    // A number whose attribute is missing does not keep its earlier value: the 1 set above is
    // replaced by the sentinel, cast to the type of the member. Texts, flags and enumerations stay
    // as they were.
    EXPECT_EQ(all.Int, int(NoValue));
    EXPECT_EQ(all.Int64, qint64(NoValue));
    EXPECT_EQ(all.Double, NoValue);
    EXPECT_EQ(all.Single, float(NoValue));
    EXPECT_EQ(all.Moment, NoValue);
}

// The three values are what the members must hold after the read. Since the test starts from 11,
// 22 and orig, a row that repeats these says that the attribute changed nothing.
struct AttrCase
{
    const char *xml;
    int intValue;
    double doubleValue;
    const char *text;
};

class XmlReaderAttributeTexts : public ::testing::TestWithParam<AttrCase>
{};

TEST_P(XmlReaderAttributeTexts, EmptyMarkersAndSeparators)
{
    const AttrCase c = GetParam();
    TQRDTstAll all;
    all.Int = 11;
    all.Double = 22;
    all.Text = QStringLiteral("orig");
    ReadInto(c.xml, all);
    EXPECT_EQ(all.Int, c.intValue);
    EXPECT_EQ(all.Double, c.doubleValue);
    EXPECT_EQ(all.Text, QString::fromUtf8(c.text));
}

TEST(XmlReader, NotANumberWrittenReadsBack)
{
    TQRDTstAll all;
    ReadInto("<X Double='NAN'/>", all);
    // NaN is unequal even to itself, so this case cannot be a row in the table below, which
    // compares with equality.
    EXPECT_TRUE(std::isnan(all.Double));
}

// Three cases look alike but differ: the word Empty sets a number to the sentinel and is ordinary
// text for a string, while an empty value and the marker (empty) leave all three members alone. A
// Double field takes a comma as well as a point, so 12,5 gives 12.5.
INSTANTIATE_TEST_SUITE_P(
    Rules, XmlReaderAttributeTexts,
    ::testing::Values(AttrCase{"<X Int='Empty' Double='Empty' Text='Empty'/>", int(NoValue), NoValue, "Empty"},
                      AttrCase{"<X Int='' Double='' Text=''/>", 11, 22, "orig"},
                      AttrCase{"<X Int='(empty)' Double='(empty)' Text='(empty)'/>", 11, 22, "orig"},
                      AttrCase{"<X Int='-5' Double='12,5' Text='x'/>", -5, 12.5, "x"},
                      AttrCase{"<X Int='7' Double='1.5E3' Text=' a '/>", 7, 1500, " a "},
                      // What the writer gives for infinities reads back.
                      AttrCase{"<X Int='1' Double='INF' Text='x'/>", 1, std::numeric_limits<double>::infinity(), "x"},
                      AttrCase{"<X Int='1' Double='-INF' Text='x'/>", 1, -std::numeric_limits<double>::infinity(), "x"},
                      // Neither separator: the float keeps its value, no error.
                      AttrCase{"<X Int='0' Double='abc' Text='x'/>", 0, 22, "x"}));

TEST(XmlReader, BooleansEnumerationsCharsAndRecords)
{
    TQRDTstAll all;
    // Letter case does not matter for Flag and Cond, 1 counts as true, and a character member
    // takes only the first character of qr. The record follows the number rule too, so Empty gives
    // its B the sentinel.
    ReadInto("<X Flag='TRUE' Cond='notequal' Ratio='Sum' Letter='qr' Single='0.25'>"
             "<Rec A='3' B='Empty' C='c' D='1' E='More' T='tag'/></X>",
             all);
    EXPECT_TRUE(all.Flag);
    EXPECT_EQ(all.Cond, TCondition::NotEqual);
    EXPECT_EQ(all.Ratio, TRatioType::Sum);
    EXPECT_EQ(all.Letter, QLatin1Char('q'));
    EXPECT_EQ(all.Single, 0.25f);
    EXPECT_EQ(all.Rec.A, 3);
    EXPECT_EQ(all.Rec.B, NoValue);
    EXPECT_EQ(all.Rec.C, QStringLiteral("c"));
    EXPECT_TRUE(all.Rec.D);
    EXPECT_EQ(all.Rec.E, TCondition::More);
    EXPECT_EQ(all.Rec.Tagged, QStringLiteral("tag"));

    // This reads into the same object again, so what the first read left is visible: the record's
    // text C stays c because its attribute is missing, while its integer A loses the 3.
    ReadInto("<X Flag='0'><Rec/></X>", all);
    EXPECT_FALSE(all.Flag);
    EXPECT_EQ(all.Rec.A, int(NoValue)); // empty record numbers become the sentinel
    EXPECT_EQ(all.Rec.C, QStringLiteral("c"));
}

TEST(XmlReader, StorageAttributesAndProperties)
{
    TQRDTstAll all;
    // Set to true so that the False in the file would be noticed if it were read.
    all.FPropFlag = true;
    ReadInto("<X Body='ignored' M='attr' ExposedText='e' PublicText='not read' PT='p' PropFloat='2.5' "
             "PropFlag='False' PropDate='01/02/2024'><Body>text</Body><Child Text='c'/><Plain A='9' BB='b'/></X>",
             all);
    // A field with storage attributes reads its own attribute first when it is there.
    EXPECT_EQ(all.Body, QStringLiteral("ignored"));
    EXPECT_EQ(all.Mirrored, QStringLiteral("attr"));
    EXPECT_EQ(all.FExposedText, QStringLiteral("e"));
    EXPECT_EQ(all.FPublicText, QStringLiteral("p"));
    EXPECT_TRUE(all.FPropFlag); // a public property without storage attribute is written, never read
    EXPECT_EQ(all.FPropFloat, 2.5);
    // The day comes first in the text: 01/02/2024 is the first of February.
    EXPECT_EQ(all.FPropDate, EncodeDate(2024, 2, 1));
    EXPECT_EQ(all.FChild->Text, QStringLiteral("c"));
    EXPECT_EQ(all.FPlain.A, int(NoValue)); // no storage attribute, no AllFields: never read
    EXPECT_EQ(all.FPlain.B, QStringLiteral("b"));

    // An empty M counts as nothing found, so the value comes from the element. Body has no
    // attribute of its own this time and takes its element's text.
    ReadInto("<X M=''><MirrorNode>node</MirrorNode><Body>text</Body></X>", all);
    EXPECT_EQ(all.Mirrored, QStringLiteral("node"));
    EXPECT_EQ(all.Body, QStringLiteral("text"));
}

TEST(XmlReader, ListsReadOnlyTheirItemsAndAppend)
{
    TQRDTstAll all;
    // An item that is present before the read shows that the list is not emptied first; the items
    // from the file follow it.
    all.FItems->Add()->Name = QStringLiteral("existing");
    // Each skipped entry has its own reason: the comment and the loose text are not elements,
    // Unknown names no class, and TstOther is a class of another kind. TstDerived is dropped too
    // although it derives from the item class, so a derived item that was written does not come
    // back. The Nested child does not keep its item from being read.
    ReadInto("<X><Items Setting='2'><!-- note --> text <TstItem Name='a' N='1'/><Unknown Name='u'/>"
             "<TstOther Name='o'/><TstDerived Name='d'/><TstItem Name='b'><Nested/></TstItem>"
             // An element may also bear the class name itself.
             "<TQRDTstItem Name='c'/></Items></X>",
             all);
    QStringList names;
    all.FItems->FillStringList(names);
    EXPECT_EQ(names, (QStringList{"existing", "a", "b", "c"}));
    // Index 0 is the item that was there before, so the first one from the file stands at index 1.
    EXPECT_EQ(all.FItems->Elements(1)->N, 1);
    EXPECT_EQ(all.FItems->Setting, 2);
}

struct ErrorCase
{
    const char *xml;
    const char *message;
};

class XmlReaderErrors : public ::testing::TestWithParam<ErrorCase>
{};

TEST_P(XmlReaderErrors, ConversionErrorsEndTheRead)
{
    TQRDTstAll all;
    all.Cond = TCondition::Less;
    // The exception is caught by hand because its message has to be compared as well. FAIL is
    // reached only when the read went through without an error.
    try {
        ReadInto(GetParam().xml, all);
        FAIL() << "no error";
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8(GetParam().message));
    }
    // An enumeration text that names no value never leaves an out-of-range value.
    EXPECT_EQ(all.Cond, TCondition::Less);
}

// A number too large for 32 bits is an error and does not wrap around. The enumeration message
// quotes the member's name, here Cond. A float property accepts only the point, so 1,5 fails here
// although the field Double would take it.
INSTANTIATE_TEST_SUITE_P(
    Rules, XmlReaderErrors,
    ::testing::Values(ErrorCase{"<X Int='1x'/>", "'1x' is not a valid integer value"},
                      ErrorCase{"<X Int='99999999999'/>", "'99999999999' is not a valid integer value"},
                      ErrorCase{"<X Flag='yes'/>", "'yes' is not a valid boolean value"},
                      ErrorCase{"<X Cond='Bigger'/>", "'Bigger' is not a valid Cond value"},
                      ErrorCase{"<X PropFloat='1,5'/>", "'1,5' is not a valid floating point value"},
                      ErrorCase{"<X Moment='soon'/>", "'soon' is not a valid date and time"},
                      // "Empty" marks no value in numbers only; a date-time parses it.
                      ErrorCase{"<X Moment='Empty'/>", "'Empty' is not a valid date and time"}));

TEST(XmlReader, WhatWasReadBeforeAnErrorStays)
{
    TQRDTstAll all;
    // The order of the table decides how far the read gets, not the order in the file: Child
    // first, then Text and Flag, and Cond raises the error. Nothing is rolled back, so a caller
    // that catches it holds a partly read object.
    EXPECT_THROW(ReadInto("<X Text='t' Flag='True' Cond='Bad'><Child Text='c'/></X>", all), EConvertError);
    EXPECT_EQ(all.FChild->Text, QStringLiteral("c")); // properties come before fields
    EXPECT_EQ(all.Text, QStringLiteral("t"));
    EXPECT_TRUE(all.Flag);
}

// ---- List operations ---------------------------------------------------------------------

TEST(XmlList, NamesAndUniqueNames)
{
    TQRDFilters filters;
    for (const char *name : {"Filter", "Filter2", "other"})
        filters.Add()->Name = QString::fromLatin1(name);
    QString out;
    // On false the second argument receives a free name, made by counting up: Filter and Filter2
    // are taken, so it is Filter3. On true it receives the name that was asked for, so it can be
    // used either way.
    EXPECT_FALSE(filters.IsUniueName(QStringLiteral("Filter"), out));
    EXPECT_EQ(out, QStringLiteral("Filter3"));
    EXPECT_TRUE(filters.IsUniueName(QStringLiteral("filter"), out)); // letter case counts
    EXPECT_EQ(out, QStringLiteral("filter"));

    EXPECT_EQ(filters.GetByName(QStringLiteral("Filter2")), filters.Elements(1));
    EXPECT_EQ(filters.GetByName(QStringLiteral("FILTER2")), nullptr);
    EXPECT_TRUE(filters.DeleteByName(QStringLiteral("Filter2")));
    // Deleting a name that is not there reports false and changes nothing, so the count stays at
    // 2.
    EXPECT_FALSE(filters.DeleteByName(QStringLiteral("Filter2")));
    EXPECT_EQ(filters.Count(), 2);

    QStringList names{QStringLiteral("kept")};
    // The names are added behind what the string list already holds, so a caller that wants only
    // these has to start with an empty one.
    filters.FillStringList(names);
    EXPECT_EQ(names, (QStringList{"kept", "Filter", "other"}));

    TQRDSegments segments;
    segments.Add()->Name = QStringLiteral("old");
    // Unlike reading from XML, this replaces the contents: the item old is gone afterwards. The
    // class table passed along tells which class the new items get.
    segments.FromStringList({QStringLiteral("A"), QStringLiteral("B")}, TQRDSegment::StaticClassInfo());
    QStringList segmentNames;
    segments.FillStringList(segmentNames);
    EXPECT_EQ(segmentNames, (QStringList{"A", "B"}));
}

TEST(XmlList, ElementsOutsideTheListRaiseAndChangeNothing)
{
    TQRDViews views;
    views.Add()->Name = QStringLiteral("v");
    EXPECT_THROW(views.Elements(1), ExmlListIndexError);
    EXPECT_THROW(views.Elements(-1), ExmlListIndexError);
    // The count below is still 1, so the index is checked before the list is touched.
    EXPECT_THROW(views.Delete(3), ExmlListIndexError);
    EXPECT_EQ(views.Count(), 1);
    EXPECT_EQ(views.GetByName(QStringLiteral("v")), views.Elements(0));
}

// ---- Characters XML cannot carry --------------------------------------------------------

// Whether XML 1.0 can hold every character of the UTF-8 text.
bool IsXmlText(const QByteArray &AUtf8)
{
    const QString text = QString::fromUtf8(AUtf8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // U+FFFD is legal in XML but rejected here on purpose: decoding puts it in place of
        // malformed UTF-8, so it reveals bytes that were not valid.
        if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFD || c == 0xFFFE || c == 0xFFFF)
            return false;
        // A high surrogate has to be followed by a low one. The end of the text is tested first,
        // so the index never runs past it, and the increment consumes the low half, which the next
        // test would otherwise take for a stray one.
        if (QChar::isHighSurrogate(c) && (i + 1 == text.size() || !text[++i].isLowSurrogate()))
            return false;
        if (QChar::isLowSurrogate(c))
            return false;
    }
    return true;
}

TEST(XmlValues, CharactersXmlCannotCarryAreEscapedAndReadBack)
{
    const QChar high(char16_t(0xD83D)), low(char16_t(0xDE00));
    // An escape is an underscore, x, four hexadecimal digits and a closing underscore, so
    // character 1 becomes _x0001_. An underscore is escaped only where the text would otherwise
    // read as an escape of a character that needs one, or of the underscore itself; _x0041_ stands
    // for an ordinary letter and is left alone. The first control-character text is split into two
    // literals because \x01b would be read as one longer hexadecimal number.
    const struct
    {
        QString text;
        const char *attribute; // as XmlValueBytes gives it; element text differs only in CR
    } cases[] = {
        {QStringLiteral("plain Ünïcode"), "plain Ünïcode"},
        {QString::fromLatin1("a\x01"
                             "b\x1f"),
         "a_x0001_b_x001F_"},
        {QString(QChar(0)) + QStringLiteral("nul"), "_x0000_nul"},
        {QStringLiteral("tab\tline\n"), "tab\tline\n"},
        {QString(QChar(0xFFFE)) + QChar(0xFFFF), "_xFFFE__xFFFF_"},
        {QString(high) + QStringLiteral("x") + low, "_xD83D_x_xDE00_"},
        {QString(high) + low, "\xF0\x9F\x98\x80"}, // a pair is an ordinary character
        // An "_" that would start an escape is escaped itself, others are not.
        {QStringLiteral("_x0001_"), "_x005F_x0001_"},
        {QStringLiteral("_x005F_"), "_x005F_x005F_"},
        {QStringLiteral("_xd800_"), "_x005F_xd800_"},
        {QStringLiteral("_x0041_ _xFFFD_ _x12_ _X0001_"), "_x0041_ _xFFFD_ _x12_ _X0001_"},
        {QString::fromLatin1("_x0001\x02"), "_x005F_x0001_x0002_"}, // closed by the next escape
        {QStringLiteral("__x0001__"), "__x005F_x0001__"},
    };
    for (const auto &c : cases) {
        const QByteArray written = XmlValueBytes(c.text);
        EXPECT_EQ(written.toStdString(), std::string(c.attribute)) << c.text.toStdString();
        // The way back matters as much as the form: the reading function must undo the escapes and
        // leave look-alikes such as _x0041_ as they are.
        EXPECT_EQ(XmlValueText(written.constData()), c.text) << c.attribute;
    }
    // Element text: XML reads a CR there as LF, so it is escaped too.
    EXPECT_EQ(XmlValueBytes(QStringLiteral("a\r\nb"), true), QByteArray("a_x000D_\nb"));
    EXPECT_EQ(XmlValueBytes(QStringLiteral("a\r\nb")), QByteArray("a\r\nb"));
    // Reading needs no flag for element text, since an escaped carriage return is recognised
    // wherever it occurs.
    EXPECT_EQ(XmlValueText("a_x000D_\nb"), QStringLiteral("a\r\nb"));
}

TEST(XmlValues, AnyTextComesBackAsItWas)
{
    // Random texts over the characters that matter to the escape.
    const char16_t alphabet[] = {u'_', u'x', u'0',  u'1',  u'D',   u'd',   u'F',   u'5',
                                 u'a', 0x01, u'\r', u'\n', 0xD800, 0xDC00, 0xFFFE, 0x00};
    // The seed is fixed, so each run tries the same texts and a failure can be repeated.
    std::uint32_t seed = 12345;
    // A linear congruential generator in unsigned 32-bit arithmetic, where overflow wraps by
    // definition. The upper 16 bits are used because the low bits of such a generator repeat after
    // a short period.
    const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int round = 0; round < 20000; ++round) {
        QString text;
        // The length lies between 0 and 23, so the empty text is covered too. A high and a low
        // surrogate may land side by side and form a valid pair, or stand alone and need escaping.
        for (int n = int(next() % 24); n > 0; --n)
            text += QChar(alphabet[next() % std::size(alphabet)]);
        for (const bool elementText : {false, true}) {
            const QByteArray written = XmlValueBytes(text, elementText);
            // Validity is checked apart from the way back, because a text could survive the two
            // functions and still hold characters that an XML file must not contain.
            ASSERT_TRUE(IsXmlText(written)) << written.toStdString();
            ASSERT_EQ(XmlValueText(written.constData()), text) << written.toStdString();
        }
    }
}

TEST(XmlClassInfo, ItemElementNamesDropTheFirstFourCharacters)
{
    // Exactly four characters go, and the rest keeps its letter case and its underscore. These
    // names are what list items are called in the file, so renaming a class changes the file
    // format.
    EXPECT_EQ(TQRDFilter::StaticClassInfo().ItemElementName(), QStringLiteral("Filter"));
    EXPECT_EQ(TQRDif_::StaticClassInfo().ItemElementName(), QStringLiteral("if_"));
    EXPECT_EQ(TQRDCN::StaticClassInfo().ItemElementName(), QStringLiteral("CN"));
}

} // namespace
