#pragma once

#include "Platform/Exception.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

// A small JSON document model. Unlike QJsonObject it keeps object members in the
// order they were written (duplicate names included: lookups by name take the
// first pair) and keeps every number's text as written, so "12.50" stays
// "12.50" and a 19-digit id keeps all its digits.

// Base of the errors of the JSON model and its path reads.
ZK_DECLARE_EXCEPTION(EJSONException, Exception)
// A path that leads to no value where one was required.
ZK_DECLARE_EXCEPTION(EJSONPathNotFound, EJSONException)

// Malformed JSON text, or text beyond the reader's size or depth bounds.
class EJSONParseException : public EJSONException
{
public:
    // offset: 0-based byte offset in the UTF-8 text; line and column count from 1
    // (columns in characters), as an editor shows them.
    EJSONParseException(const QString &AReason, qint64 AOffset, int ALine, int AColumn);

    const QString &Reason() const { return FReason; }
    qint64 Offset() const { return FOffset; }
    int Line() const { return FLine; }
    int Column() const { return FColumn; }

private:
    QString FReason;
    qint64 FOffset;
    int FLine;
    int FColumn;
};

enum class TJsonKind { jkNull, jkBoolean, jkNumber, jkString, jkArray, jkObject };

// "null", "boolean", "number", "string", "array", "object": for messages.
QString JsonKindName(TJsonKind AKind);

class TJsonObject;
class TJsonArray;

class TJsonValue
{
public:
    virtual ~TJsonValue() = default;
    TJsonValue(const TJsonValue &) = delete;
    TJsonValue &operator=(const TJsonValue &) = delete;

    TJsonKind Kind() const { return FKind; }

    // The value as T (TJsonObject, TJsonNumber ...), nullptr when it is another kind.
    template <class T>
    const T *As() const
    {
        return FKind == T::StaticKind ? static_cast<const T *>(this) : nullptr;
    }
    template <class T>
    T *As()
    {
        return FKind == T::StaticKind ? static_cast<T *>(this) : nullptr;
    }

    // The plain text of a scalar: a string's content, a number's text as written,
    // "true", "false", "null"; empty for arrays and objects (see ToJson).
    virtual QString ValueText() const = 0;

    virtual std::unique_ptr<TJsonValue> Clone() const = 0;

    // The value at a path: member names joined by ".", "[n]" for element n of an
    // array (from 0), ['name'] for a name holding "." or "["; the empty path is
    // the value itself. A member name takes the object's first pair of that name.
    // nullptr when the path leads nowhere or is malformed.
    const TJsonValue *FindValue(const QString &APath) const;
    TJsonValue *FindValue(const QString &APath);

    // Compact JSON text; numbers are written with their own text.
    QString ToJson() const;
    // Indented JSON text (two blanks a level), for people to read.
    QString ToPrettyJson() const;

protected:
    explicit TJsonValue(TJsonKind AKind) : FKind(AKind) {}
    // Concrete values move (an object hands over its pairs); copies go through Clone.
    TJsonValue(TJsonValue &&) noexcept = default;
    TJsonValue &operator=(TJsonValue &&) noexcept = default;

private:
    TJsonKind FKind;
};

class TJsonNull final : public TJsonValue
{
public:
    static constexpr TJsonKind StaticKind = TJsonKind::jkNull;
    TJsonNull() : TJsonValue(StaticKind) {}
    QString ValueText() const override;
    std::unique_ptr<TJsonValue> Clone() const override;
};

class TJsonBoolean final : public TJsonValue
{
public:
    static constexpr TJsonKind StaticKind = TJsonKind::jkBoolean;
    explicit TJsonBoolean(bool AValue) : TJsonValue(StaticKind), FValue(AValue) {}
    bool Value() const { return FValue; }
    QString ValueText() const override;
    std::unique_ptr<TJsonValue> Clone() const override;

private:
    bool FValue;
};

class TJsonNumber final : public TJsonValue
{
public:
    static constexpr TJsonKind StaticKind = TJsonKind::jkNumber;
    explicit TJsonNumber(qint64 AValue);
    // Shortest text that reads back as the same double; EConvertError for NaN and
    // infinities, which JSON cannot hold.
    explicit TJsonNumber(double AValue);
    explicit TJsonNumber(int AValue) : TJsonNumber(qint64(AValue)) {}
    // A number from its JSON text ("12.50", "-1e3"); EConvertError when the text
    // is no JSON number.
    static std::unique_ptr<TJsonNumber> FromText(const QString &AText);

    // The text as written.
    const QString &Text() const { return FText; }
    QString ValueText() const override { return FText; }
    double AsDouble() const { return FDouble; }
    // The integer of the text; false for a fraction, an exponent or a value
    // beyond 64 bits.
    bool TryAsInt64(qint64 &AValue) const;
    // As TryAsInt64; EConvertError "'<text>' is not a valid integer value".
    qint64 AsInt64() const;
    std::unique_ptr<TJsonValue> Clone() const override;

private:
    struct TTrusted
    {};
    TJsonNumber(TTrusted, const QString &AText, double AValue);
    friend class TJsonDomBuilder;

    QString FText;
    double FDouble;
};

