// HTML pages under a workbook extension: declaration, charset, decoding and the last
// table. The tables of small pages are also matched with the page's regular
// expressions, and the two must agree.
#include "Workbook/HtmlTable.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>

namespace {

bool ReferenceParse(const QString &text, std::vector<QStringList> &rows)
{
    const auto options = QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption;
    static const QRegularExpression table(QStringLiteral("^.*<table.*?>(.*?)</table>"), options);
    static const QRegularExpression row(QStringLiteral("<tr.*?>(.*?)</tr>"), options);
    static const QRegularExpression cell(QStringLiteral("<t[dh].*?>(.*?)</t[dh]>"), options);
    rows.clear();
    const QRegularExpressionMatch t = table.match(text);
    if (!t.hasMatch())
        return false;
    qsizetype cols = -1;
    for (auto r = row.globalMatch(t.captured(1)); r.hasNext();) {
        QStringList cells;
        for (auto c = cell.globalMatch(r.next().captured(1)); c.hasNext();)
            cells.append(c.next().captured(1));
        if (cols < 0)
            cols = cells.size();
        if (cells.size() != cols)
            continue;
        if (std::any_of(cells.begin(), cells.end(), [](const QString &c) { return !c.isEmpty(); }))
            rows.push_back(cells);
    }
    return !rows.empty() && cols > 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QByteArray encoding = "UTF-8";
    try {
        const QByteArray charset = HtmlCharset(DetectHtmlContentOfData(bytes));
        if (!charset.isEmpty())
            encoding = CheckedHtmlEncoding(charset);
    } catch (const EEncodingError &) {
        return 0;
    }
    const QString text = DecodeHtmlText(bytes, encoding);
    std::vector<QStringList> rows;
    const bool ok = ParseHtmlTable(text, rows);
    if (size < 2048) {
        std::vector<QStringList> expected;
        if (ReferenceParse(text, expected) != ok || expected != rows)
            std::abort();
    }
    return 0;
}
