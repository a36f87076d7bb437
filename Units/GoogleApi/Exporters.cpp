#include "GoogleApi/Exporters.h"

#include "Foundation/Runtime/zkFeedback.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <algorithm>

namespace {

// A field that starts with a double quote and closes it (a doubled quote is
// one quote) right before the separator, a line end or the end of the text: its
// text, line breaks included, and the position right after the closing quote.
bool QuotedField(const QString &AText, qsizetype APos, QChar ASeparator, QString &AField, qsizetype &ANext)
{
    const qsizetype size = AText.size();
    if (APos >= size || AText.at(APos) != u'"')
        return false;
    QString field;
    for (qsizetype i = APos + 1; i < size; ++i) {
        if (AText.at(i) != u'"') {
            field += AText.at(i);
            continue;
        }
        if (i + 1 < size && AText.at(i + 1) == u'"') {
            field += u'"';
            ++i;
            continue;
        }
        if (i + 1 < size && AText.at(i + 1) != ASeparator && AText.at(i + 1) != u'\r' && AText.at(i + 1) != u'\n')
            return false;
        AField = field;
        ANext = i + 1;
        return true;
    }
    return false;
}

// A formula ("=...", such as a HYPERLINK the grid writes) may hold the separator
// inside its strings and parentheses: its field ends at the first separator
// outside them, or at ALineEnd. False when they do not close on the line.
bool FormulaField(const QString &AText, qsizetype APos, qsizetype ALineEnd, QChar ASeparator, qsizetype &ANext)
{
    if (APos >= ALineEnd || AText.at(APos) != u'=')
        return false;
    bool inString = false;
    int depth = 0;
    for (qsizetype i = APos + 1; i < ALineEnd; ++i) {
        const QChar c = AText.at(i);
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
    ANext = ALineEnd;
    return true;
}

qsizetype LineEnd(const QString &AText, qsizetype AFrom)
{
    for (qsizetype i = AFrom; i < AText.size(); ++i)
        if (AText.at(i) == u'\r' || AText.at(i) == u'\n')
            return i;
    return AText.size();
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
                            QChar ASeparator, TFeedback *AFeedback)
{
    TSheetExporter exporter(ASpreadSheetID);
    return exporter.ExportCSVText(ASheetName, ACsvText, ASeparator, AFeedback);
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
        if (AClear) {
            // From here on a cancel would leave the sheet half written: it is no longer heard.
            if (TFeedback *feedback = FClient->WorkFeedback())
                feedback->CheckCanceled();
            const TDocumentFeedbackScope uncancelled(*FClient, nullptr);
            FClient->Service().ClearSheet(
                TSpreadSheetService::SheetRange(sheet->Title(), sheet->ColumnCount(), sheet->RowCount()));
        }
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

bool TSheetExporter::ExportRows(const QString &ASpreadSheetID, const QString &ASheetName, const TSheetRows &ACells,
                                TFeedback *AFeedback)
{
    TSheetExporter exporter(ASpreadSheetID);
    return exporter.ExportCells(ASheetName, ACells, AFeedback);
}

bool TSheetExporter::ExportCSVText(const QString &ASheetName, const QString &AValue, QChar ASeparator,
                                   TFeedback *AFeedback)
{
    TSheetRows cells;
    for (const QStringList &row : SplitCSVText(AValue, ASeparator)) {
        QList<TSheetCell> &line = cells.emplace_back();
        for (const QString &field : row)
            line.append({field, false});
    }
    return ExportCells(ASheetName, cells, AFeedback);
}

bool TSheetExporter::ExportCells(const QString &ASheetName, const TSheetRows &ACells, TFeedback *AFeedback)
{
    if (!TGoogleSheetsClient::IsConfigured()) {
        UserInterface().ShowMessage(TMsgDlgType::mtWarning, GlobalStrings.GoogleByRequest);
        return false;
    }
    TWorkFeedback feedback(AFeedback);
    try {
        const TSheet *sheet = nullptr;
        {
            const TDocumentFeedbackScope lent(*FClient, feedback.Get());
            sheet = PrepareSheet(ASheetName, true);
        }
        if (!sheet)
            return false;
        if (ACells.isEmpty())
            return false;
        FClient->UpdateValues(sheet->Title(), ACells);
        return true;
    } catch (const EGoogleApiClientException &e) {
        if (e.Status() != QLatin1String("PERMISSION_DENIED"))
            throw;
        feedback.End(); // the progress goes before the message
        UserInterface().ShowMessage(TMsgDlgType::mtError, e.Message());
        return false;
    }
}

QList<QStringList> TSheetExporter::SplitCSVText(const QString &AValue, QChar ASeparator)
{
    // One pass over the whole text, not line by line: a quoted cell may hold line breaks.
    const qsizetype size = AValue.size();
    QList<QStringList> rows;
    qsizetype pos = 0;
    qsizetype lineEnd = -1;
    while (pos < size) { // the end of the last line starts no row
        QStringList fields;
        while (true) {
            QString field;
            qsizetype next = size;
            if (!QuotedField(AValue, pos, ASeparator, field, next)) {
                if (lineEnd < pos) // a new line, or a quoted cell went past the old end
                    lineEnd = LineEnd(AValue, pos);
                if (!FormulaField(AValue, pos, lineEnd, ASeparator, next)) {
                    const qsizetype at = QStringView(AValue).mid(pos, lineEnd - pos).indexOf(ASeparator);
                    next = at < 0 ? lineEnd : pos + at;
                }
                field = AValue.mid(pos, next - pos);
            }
            fields << field;
            pos = next + 1;
            if (next < size && AValue.at(next) == ASeparator)
                continue;
            if (next < size && AValue.at(next) == u'\r' && pos < size && AValue.at(pos) == u'\n')
                ++pos;
            break;
        }
        rows << fields;
    }
    return rows;
}
