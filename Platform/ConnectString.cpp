#include "Platform/ConnectString.h"

#include <memory>
#include <vector>

namespace {

// Deeper values are not parsed: a value that would nest further is taken as a
// secret as a whole, so nothing hidden in it is ever written or shown.
constexpr int MaxDepth = 16;

struct TConnectList;

// One "key=value" part. The value span is the raw text between "=" and the
// separating ";"; the inner span is what lies between its quotes or braces
// (the whole value when it is bare).
struct TConnectPart
{
    QString Key;
    qsizetype ValueStart = 0;
    qsizetype ValueEnd = 0;
    qsizetype InnerStart = 0;
    qsizetype InnerEnd = 0;
    QChar Close; // the closing quote or brace; null for a bare value
    bool Secret = false;
    std::unique_ptr<TConnectList> Nested; // the inner text, unquoted, as a list
};

struct TConnectList
{
    QString Text;
    std::vector<TConnectPart> Parts;
};

// Index of the character closing a value opened at `open`; -1 when it never closes.
qsizetype CloseAt(const QString &text, qsizetype open, QChar close)
{
    for (qsizetype i = open + 1; i < text.size(); ++i)
        if (text[i] == close) {
            if (i + 1 < text.size() && text[i + 1] == close) {
                ++i;
                continue;
            }
            return i;
        }
    return -1;
}

QString Unquote(const QString &inner, QChar close)
{
    if (close.isNull())
        return inner;
    QString text = inner;
    text.replace(QString(2, close), QString(close));
    return text;
}

QString Quote(const QString &inner, QChar close)
{
    if (close.isNull())
        return inner;
    QString text = inner;
    text.replace(QString(close), QString(2, close));
    return text;
}

bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

std::unique_ptr<TConnectList> Parse(const QString &text, int depth)
{
    auto list = std::make_unique<TConnectList>();
    list->Text = text;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype equals = text.indexOf(u'=', i);
        const qsizetype semicolon = text.indexOf(u';', i);
        if (equals < 0 || (semicolon >= 0 && semicolon < equals)) {
            if (semicolon < 0)
                break;
            i = semicolon + 1;
            continue;
        }
        TConnectPart part;
        part.Key = text.mid(i, equals - i).trimmed();
        part.ValueStart = equals + 1;
        qsizetype j = part.ValueStart;
        while (j < n && IsBlank(text[j]))
            ++j;
        qsizetype scanFrom = part.ValueStart;
        if (j < n && (text[j] == u'"' || text[j] == u'\'' || text[j] == u'{')) {
            part.Close = text[j] == u'{' ? QChar(u'}') : text[j];
            const qsizetype close = CloseAt(text, j, part.Close);
            part.InnerStart = j + 1;
            part.InnerEnd = close < 0 ? n : close;
            scanFrom = close < 0 ? n : close + 1;
        }
        const qsizetype end = text.indexOf(u';', scanFrom);
        part.ValueEnd = end < 0 ? n : end;
        if (part.Close.isNull()) {
            part.InnerStart = part.ValueStart;
            part.InnerEnd = part.ValueEnd;
        }
        part.Secret = IsSecretConnectKey(part.Key);
        if (!part.Secret) {
            const QString inner = Unquote(text.mid(part.InnerStart, part.InnerEnd - part.InnerStart), part.Close);
            if (inner.contains(u'=')) {
                if (depth >= MaxDepth)
                    part.Secret = true;
                else
                    part.Nested = Parse(inner, depth + 1);
            }
        }
        i = part.ValueEnd + 1;
        list->Parts.push_back(std::move(part));
    }
    return list;
}

QString Write(const TConnectList &list, const TConnectSecretReplacer &replace)
{
    const QString &text = list.Text;
    QString out;
    qsizetype pos = 0;
    bool changed = false;
    for (const TConnectPart &part : list.Parts) {
        if (part.Secret) {
            const QString raw = text.mid(part.ValueStart, part.ValueEnd - part.ValueStart);
            if (raw.trimmed().isEmpty())
                continue;
            const std::optional<QString> replacement = replace(part.Key, raw);
            if (!replacement)
                continue;
            out += QStringView(text).mid(pos, part.ValueStart - pos);
            out += *replacement;
            pos = part.ValueEnd;
            changed = true;
        } else if (part.Nested) {
            const QString inner = Write(*part.Nested, replace);
            if (inner == part.Nested->Text)
                continue;
            out += QStringView(text).mid(pos, part.InnerStart - pos);
            out += Quote(inner, part.Close);
            pos = part.InnerEnd;
            changed = true;
        }
    }
    if (!changed)
        return text;
    out += QStringView(text).mid(pos);
    return out;
}

} // namespace

bool IsSecretConnectKey(const QString &AKey)
{
    QString name;
    for (const QChar c : AKey)
        if (c.isLetterOrNumber())
            name += c.toLower();
    static const QString exact[] = {QStringLiteral("pwd"), QStringLiteral("apikey"), QStringLiteral("clientsecret"),
                                    QStringLiteral("accesstoken"), QStringLiteral("refreshtoken")};
    for (const QString &known : exact)
        if (name == known)
            return true;
    return name.endsWith(QLatin1String("password"));
}

QString ReplaceConnectSecrets(const QString &AText, const TConnectSecretReplacer &AReplace)
{
    return Write(*Parse(AText, 0), AReplace);
}

QString MaskConnectString(const QString &AText)
{
    return ReplaceConnectSecrets(AText, [](const QString &, const QString &) { return ConnectSecretMask; });
}
