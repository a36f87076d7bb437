// The project file: loading, version-42 conversion, saving, credentials.

#include "Foundation/Project/QRD.h"

#include "Foundation/Runtime/zkAtomicFile.h"
#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Runtime/zkFeedback.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Platform/CredentialStore.h"

#include <QFile>
#include <QUuid>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

const char *const RootName = "QrdFile";

// A load's progress: reading the bytes, then reading the tree.
constexpr double ReadShare = 30;
constexpr double ParsedShare = 90;
constexpr qint64 ReadChunk = 1024 * 1024;
constexpr qint64 ReadSlack = 4096;

[[noreturn]] void Invalid(const QString &AReason)
{
    throw EQrdInvalid(AReason);
}

// The checker's reasons stand alone; the file reader puts its own words in front.
[[noreturn]] void NotWellFormed(const QString &AReason)
{
    throw EXmlInvalid(AReason);
}

QString AutomaticViewName()
{
    // The base-language text; the same until the settings have filled the table.
    return GlobalStringsBase.Automatic.isEmpty() ? QStringLiteral("Automatic") : GlobalStringsBase.Automatic;
}

void SetAttr(pugi::xml_node ANode, const char *AName, const char *AValue)
{
    pugi::xml_attribute a = ANode.attribute(AName);
    if (!a)
        a = ANode.append_attribute(AName);
    a.set_value(AValue);
}

void CopyAttr(pugi::xml_node AFrom, const char *AFromName, pugi::xml_node to, const char *AToName)
{
    if (pugi::xml_attribute a = AFrom.attribute(AFromName))
        SetAttr(to, AToName, a.value());
}

// The number an attribute of a version-42 file holds; a text that is none ends the load.
int AttrNumber(pugi::xml_attribute a)
{
    bool ok = false;
    const int v = QString::fromUtf8(a.value()).trimmed().toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(QString::fromUtf8(a.value())));
    return v;
}

// ---- Well-formedness and bounds --------------------------------------------------------

struct TXmlCounts
{
    qint64 Nodes = 0;
    qint64 Attributes = 0;
    int Depth = 0;
};

// The bound a count goes beyond; empty when none.
QString Excess(const TXmlCounts &ACounts, const TQrdBounds &ABounds)
{
    if (ACounts.Nodes > ABounds.MaxNodes)
        return QStringLiteral("more than %1 XML nodes").arg(ABounds.MaxNodes);
    if (ACounts.Attributes > ABounds.MaxAttributes)
        return QStringLiteral("more than %1 XML attributes").arg(ABounds.MaxAttributes);
    if (ACounts.Depth > ABounds.MaxDepth)
        return QStringLiteral("elements nested deeper than %1 levels").arg(ABounds.MaxDepth);
    return {};
}

QString SizeExcess(qint64 ASize, const TQrdBounds &ABounds)
{
    return ASize > ABounds.MaxFileSize ? QStringLiteral("the file is larger than %1 bytes").arg(ABounds.MaxFileSize)
                                       : QString();
}

bool IsXmlWhitespace(const char *AText)
{
    for (; *AText; ++AText)
        if (*AText != ' ' && *AText != '\t' && *AText != '\n' && *AText != '\r')
            return false;
    return true;
}

// What the writer produced, counted as the reader counts the file (a pugixml text node
// is one run of character data; whitespace-only runs are not kept).
TXmlCounts CountDocument(const pugi::xml_document &ADoc)
{
    TXmlCounts counts;
    int depth = 0; // of n's parent element; iterative, so no depth drives recursion
    pugi::xml_node n = ADoc.first_child();
    while (n) {
        switch (n.type()) {
        case pugi::node_element:
            ++counts.Nodes;
            counts.Depth = std::max(counts.Depth, depth + 1);
            for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
                ++counts.Attributes;
            break;
        case pugi::node_pcdata:
            counts.Nodes += IsXmlWhitespace(n.value()) ? 0 : 1;
            break;
        case pugi::node_cdata:
        case pugi::node_comment:
        case pugi::node_pi:
            ++counts.Nodes;
            break;
        default:
            break;
        }
        if (pugi::xml_node child = n.first_child()) {
            n = child;
            ++depth;
            continue;
        }
        while (n && !n.next_sibling()) {
            n = n.parent();
            --depth;
        }
        if (n)
            n = n.next_sibling();
    }
    return counts;
}

