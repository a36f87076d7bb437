/*
 * Turns objects described by member tables into XML nodes and reads them back. WriteObjectToNode
 * and ReadObjectFromNode are the recursive entry points: from the class table they branch into the
 * record, list, property and field routines, which call them again for nested values. Simple
 * values pass through a text form, ValueText and XmlValueBytes on the way out, XmlValueText and
 * SetSimple on the way in. The writer omits empty texts and the reader decides by kind whether an
 * absent value leaves the member alone or sets it to NoValue, so the two sides have to be changed
 * together.
 */
#include "Foundation/Project/XML.Helpers.h"

#include "Foundation/Text/zkFormat.h"

#include <algorithm>
#include <limits>

// ---- Member modifiers and class tables --------------------------------------------------

TxmlMember TxmlMember::AsProperty() const
{
    // The modifiers work on a copy and return it, so calls can be chained inside a table
    // initialiser without touching the member they start from.
    TxmlMember m = *this;
    m.Sort = TxmlSort::Property;
    return m;
}

TxmlMember TxmlMember::Exposed() const
{
    return WithVisibility(TxmlVisibility::Exposed);
}

TxmlMember TxmlMember::WithVisibility(TxmlVisibility AVisibility) const
{
    TxmlMember m = *this;
    m.Visibility = AVisibility;
    return m;
}

TxmlMember TxmlMember::ReadOnly() const
{
    TxmlMember m = *this;
    m.Writable = false;
    return m;
}

namespace {

// Fills the first free storage slot of a copy, so chained AsNode and AsNodeAttr calls keep their
// order. ReadMemberValue depends on that order when several places hold a value.
TxmlMember WithStorage(const TxmlMember &AMember, TxmlStorageKind AKind, const char *AName)
{
    TxmlMember m = AMember;
    for (TxmlStorage &s : m.Storage)
        if (s.Kind == TxmlStorageKind::None) {
            s = {AKind, AName};
            return m;
        }
    // With assertions compiled out, a storage attribute beyond the last slot is dropped and the
    // member comes back as it was.
    Q_ASSERT_X(false, "TxmlMember", "too many storage attributes");
    return m;
}

} // namespace

TxmlMember TxmlMember::AsNode(const char *AName) const
{
    return WithStorage(*this, TxmlStorageKind::AsNode, AName);
}

TxmlMember TxmlMember::AsNodeAttr(const char *AName) const
{
    return WithStorage(*this, TxmlStorageKind::AsNodeAttr, AName);
}

// Lists the members of this class first, then those of its parent and so on up the chain. The
// pointers refer to the tables themselves, which must therefore stay unchanged while the result is
// in use. A class without a member table adds nothing.
std::vector<const TxmlMember *> TxmlClassInfo::AllMembers() const
{
    std::vector<const TxmlMember *> all;
    for (const TxmlClassInfo *c = this; c; c = c->Parent ? &c->Parent() : nullptr)
        if (c->Members)
            for (const TxmlMember &m : *c->Members)
                all.push_back(&m);
    return all;
}

// Compares addresses, not names, which works because each StaticClassInfo here hands out one
// static object. A class counts as inheriting from itself.
bool TxmlClassInfo::InheritsFrom(const TxmlClassInfo &AOther) const
{
    for (const TxmlClassInfo *c = this; c; c = c->Parent ? &c->Parent() : nullptr)
        if (c == &AOther)
            return true;
    return false;
}

// Drops the first four characters of the class name: "TQRDBand" would give the element "Band".
// ReadListItems puts "TQRD" in front again to find the class, so the two must stay in step.
QString TxmlClassInfo::ItemElementName() const
{
    return QString::fromLatin1(Name).mid(4);
}

const TxmlClassInfo &TxmlBase::StaticClassInfo()
{
    // The tables are function-local statics, built on the first call. The member vector comes
    // first because the class table stores its address.
    static const std::vector<TxmlMember> members{XmlField("Comment", &TxmlBase::Comment)};
    static const TxmlClassInfo info{"TxmlBase", nullptr, &members, nullptr, &XmlCreate<TxmlBase>};
    return info;
}

ZK_XML_DEFINE(TxmlBaseNamed, TxmlBase, nullptr, XmlField("Name", &TxmlBaseNamed::Name))

const TxmlClassInfo &TxmlList::StaticClassInfo()
{
    static const std::vector<TxmlMember> members;
    // The list adds no members of its own but still gives an empty table. Its parent is passed as
    // a function, so AllMembers reaches the members of TxmlBase by calling it when needed.
    static const TxmlClassInfo info{
        "TxmlList", nullptr, &members, nullptr, &XmlCreate<TxmlList>, &TxmlBase::StaticClassInfo, true};
    return info;
}

