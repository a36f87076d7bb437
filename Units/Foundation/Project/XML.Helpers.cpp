#include "Foundation/Project/XML.Helpers.h"

#include "Foundation/Text/zkFormat.h"

#include <algorithm>
#include <limits>

// ---- Member modifiers and class tables --------------------------------------------------

TxmlMember TxmlMember::AsProperty() const
{
    TxmlMember m = *this;
    m.Sort = TxmlSort::Property;
    return m;
}

TxmlMember TxmlMember::Exposed() const
{
    return WithVisibility(TxmlVisibility::Exposed);
}

TxmlMember TxmlMember::WithVisibility(TxmlVisibility visibility) const
{
    TxmlMember m = *this;
    m.Visibility = visibility;
    return m;
}

TxmlMember TxmlMember::ReadOnly() const
{
    TxmlMember m = *this;
    m.Writable = false;
    return m;
}

namespace {

TxmlMember WithStorage(const TxmlMember &member, TxmlStorageKind kind, const char *name)
{
    TxmlMember m = member;
    for (TxmlStorage &s : m.Storage)
        if (s.Kind == TxmlStorageKind::None) {
            s = {kind, name};
            return m;
        }
    Q_ASSERT_X(false, "TxmlMember", "too many storage attributes");
    return m;
}

} // namespace

TxmlMember TxmlMember::AsNode(const char *name) const
{
    return WithStorage(*this, TxmlStorageKind::AsNode, name);
}

TxmlMember TxmlMember::AsNodeAttr(const char *name) const
{
    return WithStorage(*this, TxmlStorageKind::AsNodeAttr, name);
}

std::vector<const TxmlMember *> TxmlClassInfo::AllMembers() const
{
    std::vector<const TxmlMember *> all;
    for (const TxmlClassInfo *c = this; c; c = c->Parent ? &c->Parent() : nullptr)
        if (c->Members)
            for (const TxmlMember &m : *c->Members)
                all.push_back(&m);
    return all;
}

bool TxmlClassInfo::InheritsFrom(const TxmlClassInfo &other) const
{
    for (const TxmlClassInfo *c = this; c; c = c->Parent ? &c->Parent() : nullptr)
        if (c == &other)
            return true;
    return false;
}

QString TxmlClassInfo::ItemElementName() const
{
    return QString::fromLatin1(Name).mid(4);
}

const TxmlClassInfo &TxmlBase::StaticClassInfo()
{
    static const std::vector<TxmlMember> members{XmlField("Comment", &TxmlBase::Comment)};
    static const TxmlClassInfo info{"TxmlBase", nullptr, &members, nullptr, &XmlCreate<TxmlBase>};
    return info;
}

ZK_XML_DEFINE(TxmlBaseNamed, TxmlBase, nullptr, XmlField("Name", &TxmlBaseNamed::Name))

const TxmlClassInfo &TxmlList::StaticClassInfo()
{
    static const std::vector<TxmlMember> members;
    static const TxmlClassInfo info{"TxmlList", nullptr, &members, nullptr, &XmlCreate<TxmlList>,
                                    &TxmlBase::StaticClassInfo, true};
    return info;
}

// ---- Lists -------------------------------------------------------------------------------

void TxmlList::CheckIndex(int index, int count) const
{
    if (index < 0 || index >= count)
        throw ExmlListIndexError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

TxmlBase *TxmlList::Item(int index) const
{
    CheckIndex(index, Count());
    return FItems[std::size_t(index)].get();
}

TxmlBase *TxmlList::Add(std::unique_ptr<TxmlBase> item)
{
    FItems.push_back(std::move(item));
    return FItems.back().get();
}

TxmlBase *TxmlList::Insert(int index, std::unique_ptr<TxmlBase> item)
{
    CheckIndex(index, Count() + 1);
    return FItems.insert(FItems.begin() + index, std::move(item))->get();
}

void TxmlList::Delete(int index)
{
    Extract(index);
}

int TxmlList::Remove(const TxmlBase *item)
{
    const int index = IndexOf(item);
    if (index >= 0)
        Delete(index);
    return index;
}

std::unique_ptr<TxmlBase> TxmlList::Extract(int index)
{
    CheckIndex(index, Count());
    std::unique_ptr<TxmlBase> item = std::move(FItems[std::size_t(index)]);
    FItems.erase(FItems.begin() + index);
    return item;
}

void TxmlList::Exchange(int index1, int index2)
{
    CheckIndex(index1, Count());
    CheckIndex(index2, Count());
    std::swap(FItems[std::size_t(index1)], FItems[std::size_t(index2)]);
}

void TxmlList::Move(int from, int to)
{
    CheckIndex(from, Count());
    CheckIndex(to, Count());
    std::unique_ptr<TxmlBase> item = Extract(from);
    FItems.insert(FItems.begin() + to, std::move(item));
}

int TxmlList::IndexOf(const TxmlBase *item) const
{
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == item)
            return int(i);
    return -1;
}