QString StreamError(const QXmlStreamReader &AReader)
{
    QString message = AReader.errorString();
    if (message.endsWith(QLatin1Char('.')))
        message.chop(1);
    return QStringLiteral("%1 (line %2, column %3)").arg(message).arg(AReader.lineNumber()).arg(AReader.columnNumber());
}

// The stream reader's message for these quotes nothing ("Unexpected ''"), so they are
// found first. A byte below 0x20 in UTF-8 is always that control character.
void CheckControlCharacters(const QByteArray &AData)
{
    const char *const begin = AData.constData();
    const char *const end = begin + AData.size();
    const char *p =
        std::find_if(begin, end, [](char c) { return uchar(c) < 0x20 && c != '\t' && c != '\n' && c != '\r'; });
    if (p == end)
        return;
    const qsizetype line = std::count(begin, p, '\n') + 1;
    const qsizetype column =
        p - std::find(std::make_reverse_iterator(p), std::make_reverse_iterator(begin), '\n').base() + 1;
    NotWellFormed(QStringLiteral("the control character U+%1, which XML does not allow (line %2, column %3)")
                      .arg(QString::number(uchar(*p), 16).toUpper(), 4, QLatin1Char('0'))
                      .arg(line)
                      .arg(column));
}

// pugixml takes much that is not XML (undeclared entities, duplicate attributes, "<"
// in values, a bare "&", text after the root, bytes that are not UTF-8), so a
// conforming reader checks the file first, counting against the bounds as it goes,
// before any tree is built. No DTD: the files hold none, and pugixml would keep the
// entities it declares as text.
void CheckWellFormed(const QByteArray &AData, const TQrdBounds &ABounds, const char *ARootName)
{
    // UTF-16 and UTF-32, which the stream reader would decode, start with a zero byte
    // or a byte-order mark that UTF-8 text cannot start with.
    if (AData.size() >= 2 &&
        (AData[0] == '\0' || AData[1] == '\0' || uchar(AData[0]) == 0xFE || uchar(AData[0]) == 0xFF))
        NotWellFormed(QStringLiteral("the file is not UTF-8 text"));
    CheckControlCharacters(AData);
    QXmlStreamReader reader(AData);
    reader.setNamespaceProcessing(false);
    TXmlCounts counts;
    int depth = 0;
    bool rootSeen = false;
    bool textCounted = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        const bool text = token == QXmlStreamReader::Characters && !reader.isCDATA();
        switch (token) {
        case QXmlStreamReader::StartDocument: {
            const QStringView encoding = reader.documentEncoding();
            if (!encoding.isEmpty() && encoding.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) != 0)
                NotWellFormed(QStringLiteral("the file declares the encoding \"%1\"; project files are UTF-8")
                                  .arg(encoding.toString()));
            break;
        }
        case QXmlStreamReader::DTD:
            NotWellFormed(
                QStringLiteral("a document type declaration is not allowed (line %1)").arg(reader.lineNumber()));
        case QXmlStreamReader::StartElement:
            if (!rootSeen) {
                rootSeen = true;
                if (ARootName && reader.name() != QLatin1String(ARootName))
                    NotWellFormed(QStringLiteral("the root element is \"%1\", not \"%2\"")
                                      .arg(reader.name().toString(), QLatin1String(ARootName)));
            }
            ++counts.Nodes;
            counts.Attributes += reader.attributes().size();
            counts.Depth = std::max(counts.Depth, ++depth);
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Characters:
            if (text) {
                if (!textCounted && !reader.isWhitespace()) {
                    ++counts.Nodes;
                    textCounted = true;
                }
            } else {
                ++counts.Nodes; // CDATA: a node of its own
            }
            break;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
            ++counts.Nodes;
            break;
        default:
            break;
        }
        if (!text)
            textCounted = false;
        if (const QString excess = Excess(counts, ABounds); !excess.isEmpty())
            NotWellFormed(excess);
    }
    if (reader.hasError()) {
        if (!rootSeen && reader.error() == QXmlStreamReader::PrematureEndOfDocumentError)
            NotWellFormed(QStringLiteral("No document element found"));
        NotWellFormed(StreamError(reader));
    }
}

// ---- Version-42 conversion -----------------------------------------------------------

