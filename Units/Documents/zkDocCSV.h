#pragma once

#include "Documents/zkDocument.h"
#include "Foundation/Runtime/zkFunctions.h"

#include <QList>
#include <QStringView>

#include <functional>

// A CSV file that cannot be read as text, or one too large to load.
ZK_DECLARE_EXCEPTION(ECsvError, Exception)

// Bounds on what a file may make the reader take.
struct TCsvLimits
{
    // Files above this size are refused before they are read.
    qint64 MaxFileSize = qint64(1) << 30;
    // The memory the loaded table may take, estimated while it is built; a file that
    // needs more is refused with a clear message.
    qint64 MaxTableMemory = qint64(4) << 30;
};

// The document of the "CSV" kind: a delimited text file read into the grid array
// (or, with IsDataSet, into the data set).
class TDocCSV : public TDocument
{
    ZK_DOCUMENT_CLASS(TDocCSV)

public:
    // The bounds every CSV document reads with.
    static TCsvLimits &Limits();
    // How many line numbers the dropped-lines report lists.
    static constexpr int ReportedLineNumbers = 10;
    // The text one thread reads at a time (bytes of a file read as bytes, else
    // characters); 0, as it is, chooses it from the text's size and the threads.
    static qsizetype &ChunkSize();

    TDocCSV();

    QString GetFileTypes() const override;
    QString GetFilterString() const override;
    bool LoadFromFile(const QString &AFileName) override;
    bool Reload() override;

    QChar Delimiter() const { return FDelimiter; }
    void SetDelimiter(QChar AValue) { FDelimiter = AValue; }
    QChar QuoteChar() const { return FQuoteChar; }
    void SetQuoteChar(QChar AValue) { FQuoteChar = AValue; }

    // A file that fails (False, ECsvError or EOutOfMemory) leaves the grid array, the
    // data set and the path as they were.
    bool ParseFile(const QString &AFileName, QChar ADelimiter, QChar AQuoteChar);

    // Weighted vote over a sample of the lines, split as the records are (a delimiter
    // between quote characters does not count); `ADelimiter` and `AFieldCount` are left
    // alone for two lines or fewer.
    static void GuessCsvDelimiter(const QList<QStringView> &ALines, QChar &ADelimiter, int &AFieldCount,
                                  QChar AQuoteChar = QLatin1Char('"'));

    // The building blocks of ParseFile, open to tests.
    static void RepairQuotedCommas(QString &AText);
    static void RepairBareLineFeeds(QString &AText);
    static QList<QStringView> SplitLines(QStringView AText);
    static QList<QStringView> SplitQuoted(QStringView ALine, QChar ADelimiter, QChar AQuoteChar);
    // SplitQuoted into a list whose storage is reused from line to line.
    static void SplitQuotedInto(QStringView ALine, QChar ADelimiter, QChar AQuoteChar, QList<QStringView> &AParts);
    static QString Unquoted(QStringView APart);
    static QStringView TrimLine(QStringView ALine, QChar ADelimiter);

    // Lines of the last load that had a different number of fields (1-based line numbers,
    // at most ReportedLineNumbers of them) and how many there were in all; LoadWarning
    // names them for the caller to show.
    int DroppedLineCount() const { return FDroppedLineCount; }
    const QList<int> &DroppedLines() const { return FDroppedLines; }

private:
    // What the read found in the bytes, searched block by block while each was in the
    // cache: where the first byte beyond ASCII is (or the size), and whether they hold a
    // byte 0, a carriage return, a quote-comma-quote.
    struct TBytesFound
    {
        qsizetype FirstNonAscii = 0;
        bool Nul = false;
        bool CarriageReturn = false;
        bool QuotedComma = false;
    };
    QByteArray ReadBytes(const QString &AFileName, TBytesFound &AFound);
    QString DecodeBytes(QByteArray &ABytes, TTextEncoding AEncoding);
    bool DoParseFile(const QString &AFileName, QChar ADelimiter, QChar AQuoteChar);
    // `AMakeLineText` makes a line decoder for one thread; `AReleaseText` lets go of the
    // text once the records are read.
    template <typename TView, typename TMakeLineText>
    bool ParseText(const QString &AFileName, TView AText, QChar ADelimiter, QChar AQuoteChar,
                   const TMakeLineText &AMakeLineText, const std::function<void()> &AReleaseText);
    void NoteDropped(int ALineIndex);
    void ReportDropped(const QString &AFileName, int AFieldCount, int ALineCount);

    QChar FDelimiter = QLatin1Char(';');
    QChar FQuoteChar = QLatin1Char('"');
    int FDroppedLineCount = 0;
    QList<int> FDroppedLines;
};