void TxmlList::Clear()
{
    FItems.clear();
}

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
    for (const auto &item : FItems)
        if (auto *named = dynamic_cast<const TxmlBaseNamed *>(item.get()))
            AStringList.append(named->Name);
}

void TxmlList::FromStringList(const QStringList &AStringList, const TxmlClassInfo &AClass)
{
    Q_ASSERT(AClass.Create && AClass.InheritsFrom(TxmlBaseNamed::StaticClassInfo()));
    Clear();
    for (const QString &name : AStringList) {
        std::unique_ptr<TxmlPersistent> object(AClass.Create());
        auto *named = dynamic_cast<TxmlBaseNamed *>(object.get());
        if (!named)
            return;
        object.release();
        named->Name = name;
        Add(std::unique_ptr<TxmlBase>(named));
    }
}

// ---- Values in the file ----------------------------------------------------------------

namespace {

// The codes "_xHHHH_" stands for: what the writer escapes, and "_".
bool IsEscapedCode(uint code)
{
    return code < 0x20 || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF || code == '_';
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
int EscapeCodeAt(QStringView text, qsizetype i)
{
    if (i + 6 >= text.size() || text[i] != u'_' || text[i + 1] != u'x')
        return -1;
    uint code = 0;
    for (qsizetype k = i + 2; k < i + 6; ++k) {
        const int digit = HexDigit(text[k]);
        if (digit < 0)
            return -1;
        code = code * 16 + uint(digit);
    }
    return IsEscapedCode(code) ? int(code) : -1;
}

// Whether the character at `i` is written as "_xHHHH_".
bool NeedsEscape(QStringView text, qsizetype i, bool elementText)
{
    const char16_t c = text[i].unicode();
    if (c < 0x20)
        return c != u'\t' && c != u'\n' && (c != u'\r' || elementText);
    if (c == 0xFFFE || c == 0xFFFF)
        return true;
    if (QChar::isHighSurrogate(c))
        return i + 1 >= text.size() || !text[i + 1].isLowSurrogate();
    if (QChar::isLowSurrogate(c))
        return i == 0 || !text[i - 1].isHighSurrogate();
    if (c != u'_' || EscapeCodeAt(text, i) < 0)
        return false;
    // An "_" that the reader would take for the start of an escape: the character
    // closing it is an "_" or a character that is written with one in front.
    return text[i + 6] == u'_' || NeedsEscape(text, i + 6, elementText);
}

} // namespace

QByteArray XmlValueBytes(const QString &text, bool elementText)
{
    qsizetype i = 0;
    while (i < text.size() && !NeedsEscape(text, i, elementText))
        ++i;
    if (i == text.size())
        return text.toUtf8();
    QString out = text.left(i);
    for (; i < text.size(); ++i) {
        if (NeedsEscape(text, i, elementText))
            out += QStringLiteral("_x%1_").arg(QString::number(text[i].unicode(), 16).toUpper(), 4, QLatin1Char('0'));
        else
            out += text[i];
    }
    return out.toUtf8();
}

QString XmlValueText(const char *utf8)
{
    const QString text = QString::fromUtf8(utf8);
    qsizetype i = text.indexOf(u"_x");
    if (i < 0)
        return text;
    QString out;
    qsizetype from = 0;
    for (; i >= 0; i = text.indexOf(u"_x", i)) {
        const int code = EscapeCodeAt(text, i);
        if (code < 0 || text[i + 6] != u'_') {
            ++i;
            continue;
        }
        out += QStringView(text).mid(from, i - from);
        out += QChar(char16_t(code));
        i += 7;
        from = i;
    }
    out += QStringView(text).mid(from);
    return out;
}

// ---- Text of simple values ------------------------------------------------------------

namespace {

enum class TextContext { ObjectField, RecordField, Property };

bool IsNumericKind(TxmlKind kind)
{
    switch (kind) {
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

double FloatValue(const TxmlObject *o, const TxmlMember &m)
{
    if (m.Kind == TxmlKind::Single)
        return double(o->*(m.As<float>()));
    return o->*(m.As<double>());
}

void SetFloat(TxmlObject *o, const TxmlMember &m, double value)
{
    if (m.Kind == TxmlKind::Single)
        o->*(m.As<float>()) = float(value);
    else
        o->*(m.As<double>()) = value;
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
QString DateTimeText(double value, TxmlKind kind)
{
    if (kind == TxmlKind::Date)
        return DateToStr(value);
    if (kind == TxmlKind::Time)
        return TimeToStr(value);
    return DateTimeToStr(value);
}

double ParseDateTime(const QString &text, TxmlKind kind)
{
    if (kind == TxmlKind::Date)
        return StrToDate(text);
    if (kind == TxmlKind::Time)
        return StrToTime(text);
    return StrToDateTime(text);
}

// The text the writer produces for a simple member; empty means "omit".
QString ValueText(const TxmlObject *o, const TxmlMember &m, TextContext ctx)
{
    switch (m.Kind) {
    case TxmlKind::Text: {
        const QString &v = o->*(m.As<QString>());
        if (ctx == TextContext::ObjectField && v == QLatin1String("00.00.0000"))
            return {};
        return v;
    }
    case TxmlKind::Char: {
        const QChar c = o->*(m.As<QChar>());
        return c.isNull() ? QString() : QString(c);
    }
    case TxmlKind::Integer:
        return QString::number(o->*(m.As<int>()));
    case TxmlKind::Int64:
        return QString::number(o->*(m.As<qint64>()));
    case TxmlKind::DateTime:
    case TxmlKind::Date:
    case TxmlKind::Time:
        if (ctx == TextContext::ObjectField)
            return {};
        if (ctx == TextContext::Property) {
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
        return ctx == TextContext::ObjectField ? QString() : QStringLiteral("False");
    case TxmlKind::Enumeration: {
        const QString name = m.Enum->Name(m.Enum->Get(o, m));
        if (ctx == TextContext::ObjectField && name == QLatin1String("None"))
            return {};
        return name;
    }
    case TxmlKind::Object:
    case TxmlKind::Record:
        break;
    }
    return {};
}

void SetAttribute(pugi::xml_node node, const char *name, const QString &text)
{
    pugi::xml_attribute a = node.attribute(name);
    if (!a)
        a = node.append_attribute(name);
    a.set_value(XmlValueBytes(text).constData());
}

// ---- Conversions of the reader ------------------------------------------------------

bool IsEmptyMarker(const QString &text)
{
    return text.isEmpty() || text == QLatin1String("(empty)") || text == QLatin1String("Empty");
}

qint64 ParseInteger(const QString &text, bool wide)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok, 10);
    if (!ok || (!wide && (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return v;
}

bool ParseBoolean(const QString &text)
{
    const QString s = text.trimmed();
    if (s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (s.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    double number = 0;
    if (TryStrToFloat(s, number, TFormatSettings::Invariant()))
        return number != 0;
    throw EConvertError(QStringLiteral("'%1' is not a valid boolean value").arg(text));
}

// The writer's float texts, including the "NAN", "INF" and "-INF" that FloatToStr
// gives, so a value written is always read back.
bool TryFileFloat(const QString &text, double &value, const TFormatSettings &fs)
{
    const QString s = text.trimmed();
    if (s.compare(QLatin1String("NAN"), Qt::CaseInsensitive) == 0)
        value = std::numeric_limits<double>::quiet_NaN();
    else if (s.compare(QLatin1String("INF"), Qt::CaseInsensitive) == 0)
        value = std::numeric_limits<double>::infinity();
    else if (s.compare(QLatin1String("-INF"), Qt::CaseInsensitive) == 0)
        value = -std::numeric_limits<double>::infinity();
    else
        return TryStrToFloat(s, value, fs);
    return true;
}

void SetEnumeration(TxmlObject *o, const TxmlMember &m, const QString &text)
{
    // Letter case is ignored; a text that names no value is an error, so the member
    // never holds an out-of-range value.
    const std::optional<int> v = m.Enum->FromName(text);
    if (!v)
        throw EConvertError(QStringLiteral("'%1' is not a valid %2 value").arg(text, QLatin1String(m.Name)));
    m.Enum->Set(o, m, *v);
}

// Sets a simple member from a non-empty text (properties and record fields).
void SetSimple(TxmlObject *o, const TxmlMember &m, const QString &text, bool floatSecondTry)
{
    switch (m.Kind) {
    case TxmlKind::Text:
        o->*(m.As<QString>()) = text;
        break;
    case TxmlKind::Char:
        o->*(m.As<QChar>()) = text.isEmpty() ? QChar() : text.front();
        break;
    case TxmlKind::Integer:
        o->*(m.As<int>()) = int(ParseInteger(text, false));
        break;
    case TxmlKind::Int64:
        o->*(m.As<qint64>()) = ParseInteger(text, true);
        break;
    case TxmlKind::Boolean:
        o->*(m.As<bool>()) = ParseBoolean(text);
        break;
    case TxmlKind::Enumeration:
        SetEnumeration(o, m, text);
        break;
    case TxmlKind::DateTime:
    case TxmlKind::Date:
    case TxmlKind::Time:
        o->*(m.As<double>()) = ParseDateTime(text, m.Kind);
        break;
    case TxmlKind::Single:
    case TxmlKind::Double:
        if (!floatSecondTry) {
            double v = 0;
            if (!TryFileFloat(text, v, TFormatSettings::Invariant()))
                throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
            SetFloat(o, m, v);
        } else {
            double v = 0;
            TFormatSettings comma = TFormatSettings::Invariant();
            comma.DecimalSeparator = QLatin1Char(',');
            if (TryFileFloat(text, v, TFormatSettings::Invariant()) || TryStrToFloat(text, v, comma))
                SetFloat(o, m, v);
        }
        break;
    case TxmlKind::Object:
    case TxmlKind::Record:
        break;
    }
}

// ---- Writer ----------------------------------------------------------------------------

void WriteRecord(pugi::xml_node node, const TxmlObject *record, const TxmlClassInfo &type)
{
    for (const TxmlMember *m : type.AllMembers()) {
        if (m->Kind == TxmlKind::Object)
            continue;
        if (m->Kind == TxmlKind::Record) {
            pugi::xml_node child = node.append_child(m->Name);
            WriteObjectToNode(child, m->Sub(const_cast<TxmlObject *>(record), *m), m->Class());
            continue;
        }
        const QString text = ValueText(record, *m, TextContext::RecordField);
        if (text.isEmpty())
            continue;
        if (type.AllFields && !m->HasStorage())
            SetAttribute(node, m->Name, text);
        else
            WriteMemberValue(m->Storage, node, text);
    }
}

void WriteFields(pugi::xml_node node, const TxmlObject *instance, const std::vector<const TxmlMember *> &members)
{
    for (const TxmlMember *m : members) {
        if (m->Sort != TxmlSort::Field || !m->TakesPart() || m->Kind == TxmlKind::Object)
            continue;
        if (m->Kind == TxmlKind::Record) {
            pugi::xml_node child = node.append_child(m->Name);
            WriteObjectToNode(child, m->Sub(const_cast<TxmlObject *>(instance), *m), m->Class());
            continue;
        }
        const QString text = ValueText(instance, *m, TextContext::ObjectField);
        if (text.isEmpty())
            continue;
        if (!m->HasStorage())
            SetAttribute(node, m->Name, text);
        else
            WriteMemberValue(m->Storage, node, text);
    }
}

void WriteList(pugi::xml_node node, const TxmlList &list, const TxmlClassInfo &declared)
{
    WriteFields(node, &list, declared.AllMembers());
    for (const auto &item : list) {
        const TxmlClassInfo &cls = item->ClassInfo();
        pugi::xml_node child = node.append_child(XmlBytes(cls.ItemElementName()).constData());
        WriteObjectToNode(child, item.get(), cls);
    }
}

// ---- Reader ----------------------------------------------------------------------------

void ReadRecord(pugi::xml_node src, TxmlObject *record, const TxmlClassInfo &type)
{
    for (const TxmlMember *m : type.AllMembers()) {
        if (m->Kind == TxmlKind::Object)
            continue;
        if (m->Kind == TxmlKind::Record) {
            ReadObjectFromNode(src, QString::fromLatin1(m->Name), m->Sub(record, *m), m->Class());
            continue;
        }
        const QString text = type.AllFields && !m->HasStorage() ? XmlValueText(src.attribute(m->Name).value())
                                                                : ReadMemberValue(m->Storage, src);
        if (text.isEmpty()) {
            if (IsNumericKind(m->Kind))
                SetNoValue(record, *m);
            continue;
        }
        if ((m->Kind == TxmlKind::Integer || m->Kind == TxmlKind::Int64 || m->Kind == TxmlKind::Single ||
             m->Kind == TxmlKind::Double) &&
            IsEmptyMarker(text)) {
            SetNoValue(record, *m);
            continue;
        }
        SetSimple(record, *m, text, m->Kind == TxmlKind::Single || m->Kind == TxmlKind::Double);
    }
}

void ReadListItems(pugi::xml_node src, TxmlList &list, const TxmlClassInfo &declared)
{
    const TxmlClassInfo &itemClass = declared.ItemClass ? declared.ItemClass() : TxmlBase::StaticClassInfo();
    const TxmlModule *module = declared.Module ? declared.Module : itemClass.Module;
    for (pugi::xml_node child = src.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element || !module)
            continue;
        const QString name = XmlText(child.name());
        const TxmlClassInfo *cls = module->Find(QLatin1String("TQRD") + name);
        if (!cls)
            cls = module->Find(name);
        if (cls != &itemClass || !cls->Create)
            continue;
        std::unique_ptr<TxmlPersistent> object(cls->Create());
        auto *item = dynamic_cast<TxmlBase *>(object.get());
        if (!item)
            continue;
        object.release();
        list.Add(std::unique_ptr<TxmlBase>(item));
        ReadObjectFromNode(child, QString::fromLatin1(XmlSelfNode), item, *cls);
    }
}

void ReadProperties(pugi::xml_node src, TxmlObject *instance, const std::vector<const TxmlMember *> &members)
{
    for (const TxmlMember *m : members) {
        if (m->Sort != TxmlSort::Property || !m->Writable || !m->TakesPart())
            continue;
        if (m->Kind == TxmlKind::Object || m->Kind == TxmlKind::Record) {
            if (TxmlObject *held = m->Sub(instance, *m))
                ReadObjectFromNode(src, QString::fromLatin1(m->Name), held, m->Class());
            continue;
        }
        QString text;
        if (m->Visibility == TxmlVisibility::Exposed) {
            if (pugi::xml_attribute a = src.attribute(m->Name))
                text = XmlValueText(a.value());
        } else {
            text = ReadMemberValue(m->Storage, src);
        }
        if (!text.isEmpty())
            SetSimple(instance, *m, text, false);
    }
}

void ReadFields(pugi::xml_node src, TxmlObject *instance, const std::vector<const TxmlMember *> &members)
{
    for (const TxmlMember *m : members) {
        if (m->Sort != TxmlSort::Field || !m->TakesPart() || m->Kind == TxmlKind::Object)
            continue;
        if (m->Kind == TxmlKind::Record) {
            // Written as the child element named after the field, so read from there.
            ReadObjectFromNode(src, QString::fromLatin1(m->Name), m->Sub(instance, *m), m->Class());
            continue;
        }
        const pugi::xml_attribute a = src.attribute(m->Name);
        if (!a && IsNumericKind(m->Kind)) {
            SetNoValue(instance, *m);
            continue;
        }
        QString text = a ? XmlValueText(a.value()) : QStringLiteral("(empty)");
        if (text.isEmpty() || text == QLatin1String("(empty)")) {
            if (!m->HasStorage())
                continue;
            text = ReadMemberValue(m->Storage, src);
        }
        switch (m->Kind) {
        case TxmlKind::Integer:
        case TxmlKind::Int64:
        case TxmlKind::Single:
        case TxmlKind::Double:
            if (IsEmptyMarker(text))
                SetNoValue(instance, *m);
            else
                SetSimple(instance, *m, text, true);
            break;
        case TxmlKind::DateTime:
        case TxmlKind::Date:
        case TxmlKind::Time:
            // "Empty" is no marker here: it goes to the date parser like any text.
            if (text.isEmpty())
                SetNoValue(instance, *m);
            else
                SetSimple(instance, *m, text, false);
            break;
        case TxmlKind::Boolean:
        case TxmlKind::Enumeration:
            // A storage attribute that finds nothing leaves the value as it is.
            if (!text.isEmpty())
                SetSimple(instance, *m, text, false);
            break;
        default:
            SetSimple(instance, *m, text, false);
            break;
        }
    }
}

} // namespace

// ---- Entry points ----------------------------------------------------------------------

void WriteMemberValue(const TxmlStorageList &Attributes, pugi::xml_node Node, const QString &Text)
{
    for (const TxmlStorage &s : Attributes) {
        if (!s.Name || !*s.Name)
            continue;
        if (s.Kind == TxmlStorageKind::AsNodeAttr)
            SetAttribute(Node, s.Name, Text);
        else if (s.Kind == TxmlStorageKind::AsNode)
            Node.append_child(s.Name).text().set(XmlValueBytes(Text, true).constData());
    }
}

QString ReadMemberValue(const TxmlStorageList &Attributes, pugi::xml_node Node)
{
    QString text;
    for (const TxmlStorage &s : Attributes) {
        if (!s.Name || !*s.Name)
            continue;
        if (s.Kind == TxmlStorageKind::AsNodeAttr) {
            if (pugi::xml_attribute a = Node.attribute(s.Name))
                text = XmlValueText(a.value());
        } else if (s.Kind == TxmlStorageKind::AsNode) {
            if (pugi::xml_node child = Node.child(s.Name))
                text = XmlValueText(child.child_value());
        }
    }
    return text;
}

bool FindAllFieldsAttr(const TxmlClassInfo &Type)
{
    return Type.IsRecord && Type.AllFields;
}

void WriteObjectToNode(pugi::xml_node Node, const TxmlObject *Instance, const TxmlClassInfo &Type)
{
    if (!Instance)
        return;
    if (Type.IsRecord) {
        WriteRecord(Node, Instance, Type);
        return;
    }
    const std::vector<const TxmlMember *> members = Type.AllMembers();
    if (!Type.IsList) {
        for (const TxmlMember *m : members) {
            if (m->Sort != TxmlSort::Property || !m->Readable || !m->TakesPart())
                continue;
            auto *self = const_cast<TxmlObject *>(Instance);
            if (m->Kind == TxmlKind::Object) {
                auto *value = static_cast<TxmlPersistent *>(m->Sub(self, *m));
                if (!value)
                    continue;
                if (auto *list = dynamic_cast<const TxmlList *>(value)) {
                    if (!list->IsEmpty())
                        WriteList(Node.append_child(m->Name), *list, m->Class());
                    continue;
                }
                WriteObjectToNode(Node.append_child(m->Name), value, m->Class());
                continue;
            }
            if (m->Kind == TxmlKind::Record) {
                WriteObjectToNode(Node.append_child(m->Name), m->Sub(self, *m), m->Class());
                continue;
            }
            const QString text = ValueText(Instance, *m, TextContext::Property);
            if (text.isEmpty())
                continue;
            SetAttribute(Node, m->Name, text);
            if (m->Visibility == TxmlVisibility::Public)
                WriteMemberValue(m->Storage, Node, text);
        }
    }
    WriteFields(Node, Instance, members);
}

void ReadObjectFromNode(pugi::xml_node ParentNode, const QString &ElementName, TxmlObject *Instance,
                        const TxmlClassInfo &Type)
{
    if (!Instance)
        return;
    const pugi::xml_node src =
        ElementName == QLatin1String(XmlSelfNode) ? ParentNode : ParentNode.child(XmlBytes(ElementName).constData());
    if (!src)
        return;
    if (Type.IsRecord) {
        ReadRecord(src, Instance, Type);
        return;
    }
    const std::vector<const TxmlMember *> members = Type.AllMembers();
    if (Type.IsList)
        ReadListItems(src, *static_cast<TxmlList *>(static_cast<TxmlPersistent *>(Instance)), Type);
    ReadProperties(src, Instance, members);
    ReadFields(src, Instance, members);
}