// A new element of the new name takes over the children and replaces the old one;
// the old element's attributes are not carried over.
void Rename(pugi::xml_node ANode, const char *ANewName)
{
    pugi::xml_node parent = ANode.parent();
    pugi::xml_node renamed = parent.insert_child_before(ANode.type(), ANode);
    renamed.set_name(ANewName);
    while (pugi::xml_node child = ANode.first_child())
        renamed.append_move(child);
    parent.remove_child(ANode);
}

// Moves every child but the comments into a new first child element.
pugi::xml_node WrapChildren(pugi::xml_node ANode, const char *AName)
{
    std::vector<pugi::xml_node> moving;
    for (pugi::xml_node child = ANode.first_child(); child; child = child.next_sibling())
        if (child.type() != pugi::node_comment)
            moving.push_back(child);
    pugi::xml_node wrapper = ANode.prepend_child(AName);
    for (pugi::xml_node child : moving)
        wrapper.append_move(child);
    return wrapper;
}

// A comment before a filter or ratio becomes that element's Comment; true when
// the node was a comment.
bool CommentToNext(pugi::xml_node ANode)
{
    if (ANode.type() != pugi::node_comment)
        return false;
    pugi::xml_node next = ANode.next_sibling();
    if (next && next.type() != pugi::node_comment)
        SetAttr(next, "Comment", ANode.value());
    return true;
}

void ConvertCondition(pugi::xml_node ACond)
{
    if (pugi::xml_attribute value = ACond.attribute("Value")) {
        for (const char *moment : {"BeginTime", "EndTime"})
            if (qstrcmp(value.value(), moment) == 0) {
                SetAttr(ACond, "ValueDate", moment);
                value.set_value("");
                break;
            }
    }
    if (pugi::xml_attribute range = ACond.attribute("DateRange")) {
        static const std::pair<const char *, const char *> names[] = {{"This month", "ThisMonth"},
                                                                      {"Last month", "LastMonth"},
                                                                      {"Next month", "NextMonth"},
                                                                      {"This year", "ThisYear"}};
        for (const auto &[from, to] : names)
            if (qstrcmp(range.value(), from) == 0) {
                range.set_value(to);
                break;
            }
    }
    pugi::xml_node segments = ACond.append_child("Segments");
    for (pugi::xml_node old = segments.previous_sibling(); old;) {
        pugi::xml_node before = old.previous_sibling();
        if (old.type() == pugi::node_element) {
            segments.append_child("Segment").append_attribute("Name") = old.attribute("Name").value();
            ACond.remove_child(old);
        }
        old = before;
    }
}

void ConvertFilters(pugi::xml_node AFilters)
{
    for (pugi::xml_node node = AFilters.first_child(); node; node = node.next_sibling()) {
        if (CommentToNext(node) || node.type() != pugi::node_element)
            continue;
        pugi::xml_node parameters = WrapChildren(node, "Parameters");
        for (pugi::xml_node cond = parameters.last_child(); cond; cond = cond.previous_sibling())
            if (cond.type() == pugi::node_element)
                ConvertCondition(cond);
    }
}

void ConvertRatios(pugi::xml_node ARatios)
{
    for (pugi::xml_node node = ARatios.first_child(); node; node = node.next_sibling()) {
        if (CommentToNext(node) || node.type() != pugi::node_element)
            continue;
        if (pugi::xml_attribute func = node.attribute("Func"); func && qstrcmp(func.value(), "-") == 0)
            func.set_value("Minus");
    }
}

void ConvertProject(pugi::xml_node AProject)
{
    static const char *const periodFast[] = {"Custom", "Day", "Week", "Month", "Year", "All"};
    static const char *const comparePeriod[] = {"NoCompare", "Previous", "Day",    "Week",
                                                "Month",     "Year",     "days28", "Custom"};
    if (pugi::xml_attribute period = AProject.attribute("Period")) {
        const int n = AttrNumber(period);
        if (n >= 0 && n < int(std::size(periodFast)))
            SetAttr(AProject, "PeriodFast", periodFast[n]);
    }
    if (pugi::xml_attribute compare = AProject.attribute("ComparePeriod")) {
        const int n = AttrNumber(compare);
        if (n >= 0 && n < int(std::size(comparePeriod)))
            compare.set_value(comparePeriod[n]);
    }
}

