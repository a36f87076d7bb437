/*
 * Holds a JSON document as a tree of owned values, and reads, searches, edits, copies and writes
 * it. ParseJson runs the nlohmann event parser over UTF-8 bytes; TJsonDomBuilder turns the events
 * into nodes, with a stack of open containers to find the parent of the next value. The tracking
 * iterator and the builder share one read position, from which number texts and error offsets are
 * taken. Any builder method that returns false stops the parse, and the stored reason becomes an
 * EJSONParseException. WriteJson walks the finished tree for both output forms.
 */
#include "Platform/Json/zkJsonValue.h"

#include "Platform/zkByteSize.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <clocale>
#include <cmath>
#include <iterator>

// ---------------------------------------------------------------------------
// Errors and kinds

namespace {

// Line and column (both from 1, columns in characters) of a byte offset.
void LineAndColumn(const char *ABegin, qint64 AOffset, int &ALine, int &AColumn)
{
    ALine = 1;
    AColumn = 1;
    for (qint64 i = 0; i < AOffset; ++i) {
        const unsigned char c = static_cast<unsigned char>(ABegin[i]);
        if (c == '\n') {
            ++ALine;
            AColumn = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++AColumn;
        }
    }
}

} // namespace

// The reason is filled in last, so a percent sign followed by a digit inside it is not taken for a
// placeholder by a later arg call.
EJSONParseException::EJSONParseException(const QString &AReason, qint64 AOffset, int ALine, int AColumn)
    : EJSONException(QStringLiteral("Invalid JSON at line %1, column %2 (offset %3): %4")
                         .arg(ALine)
                         .arg(AColumn)
                         .arg(AOffset)
                         .arg(AReason),
                     QStringLiteral("EJSONParseException")),
      FReason(AReason), FOffset(AOffset), FLine(ALine), FColumn(AColumn)
{}

QString JsonKindName(TJsonKind AKind)
{
    switch (AKind) {
    case TJsonKind::jkNull:
        return QStringLiteral("null");
    case TJsonKind::jkBoolean:
        return QStringLiteral("boolean");
    case TJsonKind::jkNumber:
        return QStringLiteral("number");
    case TJsonKind::jkString:
        return QStringLiteral("string");
    case TJsonKind::jkArray:
        return QStringLiteral("array");
    case TJsonKind::jkObject:
        return QStringLiteral("object");
    }
    return {};
}

// ---------------------------------------------------------------------------
// Scalars

QString TJsonNull::ValueText() const
{
    return QStringLiteral("null");
}

std::unique_ptr<TJsonValue> TJsonNull::Clone() const
{
    return std::make_unique<TJsonNull>();
}

QString TJsonBoolean::ValueText() const
{
    return FValue ? QStringLiteral("true") : QStringLiteral("false");
}

std::unique_ptr<TJsonValue> TJsonBoolean::Clone() const
{
    return std::make_unique<TJsonBoolean>(FValue);
}