class TJsonString final : public TJsonValue
{
public:
    static constexpr TJsonKind StaticKind = TJsonKind::jkString;
    explicit TJsonString(const QString &AValue) : TJsonValue(StaticKind), FValue(AValue) {}
    const QString &Value() const { return FValue; }
    void SetValue(const QString &AValue) { FValue = AValue; }
    QString ValueText() const override { return FValue; }
    std::unique_ptr<TJsonValue> Clone() const override;

private:
    QString FValue;
};

class TJsonArray final : public TJsonValue
{
public:
    static constexpr TJsonKind StaticKind = TJsonKind::jkArray;
    using TElements = std::vector<std::unique_ptr<TJsonValue>>;

    TJsonArray() : TJsonValue(StaticKind) {}

    int Count() const { return int(FElements.size()); }
    bool IsEmpty() const { return FElements.empty(); }
    // ERangeError for an index outside 0..Count()-1.
    const TJsonValue &At(int AIndex) const;
    TJsonValue &At(int AIndex);
    const TElements &Elements() const { return FElements; }
    TElements::const_iterator begin() const { return FElements.begin(); }
    TElements::const_iterator end() const { return FElements.end(); }

    // Appends and returns the value now owned by the array.
    template <class T>
    T &Add(std::unique_ptr<T> AValue)
    {
        T *added = AValue.get(); // AddValue refuses a missing value before it is used
        AddValue(std::move(AValue));
        return *added;
    }
    // Takes element index out of the array; ERangeError outside the range.
    std::unique_ptr<TJsonValue> Remove(int AIndex);

    QString ValueText() const override { return {}; }
    std::unique_ptr<TJsonValue> Clone() const override;

private:
    void AddValue(std::unique_ptr<TJsonValue> AValue);
    TElements FElements;
};

struct TJsonPair
{
    QString Name;
    std::unique_ptr<TJsonValue> Value;
};

class TJsonObject final : public TJsonValue
{
public:
    static constexpr TJsonKind StaticKind = TJsonKind::jkObject;
    using TPairs = std::vector<TJsonPair>;

    TJsonObject() : TJsonValue(StaticKind) {}

    int Count() const { return int(FPairs.size()); }
    bool IsEmpty() const { return FPairs.empty(); }
    // ERangeError for an index outside 0..Count()-1.
    const TJsonPair &Pair(int AIndex) const;
    const TPairs &Pairs() const { return FPairs; }
    TPairs::const_iterator begin() const { return FPairs.begin(); }
    TPairs::const_iterator end() const { return FPairs.end(); }

    // Index of the first pair with exactly this name, -1 when there is none.
    int IndexOf(const QString &AName) const;
    // The value of the first pair with exactly this name, nullptr when none.
    const TJsonValue *GetValue(const QString &AName) const;
    TJsonValue *GetValue(const QString &AName);

    // Appends a pair (also when the name is already there) and returns the value
    // now owned by the object.
    template <class T>
    T &Add(const QString &AName, std::unique_ptr<T> AValue)
    {
        T *added = AValue.get(); // AddPair refuses a missing value before it is used
        AddPair(AName, std::move(AValue));
        return *added;
    }
    // Gives pair index a new value and hands back the old one; ERangeError
    // outside the range.
    std::unique_ptr<TJsonValue> SetValue(int AIndex, std::unique_ptr<TJsonValue> AValue);
    // Takes pair index out and hands back its value; ERangeError outside the range.
    std::unique_ptr<TJsonValue> Remove(int AIndex);

    QString ValueText() const override { return {}; }
    std::unique_ptr<TJsonValue> Clone() const override;

private:
    void AddPair(const QString &AName, std::unique_ptr<TJsonValue> AValue);
    TPairs FPairs;
};

// The bound on the model's memory where the options set none: the
// installation's setting, which the settings object loads here.
struct TJsonModelLimit
{
    qint64 Bytes = 512 * 1024 * 1024;
    QString Setting; // how messages name the setting; empty: none
};
TJsonModelLimit &JsonModelLimit();

struct TJsonParseOptions
{
    // Nesting of arrays and objects; deeper text is rejected before the model is
    // built, so neither reading, writing nor freeing the model can exhaust the
    // stack. At most MaxDepthLimit.
    int MaxDepth = 512;
    static constexpr int MaxDepthLimit = 1000;
    qint64 MaxInputBytes = 64 * 1024 * 1024;
    // The memory of the model the reader builds (values, names, texts and the
    // lists holding them), counted while it builds: short text can make a large
    // model ("[0,0,...]" takes some 100 bytes a value). 0: JsonModelLimit.
    qint64 MaxModelBytes = 0;
};

// Reads one JSON value from UTF-8 text (a leading byte-order mark is skipped);
// nothing but blanks may follow it. EJSONParseException with the position for
// malformed text, ill-formed UTF-8, lone surrogate escapes, or text beyond the
// options' bounds.
std::unique_ptr<TJsonValue> ParseJson(const QByteArray &AUtf8, const TJsonParseOptions &AOptions = {});
std::unique_ptr<TJsonValue> ParseJson(const QString &AText, const TJsonParseOptions &AOptions = {});
// As ParseJson, but nullptr instead of the error.
std::unique_ptr<TJsonValue> TryParseJson(const QByteArray &AUtf8, const TJsonParseOptions &AOptions = {});
std::unique_ptr<TJsonValue> TryParseJson(const QString &AText, const TJsonParseOptions &AOptions = {});

// A JSON string literal of the text, quotes included, with the escapes JSON
// needs (control characters and unpaired surrogates as \uXXXX).
QString JsonQuote(const QString &AText);
