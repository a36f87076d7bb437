/*
 * Finds the secret values in a connection string and replaces them, leaving the rest of the text
 * as it was. Parse turns the text into a tree of lists whose parts hold character positions, and
 * IsSecretConnectKey decides from the key which parts are secret. Write then walks the tree, asks
 * the replacer about the non-blank secrets and splices its answers between stretches copied from
 * the source. Masking is the same run with a replacer that gives a fixed answer.
 */
#include "Platform/ConnectString.h"

#include <memory>
#include <vector>

namespace {

// Deeper values are not parsed: a value that would nest further is taken as a
// secret as a whole, so nothing hidden in it is ever written or shown.
constexpr int MaxDepth = 16;

// Declared ahead because a part owns a list and a list holds parts.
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

// The positions in Parts index this Text. For a nested list that is the unquoted copy, so they
// can't be applied to the outer string.
struct TConnectList
{
    QString Text;
    std::vector<TConnectPart> Parts;
};

// Index of the character closing a value opened at `open`; -1 when it never closes.
qsizetype CloseAt(const QString &AText, qsizetype AOpen, QChar AClose)
{
    for (qsizetype i = AOpen + 1; i < AText.size(); ++i)
        if (AText[i] == AClose) {
            // A doubled closing character is content, so both are stepped over: in "a""b" the
            // search from 0 passes 2 and 3 and answers 5.
            if (i + 1 < AText.size() && AText[i + 1] == AClose) {
                ++i;
                continue;
            }
            return i;
        }
    return -1;
}

QString Unquote(const QString &AInner, QChar AClose)
{
    if (AClose.isNull())
        return AInner;
    QString text = AInner;
    text.replace(QString(2, AClose), QString(AClose));
    return text;
}

// Reverses Unquote, so a closing character inside the new text of a quoted value can't end that
// value early.
QString Quote(const QString &AInner, QChar AClose)
{
    if (AClose.isNull())
        return AInner;
    QString text = AInner;
    text.replace(QString(AClose), QString(2, AClose));
    return text;
}

bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

std::unique_ptr<TConnectList> Parse(const QString &AText, int ADepth)
{
    auto list = std::make_unique<TConnectList>();
    list->Text = AText;
    const qsizetype n = AText.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype equals = AText.indexOf(u'=', i);
        const qsizetype semicolon = AText.indexOf(u';', i);
        // A stretch with no "=" before its ";" yields no part, and Write copies it through: in
        // "a;b=1" the scan resumes at 2.
        if (equals < 0 || (semicolon >= 0 && semicolon < equals)) {
            if (semicolon < 0)
                break;
            i = semicolon + 1;
            continue;
        }
        TConnectPart part;
        part.Key = AText.mid(i, equals - i).trimmed();
        part.ValueStart = equals + 1;
        qsizetype j = part.ValueStart;
        while (j < n && IsBlank(AText[j]))
            ++j;
        // A ";" inside quotes or braces doesn't end the value, so the search for the separator
        // starts after the closing character. An unclosed value runs to the end of the text.
        qsizetype scanFrom = part.ValueStart;
        if (j < n && (AText[j] == u'"' || AText[j] == u'\'' || AText[j] == u'{')) {
            part.Close = AText[j] == u'{' ? QChar(u'}') : AText[j];
            const qsizetype close = CloseAt(AText, j, part.Close);
            part.InnerStart = j + 1;
            part.InnerEnd = close < 0 ? n : close;
            scanFrom = close < 0 ? n : close + 1;
        }
        const qsizetype end = AText.indexOf(u';', scanFrom);
        part.ValueEnd = end < 0 ? n : end;
        if (part.Close.isNull()) {
            part.InnerStart = part.ValueStart;
            part.InnerEnd = part.ValueEnd;
        }
        // A secret stays whole and is not parsed further, even when it contains "=".
        part.Secret = IsSecretConnectKey(part.Key);
        if (!part.Secret) {
            const QString inner = Unquote(AText.mid(part.InnerStart, part.InnerEnd - part.InnerStart), part.Close);
            if (inner.contains(u'=')) {
                if (ADepth >= MaxDepth)
                    part.Secret = true;
                else
                    part.Nested = Parse(inner, ADepth + 1);
            }
        }
        i = part.ValueEnd + 1;
        list->Parts.push_back(std::move(part));
    }
    return list;
}

QString Write(const TConnectList &AList, const TConnectSecretReplacer &AReplace)
{
    const QString &text = AList.Text;
    QString out;
    qsizetype pos = 0;
    bool changed = false;
    for (const TConnectPart &part : AList.Parts) {
        if (part.Secret) {
            const QString raw = text.mid(part.ValueStart, part.ValueEnd - part.ValueStart);
            if (raw.trimmed().isEmpty())
                continue;
            const std::optional<QString> replacement = AReplace(part.Key, raw);
            if (!replacement)
                continue;
            // In "A=1;PWD=p;B=2" the value spans 8 to 9, so "A=1;PWD=" and the answer are written
            // and pos moves to 9.
            out += QStringView(text).mid(pos, part.ValueStart - pos);
            out += *replacement;
            pos = part.ValueEnd;
            changed = true;
        } else if (part.Nested) {
            const QString inner = Write(*part.Nested, AReplace);
            // With nothing replaced inside, the value is left to be copied in its original
            // spelling.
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
    // The names above must match whole, while this one may end a longer key: "Jet OLEDB:Database
    // Password" becomes "jetoledbdatabasepassword".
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
