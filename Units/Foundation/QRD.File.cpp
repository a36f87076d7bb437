// The project file: loading, version-42 conversion, saving, credentials.

#include "QRD.h"

#include "CredentialStore.h"
#include "zkConstants.h"
#include "zkErrors.h"

#include <QFile>
#include <QSaveFile>
#include <QUuid>

namespace {

// Bounds for outside input: project files are kilobytes and a handful of levels deep.
constexpr qint64 MaxFileSize = 64 * 1024 * 1024;
// Both limits are inclusive: a tree 64 levels deep with 200000 nodes still loads, while level 65
// or node 200001 ends the load in CheckDocument.
constexpr int MaxDepth = 64;
constexpr qint64 MaxNodes = 200000;

const char *const RootName = "QrdFile";

// EQrdInvalid is what a caller of LoadFromFile gets for a file that cannot be opened, parsed or
// converted, because conversion errors are rethrown through here as well.
[[noreturn]] void Invalid(const QString &reason)
{
    throw EQrdInvalid(reason);
}

// LoadFromFile writes this name into ActiveView and View() looks the view up by it, so both must
// take it from here; otherwise ActiveView could name a view that View() did not create.
QString AutomaticViewName()
{
    // The base-language text; the same until the settings have filled the table.
    return GlobalStringsBase.Automatic.isEmpty() ? QStringLiteral("Automatic") : GlobalStringsBase.Automatic;
}

// Overwrites an existing attribute instead of appending a second one of the same name, so the
// conversion steps can set a value whether or not the file already has it.
void SetAttr(pugi::xml_node node, const char *name, const char *value)
{
    pugi::xml_attribute a = node.attribute(name);
    if (!a)
        a = node.append_attribute(name);
    a.set_value(value);
}

// A missing source attribute leaves the target as it is, including a value it already had; no
// empty attribute is created.
void CopyAttr(pugi::xml_node from, const char *fromName, pugi::xml_node to, const char *toName)
{
    if (pugi::xml_attribute a = from.attribute(fromName))
        SetAttr(to, toName, a.value());
}

// The number an attribute of a version-42 file holds; a text that is none ends the load.
int AttrNumber(pugi::xml_attribute a)
{
    // Surrounding blanks are accepted, so " 3 " gives 3. An empty attribute is not a number and
    // raises EConvertError, which LoadFromFile turns into EQrdInvalid.
    bool ok = false;
    const int v = QString::fromUtf8(a.value()).trimmed().toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(QString::fromUtf8(a.value())));
    return v;
}

// ---- Bounds --------------------------------------------------------------------------

void CheckDocument(const pugi::xml_document &doc)
{
    pugi::xml_node root;
    int roots = 0;
    // Counts only elements, so comments beside the root are allowed. With exactly one root,
    // document_element() in LoadFromFile and the conversion returns the element checked here.
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element) {
            root = n;
            ++roots;
        }
    if (roots != 1)
        Invalid(QStringLiteral("the document must have one root element"));
    if (qstrcmp(root.name(), RootName) != 0)
        Invalid(QStringLiteral("the root element is \"%1\", not \"%2\"")
                    .arg(QString::fromUtf8(root.name()), QLatin1String(RootName)));

    // Iterative walk: the depth of outside input never drives recursion here.
    qint64 nodes = 0;
    // Top-level nodes are level 1 and the root's children level 2. Text and comment nodes count
    // towards both limits, just as elements do.
    int depth = 1;
    pugi::xml_node n = doc.first_child();
    while (n) {
        if (++nodes > MaxNodes)
            Invalid(QStringLiteral("more than %1 XML nodes").arg(MaxNodes));
        if (depth > MaxDepth)
            Invalid(QStringLiteral("elements nested deeper than %1 levels").arg(MaxDepth));
        if (pugi::xml_node child = n.first_child()) {
            n = child;
            ++depth;
            continue;
        }
        // After a node without children, climb until an ancestor has a next sibling. For
        // <a><b/><c/></a> the walk goes a, b, c, then climbs from c past a and the document node
        // to a null handle, which ends the outer loop.
        while (n && !n.next_sibling()) {
            n = n.parent();
            --depth;
        }
        if (n)
            n = n.next_sibling();
    }
}

// ---- Version-42 conversion -----------------------------------------------------------

// A new element of the new name takes over the children and replaces the old one;
// the old element's attributes are not carried over.
void Rename(pugi::xml_node node, const char *newName)
{
    pugi::xml_node parent = node.parent();
    // Inserting in front of the old node keeps the element's position among its siblings. The
    // caller's handle to the old node is dead once this method returns.
    pugi::xml_node renamed = parent.insert_child_before(node.type(), node);
    renamed.set_name(newName);
    // append_move takes the child out of the old node, so first_child() yields the next one each
    // time and the order of the children is kept.
    while (pugi::xml_node child = node.first_child())
        renamed.append_move(child);
    parent.remove_child(node);
}

