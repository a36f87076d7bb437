// REST replies: a body as the online base's response holds it, read as JSON, then
// the Sheets client's readers of it: the spreadsheet with its sheets, and the rows of a
// "values" reply as a grid. The first byte picks the status; a body beyond the
// client's size cap never reaches the readers.
#include "FuzzSupport.h"

#include "Foundation/Text/zkJsonHelpers.h"
#include "GoogleApi/Google.Sheets.h"
#include "GoogleApi/GoogleApi.h"
#include "Online/zkRest.h"
#include "Platform/Exception.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzStartApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray body(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    if (body.size() > TRESTClient::DefaultMaxResponseBytes)
        return 0;
    TRESTResponse response;
    const int status = data[0] % 2 ? 200 : 400 + data[0] % 100;
    response.Fill(status, QStringLiteral("Status"), body, QStringLiteral("application/json; charset=utf-8"),
                  {{"Content-Type", "application/json"}});
    FUZZ_CHECK(response.IsSuccess() == (status == 200));
    FUZZ_CHECK(response.RawBytes() == body);
    TJsonValue *json = response.JSONValue();
    const std::unique_ptr<TJsonValue> direct = body.trimmed().isEmpty() ? nullptr : TryParseJson(body);
    FUZZ_CHECK(bool(json) == bool(direct));
    if (!json)
        return 0;
    FUZZ_CHECK(json->ToJson() == direct->ToJson());
    FUZZ_CHECK(response.JSONValue() == json); // read once

    try {
        const TSpreadSheet sheet(json);
        for (const auto &one : sheet.SheetList()) {
            FUZZ_CHECK(one);
            const TSheet *found = sheet.GetSheetByTitle(one->Title());
            FUZZ_CHECK(found);
            FUZZ_CHECK(found->Title().compare(one->Title(), Qt::CaseInsensitive) == 0);
            (void)TSpreadSheetService::SheetRange(one->Title(), one->ColumnCount(), one->RowCount());
        }
    } catch (const Exception &) {}

    if (const TJsonValue *values = json->FindValue(QStringLiteral("values"))) {
        if (const TJsonArray *rows = values->As<TJsonArray>()) {
            try {
                const TGridArray grid = TGoogleSheetsClient::ValuesToGrid(*rows);
                FUZZ_CHECK(grid.size() == rows->Count());
                FUZZ_CHECK(qint64(grid.size()) * grid.ColumnCount() <= TGoogleSheetsClient::MaxSheetCells);
            } catch (const Exception &) {}
        }
    }
    return 0;
}
