// HTML pages under a workbook extension: declaration, charset, decoding and the last
// table. The tables of small pages are also matched with the page's regular
// expressions, and the two must agree.
#include "HtmlTableReference.h"
#include "Platform/Workbook/HtmlTable.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>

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
        if (ReferenceParseHtmlTable(text, expected) != ok || expected != rows)
            std::abort();
    }
    return 0;
}