// Moves every child but the comments into a new first child element.
pugi::xml_node WrapChildren(pugi::xml_node node, const char *name)
{
    // The children are collected first because moving one changes the sibling links that the loop
    // follows. Comments stay behind in the node, after the wrapper.
    std::vector<pugi::xml_node> moving;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (child.type() != pugi::node_comment)
            moving.push_back(child);
    pugi::xml_node wrapper = node.prepend_child(name);
    for (pugi::xml_node child : moving)
        wrapper.append_move(child);
    return wrapper;
}

// A comment before a filter or ratio becomes that element's Comment; true when
// the node was a comment.
bool CommentToNext(pugi::xml_node node)
{
    if (node.type() != pugi::node_comment)
        return false;
    // Of several comments in a row only the last one counts, since the earlier ones are followed
    // by a comment and not by an element. It replaces a Comment attribute that the element already
    // has.
    pugi::xml_node next = node.next_sibling();
    if (next && next.type() != pugi::node_comment)
        SetAttr(next, "Comment", node.value());
    return true;
}

// Expects a condition whose child elements are its old segments, and rewrites it in place.
// Value="BeginTime" becomes ValueDate="BeginTime" with an empty Value, and DateRange="Last month"
// becomes "LastMonth"; other values stay as they are.
void ConvertCondition(pugi::xml_node cond)
{
    if (pugi::xml_attribute value = cond.attribute("Value")) {
        for (const char *moment : {"BeginTime", "EndTime"})
            if (qstrcmp(value.value(), moment) == 0) {
                SetAttr(cond, "ValueDate", moment);
                value.set_value("");
                break;
            }
    }
    if (pugi::xml_attribute range = cond.attribute("DateRange")) {
        static const std::pair<const char *, const char *> names[] = {
            {"This month", "ThisMonth"}, {"Last month", "LastMonth"}, {"Next month", "NextMonth"}, {"This year", "ThisYear"}};
        for (const auto &[from, to] : names)
            if (qstrcmp(range.value(), from) == 0) {
                range.set_value(to);
                break;
            }
    }
    // Segments is appended last, so walking back from its previous sibling meets only the old
    // children and not the new element. Because the walk runs backwards, children named A, B, C
    // become Segment entries C, B, A.
    pugi::xml_node segments = cond.append_child("Segments");
    for (pugi::xml_node old = segments.previous_sibling(); old;) {
        // The neighbour is fetched before the removal, since a removed node can no longer be asked
        // for its siblings.
        pugi::xml_node before = old.previous_sibling();
        if (old.type() == pugi::node_element) {
            segments.append_child("Segment").append_attribute("Name") = old.attribute("Name").value();
            cond.remove_child(old);
        }
        old = before;
    }
}

void ConvertFilters(pugi::xml_node filters)
{
    for (pugi::xml_node node = filters.first_child(); node; node = node.next_sibling()) {
        if (CommentToNext(node) || node.type() != pugi::node_element)
            continue;
        // The conditions must be wrapped before they are converted, because the loop below looks
        // for them under Parameters. Comments inside the filter are not moved and so are not
        // visited.
        pugi::xml_node parameters = WrapChildren(node, "Parameters");
        for (pugi::xml_node cond = parameters.last_child(); cond; cond = cond.previous_sibling())
            if (cond.type() == pugi::node_element)
                ConvertCondition(cond);
    }
}

void ConvertRatios(pugi::xml_node ratios)
{
    for (pugi::xml_node node = ratios.first_child(); node; node = node.next_sibling()) {
        if (CommentToNext(node) || node.type() != pugi::node_element)
            continue;
        if (pugi::xml_attribute func = node.attribute("Func"); func && qstrcmp(func.value(), "-") == 0)
            func.set_value("Minus");
    }
}

// Replaces list positions with the names in the tables, so the order of the table entries is the
// meaning of the old numbers and must not change. Period="3" adds PeriodFast="Month" and keeps
// Period, while ComparePeriod="6" itself becomes "days28". A number outside the table changes
// nothing; a text that is no number ends the load.
void ConvertProject(pugi::xml_node project)
{
    static const char *const periodFast[] = {"Custom", "Day", "Week", "Month", "Year", "All"};
    static const char *const comparePeriod[] = {"NoCompare", "Previous", "Day",    "Week",
                                                "Month",     "Year",     "days28", "Custom"};
    if (pugi::xml_attribute period = project.attribute("Period")) {
        const int n = AttrNumber(period);
        if (n >= 0 && n < int(std::size(periodFast)))
            SetAttr(project, "PeriodFast", periodFast[n]);
    }
    if (pugi::xml_attribute compare = project.attribute("ComparePeriod")) {
        const int n = AttrNumber(compare);
        if (n >= 0 && n < int(std::size(comparePeriod)))
            compare.set_value(comparePeriod[n]);
    }
}

