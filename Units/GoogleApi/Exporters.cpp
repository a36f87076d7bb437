#include "GoogleApi/Exporters.h"

#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QRegularExpression>

namespace {

// A field that starts with a double quote and closes it (a doubled quote is
// one quote) right before the separator or the line's end: its text, and the
// position of that separator (-1 at the end).
bool QuotedField(const QString &ALine, qsizetype APos, QChar ASeparator, QString &AText, qsizetype &ANext)
{
    if (APos >= ALine.size() || ALine.at(APos) != u'"')
        return false;
    QString text;
    for (qsizetype i = APos + 1; i < ALine.size(); ++i) {
        if (ALine.at(i) != u'"') {
            text += ALine.at(i);
            continue;
        }
        if (i + 1 < ALine.size() && ALine.at(i + 1) == u'"') {
            text += u'"';
            ++i;
            continue;
        }
        if (i + 1 < ALine.size() && ALine.at(i + 1) != ASeparator)
            return false;
        AText = text;
        ANext = i + 1 < ALine.size() ? i + 1 : -1;
        return true;
    }
    return false;
}

// A formula ("=...", such as a HYPERLINK the grid writes) may hold the separator
// inside its strings and parentheses: its field ends at the first separator
// outside them. False when they do not close on the line.
bool FormulaField(const QString &ALine, qsizetype APos, QChar ASeparator, qsizetype &ANext)
{
    if (APos >= ALine.size() || ALine.at(APos) != u'=')
        return false;
    bool inString = false;
    int depth = 0;
    for (qsizetype i = APos + 1; i < ALine.size(); ++i) {
        const QChar c = ALine.at(i);
        if (c == u'"')
            inString = !inString; // a doubled quote leaves and enters again
        else if (inString)
            continue;
        else if (c == u'(')
            ++depth;
        else if (c == u')')
            depth = std::max(0, depth - 1);
        else if (c == ASeparator && depth == 0) {
            ANext = i;
            return true;
        }
    }
    if (inString || depth > 0)
        return false;
    ANext = -1;
    return true;
}

} // namespace

TSheetExporter::TSheetExporter(const QString &ASpreadSheetID)
{
    if (ASpreadSheetID.isEmpty())
        throw Exception(QStringLiteral("ASpreadSheetID.IsEmpty"));
    FClient = std::make_unique<TGoogleSheetsClient>();
    FClient->SetSpreadSheetId(ASpreadSheetID);
    FClient->SetEmail(TGoogleSheetsClient::LastEmail());
}

TSheetExporter::~TSheetExporter() = default;

bool TSheetExporter::Export(const QString &ASpreadSheetID, const QString &ASheetName, const QString &ACsvText,
                            QChar ASeparator)
{
    TSheetExporter exporter(ASpreadSheetID);
    return exporter.ExportCSVText(ASheetName, ACsvText, ASeparator);
}

TSheet *TSheetExporter::PrepareSheet(const QString &ASheetName, bool AClear)
{
    FClient->Authorize();
    TSpreadSheet &spreadSheet = FClient->SpreadSheet();
    if (spreadSheet.Title().isEmpty())
        return nullptr;
    TSheet *sheet = nullptr;
    if (!ASheetName.isEmpty())
        sheet = spreadSheet.GetSheetByTitle(ASheetName);
    else if (!spreadSheet.SheetList().empty())
        sheet = spreadSheet.SheetList().front().get();
    if (sheet) {
        if (AClear)
            FClient->Service().ClearSheet(
                TSpreadSheetService::SheetRange(sheet->Title(), sheet->ColumnCount(), sheet->RowCount()));
        return sheet;
    }
    if (ASheetName.isEmpty())
        return nullptr;
    const std::unique_ptr<TJsonValue> reply = FClient->Service().CreateSheet(ASheetName);
    const TJsonValue *added = reply ? reply->FindValue(QStringLiteral("replies[0].addSheet")) : nullptr;
    if (!added)
        return nullptr;
    spreadSheet.SheetList().push_back(std::make_unique<TSheet>(added));
    return spreadSheet.SheetList().back().get();
}

bool TSheetExporter::ExportCSVText(const QString &ASheetName, const QString &AValue, QChar ASeparator)
{
    if (!TGoogleSheetsClient::IsConfigured()) {
        UserInterface().ShowMessage(TMsgDlgType::mtWarning, GlobalStrings.GoogleByRequest);
        return false;
    }
    try {
        const TSheet *sheet = PrepareSheet(ASheetName, true);
        if (!sheet)
            return false;
        const QList<QStringList> rows = SplitCSVText(AValue, ASeparator);
        if (rows.isEmpty())
            return false;
        FClient->UpdateValues(sheet->Title(), rows);
        return true;
    } catch (const EGoogleApiClientException &e) {
        if (e.Status() != QLatin1String("PERMISSION_DENIED"))
            throw;
        UserInterface().ShowMessage(TMsgDlgType::mtError, e.Message());
        return false;
    }
}

QList<QStringList> TSheetExporter::SplitCSVText(const QString &AValue, QChar ASeparator)
{
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = AValue.split(lineEnd);
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast(); // the end of the last line starts none
    QList<QStringList> rows;
    rows.reserve(lines.size());
    for (const QString &line : std::as_const(lines)) {
        QStringList fields;
        qsizetype pos = 0;
        while (true) {
            QString field;
            qsizetype next = -1;
            if (!QuotedField(line, pos, ASeparator, field, next)) {
                if (!FormulaField(line, pos, ASeparator, next))
                    next = line.indexOf(ASeparator, pos);
                field = line.mid(pos, next < 0 ? -1 : next - pos);
            }
            fields << field;
            if (next < 0)
                break;
            pos = next + 1;
        }
        rows << fields;
    }
    return rows;
}