// ---- Lists -------------------------------------------------------------------------------

void TxmlList::CheckIndex(int AIndex, int ACount) const
{
    // ACount is one past the highest index allowed, which lets Insert reuse the check with a
    // larger limit.
    if (AIndex < 0 || AIndex >= ACount)
        throw ExmlListIndexError(QStringLiteral("List index out of bounds (%1)").arg(AIndex));
}

TxmlBase *TxmlList::Item(int AIndex) const
{
    CheckIndex(AIndex, Count());
    return FItems[std::size_t(AIndex)].get();
}

// The list takes ownership. The returned pointer is for access and becomes invalid once the item
// is deleted or the list is cleared.
TxmlBase *TxmlList::Add(std::unique_ptr<TxmlBase> AItem)
{
    FItems.push_back(std::move(AItem));
    return FItems.back().get();
}

TxmlBase *TxmlList::Insert(int AIndex, std::unique_ptr<TxmlBase> AItem)
{
    // One more than Count() is allowed here, so an index equal to Count() appends: with three
    // items, 0 to 3 are valid.
    CheckIndex(AIndex, Count() + 1);
    return FItems.insert(FItems.begin() + AIndex, std::move(AItem))->get();
}

void TxmlList::Delete(int AIndex)
{
    // The extracted pointer is not kept, so the item is destroyed at the end of this statement.
    Extract(AIndex);
}

// Returns the index the item had, or -1 when it is not in the list. On success the item is
// destroyed, so AItem must not be used afterwards.
int TxmlList::Remove(const TxmlBase *AItem)
{
    const int index = IndexOf(AItem);
    if (index >= 0)
        Delete(index);
    return index;
}

std::unique_ptr<TxmlBase> TxmlList::Extract(int AIndex)
{
    CheckIndex(AIndex, Count());
    // The item is moved out before the slot is erased; erasing first would destroy it.
    std::unique_ptr<TxmlBase> item = std::move(FItems[std::size_t(AIndex)]);
    FItems.erase(FItems.begin() + AIndex);
    return item;
}

void TxmlList::Exchange(int AIndex1, int AIndex2)
{
    CheckIndex(AIndex1, Count());
    CheckIndex(AIndex2, Count());
    std::swap(FItems[std::size_t(AIndex1)], FItems[std::size_t(AIndex2)]);
}

void TxmlList::Move(int AFrom, int to)
{
    CheckIndex(AFrom, Count());
    // Both indexes are checked before anything changes, so a bad target cannot lose the extracted
    // item. The target is the final position: moving 0 to 2 in A, B, C, D leaves B, C, D, and
    // inserting at 2 gives B, C, A, D.
    CheckIndex(to, Count());
    std::unique_ptr<TxmlBase> item = Extract(AFrom);
    FItems.insert(FItems.begin() + to, std::move(item));
}

int TxmlList::IndexOf(const TxmlBase *AItem) const
{
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == AItem)
            return int(i);
    return -1;
}

void TxmlList::Clear()
{
    FItems.clear();
}

// Returns the first item whose name matches exactly, letter case included. Items not derived from
// TxmlBaseNamed are passed over, and the list remains the owner of the result.
TxmlBaseNamed *TxmlList::GetByName(const QString &AName) const
{
    for (const auto &item : FItems)
        if (auto *named = dynamic_cast<TxmlBaseNamed *>(item.get()); named && named->Name == AName)
            return named;
    return nullptr;
}

bool TxmlList::DeleteByName(const QString &AName)
{
    TxmlBaseNamed *item = GetByName(AName);
    if (!item)
        return false;
    Remove(item);
    return true;
}

// Returns true when AName is free and false when a number had to be added; ANameOut holds a free
// name in both cases. With "Band" and "Band2" taken it yields "Band3" and false. The two arguments
// must be different strings, because each pass builds on AName: sharing one variable would turn
// "Band2" into "Band23".
bool TxmlList::IsUniueName(const QString &AName, QString &ANameOut) const
{
    ANameOut = AName;
    if (!GetByName(AName))
        return true;
    for (int n = 2;; ++n) {
        ANameOut = AName + QString::number(n);
        if (!GetByName(ANameOut))
            return false;
    }
}

void TxmlList::FillStringList(QStringList &AStringList) const
{
    // Names are added behind what the string list already holds, and unnamed items are left out,
    // so positions need not match item indexes.
    for (const auto &item : FItems)
        if (auto *named = dynamic_cast<const TxmlBaseNamed *>(item.get()))
            AStringList.append(named->Name);
}