void ConvertDataSources(pugi::xml_node ADataSources)
{
    pugi::xml_node source = ADataSources.child("Source");
    pugi::xml_node outer = source.child("Params");
    if (!outer)
        return;
    if (pugi::xml_node inner = outer.child("Params")) {
        CopyAttr(inner, "OSAuthent", outer, "OSAuthent");
        outer.remove_child(inner);
    }
    CopyAttr(source, "DefinedName", outer, "DefinedName");
    pugi::xml_node userFields = outer.child("UserFields");
    if (!userFields)
        return;
    // Every node it had gets a user field, a comment too (one without attributes).
    std::vector<pugi::xml_node> old;
    for (pugi::xml_node n = userFields.first_child(); n; n = n.next_sibling())
        old.push_back(n);
    for (pugi::xml_node n : old) {
        pugi::xml_node field = userFields.append_child("UserField");
        CopyAttr(n, "FieldName", field, "Name");
        CopyAttr(n, "Title", field, "Title");
        CopyAttr(n, "Type", field, "FieldType");
        CopyAttr(n, "TableName", field, "TableName");
        CopyAttr(n, "FromTableName", field, "FromTableName");
    }
    for (pugi::xml_node n = userFields.last_child(); n;) {
        pugi::xml_node before = n.previous_sibling();
        if (n.type() == pugi::node_element && qstrcmp(n.name(), "field") == 0)
            userFields.remove_child(n);
        n = before;
    }
}

void ConvertViews(pugi::xml_node AViews)
{
    static const char *const tabs[] = {"tbData", "tbFullPivot", "tbFastPivot", "tbCrossTable", "tbRobot"};
    static const char *const bars[] = {"Auto", "Day", "Week", "Month", "Year"};
    CopyAttr(AViews, "View", AViews, "ActiveView");
    for (pugi::xml_node view = AViews.first_child(); view; view = view.next_sibling()) {
        if (view.type() != pugi::node_element)
            continue;
        if (pugi::xml_attribute tab = view.attribute("TabIndex")) {
            const int n = AttrNumber(tab);
            if (n >= 0 && n < int(std::size(tabs)))
                SetAttr(view, "TabName", tabs[n]);
        }
        if (pugi::xml_attribute period = view.attribute("ChartTimePeriod")) {
            const int n = AttrNumber(period);
            if (n >= 0 && n < int(std::size(bars)))
                period.set_value(bars[n]);
        }
        if (pugi::xml_attribute a = view.attribute("ChartClusterType"))
            a.set_value("Line");
        if (pugi::xml_attribute a = view.attribute("ChartParamterType"))
            a.set_value("Pie");
        if (pugi::xml_attribute a = view.attribute("DrawChartStyle"))
            a.set_value("Pie");
        if (pugi::xml_attribute a = view.attribute("ChartSelectedType"))
            a.set_value("Parameter");
        for (pugi::xml_node table = view.child("Tables").first_child(); table; table = table.next_sibling()) {
            if (table.type() != pugi::node_element)
                continue;
            pugi::xml_node columns = table.append_child("Columns");
            for (pugi::xml_node old = columns.previous_sibling(); old;) {
                pugi::xml_node before = old.previous_sibling();
                if (old.type() == pugi::node_element && qstrcmp(old.name(), "Column") == 0) {
                    pugi::xml_node column = columns.append_child("Column");
                    CopyAttr(old, "Width", column, "Width");
                    CopyAttr(old, "Header", column, "Header");
                    table.remove_child(old);
                }
                old = before;
            }
        }
    }
}

// ---- Credentials ---------------------------------------------------------------------
//
// A credential is written as its reference ("credential:" and its key in the protected
// store); keys are "qrd/" and a fresh UUID, kept on the object across saves. An
// attribute that is no reference is the credential itself (older files); it goes into
// the store on the next save.

void ResolveCredential(QString &AValue, TQRDCredentialRef &ARef)
{
    ARef = {};
    const std::optional<QString> key = CredentialReferenceKey(AValue);
    if (!key)
        return;
    ARef.Key = *key;
    AValue.clear();
    try {
        if (const std::optional<QString> secret = CredentialStore().Read(ARef.Key))
            AValue = *secret;
        else
            ARef.Unresolved = true;
    } catch (const ECredentialStore &) {
        // The reference is kept and written back, so the stored secret is not lost.
        ARef.Unresolved = true;
    }
}

