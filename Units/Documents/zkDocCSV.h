#pragma once

#include "zkDocument.h"

#include <QList>
#include <QStringView>

// A CSV file that cannot be read as text.
ZK_DECLARE_EXCEPTION(ECsvError, Exception)

// The document of the "CSV" kind: a delimited text file read into the grid array
// (or, with IsDataSet, into the data set).
class TDocCSV : public TDocument
{
    ZK_DOCUMENT_CLASS(TDocCSV)

public:
    // Files above this size are refused rather than exhausting memory.
    static constexpr qint64 MaxFileSize = qint64(1) << 30;
    // How many line numbers the dropped-lines report lists.
    static constexpr int ReportedLineNumbers = 10;

    TDocCSV();

    QString GetFileTypes() const override;
    QString GetFilterString() const override;
    bool LoadFromFile(const QString &AFileName) override;
    bool Reload() override;

    QChar Delimiter() const { return FDelimiter; }
    void SetDelimiter(QChar AValue) { FDelimiter = AValue; }
    QChar QuoteChar() const { return FQuoteChar; }
    void SetQuoteChar(QChar AValue) { FQuoteChar = AValue; }

    bool ParseFile(const QString &AFileName, QChar ADelimiter, QChar AQuoteChar);

    // Weighted vote over a sample of the lines; `ADelimiter` and `AFieldCount` are left
    // alone for two lines or fewer.
    static void GuessCsvDelimiter(const QList<QStringView> &ALines, QChar &ADelimiter, int &AFieldCount);

    // The building blocks of ParseFile, open to tests.
    static void RepairQuotedCommas(QString &AText);
    static void RepairBareLineFeeds(QString &AText);
    static QList<QStringView> SplitLines(QStringView AText);
    static QList<QStringView> SplitQuoted(QStringView ALine, QChar ADelimiter, QChar AQuoteChar);
    static QString Unquoted(QStringView APart);
    static QStringView TrimLine(QStringView ALine, QChar ADelimiter);

    // Lines of the last load that had a different number of fields (1-based line numbers,
    // at most ReportedLineNumbers of them) and how many there were in all.
    int DroppedLineCount() const { return FDroppedLineCount; }
    const QList<int> &DroppedLines() const { return FDroppedLines; }

private:
    QString ReadText(const QString &AFileName) const;
    void NoteDropped(int ALineIndex);
    void ReportDropped(const QString &AFileName, int AFieldCount, int ALineCount) const;

    QChar FDelimiter = QLatin1Char(';');
    QChar FQuoteChar = QLatin1Char('"');
    int FDroppedLineCount = 0;
    QList<int> FDroppedLines;
};