void TxmlList::FromStringList(const QStringList &AStringList, const TxmlClassInfo &AClass)
{
    Q_ASSERT(AClass.Create && AClass.InheritsFrom(TxmlBaseNamed::StaticClassInfo()));
    // The old items go first, and duplicate names in the string list are taken over as they are.
    Clear();
    for (const QString &name : AStringList) {
        std::unique_ptr<TxmlPersistent> object(AClass.Create());
        auto *named = dynamic_cast<TxmlBaseNamed *>(object.get());
        // The object is still owned by the smart pointer here, so it is freed on return. The list
        // has already been emptied by then.
        if (!named)
            return;
        // Ownership is given up only once the cast has succeeded, and the list takes over the same
        // object through the named pointer.
        object.release();
        named->Name = name;
        Add(std::unique_ptr<TxmlBase>(named));
    }
}

// ---- Values in the file ----------------------------------------------------------------

namespace {

// The codes "_xHHHH_" stands for: what the writer escapes, and "_".
bool IsEscapedCode(uint ACode)
{
    // Writer and reader share this set. A code outside it, as in "_x0041_", is ordinary text for
    // both, so such a string passes through unchanged.
    return ACode < 0x20 || (ACode >= 0xD800 && ACode <= 0xDFFF) || ACode == 0xFFFE || ACode == 0xFFFF || ACode == '_';
}

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The code of "_xHHHH" at `i` when it is one the reader decodes, else -1; the closing
// "_" is the caller's to check.
int EscapeCodeAt(QStringView AText, qsizetype i)
{
    // Seven characters must be present from `i`, so whenever a code is returned the callers may
    // look at position i + 6 without a further bounds check.
    if (i + 6 >= AText.size() || AText[i] != u'_' || AText[i + 1] != u'x')
        return -1;
    uint code = 0;
    for (qsizetype k = i + 2; k < i + 6; ++k) {
        const int digit = HexDigit(AText[k]);
        if (digit < 0)
            return -1;
        code = code * 16 + uint(digit);
    }
    return IsEscapedCode(code) ? int(code) : -1;
}

// Whether the character at `i` is written as "_xHHHH_".
bool NeedsEscape(QStringView AText, qsizetype i, bool AElementText)
{
    const char16_t c = AText[i].unicode();
    // Tab and line feed are written as they are. A carriage return is escaped in element text,
    // where XML parsers normalise line ends and would turn it into a line feed.
    if (c < 0x20)
        return c != u'\t' && c != u'\n' && (c != u'\r' || AElementText);
    if (c == 0xFFFE || c == 0xFFFF)
        return true;
    // A surrogate is escaped when its partner is missing, since a lone one has no valid UTF-8
    // form. Proper pairs go through untouched.
    if (QChar::isHighSurrogate(c))
        return i + 1 >= AText.size() || !AText[i + 1].isLowSurrogate();
    if (QChar::isLowSurrogate(c))
        return i == 0 || !AText[i - 1].isHighSurrogate();
    if (c != u'_' || EscapeCodeAt(AText, i) < 0)
        return false;
    // An "_" that the reader would take for the start of an escape: the character
    // closing it is an "_" or a character that is written with one in front.
    return AText[i + 6] == u'_' || NeedsEscape(AText, i + 6, AElementText);
}

} // namespace

// Text that needs no escape is converted directly. Otherwise the untouched start is copied and the
// rest goes character by character, each decision looking at the original text and not at the
// output. A character 0x01 becomes "_x0001_", and the literal text "_x005F_" becomes
// "_x005F_x005F_", which XmlValueText turns back into "_x005F_".
QByteArray XmlValueBytes(const QString &AText, bool AElementText)
{
    qsizetype i = 0;
    while (i < AText.size() && !NeedsEscape(AText, i, AElementText))
        ++i;
    if (i == AText.size())
        return AText.toUtf8();
    QString out = AText.left(i);
    for (; i < AText.size(); ++i) {
        if (NeedsEscape(AText, i, AElementText))
            out += QStringLiteral("_x%1_").arg(QString::number(AText[i].unicode(), 16).toUpper(), 4, QLatin1Char('0'));
        else
            out += AText[i];
    }
    return out.toUtf8();
}

// Reverses XmlValueBytes. `from` marks the start of the text not yet copied, so stretches between
// escapes are taken over in one piece.
QString XmlValueText(const char *AUtf8)
{
    const QString text = QString::fromUtf8(AUtf8);
    qsizetype i = text.indexOf(u"_x");
    if (i < 0)
        return text;
    QString out;
    qsizetype from = 0;
    for (; i >= 0; i = text.indexOf(u"_x", i)) {
        const int code = EscapeCodeAt(text, i);
        // A rejected "_x" stays in the text. The search moves on by one character, because a real
        // escape may begin inside the seven just looked at.
        if (code < 0 || text[i + 6] != u'_') {
            ++i;
            continue;
        }
        out += QStringView(text).mid(from, i - from);
        out += QChar(char16_t(code));
        // Skipping the whole escape keeps a decoded "_" from being joined with the "x" behind it
        // and decoded a second time.
        i += 7;
        from = i;
    }
    out += QStringView(text).mid(from);
    return out;
}

