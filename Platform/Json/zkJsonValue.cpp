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
void LineAndColumn(const char *begin, qint64 offset, int &line, int &column)
{
    line = 1;
    column = 1;
    for (qint64 i = 0; i < offset; ++i) {
        const unsigned char c = static_cast<unsigned char>(begin[i]);
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++column;
        }
    }
}

} // namespace

EJSONParseException::EJSONParseException(const QString &reason, qint64 offset, int line, int column)
    : EJSONException(QStringLiteral("Invalid JSON at line %1, column %2 (offset %3): %4")
                         .arg(line)
                         .arg(column)
                         .arg(offset)
                         .arg(reason),
                     QStringLiteral("EJSONParseException")),
      FReason(reason), FOffset(offset), FLine(line), FColumn(column)
{
}

QString JsonKindName(TJsonKind kind)
{
    switch (kind) {
    case TJsonKind::jkNull: return QStringLiteral("null");
    case TJsonKind::jkBoolean: return QStringLiteral("boolean");
    case TJsonKind::jkNumber: return QStringLiteral("number");
    case TJsonKind::jkString: return QStringLiteral("string");
    case TJsonKind::jkArray: return QStringLiteral("array");
    case TJsonKind::jkObject: return QStringLiteral("object");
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
    auto digit = [&](qsizetype k) { return k < n && s[k] >= QLatin1Char('0') && s[k] <= QLatin1Char('9'); };
    if (i < n && s[i] == QLatin1Char('-'))
        ++i;
    if (!digit(i))
        return false;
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
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

} // namespace

TJsonNumber::TJsonNumber(qint64 value)
    : TJsonValue(StaticKind), FText(QString::number(value)), FDouble(double(value))
{
}

TJsonNumber::TJsonNumber(double value) : TJsonValue(StaticKind), FDouble(value)
{
    if (!std::isfinite(value))
        throw EConvertError(QStringLiteral("A JSON number cannot hold %1").arg(value));
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    FText = QString::fromLatin1(buf, result.ptr - buf);
}

TJsonNumber::TJsonNumber(TTrusted, const QString &text, double value)
    : TJsonValue(StaticKind), FText(text), FDouble(value)
{
}

std::unique_ptr<TJsonNumber> TJsonNumber::FromText(const QString &text)
{
    if (IsJsonNumberText(text)) {
        // The reader gives the value exactly as it reads numbers in documents.
        std::unique_ptr<TJsonValue> value = TryParseJson(text);
        if (value && value->Kind() == StaticKind)
            return std::unique_ptr<TJsonNumber>(static_cast<TJsonNumber *>(value.release()));
    }
    throw EConvertError(QStringLiteral("'%1' is not a valid JSON number").arg(text));
}

bool TJsonNumber::TryAsInt64(qint64 &value) const
{
    bool ok = false;
    const qint64 v = FText.toLongLong(&ok, 10);
    if (ok)
        value = v;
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
    return std::unique_ptr<TJsonValue>(new TJsonNumber(TTrusted{}, FText, FDouble));
}

std::unique_ptr<TJsonValue> TJsonString::Clone() const
{
    return std::make_unique<TJsonString>(FValue);
}

// ---------------------------------------------------------------------------
// Containers

namespace {

[[noreturn]] void ThrowIndex(int index, int count)
{
    throw ERangeError(QStringLiteral("Index %1 is out of bounds (%2 items)").arg(index).arg(count));
}

} // namespace

const TJsonValue &TJsonArray::At(int index) const
{
    if (index < 0 || index >= Count())
        ThrowIndex(index, Count());
    return *FElements[std::size_t(index)];
}

TJsonValue &TJsonArray::At(int index)
{
    if (index < 0 || index >= Count())
        ThrowIndex(index, Count());
    return *FElements[std::size_t(index)];
}

void TJsonArray::AddValue(std::unique_ptr<TJsonValue> value)
{
    if (!value)
        throw EJSONException(QStringLiteral("A JSON array cannot hold a missing value"));
    FElements.push_back(std::move(value));
}

std::unique_ptr<TJsonValue> TJsonArray::Remove(int index)
{
    if (index < 0 || index >= Count())
        ThrowIndex(index, Count());
    std::unique_ptr<TJsonValue> taken = std::move(FElements[std::size_t(index)]);
    FElements.erase(FElements.begin() + index);
    return taken;
}

std::unique_ptr<TJsonValue> TJsonArray::Clone() const
{
    auto copy = std::make_unique<TJsonArray>();
    copy->FElements.reserve(FElements.size());
    for (const auto &element : FElements)
        copy->FElements.push_back(element->Clone());
    return copy;
}

const TJsonPair &TJsonObject::Pair(int index) const
{
    if (index < 0 || index >= Count())
        ThrowIndex(index, Count());
    return FPairs[std::size_t(index)];
}

int TJsonObject::IndexOf(const QString &name) const
{
    for (std::size_t i = 0; i < FPairs.size(); ++i)
        if (FPairs[i].Name == name)
            return int(i);
    return -1;
}

const TJsonValue *TJsonObject::GetValue(const QString &name) const
{
    const int index = IndexOf(name);
    return index < 0 ? nullptr : FPairs[std::size_t(index)].Value.get();
}

TJsonValue *TJsonObject::GetValue(const QString &name)
{
    const int index = IndexOf(name);
    return index < 0 ? nullptr : FPairs[std::size_t(index)].Value.get();
}

void TJsonObject::AddPair(const QString &name, std::unique_ptr<TJsonValue> value)
{
    if (!value)
        throw EJSONException(QStringLiteral("The JSON pair \"%1\" cannot hold a missing value").arg(name));
    FPairs.push_back(TJsonPair{name, std::move(value)});
}

std::unique_ptr<TJsonValue> TJsonObject::SetValue(int index, std::unique_ptr<TJsonValue> value)
{
    if (index < 0 || index >= Count())
        ThrowIndex(index, Count());
    if (!value)
        throw EJSONException(QStringLiteral("The JSON pair \"%1\" cannot hold a missing value")
                                 .arg(FPairs[std::size_t(index)].Name));
    std::swap(FPairs[std::size_t(index)].Value, value);
    return value;
}

std::unique_ptr<TJsonValue> TJsonObject::Remove(int index)
{
    if (index < 0 || index >= Count())
        ThrowIndex(index, Count());
    std::unique_ptr<TJsonValue> taken = std::move(FPairs[std::size_t(index)].Value);
    FPairs.erase(FPairs.begin() + index);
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

const TJsonValue *TJsonValue::FindValue(const QString &path) const
{
    const TJsonValue *current = this;
    const qsizetype n = path.size();
    qsizetype i = 0;
    bool first = true;

    auto member = [&current](const QString &name) {
        const TJsonObject *object = current->As<TJsonObject>();
        current = object ? object->GetValue(name) : nullptr;
    };

    while (i < n && current) {
        if (path[i] == QLatin1Char('[')) {
            ++i;
            if (i < n && (path[i] == QLatin1Char('\'') || path[i] == QLatin1Char('"'))) {
                const QChar quote = path[i];
                const qsizetype close = path.indexOf(quote, i + 1);
                if (close < 0 || close + 1 >= n || path[close + 1] != QLatin1Char(']'))
                    return nullptr;
                member(path.mid(i + 1, close - i - 1));
                i = close + 2;
            } else {
                qint64 index = 0;
                const qsizetype start = i;
                while (i < n && path[i].isDigit() && path[i].unicode() < 128 && i - start < 10)
                    index = index * 10 + (path[i++].unicode() - '0');
                if (i == start || i >= n || path[i] != QLatin1Char(']'))
                    return nullptr;
                ++i;
                const TJsonArray *array = current->As<TJsonArray>();
                current = array && index < array->Count() ? array->Elements()[std::size_t(index)].get() : nullptr;
            }
        } else {
            if (!first) {
                if (path[i] != QLatin1Char('.'))
                    return nullptr;
                ++i;
            }
            const qsizetype start = i;
            while (i < n && path[i] != QLatin1Char('.') && path[i] != QLatin1Char('['))
                ++i;
            if (i == start)
                return nullptr;
            member(path.mid(start, i - start));
        }
        first = false;
    }
    return current;
}

TJsonValue *TJsonValue::FindValue(const QString &path)
{
    return const_cast<TJsonValue *>(static_cast<const TJsonValue *>(this)->FindValue(path));
}

// ---------------------------------------------------------------------------
// Writer

QString JsonQuote(const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        switch (u) {
        case u'"': out += QLatin1String("\\\""); continue;
        case u'\\': out += QLatin1String("\\\\"); continue;
        case u'\b': out += QLatin1String("\\b"); continue;
        case u'\f': out += QLatin1String("\\f"); continue;
        case u'\n': out += QLatin1String("\\n"); continue;
        case u'\r': out += QLatin1String("\\r"); continue;
        case u'\t': out += QLatin1String("\\t"); continue;
        default: break;
        }
        bool escape = u < 0x20;
        if (c.isHighSurrogate()) {
            if (i + 1 < n && text[i + 1].isLowSurrogate()) {
                out += c;
                out += text[++i];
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
void WriteJson(const TJsonValue &value, QString &out, int indent, int level)
{
    auto newline = [&](int depth) {
        if (indent < 0)
            return;
        out += QLatin1Char('\n');
        out += QString(qsizetype(indent) * depth, QLatin1Char(' '));
    };
    switch (value.Kind()) {
    case TJsonKind::jkNull:
    case TJsonKind::jkBoolean:
    case TJsonKind::jkNumber:
        out += value.ValueText();
        break;
    case TJsonKind::jkString:
        out += JsonQuote(value.As<TJsonString>()->Value());
        break;
    case TJsonKind::jkArray: {
        const TJsonArray &array = *value.As<TJsonArray>();
        out += QLatin1Char('[');
        bool firstItem = true;
        for (const auto &element : array) {
            if (!firstItem)
                out += QLatin1Char(',');
            firstItem = false;
            newline(level + 1);
            WriteJson(*element, out, indent, level + 1);
        }
        if (!array.IsEmpty())
            newline(level);
        out += QLatin1Char(']');
        break;
    }
    case TJsonKind::jkObject: {
        const TJsonObject &object = *value.As<TJsonObject>();
        out += QLatin1Char('{');
        bool firstItem = true;
        for (const auto &pair : object) {
            if (!firstItem)
                out += QLatin1Char(',');
            firstItem = false;
            newline(level + 1);
            out += JsonQuote(pair.Name);
            out += indent < 0 ? QLatin1String(":") : QLatin1String(": ");
            WriteJson(*pair.Value, out, indent, level + 1);
        }
        if (!object.IsEmpty())
            newline(level);
        out += QLatin1Char('}');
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
    static TJsonModelLimit limit;
    return limit;
}

namespace {

// A heap block as the allocator hands it out: its header, rounded to 16 bytes.
qint64 HeapBlock(qint64 bytes)
{
    return qMax<qint64>(32, (bytes + 8 + 15) / 16 * 16);
}

qint64 TextBytes(const QString &text)
{
    return text.isEmpty() ? 0 : HeapBlock(16 + 2 * (qint64(text.size()) + 1));
}

// What one value takes on its own, its text included.
qint64 NodeBytes(const TJsonValue &value)
{
    switch (value.Kind()) {
    case TJsonKind::jkNull: return HeapBlock(sizeof(TJsonNull));
    case TJsonKind::jkBoolean: return HeapBlock(sizeof(TJsonBoolean));
    case TJsonKind::jkNumber: return HeapBlock(sizeof(TJsonNumber)) + TextBytes(value.As<TJsonNumber>()->Text());
    case TJsonKind::jkString: return HeapBlock(sizeof(TJsonString)) + TextBytes(value.As<TJsonString>()->Value());
    case TJsonKind::jkArray: return HeapBlock(sizeof(TJsonArray));
    case TJsonKind::jkObject: return HeapBlock(sizeof(TJsonObject));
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
    const char **Furthest = nullptr;

    reference operator*() const { return *Pos; }
    TTrackingIterator &operator++()
    {
        ++Pos;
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
    bool operator==(const TTrackingIterator &other) const { return Pos == other.Pos; }
    bool operator!=(const TTrackingIterator &other) const { return Pos != other.Pos; }
};

} // namespace

// Builds the model from the parser's events. The parser itself keeps its nesting
// on the heap; this builder refuses to open a level beyond the bound.
class TJsonDomBuilder
{
public:
    using json = nlohmann::json;

    TJsonDomBuilder(const char *begin, const char *end, const char *const *furthest, int maxDepth, qint64 maxModelBytes,
                    const QString &modelSetting)
        : FBegin(begin), FEnd(end), FFurthest(furthest), FMaxDepth(maxDepth), FMaxModelBytes(maxModelBytes),
          FModelSetting(modelSetting)
    {
    }

    bool null() { return Insert(std::make_unique<TJsonNull>()); }
    bool boolean(bool value) { return Insert(std::make_unique<TJsonBoolean>(value)); }

    bool number_integer(json::number_integer_t value)
    {
        QString text = NumberText();
        bool ok = false;
        if (text.toLongLong(&ok, 10) != value || !ok)
            text = QString::number(value);
        return Insert(std::unique_ptr<TJsonValue>(new TJsonNumber(TJsonNumber::TTrusted{}, text, double(value))));
    }

    bool number_unsigned(json::number_unsigned_t value)
    {
        QString text = NumberText();
        bool ok = false;
        if (text.toULongLong(&ok, 10) != value || !ok)
            text = QString::number(value);
        return Insert(std::unique_ptr<TJsonValue>(new TJsonNumber(TJsonNumber::TTrusted{}, text, double(value))));
    }

    bool number_float(json::number_float_t value, const json::string_t &raw)
    {
        QString text = NumberText();
        if (!IsJsonNumberText(text)) {
            // The parser's own copy carries the locale's decimal point.
            text = QString::fromStdString(raw);
            const QChar point = QLatin1Char(*std::localeconv()->decimal_point);
            if (point != QLatin1Char('.'))
                text.replace(point, QLatin1Char('.'));
        }
        return Insert(std::unique_ptr<TJsonValue>(new TJsonNumber(TJsonNumber::TTrusted{}, text, value)));
    }

    bool string(json::string_t &value) { return Insert(std::make_unique<TJsonString>(QString::fromStdString(value))); }
    bool binary(json::binary_t &) { return Fail(QStringLiteral("binary values are not JSON"), Offset()); }

    bool start_object(std::size_t) { return Open(std::make_unique<TJsonObject>()); }
    bool start_array(std::size_t) { return Open(std::make_unique<TJsonArray>()); }
    bool key(json::string_t &name)
    {
        FKey = QString::fromStdString(name);
        return true;
    }
    bool end_object()
    {
        FStack.pop_back();
        return true;
    }
    bool end_array()
    {
        FStack.pop_back();
        return true;
    }

    bool parse_error(std::size_t position, const std::string &, const nlohmann::detail::exception &ex)
    {
        // position counts the bytes read, the offending one included.
        QString reason = QString::fromUtf8(ex.what());
        const qsizetype column = reason.indexOf(QLatin1String(", column "));
        const qsizetype colon = column < 0 ? -1 : reason.indexOf(QLatin1String(": "), column);
        if (colon >= 0)
            reason = reason.mid(colon + 2);
        return Fail(reason, position > 0 ? qint64(position) - 1 : 0);
    }

    std::unique_ptr<TJsonValue> TakeResult() { return std::move(FRoot); }

    bool Failed() const { return FFailed; }
    const QString &FailReason() const { return FReason; }
    qint64 FailOffset() const { return FFailOffset; }

private:
    qint64 Offset() const { return qint64(*FFurthest - FBegin); }

    bool Fail(const QString &reason, qint64 offset)
    {
        FFailed = true;
        FReason = reason;
        FFailOffset = qBound<qint64>(0, offset, qint64(FEnd - FBegin));
        return false;
    }

    // The number just read: it ends before the one character of look-ahead the
    // parser took (none at the end of the text).
    QString NumberText() const
    {
        const char *end = *FFurthest;
        if (end > FBegin && !(end == FEnd && IsNumberChar(end[-1])))
            --end;
        const char *start = end;
        while (start > FBegin && IsNumberChar(start[-1]))
            --start;
        return QString::fromLatin1(start, end - start);
    }

    bool Insert(std::unique_ptr<TJsonValue> value)
    {
        FModelBytes += NodeBytes(*value);
        if (FStack.empty()) {
            FRoot = std::move(value);
        } else if (TJsonArray *array = FStack.back()->As<TJsonArray>()) {
            const size_t capacity = array->Elements().capacity();
            array->Add(std::move(value));
            FModelBytes += qint64(array->Elements().capacity() - capacity) * qint64(sizeof(std::unique_ptr<TJsonValue>));
        } else {
            TJsonObject *object = FStack.back()->As<TJsonObject>();
            const size_t capacity = object->Pairs().capacity();
            object->Add(FKey, std::move(value));
            FModelBytes += qint64(object->Pairs().capacity() - capacity) * qint64(sizeof(TJsonPair)) + TextBytes(FKey);
        }
        if (FModelBytes > FMaxModelBytes) {
            const QString setting = FModelSetting.isEmpty() ? QString() : QStringLiteral(" (setting %1)").arg(FModelSetting);
            return Fail(QStringLiteral("the model built from the text would take more than %1 of memory, "
                                       "the reader's limit%2")
                            .arg(ByteSizeText(FMaxModelBytes), setting),
                        Offset());
        }
        return true;
    }

    bool Open(std::unique_ptr<TJsonValue> container)
    {
        if (int(FStack.size()) >= FMaxDepth)
            return Fail(QStringLiteral("nesting is deeper than %1 levels").arg(FMaxDepth), Offset() - 1);
        TJsonValue *raw = container.get();
        if (!Insert(std::move(container)))
            return false;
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
    std::vector<TJsonValue *> FStack;
    QString FKey;
    std::unique_ptr<TJsonValue> FRoot;
    bool FFailed = false;
    QString FReason;
    qint64 FFailOffset = 0;
};

namespace {

[[noreturn]] void ThrowParse(const QByteArray &utf8, const QString &reason, qint64 offset)
{
    int line = 1;
    int column = 1;
    LineAndColumn(utf8.constData(), offset, line, column);
    throw EJSONParseException(reason, offset, line, column);
}

} // namespace

std::unique_ptr<TJsonValue> ParseJson(const QByteArray &utf8, const TJsonParseOptions &options)
{
    if (utf8.size() > options.MaxInputBytes)
        ThrowParse(utf8,
                   QStringLiteral("the text of %1 bytes is larger than %2 bytes")
                       .arg(utf8.size())
                       .arg(options.MaxInputBytes),
                   options.MaxInputBytes);

    const char *begin = utf8.constData();
    const char *end = begin + utf8.size();
    const char *furthest = begin;
    const bool ownBound = options.MaxModelBytes > 0;
    TJsonDomBuilder builder(begin, end, &furthest, qBound(1, options.MaxDepth, TJsonParseOptions::MaxDepthLimit),
                            ownBound ? options.MaxModelBytes : JsonModelLimit().Bytes,
                            ownBound ? QString() : JsonModelLimit().Setting);
    const bool ok = nlohmann::json::sax_parse(TTrackingIterator{begin, &furthest}, TTrackingIterator{end, &furthest},
                                              &builder);
    if (!ok || builder.Failed()) {
        if (builder.Failed())
            ThrowParse(utf8, builder.FailReason(), builder.FailOffset());
        ThrowParse(utf8, QStringLiteral("unreadable JSON"), qint64(furthest - begin));
    }
    std::unique_ptr<TJsonValue> result = builder.TakeResult();
    if (!result)
        ThrowParse(utf8, QStringLiteral("no JSON value"), 0);
    return result;
}

std::unique_ptr<TJsonValue> ParseJson(const QString &text, const TJsonParseOptions &options)
{
    return ParseJson(text.toUtf8(), options);
}

std::unique_ptr<TJsonValue> TryParseJson(const QByteArray &utf8, const TJsonParseOptions &options)
{
    try {
        return ParseJson(utf8, options);
    } catch (const EJSONParseException &) {
        return nullptr;
    }
}

std::unique_ptr<TJsonValue> TryParseJson(const QString &text, const TJsonParseOptions &options)
{
    return TryParseJson(text.toUtf8(), options);
}