// Only the first Source element is converted. When it or its Params is missing, the chained
// child() calls yield null handles and the method returns without a change.
void ConvertDataSources(pugi::xml_node dataSources)
{
    pugi::xml_node source = dataSources.child("Source");
    pugi::xml_node outer = source.child("Params");
    if (!outer)
        return;
    // Of the nested Params only OSAuthent survives, copied to the outer element; its other
    // attributes and its children go with the removal.
    if (pugi::xml_node inner = outer.child("Params")) {
        CopyAttr(inner, "OSAuthent", outer, "OSAuthent");
        outer.remove_child(inner);
    }
    CopyAttr(source, "DefinedName", outer, "DefinedName");
    pugi::xml_node userFields = outer.child("UserFields");
    if (!userFields)
        return;
    // The old elements are listed before the first append; a direct walk over the siblings would
    // also reach each new UserField and never come to an end.
    std::vector<pugi::xml_node> old;
    for (pugi::xml_node n = userFields.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element)
            old.push_back(n);
    for (pugi::xml_node n : old) {
        pugi::xml_node field = userFields.append_child("UserField");
        CopyAttr(n, "FieldName", field, "Name");
        CopyAttr(n, "Title", field, "Title");
        CopyAttr(n, "Type", field, "FieldType");
        CopyAttr(n, "TableName", field, "TableName");
        CopyAttr(n, "FromTableName", field, "FromTableName");
    }
    // The sweep removes elements by the exact name "field", so the UserField elements just
    // appended remain. An element of another name has been copied as well but stays in place.
    for (pugi::xml_node n = userFields.last_child(); n;) {
        pugi::xml_node before = n.previous_sibling();
        if (n.type() == pugi::node_element && qstrcmp(n.name(), "field") == 0)
            userFields.remove_child(n);
        n = before;
    }
}