// ---- Text of simple values ------------------------------------------------------------

namespace {

// Where a value is written decides what counts as worth writing. Object fields leave out false,
// "None", "00.00.0000" and dates; record fields write false and "None"; properties write dates as
// formatted text.
enum class TextContext { ObjectField, RecordField, Property };

// Lists the kinds that have a NoValue state. The date kinds belong here because they are stored as
// doubles.
bool IsNumericKind(TxmlKind AKind)
{
    switch (AKind) {
    case TxmlKind::Integer:
    case TxmlKind::Int64:
    case TxmlKind::Single:
    case TxmlKind::Double:
    case TxmlKind::DateTime:
    case TxmlKind::Date:
    case TxmlKind::Time:
        return true;
    default:
        return false;
    }
}

// The member pointer has to be taken with the exact type of the field, so a Single is read as
// float and widened. SetFloat does the same in the other direction.
double FloatValue(const TxmlObject *o, const TxmlMember &m)
{
    if (m.Kind == TxmlKind::Single)
        return double(o->*(m.As<float>()));
    return o->*(m.As<double>());
}

void SetFloat(TxmlObject *o, const TxmlMember &m, double AValue)
{
    if (m.Kind == TxmlKind::Single)
        o->*(m.As<float>()) = float(AValue);
    else
        o->*(m.As<double>()) = AValue;
}

void SetNoValue(TxmlObject *o, const TxmlMember &m)
{
    switch (m.Kind) {
    case TxmlKind::Integer:
        o->*(m.As<int>()) = int(NoValue);
        break;
    case TxmlKind::Int64:
        o->*(m.As<qint64>()) = qint64(NoValue);
        break;
    default:
        SetFloat(o, m, NoValue);
        break;
    }
}

// Date-time texts use the process's date and time format.
QString DateTimeText(double AValue, TxmlKind AKind)
{
    if (AKind == TxmlKind::Date)
        return DateToStr(AValue);
    if (AKind == TxmlKind::Time)
        return TimeToStr(AValue);
    return DateTimeToStr(AValue);
}

// Has to pick its function by the same kinds as DateTimeText, or a written text would go to the
// wrong parser.
double ParseDateTime(const QString &AText, TxmlKind AKind)
{
    if (AKind == TxmlKind::Date)
        return StrToDate(AText);
    if (AKind == TxmlKind::Time)
        return StrToTime(AText);
    return StrToDateTime(AText);
}

// The text the writer produces for a simple member; empty means "omit".
QString ValueText(const TxmlObject *o, const TxmlMember &m, TextContext ACtx)
{
    switch (m.Kind) {
    case TxmlKind::Text: {
        const QString &v = o->*(m.As<QString>());
        // This text is treated as an empty date in an object field and not written.
        if (ACtx == TextContext::ObjectField && v == QLatin1String("00.00.0000"))
            return {};
        return v;
    }
    case TxmlKind::Char: {
        const QChar c = o->*(m.As<QChar>());
        return c.isNull() ? QString() : QString(c);
    }
    // Integers have no omitted state: zero is written, and so is an integer that holds NoValue.
    case TxmlKind::Integer:
        return QString::number(o->*(m.As<int>()));
    case TxmlKind::Int64:
        return QString::number(o->*(m.As<qint64>()));
    case TxmlKind::DateTime:
    case TxmlKind::Date:
    case TxmlKind::Time:
        if (ACtx == TextContext::ObjectField)
            return {};
        if (ACtx == TextContext::Property) {
            const double v = o->*(m.As<double>());
            return v == NoValue ? QString() : DateTimeText(v, m.Kind);
        }
        [[fallthrough]];
    case TxmlKind::Single:
    case TxmlKind::Double: {
        const double v = FloatValue(o, m);
        if (v == NoValue)
            return {};
        return FloatToStr(v, TFormatSettings::Invariant());
    }
    case TxmlKind::Boolean:
        if (o->*(m.As<bool>()))
            return QStringLiteral("True");
        // ReadFields leaves a boolean alone when nothing is found, so an omitted false comes back
        // correctly if a newly created object starts with false. The same holds for an enumeration
        // named "None" below.
        return ACtx == TextContext::ObjectField ? QString() : QStringLiteral("False");
    case TxmlKind::Enumeration: {
        const QString name = m.Enum->Name(m.Enum->Get(o, m));
        if (ACtx == TextContext::ObjectField && name == QLatin1String("None"))
            return {};
        return name;
    }
    case TxmlKind::Object:
    case TxmlKind::Record:
        break;
    }
    return {};
}

void SetAttribute(pugi::xml_node ANode, const char *AName, const QString &AText)
{
    // An existing attribute is reused, so writing the same name again replaces the value and does
    // not add a duplicate. A null character is escaped by XmlValueBytes and cannot cut the string
    // short.
    pugi::xml_attribute a = ANode.attribute(AName);
    if (!a)
        a = ANode.append_attribute(AName);
    a.set_value(XmlValueBytes(AText).constData());
}

// ---- Conversions of the reader ------------------------------------------------------

bool IsEmptyMarker(const QString &AText)
{
    return AText.isEmpty() || AText == QLatin1String("(empty)") || AText == QLatin1String("Empty");
}

// Surrounding blanks are accepted. Without AWide the result must fit an int: "2147483648" throws
// for an Integer member but is valid for an Int64, so the cast in SetSimple loses nothing.
qint64 ParseInteger(const QString &AText, bool AWide)
{
    bool ok = false;
    const qint64 v = AText.trimmed().toLongLong(&ok, 10);
    if (!ok || (!AWide && (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(AText));
    return v;
}

// Besides the two words, a number is accepted: "0" is false, and "1" or "-1" is true.
bool ParseBoolean(const QString &AText)
{
    const QString s = AText.trimmed();
    if (s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (s.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    double number = 0;
    if (TryStrToFloat(s, number, TFormatSettings::Invariant()))
        return number != 0;
    throw EConvertError(QStringLiteral("'%1' is not a valid boolean value").arg(AText));
}

// The writer's float texts, including the "NAN", "INF" and "-INF" that FloatToStr
// gives, so a value written is always read back.
bool TryFileFloat(const QString &AText, double &AValue, const TFormatSettings &fs)
{
    const QString s = AText.trimmed();
    if (s.compare(QLatin1String("NAN"), Qt::CaseInsensitive) == 0)
        AValue = std::numeric_limits<double>::quiet_NaN();
    else if (s.compare(QLatin1String("INF"), Qt::CaseInsensitive) == 0)
        AValue = std::numeric_limits<double>::infinity();
    else if (s.compare(QLatin1String("-INF"), Qt::CaseInsensitive) == 0)
        AValue = -std::numeric_limits<double>::infinity();
    else
        return TryStrToFloat(s, AValue, fs);
    return true;
}

void SetEnumeration(TxmlObject *o, const TxmlMember &m, const QString &AText)
{
    // Letter case is ignored; a text that names no value is an error, so the member
    // never holds an out-of-range value.
    const std::optional<int> v = m.Enum->FromName(AText);
    if (!v)
        throw EConvertError(QStringLiteral("'%1' is not a valid %2 value").arg(AText, QLatin1String(m.Name)));
    m.Enum->Set(o, m, *v);
}

// Sets a simple member from a non-empty text (properties and record fields).
void SetSimple(TxmlObject *o, const TxmlMember &m, const QString &AText, bool AFloatSecondTry)
{
    switch (m.Kind) {
    case TxmlKind::Text:
        o->*(m.As<QString>()) = AText;
        break;
    case TxmlKind::Char:
        o->*(m.As<QChar>()) = AText.isEmpty() ? QChar() : AText.front();
        break;
    case TxmlKind::Integer:
        o->*(m.As<int>()) = int(ParseInteger(AText, false));
        break;
    case TxmlKind::Int64:
        o->*(m.As<qint64>()) = ParseInteger(AText, true);
        break;
    case TxmlKind::Boolean:
        o->*(m.As<bool>()) = ParseBoolean(AText);
        break;
    case TxmlKind::Enumeration:
        SetEnumeration(o, m, AText);
        break;
    case TxmlKind::DateTime:
    case TxmlKind::Date:
    case TxmlKind::Time:
        o->*(m.As<double>()) = ParseDateTime(AText, m.Kind);
        break;
    case TxmlKind::Single:
    case TxmlKind::Double:
        if (!AFloatSecondTry) {
            double v = 0;
            if (!TryFileFloat(AText, v, TFormatSettings::Invariant()))
                throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(AText));
            SetFloat(o, m, v);
        } else {
            double v = 0;
            TFormatSettings comma = TFormatSettings::Invariant();
            // In this mode a text that the invariant format rejects is tried with a decimal comma,
            // so "1,5" can be read as 1.5. If both attempts fail the member keeps its value and
            // nothing is thrown, unlike in the branch above.
            comma.DecimalSeparator = QLatin1Char(',');
            if (TryFileFloat(AText, v, TFormatSettings::Invariant()) || TryStrToFloat(AText, v, comma))
                SetFloat(o, m, v);
        }
        break;
    case TxmlKind::Object:
    case TxmlKind::Record:
        break;
    }
}

// ---- Writer ----------------------------------------------------------------------------

void WriteRecord(pugi::xml_node ANode, const TxmlObject *ARecord, const TxmlClassInfo &AType)
{
    // Records take every member that is not an object; unlike WriteFields, this loop checks
    // neither Sort nor TakesPart.
    for (const TxmlMember *m : AType.AllMembers()) {
        if (m->Kind == TxmlKind::Object)
            continue;
        if (m->Kind == TxmlKind::Record) {
            pugi::xml_node child = ANode.append_child(m->Name);
            // Sub takes a non-const object, so the constness is cast away here. The result is only
            // read.
            WriteObjectToNode(child, m->Sub(const_cast<TxmlObject *>(ARecord), *m), m->Class());
            continue;
        }
        const QString text = ValueText(ARecord, *m, TextContext::RecordField);
        if (text.isEmpty())
            continue;
        // With AllFields set, a member without storage becomes an attribute under its own name.
        // Without AllFields such a member leaves no trace, because WriteMemberValue has no place
        // to put it.
        if (AType.AllFields && !m->HasStorage())
            SetAttribute(ANode, m->Name, text);
        else
            WriteMemberValue(m->Storage, ANode, text);
    }
}

// Writes the simple and record members of sort Field. A member with storage goes to the places
// named there in place of an attribute of its own name.
void WriteFields(pugi::xml_node ANode, const TxmlObject *AInstance, const std::vector<const TxmlMember *> &AMembers)
{
    for (const TxmlMember *m : AMembers) {
        if (m->Sort != TxmlSort::Field || !m->TakesPart() || m->Kind == TxmlKind::Object)
            continue;
        if (m->Kind == TxmlKind::Record) {
            pugi::xml_node child = ANode.append_child(m->Name);
            WriteObjectToNode(child, m->Sub(const_cast<TxmlObject *>(AInstance), *m), m->Class());
            continue;
        }
        const QString text = ValueText(AInstance, *m, TextContext::ObjectField);
        if (text.isEmpty())
            continue;
        if (!m->HasStorage())
            SetAttribute(ANode, m->Name, text);
        else
            WriteMemberValue(m->Storage, ANode, text);
    }
}

// Writes the list's own fields from the declared class, then one child element per item. Items use
// their actual class both for the element name and for the member table.
void WriteList(pugi::xml_node ANode, const TxmlList &AList, const TxmlClassInfo &ADeclared)
{
    WriteFields(ANode, &AList, ADeclared.AllMembers());
    for (const auto &item : AList) {
        const TxmlClassInfo &cls = item->ClassInfo();
        pugi::xml_node child = ANode.append_child(XmlBytes(cls.ItemElementName()).constData());
        WriteObjectToNode(child, item.get(), cls);
    }
}

// ---- Reader ----------------------------------------------------------------------------

void ReadRecord(pugi::xml_node ASrc, TxmlObject *ARecord, const TxmlClassInfo &AType)
{
    for (const TxmlMember *m : AType.AllMembers()) {
        if (m->Kind == TxmlKind::Object)
            continue;
        if (m->Kind == TxmlKind::Record) {
            // The nested record is looked up as a child by name, so when the element is missing
            // the whole record keeps its values.
            ReadObjectFromNode(ASrc, QString::fromLatin1(m->Name), m->Sub(ARecord, *m), m->Class());
            continue;
        }
        const QString text = AType.AllFields && !m->HasStorage() ? XmlValueText(ASrc.attribute(m->Name).value())
                                                                 : ReadMemberValue(m->Storage, ASrc);
        // An absent number or date is set to NoValue, while a text, character, boolean or
        // enumeration keeps what it had.
        if (text.isEmpty()) {
            if (IsNumericKind(m->Kind))
                SetNoValue(ARecord, *m);
            continue;
        }
        // The date kinds are left out on purpose of this test: they pass the marker on to their
        // parser. A Text member keeps "Empty" as its actual content.
        if ((m->Kind == TxmlKind::Integer || m->Kind == TxmlKind::Int64 || m->Kind == TxmlKind::Single ||
             m->Kind == TxmlKind::Double) &&
            IsEmptyMarker(text)) {
            SetNoValue(ARecord, *m);
            continue;
        }
        SetSimple(ARecord, *m, text, m->Kind == TxmlKind::Single || m->Kind == TxmlKind::Double);
    }
}

// Appends an item for each child element that resolves to the declared item class. The list is not
// cleared first, so items already in it stay in front.
void ReadListItems(pugi::xml_node ASrc, TxmlList &AList, const TxmlClassInfo &ADeclared)
{
    const TxmlClassInfo &itemClass = ADeclared.ItemClass ? ADeclared.ItemClass() : TxmlBase::StaticClassInfo();
    // The list's own module has priority over that of the item class. With neither, no element can
    // be resolved and nothing is loaded.
    const TxmlModule *module = ADeclared.Module ? ADeclared.Module : itemClass.Module;
    for (pugi::xml_node child = ASrc.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element || !module)
            continue;
        const QString name = XmlText(child.name());
        const TxmlClassInfo *cls = module->Find(QLatin1String("TQRD") + name);
        if (!cls)
            cls = module->Find(name);
        // The match must be the declared item class itself, not a derived one. A failed lookup
        // ends here too, since a null pointer differs from that address.
        if (cls != &itemClass || !cls->Create)
            continue;
        std::unique_ptr<TxmlPersistent> object(cls->Create());
        auto *item = dynamic_cast<TxmlBase *>(object.get());
        if (!item)
            continue;
        object.release();
        // The item joins the list before its content is read, so the list already owns it if a
        // conversion throws.
        AList.Add(std::unique_ptr<TxmlBase>(item));
        ReadObjectFromNode(child, QString::fromLatin1(XmlSelfNode), item, *cls);
    }
}

void ReadProperties(pugi::xml_node ASrc, TxmlObject *AInstance, const std::vector<const TxmlMember *> &AMembers)
{
    for (const TxmlMember *m : AMembers) {
        if (m->Sort != TxmlSort::Property || !m->Writable || !m->TakesPart())
            continue;
        if (m->Kind == TxmlKind::Object || m->Kind == TxmlKind::Record) {
            if (TxmlObject *held = m->Sub(AInstance, *m))
                ReadObjectFromNode(ASrc, QString::fromLatin1(m->Name), held, m->Class());
            continue;
        }
        QString text;
        // An exposed property is read from the attribute with its own name, others through their
        // storage. An empty or absent value leaves the property unchanged.
        if (m->Visibility == TxmlVisibility::Exposed) {
            if (pugi::xml_attribute a = ASrc.attribute(m->Name))
                text = XmlValueText(a.value());
        } else {
            text = ReadMemberValue(m->Storage, ASrc);
        }
        if (!text.isEmpty())
            SetSimple(AInstance, *m, text, false);
    }
}

void ReadFields(pugi::xml_node ASrc, TxmlObject *AInstance, const std::vector<const TxmlMember *> &AMembers)
{
    for (const TxmlMember *m : AMembers) {
        if (m->Sort != TxmlSort::Field || !m->TakesPart() || m->Kind == TxmlKind::Object)
            continue;
        if (m->Kind == TxmlKind::Record) {
            // Written as the child element named after the field, so read from there.
            ReadObjectFromNode(ASrc, QString::fromLatin1(m->Name), m->Sub(AInstance, *m), m->Class());
            continue;
        }
        const pugi::xml_attribute a = ASrc.attribute(m->Name);
        if (!a && IsNumericKind(m->Kind)) {
            SetNoValue(AInstance, *m);
            continue;
        }
        // A missing attribute is given the marker text, so that it takes the same path to the
        // storage as one that is present but empty. Without storage the member keeps its value.
        QString text = a ? XmlValueText(a.value()) : QStringLiteral("(empty)");
        if (text.isEmpty() || text == QLatin1String("(empty)")) {
            if (!m->HasStorage())
                continue;
            text = ReadMemberValue(m->Storage, ASrc);
        }
        switch (m->Kind) {
        case TxmlKind::Integer:
        case TxmlKind::Int64:
        case TxmlKind::Single:
        case TxmlKind::Double:
            if (IsEmptyMarker(text))
                SetNoValue(AInstance, *m);
            else
                SetSimple(AInstance, *m, text, true);
            break;
        case TxmlKind::DateTime:
        case TxmlKind::Date:
        case TxmlKind::Time:
            // "Empty" is no marker here: it goes to the date parser like any text.
            if (text.isEmpty())
                SetNoValue(AInstance, *m);
            else
                SetSimple(AInstance, *m, text, false);
            break;
        case TxmlKind::Boolean:
        case TxmlKind::Enumeration:
            // A storage attribute that finds nothing leaves the value as it is.
            if (!text.isEmpty())
                SetSimple(AInstance, *m, text, false);
            break;
        default:
            // Text and character members also accept an empty result from the storage, which
            // clears them.
            SetSimple(AInstance, *m, text, false);
            break;
        }
    }
}

} // namespace

// ---- Entry points ----------------------------------------------------------------------

void WriteMemberValue(const TxmlStorageList &ATtributes, pugi::xml_node ANode, const QString &AText)
{
    // The value is written to each named place in turn, so a member with two storage attributes
    // appears twice. AsNode adds a new child element, whereas AsNodeAttr replaces an attribute
    // already there.
    for (const TxmlStorage &s : ATtributes) {
        if (!s.Name || !*s.Name)
            continue;
        if (s.Kind == TxmlStorageKind::AsNodeAttr)
            SetAttribute(ANode, s.Name, AText);
        else if (s.Kind == TxmlStorageKind::AsNode)
            ANode.append_child(s.Name).text().set(XmlValueBytes(AText, true).constData());
    }
}

// Goes through all the places, and the last one present wins, even when it is empty. With AsNode
// "A" followed by AsNodeAttr "B", the attribute overrides the element. Nothing found gives an
// empty text.
QString ReadMemberValue(const TxmlStorageList &ATtributes, pugi::xml_node ANode)
{
    QString text;
    for (const TxmlStorage &s : ATtributes) {
        if (!s.Name || !*s.Name)
            continue;
        if (s.Kind == TxmlStorageKind::AsNodeAttr) {
            if (pugi::xml_attribute a = ANode.attribute(s.Name))
                text = XmlValueText(a.value());
        } else if (s.Kind == TxmlStorageKind::AsNode) {
            if (pugi::xml_node child = ANode.child(s.Name))
                text = XmlValueText(child.child_value());
        }
    }
    return text;
}

bool FindAllFieldsAttr(const TxmlClassInfo &AType)
{
    return AType.IsRecord && AType.AllFields;
}

// Writes into a node the caller has already created. Properties come first and fields after them;
// a null instance leaves the node as it is.
void WriteObjectToNode(pugi::xml_node ANode, const TxmlObject *AInstance, const TxmlClassInfo &AType)
{
    if (!AInstance)
        return;
    if (AType.IsRecord) {
        WriteRecord(ANode, AInstance, AType);
        return;
    }
    const std::vector<const TxmlMember *> members = AType.AllMembers();
    if (!AType.IsList) {
        for (const TxmlMember *m : members) {
            if (m->Sort != TxmlSort::Property || !m->Readable || !m->TakesPart())
                continue;
            auto *self = const_cast<TxmlObject *>(AInstance);
            if (m->Kind == TxmlKind::Object) {
                // For a member of kind Object the held value is taken to be a TxmlPersistent
                // without a check. That type allows the dynamic cast to TxmlList below.
                auto *value = static_cast<TxmlPersistent *>(m->Sub(self, *m));
                if (!value)
                    continue;
                if (auto *list = dynamic_cast<const TxmlList *>(value)) {
                    // An empty list gets no element at all. On reading, the missing element leaves
                    // the list as it was.
                    if (!list->IsEmpty())
                        WriteList(ANode.append_child(m->Name), *list, m->Class());
                    continue;
                }
                // The declared class of the member is used, not the actual class of the value.
                // ReadObjectFromNode is given the same class, so both sides work through one
                // member table.
                WriteObjectToNode(ANode.append_child(m->Name), value, m->Class());
                continue;
            }
            if (m->Kind == TxmlKind::Record) {
                WriteObjectToNode(ANode.append_child(m->Name), m->Sub(self, *m), m->Class());
                continue;
            }
            const QString text = ValueText(AInstance, *m, TextContext::Property);
            if (text.isEmpty())
                continue;
            SetAttribute(ANode, m->Name, text);
            // A public property appears under its own name and again in its storage;
            // ReadProperties takes it from the storage.
            if (m->Visibility == TxmlVisibility::Public)
                WriteMemberValue(m->Storage, ANode, text);
        }
    }
    WriteFields(ANode, AInstance, members);
}

// Reads from the first child with the given name, or from the parent node itself when the name is
// XmlSelfNode, as for list items whose element is already at hand. A missing element or a null
// instance leaves everything unchanged.
void ReadObjectFromNode(pugi::xml_node AParentNode, const QString &AElementName, TxmlObject *AInstance,
                        const TxmlClassInfo &AType)
{
    if (!AInstance)
        return;
    const pugi::xml_node src = AElementName == QLatin1String(XmlSelfNode)
        ? AParentNode
        : AParentNode.child(XmlBytes(AElementName).constData());
    if (!src)
        return;
    if (AType.IsRecord) {
        ReadRecord(src, AInstance, AType);
        return;
    }
    const std::vector<const TxmlMember *> members = AType.AllMembers();
    // The casts are not checked at run time, so AType may be marked as a list only when AInstance
    // really is a TxmlList.
    if (AType.IsList)
        ReadListItems(src, *static_cast<TxmlList *>(static_cast<TxmlPersistent *>(AInstance)), AType);
    ReadProperties(src, AInstance, members);
    ReadFields(src, AInstance, members);
}