// The objects that carry credentials, with the reference to write for each.
struct TCredentialSlot
{
    QString *Value;
    TQRDCredentialRef *Ref;
};

std::vector<TCredentialSlot> CredentialSlots(TQRDQrdFile &AFile)
{
    std::vector<TCredentialSlot> slots;
    if (AFile.DataSources())
        for (TQRDSource *source : *AFile.DataSources())
            if (TQRDParams *params = source->Params()) {
                slots.push_back({&params->Password, &params->PasswordRef});
                slots.push_back({&params->ApiKey, &params->ApiKeyRef});
            }
    if (TQRDEMail *mail = AFile.EMail())
        slots.push_back({&mail->Password, &mail->PasswordRef});
    return slots;
}

// Puts references in place of the secrets while the tree is written and the secrets
// back when it goes, on every path. The store is written only by StoreSecrets, and a
// new key becomes the object's only once its secret is stored, so a save that fails
// anywhere leaves every secret and every reference as it was.
class TCredentialSwap
{
public:
    TCredentialSwap(TQRDQrdFile &AFile, bool AUseStore)
    {
        const std::vector<TCredentialSlot> slots = CredentialSlots(AFile);
        FSlots.reserve(slots.size());
        for (const TCredentialSlot &slot : slots) {
            TSlot s{slot.Value, slot.Ref, {}, {}};
            s.Text = Reference(*slot.Value, *slot.Ref, AUseStore, s.StoreKey);
            FSlots.push_back(std::move(s));
        }
        for (TSlot &s : FSlots)
            std::swap(*s.Field, s.Text); // the field holds the reference, the slot the secret
    }
    ~TCredentialSwap()
    {
        for (TSlot &s : FSlots)
            std::swap(*s.Field, s.Text);
    }
    TCredentialSwap(const TCredentialSwap &) = delete;
    TCredentialSwap &operator=(const TCredentialSwap &) = delete;

    // Raises the store's error at the first write that fails; those before it stay stored.
    void StoreSecrets()
    {
        for (TSlot &s : FSlots) {
            if (s.StoreKey.isEmpty())
                continue;
            CredentialStore().Write(s.StoreKey, s.Text);
            s.Ref->Key = s.StoreKey;
            s.Ref->Unresolved = false;
        }
    }

private:
    struct TSlot
    {
        QString *Field;
        TQRDCredentialRef *Ref;
        QString Text; // the reference before the swap, the secret after it
        QString StoreKey; // where StoreSecrets puts the secret; empty for none
    };

    static QString Reference(const QString &ASecret, const TQRDCredentialRef &ARef, bool AUseStore, QString &AStoreKey)
    {
        if (ASecret.isEmpty())
            return ARef.Unresolved && !ARef.Key.isEmpty() ? CredentialReference(ARef.Key) : QString();
        if (!AUseStore)
            return ARef.Key.isEmpty() || ARef.Unresolved ? QString() : CredentialReference(ARef.Key);
        AStoreKey =
            ARef.Key.isEmpty() ? QStringLiteral("qrd/") + QUuid::createUuid().toString(QUuid::WithoutBraces) : ARef.Key;
        return CredentialReference(AStoreKey);
    }

    std::vector<TSlot> FSlots;
};

[[noreturn]] void RaiseSaveError(const QString &AMessage)
{
    throw EQrdSaveError(AMessage);
}

std::unique_ptr<pugi::xml_document> ParseXml(const QByteArray &AData)
{
    auto doc = std::make_unique<pugi::xml_document>();
    const pugi::xml_parse_result parsed = doc->load_buffer(
        AData.constData(), size_t(AData.size()), pugi::parse_default | pugi::parse_comments, pugi::encoding_utf8);
    if (!parsed)
        NotWellFormed(
            QStringLiteral("%1 at offset %2").arg(QString::fromUtf8(parsed.description())).arg(parsed.offset));
    return doc;
}

class TByteWriter : public pugi::xml_writer
{
public:
    void write(const void *AData, size_t ASize) override
    {
        Bytes.append(static_cast<const char *>(AData), qsizetype(ASize));
    }
    QByteArray Bytes;
};

} // namespace