// Like ConvertProject, turns positions into names: TabIndex="2" adds TabName="tbFastPivot" and
// ChartTimePeriod="3" becomes "Month". The four chart attributes below get one fixed value
// whatever they held, but only where they are present.
void ConvertViews(pugi::xml_node views)
{
    static const char *const tabs[] = {"tbData", "tbFullPivot", "tbFastPivot", "tbCrossTable", "tbRobot"};
    static const char *const bars[] = {"Auto", "Day", "Week", "Month", "Year"};
    CopyAttr(views, "View", views, "ActiveView");
    for (pugi::xml_node view = views.first_child(); view; view = view.next_sibling()) {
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
            // Same scheme as for Segments: the new container goes last and the walk runs backwards
            // from it, so columns 1, 2, 3 end up as 3, 2, 1. Only Width and Header are carried
            // over; children other than Column stay directly under the table.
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
// A credential is written as "credential:" followed by its key in the protected
// store; keys are "qrd/" and a fresh UUID, kept on the object across saves. An
// attribute without that prefix is the credential itself (older files); it goes
// into the store on the next save.

const QString CredentialPrefix = QStringLiteral("credential:");

// Runs once per slot after loading. "credential:qrd/x" gives the key "qrd/x" and the value read
// from the store; a text without the prefix stays as the value with an empty key, which makes the
// next save to a file create one.
void ResolveCredential(QString &value, TQRDCredentialRef &ref)
{
    ref = {};
    if (!value.startsWith(CredentialPrefix))
        return;
    ref.Key = value.mid(CredentialPrefix.size());
    // The field must not keep the reference text: Reference() treats a non-empty value as a secret
    // and would store the reference itself under the key.
    value.clear();
    try {
        if (const std::optional<QString> secret = CredentialStore().Read(ref.Key))
            value = *secret;
        else
            ref.Unresolved = true;
    } catch (const ECredentialStore &) {
        // The reference is kept and written back, so the stored secret is not lost.
        ref.Unresolved = true;
    }
}

// The objects that carry credentials, with the reference to write for each.
struct TCredentialSlot
{
    QString *Value;
    TQRDCredentialRef *Ref;
};

// The slots point into the objects of the tree, so they hold only as long as those objects live
// and are not replaced. A further credential field has to be added here, since loading and saving
// both find credentials through this list alone.
std::vector<TCredentialSlot> CredentialSlots(TQRDQrdFile &file)
{
    std::vector<TCredentialSlot> slots;
    if (file.DataSources())
        for (TQRDSource *source : *file.DataSources())
            if (TQRDParams *params = source->Params()) {
                slots.push_back({&params->Password, &params->PasswordRef});
                slots.push_back({&params->ApiKey, &params->ApiKeyRef});
            }
    if (TQRDEMail *mail = file.EMail())
        slots.push_back({&mail->Password, &mail->PasswordRef});
    return slots;
}

// Puts references in place of the secrets while the tree is written, and the
// secrets back afterwards (also when writing fails).
class TCredentialSwap
{
public:
    // Changes the live objects: until the destructor runs, the credential fields hold references
    // or empty texts, so nothing else may use them for a connection meanwhile.
    TCredentialSwap(TQRDQrdFile &file, bool useStore)
    {
        for (const TCredentialSlot &slot : CredentialSlots(file)) {
            const QString reference = Reference(*slot.Value, *slot.Ref, useStore);
            FSaved.push_back({slot.Value, *slot.Value});
            *slot.Value = reference;
        }
    }
    ~TCredentialSwap()
    {
        for (auto &[field, secret] : FSaved)
            *field = std::move(secret);
    }
    TCredentialSwap(const TCredentialSwap &) = delete;
    TCredentialSwap &operator=(const TCredentialSwap &) = delete;

private:
    // Gives the text to write for one credential and, in store mode, puts the secret into the
    // store and updates the reference.
    static QString Reference(const QString &secret, TQRDCredentialRef &ref, bool useStore)
    {
        // An empty value has two meanings. If the store could not supply the secret, the old
        // reference is written back unchanged; otherwise there is no credential and the attribute
        // text is empty.
        if (secret.isEmpty())
            return ref.Unresolved && !ref.Key.isEmpty() ? CredentialPrefix + ref.Key : QString();
        // Without the store, a secret that has no key yet, or was typed in for a key that could
        // not be resolved, has no valid reference. It is left out instead of being written in
        // plain form.
        if (!useStore)
            return ref.Key.isEmpty() || ref.Unresolved ? QString() : CredentialPrefix + ref.Key;
        // An existing key is reused, so repeated saves overwrite one store entry and the reference
        // in the file stays the same.
        if (ref.Key.isEmpty())
            ref.Key = QStringLiteral("qrd/") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        CredentialStore().Write(ref.Key, secret);
        ref.Unresolved = false;
        return CredentialPrefix + ref.Key;
    }

    std::vector<std::pair<QString *, QString>> FSaved;
};

class TByteWriter : public pugi::xml_writer
{
public:
    // pugixml hands the output over in chunks, so each call has to append to what is already
    // there.
    void write(const void *data, size_t size) override { Bytes.append(static_cast<const char *>(data), qsizetype(size)); }
    QByteArray Bytes;
};

} // namespace

// ---- TQRDQrdFile ---------------------------------------------------------------------

TQRDQrdFile::TQRDQrdFile() = default;
TQRDQrdFile::~TQRDQrdFile() = default;

// Edits only the document, before any object is read from it, and leaves the root element in
// place, so a handle to the root stays valid. Missing sections are skipped. AttrNumber may throw
// halfway and leave a partly converted document, which LoadFromFile then discards.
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

// Works on a local document and a separate object up to TakeTreeOf, so an exception before that
// point leaves this object with its former content, file name and document.
void TQRDQrdFile::LoadFromFile(const QString &AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        Invalid(QStringLiteral("cannot open \"%1\": %2").arg(AFileName, file.errorString()));
    if (file.size() > MaxFileSize)
        Invalid(QStringLiteral("the file is larger than %1 bytes").arg(MaxFileSize));
    // Reading one byte beyond the limit detects a file that grew after the size check or whose
    // size was reported too small, without reading it whole.
    const QByteArray data = file.read(MaxFileSize + 1);
    if (data.size() > MaxFileSize)
        Invalid(QStringLiteral("the file is larger than %1 bytes").arg(MaxFileSize));

    auto doc = std::make_unique<pugi::xml_document>();
    // Comments are dropped by default in pugixml, but CommentToNext needs them. Whitespace-only
    // text is still dropped, so the next sibling of a comment is the following element and not a
    // line break.
    const pugi::xml_parse_result parsed =
        doc->load_buffer(data.constData(), size_t(data.size()), pugi::parse_default | pugi::parse_comments);
    if (!parsed)
        Invalid(QStringLiteral("%1 at offset %2").arg(QString::fromUtf8(parsed.description())).arg(parsed.offset));
    CheckDocument(*doc);
    pugi::xml_node root = doc->document_element();

    // The tree is read aside and replaces this one only when all went well.
    auto loaded = std::make_unique<TQRDQrdFile>();
    try {
        bool isNumber = false;
        const int version = QString::fromUtf8(root.attribute("QrdVersion").value()).trimmed().toInt(&isNumber);
        // Conversion must come before ReadObject, which knows only the new names. A missing or
        // non-numeric version is not an error; such a file is read as it stands.
        if (isNumber && version == PreviousVersion)
            ConvertFromVersion42(*doc);
        ReadObject(root, *loaded);
    } catch (const EConvertError &e) {
        Invalid(e.Message());
    }
    // Follows the read because only then do the fields hold the attribute texts. A failing store
    // does not stop the load; the slot is just marked unresolved.
    for (const TCredentialSlot &slot : CredentialSlots(*loaded))
        ResolveCredential(*slot.Value, *slot.Ref);

    loaded->IsFromFile = true;
    if (!GlobalStrings.Standard.isEmpty())
        loaded->Views()->DeleteByName(GlobalStrings.Standard);
    // Overrides the active view named in the file, including the one ConvertViews copied from
    // View. The View() call below then makes sure that a view of this name exists.
    loaded->Views()->ActiveView = AutomaticViewName();
    loaded->View();

    // From here on this object changes. The swapped-out former tree is freed with the local object
    // at the end, so pointers that callers took from this object before the load become invalid.
    TakeTreeOf(*loaded);
    FFileName = AFileName;
    // Moving the unique_ptr leaves the document at its address, so the root handle stays valid for
    // SetXMLNode. The assignment frees the former document, and the stored node has to be replaced
    // right after it.
    FDocument = std::move(doc);
    SetXMLNode(root);
}

// Plain values are copied and subtrees swapped. A new member of the class must be added here too,
// or it would keep its old value after a load. File name, document and XML node are not taken
// over; LoadFromFile sets them itself.
void TQRDQrdFile::TakeTreeOf(TQRDQrdFile &other)
{
    Comment = other.Comment;
    AppVersion = other.AppVersion;
    QrdVersion = other.QrdVersion;
    Converted = other.Converted;
    IsFromFile = other.IsFromFile;
    std::swap(FDataSources, other.FDataSources);
    std::swap(FColumnsList, other.FColumnsList);
    std::swap(FDataColumns, other.FDataColumns);
    std::swap(FKernel, other.FKernel);
    std::swap(FReport, other.FReport);
    std::swap(FViews, other.FViews);
    std::swap(FProject, other.FProject);
    std::swap(FEMail, other.FEMail);
}

QByteArray TQRDQrdFile::Serialize(TCredentialMode mode)
{
    // Must stand before WriteObject and live until it has finished, so that the references are
    // written and not the secrets. In store mode the secrets enter the store here, before the
    // caller has written any file.
    TCredentialSwap swap(*this, mode == TCredentialMode::Store);
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    WriteObject(doc.append_child(RootName), *this);
    // The file form: the declaration <?xml version="1.0" encoding="utf-8"?>, then one
    // element per line indented by two spaces per level, LF line ends and a final LF,
    // UTF-8 without a BOM; an element without children is "<Name ... />", element text
    // (SQL) stays on the element's line. Attribute values escape & < " and control
    // characters (tab, CR, LF as character references); element text escapes & < >.
    TByteWriter writer;
    doc.save(writer, "  ", pugi::format_indent, pugi::encoding_utf8);
    return writer.Bytes;
}

void TQRDQrdFile::SaveToFile(const QString &AFileName)
{
    // Serializing comes first, so an exception there leaves the target file untouched. QSaveFile
    // writes to a temporary file and replaces the target only in commit(); after a short write
    // commit() is not reached and the old file remains.
    const QByteArray bytes = Serialize(TCredentialMode::Store);
    QSaveFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EQrdSaveError(QStringLiteral("Cannot save \"%1\": %2").arg(AFileName, file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw EQrdSaveError(QStringLiteral("Cannot save \"%1\": %2").arg(AFileName, file.errorString()));
}

// With a file name it saves and returns an empty string. Without one it returns the XML and does
// not write to the credential store, so a secret not yet stored appears as an empty value.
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
    // Null both when there is no list and when the list is empty; the accessors below pass that
    // null on, so their callers have to check for it.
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

// Does not return null: a missing list or view is created, which is why the method is not const.
// The new view goes to the front of the list, which owns it, and shifts the index of the others by
// one.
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