namespace {

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJsonNumberText(QStringView s)
{
    qsizetype i = 0;
    const qsizetype n = s.size();
    // Also false past the end, so the scans below need no bounds check of their own. Only ASCII
    // digits pass, unlike QChar::isDigit, which takes other scripts too.
    auto digit = [&](qsizetype k) { return k < n && s[k] >= QLatin1Char('0') && s[k] <= QLatin1Char('9'); };
    if (i < n && s[i] == QLatin1Char('-'))
        ++i;
    if (!digit(i))
        return false;
    // A leading zero stands alone: for "01" the scan stops at i = 1, and the final comparison with
    // n = 2 refuses the text.
    if (s[i] == QLatin1Char('0'))
        ++i;
    else
        while (digit(i))
            ++i;
    if (i < n && s[i] == QLatin1Char('.')) {
        ++i;
        if (!digit(i))
            return false;
        while (digit(i))
            ++i;
    }
    if (i < n && (s[i] == QLatin1Char('e') || s[i] == QLatin1Char('E'))) {
        ++i;
        if (i < n && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-')))
            ++i;
        if (!digit(i))
            return false;
        while (digit(i))
            ++i;
    }
    return i == n;
}

bool IsNumberChar(char c)
{
    // Looser than the grammar on purpose of cutting: it only finds where a run of number
    // characters begins and ends, and does not tell whether the run is a valid number.
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

} // namespace

TJsonNumber::TJsonNumber(qint64 AValue)
    : TJsonValue(StaticKind), FText(QString::number(AValue)), FDouble(double(AValue))
{}

TJsonNumber::TJsonNumber(double AValue) : TJsonValue(StaticKind), FDouble(AValue)
{
    // Infinity and NaN have no JSON form, so they are refused before any text is made.
    if (!std::isfinite(AValue))
        throw EConvertError(QStringLiteral("A JSON number cannot hold %1").arg(AValue));
    char buf[64];
    // Without a precision argument to_chars gives the shortest text that reads back as the same
    // double, whatever the locale. 0.1 gives "0.1", and 5.0 gives "5", which TryAsInt64 then
    // accepts.
    const auto result = std::to_chars(buf, buf + sizeof buf, AValue);
    FText = QString::fromLatin1(buf, result.ptr - buf);
}

// Stores text and value as given, with no check that they agree. The caller must pass valid JSON
// number text and the double that belongs to it.
TJsonNumber::TJsonNumber(TTrusted, const QString &AText, double AValue)
    : TJsonValue(StaticKind), FText(AText), FDouble(AValue)
{}

std::unique_ptr<TJsonNumber> TJsonNumber::FromText(const QString &AText)
{
    // The grammar test comes first because the parser alone would also accept blanks around the
    // number. Text that passes can still fail in the parser, as "1e999" does by overflowing a
    // double, and then ends in the EConvertError below.
    if (IsJsonNumberText(AText)) {
        // The reader gives the value exactly as it reads numbers in documents.
        std::unique_ptr<TJsonValue> value = TryParseJson(AText);
        if (value && value->Kind() == StaticKind)
            return std::unique_ptr<TJsonNumber>(static_cast<TJsonNumber *>(value.release()));
    }
    throw EConvertError(QStringLiteral("'%1' is not a valid JSON number").arg(AText));
}

bool TJsonNumber::TryAsInt64(qint64 &AValue) const
{
    bool ok = false;
    // Reads the text and not FDouble, so integers above 2^53 such as 9007199254740993 keep their
    // last digit. "1.0" and "1e2" fail although their values are whole, and on failure AValue is
    // left untouched.
    const qint64 v = FText.toLongLong(&ok, 10);
    if (ok)
        AValue = v;
    return ok;
}

qint64 TJsonNumber::AsInt64() const
{
    qint64 v = 0;
    if (!TryAsInt64(v))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(FText));
    return v;
}

std::unique_ptr<TJsonValue> TJsonNumber::Clone() const
{
    // Copies the text along with the value, so a number written as 1.50 is still 1.50 in the
    // clone.
    return std::unique_ptr<TJsonValue>(new TJsonNumber(TTrusted{}, FText, FDouble));
}

std::unique_ptr<TJsonValue> TJsonString::Clone() const
{
    return std::make_unique<TJsonString>(FValue);
}

// ---------------------------------------------------------------------------
// Containers

namespace {

[[noreturn]] void ThrowIndex(int AIndex, int ACount)
{
    throw ERangeError(QStringLiteral("Index %1 is out of bounds (%2 items)").arg(AIndex).arg(ACount));
}

} // namespace

const TJsonValue &TJsonArray::At(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        ThrowIndex(AIndex, Count());
    return *FElements[std::size_t(AIndex)];
}

TJsonValue &TJsonArray::At(int AIndex)
{
    if (AIndex < 0 || AIndex >= Count())
        ThrowIndex(AIndex, Count());
    return *FElements[std::size_t(AIndex)];
}

void TJsonArray::AddValue(std::unique_ptr<TJsonValue> AValue)
{
    // Refusing null here lets Clone, At and WriteJson dereference elements without a test.
    if (!AValue)
        throw EJSONException(QStringLiteral("A JSON array cannot hold a missing value"));
    FElements.push_back(std::move(AValue));
}

std::unique_ptr<TJsonValue> TJsonArray::Remove(int AIndex)
{
    if (AIndex < 0 || AIndex >= Count())
        ThrowIndex(AIndex, Count());
    // The value is moved out before the erase, which would otherwise destroy it. The caller
    // becomes its owner, and later elements move down by one index.
    std::unique_ptr<TJsonValue> taken = std::move(FElements[std::size_t(AIndex)]);
    FElements.erase(FElements.begin() + AIndex);
    return taken;
}

std::unique_ptr<TJsonValue> TJsonArray::Clone() const
{
    auto copy = std::make_unique<TJsonArray>();
    copy->FElements.reserve(FElements.size());
    // A deep copy: each element clones its own children, so the two trees share no nodes and the
    // recursion goes as deep as the nesting.
    for (const auto &element : FElements)
        copy->FElements.push_back(element->Clone());
    return copy;
}

const TJsonPair &TJsonObject::Pair(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        ThrowIndex(AIndex, Count());
    return FPairs[std::size_t(AIndex)];
}

int TJsonObject::IndexOf(const QString &AName) const
{
    // A linear scan with exact, case-sensitive comparison. When a name occurs more than once the
    // first pair wins, and GetValue follows this.
    for (std::size_t i = 0; i < FPairs.size(); ++i)
        if (FPairs[i].Name == AName)
            return int(i);
    return -1;
}

const TJsonValue *TJsonObject::GetValue(const QString &AName) const
{
    const int index = IndexOf(AName);
    return index < 0 ? nullptr : FPairs[std::size_t(index)].Value.get();
}

TJsonValue *TJsonObject::GetValue(const QString &AName)
{
    const int index = IndexOf(AName);
    return index < 0 ? nullptr : FPairs[std::size_t(index)].Value.get();
}

void TJsonObject::AddPair(const QString &AName, std::unique_ptr<TJsonValue> AValue)
{
    if (!AValue)
        throw EJSONException(QStringLiteral("The JSON pair \"%1\" cannot hold a missing value").arg(AName));
    // Appends without looking for an equal name, so duplicates stay side by side in insertion
    // order. A later duplicate can be reached by index but not by GetValue.
    FPairs.push_back(TJsonPair{AName, std::move(AValue)});
}

std::unique_ptr<TJsonValue> TJsonObject::SetValue(int AIndex, std::unique_ptr<TJsonValue> AValue)
{
    // The index must be checked before the value, since the message for a missing value reads the
    // name of the pair at that index.
    if (AIndex < 0 || AIndex >= Count())
        ThrowIndex(AIndex, Count());
    if (!AValue)
        throw EJSONException(
            QStringLiteral("The JSON pair \"%1\" cannot hold a missing value").arg(FPairs[std::size_t(AIndex)].Name));
    // After the swap AValue holds the old value, which goes back to the caller. The pair keeps its
    // name and its position.
    std::swap(FPairs[std::size_t(AIndex)].Value, AValue);
    return AValue;
}

std::unique_ptr<TJsonValue> TJsonObject::Remove(int AIndex)
{
    if (AIndex < 0 || AIndex >= Count())
        ThrowIndex(AIndex, Count());
    std::unique_ptr<TJsonValue> taken = std::move(FPairs[std::size_t(AIndex)].Value);
    FPairs.erase(FPairs.begin() + AIndex);
    return taken;
}

std::unique_ptr<TJsonValue> TJsonObject::Clone() const
{
    auto copy = std::make_unique<TJsonObject>();
    copy->FPairs.reserve(FPairs.size());
    for (const auto &pair : FPairs)
        copy->FPairs.push_back(TJsonPair{pair.Name, pair.Value->Clone()});
    return copy;
}

// ---------------------------------------------------------------------------
// Paths

const TJsonValue *TJsonValue::FindValue(const QString &APath) const
{
    // Each round of the loop takes one step of the path down the tree. "items[2].name" goes to the
    // member items, then to its element 2, then to that element's member name. An empty path gives
    // this value itself; a malformed step or a missing value gives null.
    const TJsonValue *current = this;
    const qsizetype n = APath.size();
    qsizetype i = 0;
    bool first = true;

    // Stepping by name into something that is not an object sets current to null, which ends the
    // loop and becomes the result.
    auto member = [&current](const QString &AName) {
        const TJsonObject *object = current->As<TJsonObject>();
        current = object ? object->GetValue(AName) : nullptr;
    };

    while (i < n && current) {
        if (APath[i] == QLatin1Char('[')) {
            ++i;
            if (i < n && (APath[i] == QLatin1Char('\'') || APath[i] == QLatin1Char('"'))) {
                const QChar quote = APath[i];
                const qsizetype close = APath.indexOf(quote, i + 1);
                // A quoted name may contain dots and brackets, as in ['a.b'], but not its own
                // quote character, because the first one found closes it. The closing bracket must
                // follow at once.
                if (close < 0 || close + 1 >= n || APath[close + 1] != QLatin1Char(']'))
                    return nullptr;
                member(APath.mid(i + 1, close - i - 1));
                i = close + 2;
            } else {
                qint64 index = 0;
                const qsizetype start = i;
                // At most ten digits are taken, which keeps index far from overflowing. An
                // eleventh digit then fails the test for the closing bracket. The check below 128
                // keeps out digits of other scripts, for which subtracting '0' would give a wrong
                // number.
                while (i < n && APath[i].isDigit() && APath[i].unicode() < 128 && i - start < 10)
                    index = index * 10 + (APath[i++].unicode() - '0');
                if (i == start || i >= n || APath[i] != QLatin1Char(']'))
                    return nullptr;
                ++i;
                const TJsonArray *array = current->As<TJsonArray>();
                // An index past the end gives null here, unlike At, which throws.
                current = array && index < array->Count() ? array->Elements()[std::size_t(index)].get() : nullptr;
            }
        } else {
            // Every name after the first step needs a dot before it, so "a[0]b" is refused. A
            // leading, doubled or trailing dot leaves an empty name and is refused below.
            if (!first) {
                if (APath[i] != QLatin1Char('.'))
                    return nullptr;
                ++i;
            }
            const qsizetype start = i;
            while (i < n && APath[i] != QLatin1Char('.') && APath[i] != QLatin1Char('['))
                ++i;
            if (i == start)
                return nullptr;
            member(APath.mid(start, i - start));
        }
        first = false;
    }
    return current;
}

TJsonValue *TJsonValue::FindValue(const QString &APath)
{
    // Dropping const is valid because this overload is called on a non-const value, and the result
    // is that value or one inside its tree.
    return const_cast<TJsonValue *>(static_cast<const TJsonValue *>(this)->FindValue(APath));
}

// ---------------------------------------------------------------------------
// Writer

QString JsonQuote(const QString &AText)
{
    static const char hex[] = "0123456789abcdef";
    QString out;
    out.reserve(AText.size() + 2);
    out += QLatin1Char('"');
    const qsizetype n = AText.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = AText[i];
        const char16_t u = c.unicode();
        switch (u) {
        case u'"':
            out += QLatin1String("\\\"");
            continue;
        case u'\\':
            out += QLatin1String("\\\\");
            continue;
        case u'\b':
            out += QLatin1String("\\b");
            continue;
        case u'\f':
            out += QLatin1String("\\f");
            continue;
        case u'\n':
            out += QLatin1String("\\n");
            continue;
        case u'\r':
            out += QLatin1String("\\r");
            continue;
        case u'\t':
            out += QLatin1String("\\t");
            continue;
        default:
            break;
        }
        bool escape = u < 0x20;
        // A complete surrogate pair is copied unchanged, and the inner ++i consumes its second
        // half. A lone half has no UTF-8 form, so it is written as an escape to survive a later
        // conversion.
        if (c.isHighSurrogate()) {
            if (i + 1 < n && AText[i + 1].isLowSurrogate()) {
                out += c;
                out += AText[++i];
                continue;
            }
            escape = true;
        } else if (c.isLowSurrogate()) {
            escape = true;
        }
        if (escape) {
            out += QLatin1String("\\u");
            for (int shift = 12; shift >= 0; shift -= 4)
                out += QLatin1Char(hex[(u >> shift) & 0xF]);
        } else {
            out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

namespace {

// indent < 0: compact. Recursion is as deep as the model, which the reader bounds.
void WriteJson(const TJsonValue &AValue, QString &AOut, int indent, int ALevel)
{
    // Does nothing in compact form. With an indent of 2 and a depth of 3 it starts a new line with
    // six spaces.
    auto newline = [&](int ADepth) {
        if (indent < 0)
            return;
        AOut += QLatin1Char('\n');
        AOut += QString(qsizetype(indent) * ADepth, QLatin1Char(' '));
    };
    switch (AValue.Kind()) {
    case TJsonKind::jkNull:
    case TJsonKind::jkBoolean:
    case TJsonKind::jkNumber:
        AOut += AValue.ValueText();
        break;
    case TJsonKind::jkString:
        AOut += JsonQuote(AValue.As<TJsonString>()->Value());
        break;
    case TJsonKind::jkArray: {
        const TJsonArray &array = *AValue.As<TJsonArray>();
        AOut += QLatin1Char('[');
        bool firstItem = true;
        for (const auto &element : array) {
            if (!firstItem)
                AOut += QLatin1Char(',');
            firstItem = false;
            newline(ALevel + 1);
            WriteJson(*element, AOut, indent, ALevel + 1);
        }
        // The closing bracket gets its own line only after elements, so an empty array stays "[]"
        // in the indented form too.
        if (!array.IsEmpty())
            newline(ALevel);
        AOut += QLatin1Char(']');
        break;
    }
    case TJsonKind::jkObject: {
        const TJsonObject &object = *AValue.As<TJsonObject>();
        AOut += QLatin1Char('{');
        bool firstItem = true;
        for (const auto &pair : object) {
            if (!firstItem)
                AOut += QLatin1Char(',');
            firstItem = false;
            newline(ALevel + 1);
            AOut += JsonQuote(pair.Name);
            AOut += indent < 0 ? QLatin1String(":") : QLatin1String(": ");
            WriteJson(*pair.Value, AOut, indent, ALevel + 1);
        }
        if (!object.IsEmpty())
            newline(ALevel);
        AOut += QLatin1Char('}');
        break;
    }
    }
}

} // namespace

QString TJsonValue::ToJson() const
{
    QString out;
    WriteJson(*this, out, -1, 0);
    return out;
}

QString TJsonValue::ToPrettyJson() const
{
    QString out;
    WriteJson(*this, out, 2, 0);
    return out;
}

// ---------------------------------------------------------------------------
// Reader

TJsonModelLimit &JsonModelLimit()
{
    // One object shared by the whole process. The returned reference is writable, and a change
    // applies to later ParseJson calls whose own MaxModelBytes is not above zero. Nothing here
    // locks it.
    static TJsonModelLimit limit;
    return limit;
}

namespace {

// A heap block as the allocator hands it out: its header, rounded to 16 bytes.
qint64 HeapBlock(qint64 ABytes)
{
    // Adds 8 bytes, rounds up to a multiple of 16 and never goes below 32: 40 bytes count as 48,
    // and 1 byte counts as 32.
    return qMax<qint64>(32, (ABytes + 8 + 15) / 16 * 16);
}

qint64 TextBytes(const QString &AText)
{
    // Counts two bytes for each UTF-16 unit, one closing unit and 16 bytes more. Five characters
    // make 28 bytes, a block of 48; an empty text counts as nothing.
    return AText.isEmpty() ? 0 : HeapBlock(16 + 2 * (qint64(AText.size()) + 1));
}

// What one value takes on its own, its text included.
qint64 NodeBytes(const TJsonValue &AValue)
{
    // A container counts only as an object here. Its slots and the names of its pairs are added in
    // Insert as it grows.
    switch (AValue.Kind()) {
    case TJsonKind::jkNull:
        return HeapBlock(sizeof(TJsonNull));
    case TJsonKind::jkBoolean:
        return HeapBlock(sizeof(TJsonBoolean));
    case TJsonKind::jkNumber:
        return HeapBlock(sizeof(TJsonNumber)) + TextBytes(AValue.As<TJsonNumber>()->Text());
    case TJsonKind::jkString:
        return HeapBlock(sizeof(TJsonString)) + TextBytes(AValue.As<TJsonString>()->Value());
    case TJsonKind::jkArray:
        return HeapBlock(sizeof(TJsonArray));
    case TJsonKind::jkObject:
        return HeapBlock(sizeof(TJsonObject));
    }
    return 0;
}

// Hands the text to the parser byte by byte and records how far it has read,
// so a number's own text can be cut out of the input: the parser reports
// integers only as values, and floats with the process locale's decimal point.
struct TTrackingIterator
{
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char *;
    using reference = const char &;

    const char *Pos = nullptr;
    // Points at a variable outside the iterator, so the copies the parser makes all report to the
    // same place.
    const char **Furthest = nullptr;

    reference operator*() const { return *Pos; }
    TTrackingIterator &operator++()
    {
        ++Pos;
        // Only ever moves forward, so advancing an older copy cannot pull the recorded position
        // back.
        if (Pos > *Furthest)
            *Furthest = Pos;
        return *this;
    }
    TTrackingIterator operator++(int)
    {
        TTrackingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const TTrackingIterator &AOther) const { return Pos == AOther.Pos; }
    bool operator!=(const TTrackingIterator &AOther) const { return Pos != AOther.Pos; }
};

} // namespace

// Builds the model from the parser's events. The parser itself keeps its nesting
// on the heap; this builder refuses to open a level beyond the bound.
class TJsonDomBuilder
{
public:
    using json = nlohmann::json;

    TJsonDomBuilder(const char *ABegin, const char *AEnd, const char *const *AFurthest, int AMaxDepth,
                    qint64 AMaxModelBytes, const QString &AModelSetting)
        : FBegin(ABegin), FEnd(AEnd), FFurthest(AFurthest), FMaxDepth(AMaxDepth), FMaxModelBytes(AMaxModelBytes),
          FModelSetting(AModelSetting)
    {}

    bool null() { return Insert(std::make_unique<TJsonNull>()); }
    bool boolean(bool AValue) { return Insert(std::make_unique<TJsonBoolean>(AValue)); }

    bool number_integer(json::number_integer_t AValue)
    {
        QString text = NumberText();
        bool ok = false;
        // The text cut from the input is kept only if it reads back as the parser's value;
        // otherwise the value is printed anew.
        if (text.toLongLong(&ok, 10) != AValue || !ok)
            text = QString::number(AValue);
        return Insert(std::unique_ptr<TJsonValue>(new TJsonNumber(TJsonNumber::TTrusted{}, text, double(AValue))));
    }

    bool number_unsigned(json::number_unsigned_t AValue)
    {
        QString text = NumberText();
        bool ok = false;
        // The parser sends integers without a minus sign here, so values up to
        // 18446744073709551615 keep their exact text. Those beyond the qint64 range then fail in
        // TryAsInt64.
        if (text.toULongLong(&ok, 10) != AValue || !ok)
            text = QString::number(AValue);
        return Insert(std::unique_ptr<TJsonValue>(new TJsonNumber(TJsonNumber::TTrusted{}, text, double(AValue))));
    }

    bool number_float(json::number_float_t AValue, const json::string_t &ARaw)
    {
        QString text = NumberText();
        if (!IsJsonNumberText(text)) {
            // The parser's own copy carries the locale's decimal point.
            text = QString::fromStdString(ARaw);
            const QChar point = QLatin1Char(*std::localeconv()->decimal_point);
            if (point != QLatin1Char('.'))
                text.replace(point, QLatin1Char('.'));
        }
        return Insert(std::unique_ptr<TJsonValue>(new TJsonNumber(TJsonNumber::TTrusted{}, text, AValue)));
    }

    bool string(json::string_t &AValue)
    {
        return Insert(std::make_unique<TJsonString>(QString::fromStdString(AValue)));
    }
    bool binary(json::binary_t &) { return Fail(QStringLiteral("binary values are not JSON"), Offset()); }

    bool start_object(std::size_t) { return Open(std::make_unique<TJsonObject>()); }
    bool start_array(std::size_t) { return Open(std::make_unique<TJsonArray>()); }
    bool key(json::string_t &AName)
    {
        // One field is enough for nested objects: in {"a":{"b":1}} the inner object is inserted
        // under "a" when it opens, before "b" overwrites the key.
        FKey = QString::fromStdString(AName);
        return true;
    }
    bool end_object()
    {
        // The container was placed in its parent when it opened, so closing it only makes the
        // parent current again.
        FStack.pop_back();
        return true;
    }
    bool end_array()
    {
        FStack.pop_back();
        return true;
    }

    bool parse_error(std::size_t APosition, const std::string &, const nlohmann::detail::exception &ex)
    {
        // position counts the bytes read, the offending one included.
        QString reason = QString::fromUtf8(ex.what());
        // The library's message starts with its own error id, line and column. The cut after the
        // colon that follows the column leaves just the reason; a message without that part is
        // kept whole.
        const qsizetype column = reason.indexOf(QLatin1String(", column "));
        const qsizetype colon = column < 0 ? -1 : reason.indexOf(QLatin1String(": "), column);
        if (colon >= 0)
            reason = reason.mid(colon + 2);
        return Fail(reason, APosition > 0 ? qint64(APosition) - 1 : 0);
    }

    std::unique_ptr<TJsonValue> TakeResult() { return std::move(FRoot); }

    bool Failed() const { return FFailed; }
    const QString &FailReason() const { return FReason; }
    qint64 FailOffset() const { return FFailOffset; }

private:
    qint64 Offset() const { return qint64(*FFurthest - FBegin); }

    bool Fail(const QString &AReason, qint64 AOffset)
    {
        FFailed = true;
        FReason = AReason;
        // Clamped to the text, because LineAndColumn later reads every byte up to this offset.
        FFailOffset = qBound<qint64>(0, AOffset, qint64(FEnd - FBegin));
        return false;
    }

    // The number just read: it ends before the one character of look-ahead the
    // parser took (none at the end of the text).
    QString NumberText() const
    {
        const char *end = *FFurthest;
        // In "[12,3]" the comma has been read when 12 is reported, so end steps back from 4 to 3
        // and start walks back to 1. For the bare text "12" nothing follows, the last byte is a
        // digit and end stays where it is.
        if (end > FBegin && !(end == FEnd && IsNumberChar(end[-1])))
            --end;
        const char *start = end;
        while (start > FBegin && IsNumberChar(start[-1]))
            --start;
        return QString::fromLatin1(start, end - start);
    }

    bool Insert(std::unique_ptr<TJsonValue> AValue)
    {
        // Must come before the branches, which move the value away.
        FModelBytes += NodeBytes(*AValue);
        if (FStack.empty()) {
            FRoot = std::move(AValue);
        } else if (TJsonArray *array = FStack.back()->As<TJsonArray>()) {
            // Memory is charged when the vector reallocates, not for each element: growth from 4
            // to 8 slots adds four pointers, and additions that fit add none.
            const size_t capacity = array->Elements().capacity();
            array->Add(std::move(AValue));
            FModelBytes +=
                qint64(array->Elements().capacity() - capacity) * qint64(sizeof(std::unique_ptr<TJsonValue>));
        } else {
            TJsonObject *object = FStack.back()->As<TJsonObject>();
            const size_t capacity = object->Pairs().capacity();
            object->Add(FKey, std::move(AValue));
            FModelBytes += qint64(object->Pairs().capacity() - capacity) * qint64(sizeof(TJsonPair)) + TextBytes(FKey);
        }
        // Tested after the insertion, so the tree can pass the limit by one value before the parse
        // stops. Reaching the limit exactly is allowed.
        if (FModelBytes > FMaxModelBytes) {
            const QString setting =
                FModelSetting.isEmpty() ? QString() : QStringLiteral(" (setting %1)").arg(FModelSetting);
            return Fail(QStringLiteral("the model built from the text would take more than %1 of memory, "
                                       "the reader's limit%2")
                            .arg(ByteSizeText(FMaxModelBytes), setting),
                        Offset());
        }
        return true;
    }

    bool Open(std::unique_ptr<TJsonValue> AContainer)
    {
        // The stack holds the containers open now. With a bound of 2, "[[[" fails at the third
        // bracket, and Offset() - 1 is the position of that bracket.
        if (int(FStack.size()) >= FMaxDepth)
            return Fail(QStringLiteral("nesting is deeper than %1 levels").arg(FMaxDepth), Offset() - 1);
        // Taken before the move empties AContainer. The pointer stays valid when the parent's
        // vector grows, since only the owning pointers are moved and not the node.
        TJsonValue *raw = AContainer.get();
        if (!Insert(std::move(AContainer)))
            return false;
        // Pushed only after Insert, which takes the top of the stack as the parent; the other
        // order would make the container its own parent.
        FStack.push_back(raw);
        return true;
    }

    const char *FBegin;
    const char *FEnd;
    const char *const *FFurthest;
    int FMaxDepth;
    qint64 FMaxModelBytes;
    QString FModelSetting;
    qint64 FModelBytes = 0;
    // Does not own its entries: they belong to the tree under FRoot. The innermost open container
    // is last.
    std::vector<TJsonValue *> FStack;
    QString FKey;
    std::unique_ptr<TJsonValue> FRoot;
    bool FFailed = false;
    QString FReason;
    qint64 FFailOffset = 0;
};

namespace {

[[noreturn]] void ThrowParse(const QByteArray &AUtf8, const QString &AReason, qint64 AOffset)
{
    int line = 1;
    int column = 1;
    LineAndColumn(AUtf8.constData(), AOffset, line, column);
    throw EJSONParseException(AReason, AOffset, line, column);
}

} // namespace

std::unique_ptr<TJsonValue> ParseJson(const QByteArray &AUtf8, const TJsonParseOptions &AOptions)
{
    // Refused before any parsing. The reported offset is that of the first byte beyond the limit.
    if (AUtf8.size() > AOptions.MaxInputBytes)
        ThrowParse(AUtf8,
                   QStringLiteral("the text of %1 bytes is larger than %2 bytes")
                       .arg(AUtf8.size())
                       .arg(AOptions.MaxInputBytes),
                   AOptions.MaxInputBytes);

    const char *begin = AUtf8.constData();
    const char *end = begin + AUtf8.size();
    // The iterators and the builder keep the address of this variable, so it has to outlive the
    // parse.
    const char *furthest = begin;
    const bool ownBound = AOptions.MaxModelBytes > 0;
    // A depth of zero or less becomes 1, and one above MaxDepthLimit is cut to it. The setting's
    // name goes along only when the shared limit applies, so that the error can mention it.
    TJsonDomBuilder builder(begin, end, &furthest, qBound(1, AOptions.MaxDepth, TJsonParseOptions::MaxDepthLimit),
                            ownBound ? AOptions.MaxModelBytes : JsonModelLimit().Bytes,
                            ownBound ? QString() : JsonModelLimit().Setting);
    const bool ok =
        nlohmann::json::sax_parse(TTrackingIterator{begin, &furthest}, TTrackingIterator{end, &furthest}, &builder);
    if (!ok || builder.Failed()) {
        // Syntax errors arrive here as well, because parse_error records them through Fail.
        if (builder.Failed())
            ThrowParse(AUtf8, builder.FailReason(), builder.FailOffset());
        ThrowParse(AUtf8, QStringLiteral("unreadable JSON"), qint64(furthest - begin));
    }
    std::unique_ptr<TJsonValue> result = builder.TakeResult();
    if (!result)
        ThrowParse(AUtf8, QStringLiteral("no JSON value"), 0);
    return result;
}

std::unique_ptr<TJsonValue> ParseJson(const QString &AText, const TJsonParseOptions &AOptions)
{
    // Offsets in errors therefore count UTF-8 bytes and not QString characters, while columns
    // still count characters.
    return ParseJson(AText.toUtf8(), AOptions);
}

std::unique_ptr<TJsonValue> TryParseJson(const QByteArray &AUtf8, const TJsonParseOptions &AOptions)
{
    try {
        // Exceeding the size, depth or memory limit also gives null, just like bad syntax.
        // Exceptions of other types pass through to the caller.
        return ParseJson(AUtf8, AOptions);
    } catch (const EJSONParseException &) {
        return nullptr;
    }
}

std::unique_ptr<TJsonValue> TryParseJson(const QString &AText, const TJsonParseOptions &AOptions)
{
    return TryParseJson(AText.toUtf8(), AOptions);
}