std::unique_ptr<pugi::xml_document> ParseXmlWithin(const QByteArray &AData, const TQrdBounds &ABounds)
{
    if (const QString excess = SizeExcess(AData.size(), ABounds); !excess.isEmpty())
        NotWellFormed(excess);
    CheckWellFormed(AData, ABounds, nullptr);
    return ParseXml(AData);
}

// ---- TQRDQrdFile ---------------------------------------------------------------------

TQRDQrdFile::TQRDQrdFile() = default;
TQRDQrdFile::~TQRDQrdFile() = default;

void TQRDQrdFile::ConvertFromVersion42(pugi::xml_document &ADocument)
{
    pugi::xml_node root = ADocument.document_element();
    SetAttr(root, "QrdVersion", "43");
    SetAttr(root, "Converted", "True");
    if (pugi::xml_node columns = root.child("Columns"))
        Rename(columns, "ColumnsList");
    if (pugi::xml_node project = root.child("Project"))
        ConvertProject(project);
    pugi::xml_node code = root.child("Kernel").child("Code");
    if (pugi::xml_node filters = code.child("Filters"))
        ConvertFilters(filters);
    if (pugi::xml_node ratios = code.child("CustomRatios"))
        ConvertRatios(ratios);
    if (pugi::xml_node dataSources = root.child("DataSources"))
        ConvertDataSources(dataSources);
    if (pugi::xml_node views = root.child("Views"))
        ConvertViews(views);
}

void TQRDQrdFile::LoadFromFile(const QString &AFileName, TFeedback *AFeedback)
{
    const TWorkFeedback feedback(AFeedback);
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        Invalid(QStringLiteral("cannot open \"%1\": %2").arg(AFileName, file.errorString()));
    if (const QString excess = SizeExcess(file.size(), Bounds); !excess.isEmpty())
        Invalid(excess);
    QByteArray data;
    {
        const TFeedbackPart read(*feedback, 0, ReadShare);
        const qint64 size = file.size();
        while (data.size() <= Bounds.MaxFileSize) {
            feedback->Advance(data.size(), size);
            // No more than the file still holds (and a little, to see it grow): a read
            // takes a buffer of the size it asks for, a megabyte for a file of a few bytes.
            const qint64 ask = std::min(
                {ReadChunk, Bounds.MaxFileSize + 1 - data.size(), std::max<qint64>(size - data.size(), 0) + ReadSlack});
            const QByteArray chunk = file.read(ask);
            if (chunk.isEmpty())
                break;
            data.append(chunk);
        }
    }
    if (const QString excess = SizeExcess(data.size(), Bounds); !excess.isEmpty())
        Invalid(excess);
    std::unique_ptr<pugi::xml_document> doc;
    try {
        CheckWellFormed(data, Bounds, RootName);
        feedback->CheckCanceled();
        doc = ParseXml(data);
    } catch (const EXmlInvalid &e) {
        Invalid(e.Message());
    }
    pugi::xml_node root = doc->document_element();

    // The tree is read aside and replaces this one only when all went well.
    auto loaded = std::make_unique<TQRDQrdFile>();
    try {
        bool isNumber = false;
        const int version = QString::fromUtf8(root.attribute("QrdVersion").value()).trimmed().toInt(&isNumber);
        if (isNumber && version == PreviousVersion)
            ConvertFromVersion42(*doc);
        ReadObject(root, *loaded);
    } catch (const EConvertError &e) {
        Invalid(e.Message());
    }
    feedback->SetProgress(ParsedShare);
    for (const TCredentialSlot &slot : CredentialSlots(*loaded))
        ResolveCredential(*slot.Value, *slot.Ref);

    loaded->IsFromFile = true;
    if (!GlobalStrings.Standard.isEmpty())
        loaded->Views()->DeleteByName(GlobalStrings.Standard);
    loaded->Views()->ActiveView = AutomaticViewName();
    loaded->View();

    // The last moment a cancel leaves the tree as it was.
    feedback->CheckCanceled();
    TakeTreeOf(*loaded);
    FFileName = AFileName;
    FDocument = std::move(doc);
    SetXMLNode(root);
}

