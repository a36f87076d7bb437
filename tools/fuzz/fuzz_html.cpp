// HTML pages under a workbook extension: declaration, charset, decoding and the last table.
#include "Workbook/HtmlTable.h"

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
    std::vector<QStringList> rows;
    ParseHtmlTable(DecodeHtmlText(bytes, encoding), rows);
    return 0;
}
