#include "Exporters.h"

#include "zkConstants.h"
#include "zkUiServices.h"

#include <QRegularExpression>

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
            qsizetype next = line.indexOf(ASeparator, pos);
            QString field;
            bool quoted = false;
            if (line.mid(pos, 1) == QLatin1String("\"")) {
                // Quoted: up to a quote that is not doubled, followed by the separator or the end.
                QString text;
                qsizetype i = pos + 1;
                bool closed = false;
                while (i < line.size()) {
                    if (line.at(i) == u'"') {
                        if (i + 1 < line.size() && line.at(i + 1) == u'"') {
                            text += u'"';
                            i += 2;
                            continue;
                        }
                        closed = i + 1 == line.size() || line.at(i + 1) == ASeparator;
                        break;
                    }
                    text += line.at(i++);
                }
                if (closed) {
                    quoted = true;
                    field = text;
                    next = i + 1 == line.size() ? -1 : i + 1;
                }
            }
            if (!quoted)
                field = line.mid(pos, next < 0 ? -1 : next - pos);
            fields << field;
            if (next < 0)
                break;
            pos = next + 1;
        }
        rows << fields;
    }
    return rows;
}
