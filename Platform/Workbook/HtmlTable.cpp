#include "HtmlTable.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

QByteArray ReadBounded(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxHtmlFileSize)
        return {};
    return file.read(MaxHtmlFileSize);
}

// The encoding a byte-order mark names; empty without one.
QByteArray BomEncoding(const QByteArray &data)
{
    if (data.startsWith("\xEF\xBB\xBF"))
        return "UTF-8";
    if (data.startsWith(QByteArray("\xFF\xFE\x00\x00", 4)))
        return "UTF-32LE";
    if (data.startsWith(QByteArray("\x00\x00\xFE\xFF", 4)))
        return "UTF-32BE";
    if (data.startsWith("\xFF\xFE"))
        return "UTF-16LE";
    if (data.startsWith("\xFE\xFF"))
        return "UTF-16BE";
    return {};
}

// Valid UTF-8 with at least one multi-byte sequence in the first 127 bytes.
bool LooksUtf8(const QByteArray &data)
{
    const QByteArray sample = data.left(127);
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

QString Decode(const QByteArray &data, const QByteArray &encoding)
{
    QStringDecoder decoder(encoding.constData());
    if (!decoder.isValid())
        throw EEncodingError(QStringLiteral("Unknown encoding \"%1\"").arg(QString::fromLatin1(encoding)));
    return decoder.decode(data);
}

} // namespace

QString DetectHtmlContentOfData(const QByteArray &data)
{
    QByteArray encoding = BomEncoding(data);
    if (encoding.isEmpty())
        encoding = LooksUtf8(data) ? QByteArray("UTF-8") : QByteArray("ISO-8859-1");
    const QString text = Decode(data, encoding);
    static const QRegularExpression declaration(
        QStringLiteral("content.+?['\"]text\\/html[^'\"]+"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = declaration.match(text);
    return match.hasMatch() ? match.captured(0) : QString();
}

QString DetectHtmlContent(const QString &fileName)
{
    return DetectHtmlContentOfData(ReadBounded(fileName));
}

QByteArray HtmlCharset(const QString &declaration)
{
    static const QRegularExpression charset(QStringLiteral("charset\\W+([\\w-]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = charset.match(declaration);
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

QByteArray CheckedHtmlEncoding(const QByteArray &name)
{
    if (!QStringDecoder(name.constData()).isValid())
        throw EEncodingError(QStringLiteral("Unknown encoding \"%1\"").arg(QString::fromLatin1(name)));
    return name;
}

QString DecodeHtmlText(const QByteArray &data, const QByteArray &encoding)
{
    const QByteArray bom = BomEncoding(data);
    return Decode(data, bom.isEmpty() ? encoding : bom);
}

bool ParseHtmlTable(const QString &text, std::vector<QStringList> &rows)
{
    constexpr auto options =
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption;
    // The greedy start makes the match the last table of the page.
    static const QRegularExpression tablePattern(QStringLiteral("^.*<table.*?>(.*?)</table>"), options);
    static const QRegularExpression rowPattern(QStringLiteral("<tr.*?>(.*?)</tr>"), options);
    static const QRegularExpression cellPattern(QStringLiteral("<t[dh].*?>(.*?)</t[dh]>"), options);

    rows.clear();
    const QRegularExpressionMatch table = tablePattern.match(text);
    if (!table.hasMatch())
        return false;
    const QString inner = table.captured(1);
    qsizetype cols = -1;
    for (auto rowIt = rowPattern.globalMatch(inner); rowIt.hasNext();) {
        const QString rowText = rowIt.next().captured(1);
        QStringList cells;
        for (auto cellIt = cellPattern.globalMatch(rowText); cellIt.hasNext();)
            cells.append(cellIt.next().captured(1));
        if (cols < 0)
            cols = cells.size();
        if (cells.size() != cols)
            continue;
        bool anyText = false;
        for (const QString &cell : cells)
            anyText = anyText || !cell.isEmpty();
        if (anyText)
            rows.push_back(std::move(cells));
    }
    return !rows.empty() && cols > 0;
}

bool ParseHtmlTableFile(const QString &fileName, const QByteArray &encoding, std::vector<QStringList> &rows)
{
    rows.clear();
    const QByteArray data = ReadBounded(fileName);
    if (data.isEmpty())
        return false;
    return ParseHtmlTable(DecodeHtmlText(data, encoding), rows);
}
