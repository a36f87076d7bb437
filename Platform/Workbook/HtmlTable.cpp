#include "Platform/Workbook/HtmlTable.h"

#include "Platform/zkBoundedRead.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

QByteArray ReadBounded(const QString &AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxHtmlFileSize)
        return {};
    return ReadAtMost(file, MaxHtmlFileSize);
}

// The encoding a byte-order mark names; empty without one.
QByteArray BomEncoding(const QByteArray &AData)
{
    if (AData.startsWith("\xEF\xBB\xBF"))
        return "UTF-8";
    if (AData.startsWith(QByteArray("\xFF\xFE\x00\x00", 4)))
        return "UTF-32LE";
    if (AData.startsWith(QByteArray("\x00\x00\xFE\xFF", 4)))
        return "UTF-32BE";
    if (AData.startsWith("\xFF\xFE"))
        return "UTF-16LE";
    if (AData.startsWith("\xFE\xFF"))
        return "UTF-16BE";
    return {};
}

// Valid UTF-8 with at least one multi-byte sequence in the first 127 bytes.
bool LooksUtf8(const QByteArray &AData)
{
    const QByteArray sample = AData.left(127);
    bool multiByte = false;
    for (int i = 0; i < sample.size();) {
        const uchar c = uchar(sample[i]);
        int extra = 0;
        if (c < 0x80)
            extra = 0;
        else if ((c & 0xE0) == 0xC0 && c >= 0xC2)
            extra = 1;
        else if ((c & 0xF0) == 0xE0)
            extra = 2;
        else if ((c & 0xF8) == 0xF0 && c <= 0xF4)
            extra = 3;
        else
            return false;
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= sample.size())
                return true; // a sequence cut by the sample's end
            if ((uchar(sample[i + k]) & 0xC0) != 0x80)
                return false;
        }
        multiByte = multiByte || extra > 0;
        i += extra + 1;
    }
    return multiByte;
}

QString Decode(const QByteArray &AData, const QByteArray &AEncoding)
{
    QStringDecoder decoder(AEncoding.constData());
    if (!decoder.isValid())
        throw EEncodingError(QStringLiteral("Unknown encoding \"%1\"").arg(QString::fromLatin1(AEncoding)));
    return decoder.decode(AData);
}

// The page's patterns are matched by hand, with the results of the regular expressions
//   "content.+?['\"]text\/html[^'\"]+", "^.*<table.*?>(.*?)</table>",
//   "<tr.*?>(.*?)</tr>" and "<t[dh].*?>(.*?)</t[dh]>"
// (case ignored, "." matching line breaks), in linear time: the regular expression
// engine gives up without a word on pages of some megabytes.

constexpr auto CI = Qt::CaseInsensitive;

bool IsQuote(QChar ch)
{
    return ch == QLatin1Char('"') || ch == QLatin1Char('\'');
}

QString MatchContentDeclaration(QStringView s)
{
    // The first "content" has every candidate that a later one has.
    const qsizetype start = s.indexOf(u"content", 0, CI);
    if (start < 0)
        return {};
    for (qsizetype from = start + 9;;) {
        const qsizetype t = s.indexOf(u"text/html", from, CI);
        if (t < 0)
            return {};
        from = t + 1;
        if (t - 1 < start + 8 || !IsQuote(s[t - 1]) || t + 9 >= s.size() || IsQuote(s[t + 9]))
            continue;
        qsizetype end = t + 9;
        while (end < s.size() && !IsQuote(s[end]))
            ++end;
        return s.mid(start, end - start).toString();
    }
}

// The last "<table" followed by a ">" and, after that, a "</table>": the greedy start
// of the pattern backtracks from the end of the text to it.
bool MatchLastTable(QStringView s, QStringView &AInner)
{
    const qsizetype lastEnd = s.lastIndexOf(u"</table>", -1, CI);
    if (lastEnd < 1)
        return false;
    qsizetype scanned = lastEnd; // [scanned, lastEnd) looked at; nextGt the first '>' in it
    qsizetype nextGt = -1;
    for (qsizetype p = s.lastIndexOf(u"<table", lastEnd - 1, CI); p >= 0;
         p = p == 0 ? -1 : s.lastIndexOf(u"<table", p - 1, CI)) {
        const qsizetype low = p + 6;
        if (low >= lastEnd)
            continue;
        while (scanned > low)
            if (s[--scanned] == QLatin1Char('>'))
                nextGt = scanned;
        if (nextGt < 0)
            continue;
        const qsizetype close = s.indexOf(u"</table>", nextGt + 1, CI);
        AInner = s.mid(nextGt + 1, close - nextGt - 1);
        return true;
    }
    return false;
}