void TQRDQrdFile::TakeTreeOf(TQRDQrdFile &AOther)
{
    Comment = AOther.Comment;
    AppVersion = AOther.AppVersion;
    QrdVersion = AOther.QrdVersion;
    Converted = AOther.Converted;
    IsFromFile = AOther.IsFromFile;
    std::swap(FDataSources, AOther.FDataSources);
    std::swap(FColumnsList, AOther.FColumnsList);
    std::swap(FDataColumns, AOther.FDataColumns);
    std::swap(FKernel, AOther.FKernel);
    std::swap(FReport, AOther.FReport);
    std::swap(FViews, AOther.FViews);
    std::swap(FProject, AOther.FProject);
    std::swap(FEMail, AOther.FEMail);
}

QByteArray TQRDQrdFile::Serialize(TCredentialMode AMode, const QString &AFileName,
                                  const std::function<void(const QByteArray &)> &ABeforeStore)
{
    const bool saving = AMode == TCredentialMode::Store;
    TCredentialSwap swap(*this, saving);
    const auto refuse = [&](const QString &AExcess) {
        throw EQrdSaveError(
            QStringLiteral("Cannot save \"%1\": the project could not be opened again: %2").arg(AFileName, AExcess));
    };
    TByteWriter writer;
    {
        pugi::xml_document doc;
        pugi::xml_node decl = doc.append_child(pugi::node_declaration);
        decl.append_attribute("version") = "1.0";
        decl.append_attribute("encoding") = "utf-8";
        WriteObject(doc.append_child(RootName), *this);
        if (saving)
            if (const QString excess = Excess(CountDocument(doc), Bounds); !excess.isEmpty())
                refuse(excess);
        // The file form: the declaration <?xml version="1.0" encoding="utf-8"?>, then one
        // element per line indented by two spaces per level, LF line ends and a final LF,
        // UTF-8 without a BOM; an element without children is "<Name ... />", element text
        // (SQL) stays on the element's line. Attribute values escape & < " and tab, CR, LF
        // as character references; element text escapes & < >. Characters XML cannot
        // carry are escaped by the serializer (XmlValueBytes).
        doc.save(writer, "  ", pugi::format_indent, pugi::encoding_utf8);
    }
    if (saving) {
        if (const QString excess = SizeExcess(writer.Bytes.size(), Bounds); !excess.isEmpty())
            refuse(excess);
        if (ABeforeStore)
            ABeforeStore(writer.Bytes);
        swap.StoreSecrets();
    }
    return writer.Bytes;
}

void TQRDQrdFile::SaveToFile(const QString &AFileName, TFeedback *AFeedback)
{
    const TWorkFeedback feedback(AFeedback);
    feedback->CheckCanceled();
    TAtomicFile file(AFileName, RaiseSaveError);
    // The bytes are in the new file, and the last cancel heard, before any secret is
    // stored: a cancel leaves the old file and the store as they were.
    Serialize(TCredentialMode::Store, AFileName, [&](const QByteArray &ABytes) { file.Write(ABytes, *feedback); });
    file.Commit();
}

QString TQRDQrdFile::AsText(const QString &AFileName)
{
    if (!AFileName.isEmpty()) {
        SaveToFile(AFileName);
        return {};
    }
    return QString::fromUtf8(Serialize(TCredentialMode::ReferenceOnly));
}

TQRDSource *TQRDQrdFile::Source() const
{
    return FDataSources ? FDataSources->First() : nullptr;
}

TQRDParams *TQRDQrdFile::Params() const
{
    TQRDSource *source = Source();
    return source ? source->Params() : nullptr;
}

TQRDUserFields *TQRDQrdFile::UserFields() const
{
    TQRDParams *params = Params();
    return params ? params->UserFields() : nullptr;
}

TQRDCode *TQRDQrdFile::Code() const
{
    return FKernel ? FKernel->Code() : nullptr;
}

TQRDFilters *TQRDQrdFile::Filters() const
{
    TQRDCode *code = Code();
    return code ? code->Filters() : nullptr;
}

int TQRDQrdFile::Sort() const
{
    return FReport ? FReport->Sort : 0;
}

TQRDView *TQRDQrdFile::View()
{
    if (!FViews)
        FViews = std::make_unique<TQRDViews>();
    const QString name = AutomaticViewName();
    for (TQRDView *view : *FViews)
        if (view->Name == name)
            return view;
    auto view = std::make_unique<TQRDView>();
    view->Name = name;
    return FViews->Insert(0, std::move(view));
}