// Successive matches of "<open.*?>(.*?)</close>" with two spellings of each tag.
class TTagScanner
{
public:
    TTagScanner(QStringView AText, QStringView AOpen1, QStringView AOpen2, QStringView AClose1, QStringView AClose2)
        : FText(AText), FOpen{AOpen1, AOpen2}, FClose{AClose1, AClose2}
    {}

    bool Next(QStringView &AContent)
    {
        if (FDone)
            return false;
        const qsizetype p = Find(FOpen, FOpenAt, FPos);
        const qsizetype g = p < 0 ? -1 : FText.indexOf(QLatin1Char('>'), p + 3);
        qsizetype closeLength = 0;
        const qsizetype q = g < 0 ? -1 : Find(FClose, FCloseAt, g + 1, &closeLength);
        // No later start can succeed where this one failed.
        if (q < 0) {
            FDone = true;
            return false;
        }
        AContent = FText.mid(g + 1, q - g - 1);
        FPos = q + closeLength;
        return true;
    }

private:
    // The first of the two spellings at or after from; found positions are kept, so
    // a spelling that is missing is searched for once.
    qsizetype Find(const QStringView (&AWhat)[2], qsizetype (&at)[2], qsizetype AFrom, qsizetype *ALength = nullptr)
    {
        qsizetype best = -1;
        for (int i = 0; i < 2; ++i) {
            if (at[i] != -1 && at[i] < AFrom)
                at[i] = -2; // stale
            if (at[i] == -2)
                at[i] = FText.indexOf(AWhat[i], AFrom, CI);
            if (at[i] >= 0 && (best < 0 || at[i] < best)) {
                best = at[i];
                if (ALength)
                    *ALength = AWhat[i].size();
            }
        }
        return best;
    }

    QStringView FText;
    QStringView FOpen[2];
    QStringView FClose[2];
    qsizetype FOpenAt[2] = {-2, -2}; // -2: not searched yet, -1: none left
    qsizetype FCloseAt[2] = {-2, -2};
    qsizetype FPos = 0;
    bool FDone = false;
};

} // namespace

QString DetectHtmlContentOfData(const QByteArray &AData)
{
    QByteArray encoding = BomEncoding(AData);
    if (encoding.isEmpty())
        encoding = LooksUtf8(AData) ? QByteArray("UTF-8") : QByteArray("ISO-8859-1");
    return MatchContentDeclaration(Decode(AData, encoding));
}

QString DetectHtmlContent(const QString &AFileName)
{
    return DetectHtmlContentOfData(ReadBounded(AFileName));
}

QByteArray HtmlCharset(const QString &ADeclaration)
{
    static const QRegularExpression charset(QStringLiteral("charset\\W+([\\w-]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = charset.match(ADeclaration);
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

QByteArray CheckedHtmlEncoding(const QByteArray &AName)
{
    if (!QStringDecoder(AName.constData()).isValid())
        throw EEncodingError(QStringLiteral("Unknown encoding \"%1\"").arg(QString::fromLatin1(AName)));
    return AName;
}

QString DecodeHtmlText(const QByteArray &AData, const QByteArray &AEncoding)
{
    const QByteArray bom = BomEncoding(AData);
    return Decode(AData, bom.isEmpty() ? AEncoding : bom);
}

bool ParseHtmlTable(const QString &AText, std::vector<QStringList> &ARows)
{
    ARows.clear();
    QStringView inner;
    if (!MatchLastTable(AText, inner))
        return false;
    qsizetype cols = -1;
    TTagScanner rowScanner(inner, u"<tr", u"<tr", u"</tr>", u"</tr>");
    QStringView rowText;
    while (rowScanner.Next(rowText)) {
        QStringList cells;
        TTagScanner cellScanner(rowText, u"<td", u"<th", u"</td>", u"</th>");
        QStringView cellText;
        while (cellScanner.Next(cellText))
            cells.append(cellText.toString());
        if (cols < 0)
            cols = cells.size();
        if (cells.size() != cols)
            continue;
        bool anyText = false;
        for (const QString &cell : cells)
            anyText = anyText || !cell.isEmpty();
        if (anyText)
            ARows.push_back(std::move(cells));
    }
    return !ARows.empty() && cols > 0;
}

bool ParseHtmlTableFile(const QString &AFileName, const QByteArray &AEncoding, std::vector<QStringList> &ARows)
{
    ARows.clear();
    const QByteArray data = ReadBounded(AFileName);
    if (data.isEmpty())
        return false;
    return ParseHtmlTable(DecodeHtmlText(data, AEncoding), ARows);
}
