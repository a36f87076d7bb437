#include "Documents/zkDocCSV.h"

#include "Foundation/Vocabulary/FMX.Translation.h"
#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkFunctions.h"
#include "Foundation/Runtime/zkGlobals.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

ZK_DOCUMENT_CLASS_IMPL(TDocCSV)

namespace {

const QChar Quote = QLatin1Char('"');
const QChar CR = QLatin1Char('\r');
const QChar LF = QLatin1Char('\n');

// Walks the lines of a text without keeping them: lines end at CR LF, CR or LF, and a
// break at the very end adds no empty line.
class TCsvLines
{
public:
    explicit TCsvLines(QStringView AText)
        : FText(AText)
    {
    }

    bool Next(QStringView &ALine)
    {
        const qsizetype n = FText.size();
        if (FPos >= n)
            return false;
        const QChar *c = FText.data();
        qsizetype i = FPos;
        while (i < n && c[i] != CR && c[i] != LF)
            ++i;
        ALine = FText.mid(FPos, i - FPos);
        if (i < n && c[i] == CR && i + 1 < n && c[i + 1] == LF)
            ++i;
        FPos = i + 1;
        return true;
    }

private:
    QStringView FText;
    qsizetype FPos = 0;
};

// What the heap takes for a block of `ABytes`: the allocator's header, rounded to 16.
qint64 HeapBlock(qint64 ABytes)
{
    return std::max<qint64>(32, (ABytes + 8 + 15) & ~qint64(15));
}

// A string of its own: the shared-data header, the characters and the terminating null.
qint64 StringBytes(qsizetype ALength)
{
    return HeapBlock(16 + 2 * (qint64(ALength) + 1));
}

// Equal short cells of a column share one string. Columns repeat their values (dates,
// regions, flags), and a string of its own costs a heap block of at least 32 bytes,
// the most of what a short cell takes. The table is bounded; once it is three quarters
// full, new values get strings of their own.
class TCellPool
{
public:
    // The cell's string; `ABytes` grows by what a new string takes.
    QString Take(QStringView AText, qint64 &ABytes)
    {
        if (AText.isEmpty())
            return QStringLiteral(""); // empty, not null, as the cells were always made
        if (AText.size() > MaxPooledLength) {
            ABytes += StringBytes(AText.size());
            return AText.toString();
        }
        if (FSlots.empty()) {
            FSlots.resize(Slots);
            ABytes += HeapBlock(qint64(sizeof(TSlot)) * Slots);
        }
        // Seeded per process, so a file cannot be made of colliding values.
        const size_t hash = qHash(AText, QHashSeed::globalSeed());
        for (size_t i = hash & (Slots - 1);; i = (i + 1) & (Slots - 1)) {
            TSlot &slot = FSlots[i];
            if (slot.Text.isNull()) {
                ABytes += StringBytes(AText.size());
                if (FUsed >= Slots / 4 * 3)
                    return AText.toString();
                slot.Hash = hash;
                slot.Text = AText.toString();
                ++FUsed;
                return slot.Text;
            }
            if (slot.Hash == hash && slot.Text == AText)
                return slot.Text;
        }
    }

private:
    static constexpr qsizetype MaxPooledLength = 32;
    static constexpr size_t Slots = 2048; // a power of two

    struct TSlot
    {
        size_t Hash = 0;
        QString Text; // null: free
    };
    std::vector<TSlot> FSlots;
    size_t FUsed = 0;
};

// The cells of one load: unquoted and shared through a pool per column (the first
// PooledColumns columns; a table wider than that is rare and would cost pools).
class TCellMaker
{
public:
    explicit TCellMaker(int AColumns)
        : FPools(std::size_t(std::min(AColumns, PooledColumns)))
    {
    }

    QString Make(int AColumn, QStringView APart)
    {
        QStringView text = APart;
        if (APart.size() >= 2 && APart.front() == Quote && APart.back() == Quote) {
            text = APart.mid(1, APart.size() - 2);
            if (text.contains(Quote)) {
                FScratch = TDocCSV::Unquoted(APart);
                text = FScratch;
            }
        }
        if (std::size_t(AColumn) < FPools.size())
            return FPools[std::size_t(AColumn)].Take(text, Bytes);
        if (!text.isEmpty())
            Bytes += StringBytes(text.size());
        return text.toString();
    }

    // What the strings made so far take.
    qint64 Bytes = 0;

private:
    static constexpr int PooledColumns = 256;
    std::vector<TCellPool> FPools;
    QString FScratch;
};

// The position of the first byte that is not ASCII, or the size: eight bytes a step.
qsizetype FirstNonAscii(const QByteArray &ABytes)
{
    const char *data = ABytes.constData();
    const qsizetype n = ABytes.size();
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 word;
        std::memcpy(&word, data + i, 8);
        if (word & 0x8080808080808080ULL)
            break;
    }
    while (i < n && uchar(data[i]) < 0x80)
        ++i;
    return i;
}

// The sample of the first 127 bytes decides: a byte-order mark, else UTF-8 when it holds
// valid UTF-8 text, else the 8-bit code page. Only a pure ASCII sample says nothing, and
// then the whole file decides, since a long ASCII header may hide Cyrillic rows. A
// stray invalid byte in a UTF-8 file later becomes U+FFFD.
TTextEncoding CsvEncoding(const QByteArray &ABytes)
{
    QBuffer buffer;
    buffer.setData(ABytes);
    buffer.open(QIODevice::ReadOnly);
    TTextEncoding encoding = TTextEncoding::Utf8;
    DetectStreamEncoding(buffer, encoding);
    const qsizetype ascii = FirstNonAscii(ABytes);
    if (ascii < std::min<qsizetype>(ABytes.size(), 127))
        return encoding;
    if (ascii == ABytes.size())
        return TTextEncoding::Utf8;
    // The ASCII start has no byte-order mark and is valid in every encoding: the rest decides.
    return DetectBytesEncoding(QByteArray::fromRawData(ABytes.constData() + ascii, ABytes.size() - ascii), true);
}

// Reading and decoding go by blocks, so that a long file shows its progress and can be
// cancelled on the way: some 64 of them, of 64 KB to 4 MB.
qint64 TextBlock(qint64 ASize)
{
    return std::clamp<qint64>(ASize / 64, qint64(64) << 10, qint64(4) << 20);
}

// The shares of a load's progress, in percent: reading the file, decoding it, the
// passes that repair and count its lines; the records take the rest.
constexpr double ReadEnd = 8;
constexpr double DecodeEnd = 22;
constexpr double ScanEnd = 30;

// The first and last line of the delimiter guess's sample of `ACount` lines: at most
// 101 lines, for a long file those just after the end of its first third.
void GuessSample(qsizetype ACount, qsizetype &ALo, qsizetype &AHi)
{
    AHi = std::min(ACount - 1, (ACount - 1) / 3 + 100);
    ALo = std::max<qsizetype>(0, AHi - 100);
}

// The weighted vote over the sample lines: the candidate and field count that first
// reach the highest single total; ties go to the earlier candidate and line.
void VoteCsvDelimiter(const QList<QStringView> &ASample, QChar &ADelimiter, int &AFieldCount)
{
    struct TCandidate
    {
        QChar Delimiter;
        int Weight;
    };
    static const TCandidate candidates[] = {
        {QLatin1Char('\t'), 10}, {QLatin1Char(';'), 10}, {QLatin1Char('|'), 10}, {QLatin1Char(','), 3}, {QLatin1Char(' '), 5}};

    ADelimiter = QLatin1Char(';');
    AFieldCount = 1;
    int best = -1;
    for (const TCandidate &candidate : candidates) {
        std::array<int, 101> votes{};
        for (const QStringView line : ASample) {
            const qsizetype n = line.count(candidate.Delimiter) + 1;
            if (n < 2 || n > 100)
                continue;
            votes[std::size_t(n)] += candidate.Weight;
            if (votes[std::size_t(n)] > best) {
                best = votes[std::size_t(n)];
                AFieldCount = int(n);
                ADelimiter = candidate.Delimiter;
            }
        }
    }
}

} // namespace

TDocCSV::TDocCSV()
{
    UpdateName(QString());
}

QString TDocCSV::GetFileTypes() const
{
    return QStringLiteral("*.csv");
}

QString TDocCSV::GetFilterString() const
{
    return QStringLiteral("CSV(*.csv)|*.csv");
}

// A file that fails to load leaves the document on the previous one, path included.
bool TDocCSV::LoadFromFile(const QString &AFileName)
{
    return LoadKeepingIdentity(AFileName, [&] {
        TDocument::LoadFromFile(AFileName);
        if (!ParseFile(AFileName, Delimiter(), QuoteChar()))
            return false;
        UpdateName(QString());
        return true;
    });
}

bool TDocCSV::Reload()
{
    if (FullPath().isEmpty())
        return false;
    return ParseFile(FullPath(), Delimiter(), QuoteChar());
}

// Every quote-comma-quote becomes quote-semicolon-quote, walking down from the
// second-to-last character to the third, as files that quote every field expect.
void TDocCSV::RepairQuotedCommas(QString &AText)
{
    QChar *s = AText.data();
    for (qsizetype i = AText.size() - 2; i >= 2;) {
        if (s[i] == QLatin1Char(',') && s[i - 1] == Quote && s[i + 1] == Quote) {
            s[i] = QLatin1Char(';');
            i -= 3;
        } else {
            --i;
        }
    }
}

// In a CR LF file a bare line feed can only come from a line break inside a quoted
// field: it becomes a blank so that the record stays on one line.
void TDocCSV::RepairBareLineFeeds(QString &AText)
{
    const qsizetype n = AText.size();
    const QChar *c = AText.constData();
    bool crlf = false;
    for (qsizetype i = n - 2; i >= 1 && !crlf; --i)
        crlf = c[i] == LF && c[i - 1] == CR;
    if (!crlf)
        return;
    // The same span as the search above: from the second character to the second-to-last.
    QChar *s = AText.data();
    for (qsizetype i = 1; i <= n - 2; ++i)
        if (s[i] == LF && s[i - 1] != CR)
            s[i] = QLatin1Char(' ');
}

// Lines end at CR LF, CR or LF; a break at the very end adds no empty line.
QList<QStringView> TDocCSV::SplitLines(QStringView AText)
{
    QList<QStringView> lines;
    TCsvLines cursor(AText);
    for (QStringView line; cursor.Next(line);)
        lines.append(line);
    return lines;
}

// A delimiter between two quote characters does not split; the quotes stay in the parts.
QList<QStringView> TDocCSV::SplitQuoted(QStringView ALine, QChar ADelimiter, QChar AQuoteChar)
{
    QList<QStringView> parts;
    SplitQuotedInto(ALine, ADelimiter, AQuoteChar, parts);
    return parts;
}

void TDocCSV::SplitQuotedInto(QStringView ALine, QChar ADelimiter, QChar AQuoteChar, QList<QStringView> &AParts)
{
    AParts.clear();
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < ALine.size(); ++i) {
        const QChar ch = ALine[i];
        if (ch == AQuoteChar)
            quoted = !quoted;
        else if (ch == ADelimiter && !quoted) {
            AParts.append(ALine.mid(start, i - start));
            start = i + 1;
        }
    }
    AParts.append(ALine.mid(start));
}

QString TDocCSV::Unquoted(QStringView APart)
{
    if (APart.size() >= 2 && APart.front() == Quote && APart.back() == Quote) {
        QString text = APart.mid(1, APart.size() - 2).toString();
        text.replace(QStringLiteral("\"\""), QStringLiteral("\""));
        return text;
    }
    return APart.toString();
}

// Control characters and blanks go at both ends; with the Tab delimiter tabs stay,
// since they separate empty first or last fields.
QStringView TDocCSV::TrimLine(QStringView ALine, QChar ADelimiter)
{
    const auto trimmable = [ADelimiter](QChar ch) {
        return ch.unicode() <= 0x20 && !(ch == ADelimiter && ch == QLatin1Char('\t'));
    };
    qsizetype begin = 0;
    qsizetype end = ALine.size();
    while (begin < end && trimmable(ALine[begin]))
        ++begin;
    while (end > begin && trimmable(ALine[end - 1]))
        --end;
    return ALine.mid(begin, end - begin);
}

void TDocCSV::GuessCsvDelimiter(const QList<QStringView> &ALines, QChar &ADelimiter, int &AFieldCount)
{
    const qsizetype count = ALines.size();
    if (count <= 2)
        return;
    qsizetype lo = 0;
    qsizetype hi = 0;
    GuessSample(count, lo, hi);
    VoteCsvDelimiter(ALines.mid(lo, hi - lo + 1), ADelimiter, AFieldCount);
}

TCsvLimits &TDocCSV::Limits()
{
    static TCsvLimits limits;
    return limits;
}

QString TDocCSV::ReadText(const QString &AFileName)
{
    TFeedback &feedback = LoadFeedback();
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw ECsvError(QStringLiteral("File %1 cannot be read: %2").arg(AFileName, file.errorString()));
    const qint64 maxSize = Limits().MaxFileSize;
    const auto tooLarge = [&] {
        return ECsvError(QStringLiteral("File %1 is larger than %2 MB").arg(AFileName).arg(maxSize >> 20));
    };
    if (file.size() > maxSize)
        throw tooLarge();
    QByteArray bytes;
    {
        const TFeedbackPart part(feedback, 0, ReadEnd);
        const qint64 expected = file.size();
        const qint64 block = TextBlock(expected);
        bytes.resize(expected);
        qint64 got = 0;
        for (;;) {
            if (got == bytes.size()) {
                // A file that grows while it is read: take what comes, within the bound.
                if (got >= maxSize + 1 || file.atEnd())
                    break;
                bytes.resize(std::min(maxSize + 1, got + block));
            }
            const qint64 n = file.read(bytes.data() + got, std::min(block, bytes.size() - got));
            if (n < 0)
                throw ECsvError(QStringLiteral("File %1 cannot be read: %2").arg(AFileName, file.errorString()));
            if (n == 0)
                break;
            got += n;
            feedback.Advance(got, std::max(expected, got));
        }
        bytes.resize(got);
        if (got > maxSize)
            throw tooLarge();
    }
    file.close();

    QString text;
    {
        const TFeedbackPart part(feedback, ReadEnd, DecodeEnd);
        // The decoder drops a leading byte-order mark of its own encoding.
        QStringDecoder decoder(EncodingName(CsvEncoding(bytes)).constData());
        text.resize(decoder.requiredSpace(bytes.size()));
        QChar *const begin = text.data();
        QChar *end = begin;
        const qint64 block = TextBlock(bytes.size());
        for (qint64 at = 0; at < bytes.size(); at += block) {
            const qint64 n = std::min(block, bytes.size() - at);
            end = decoder.appendToBuffer(end, QByteArrayView(bytes).sliced(at, n));
            feedback.Advance(at + n, bytes.size());
        }
        text.truncate(end - begin);
    }
    bytes = QByteArray();

    const bool blank = std::all_of(text.cbegin(), text.cend(), [](QChar ch) { return ch.isSpace(); });
    if (blank)
        throw ECsvError(QStringLiteral("File %1 is empty").arg(AFileName));
    if (text.contains(QChar(0)))
        throw ECsvError(QStringLiteral("File %1 is not a text file").arg(AFileName));
    return text;
}

void TDocCSV::NoteDropped(int ALineIndex)
{
    if (FDroppedLines.size() < ReportedLineNumbers)
        FDroppedLines.append(ALineIndex + 1);
    ++FDroppedLineCount;
}

// The log and the warning for the caller say how many lines were left out and which.
void TDocCSV::ReportDropped(const QString &AFileName, int AFieldCount, int ALineCount)
{
    if (FDroppedLineCount == 0)
        return;
    QStringList numbers;
    for (int line : FDroppedLines)
        numbers << QString::number(line);
    if (FDroppedLineCount > FDroppedLines.size())
        numbers << QStringLiteral("...");
    const QString format =
        QStringLiteral("%1 of %2 lines of %3 were not loaded because they do not have %4 fields: lines %5");
    const TTranslate *translator = Translator();
    // One pass, so that a "%n" in the file name is not taken for a placeholder.
    const auto fill = [&](const QString &AFormat) {
        return AFormat.arg(QString::number(FDroppedLineCount), QString::number(ALineCount),
                           QFileInfo(AFileName).fileName(), QString::number(AFieldCount),
                           numbers.join(QStringLiteral(", ")));
    };
    AppLog().WarnValues({QStringLiteral("TDocCSV.ParseFile"), AFileName, fill(format)});
    FLoadWarning = fill(translator ? translator->Text(format) : format);
}

bool TDocCSV::ParseFile(const QString &AFileName, QChar ADelimiter, QChar AQuoteChar)
{
    const TLoadScope scope(*this);
    return RunLoadRaising(AFileName, [&] { return DoParseFile(AFileName, ADelimiter, AQuoteChar); });
}

namespace {

[[noreturn]] void RaiseTooLarge(const QString &AFileName)
{
    const QString format = QStringLiteral("File %1 is too large: its table would take more than %2 MB of memory");
    const auto fill = [&](const QString &AFormat) {
        return AFormat.arg(AFileName, QString::number(TDocCSV::Limits().MaxTableMemory >> 20));
    };
    AppLog().WarnValues({QStringLiteral("TDocCSV.ParseFile"), AFileName, fill(format)});
    throw ECsvError(fill(TzkSysUtils::TranslateText(format)));
}

} // namespace

// The lines are walked, not kept, and each record is checked against the memory bound
// as it is added; nothing of the document changes before the file has been read.
bool TDocCSV::DoParseFile(const QString &AFileName, QChar ADelimiter, QChar AQuoteChar)
{
    FDroppedLineCount = 0;
    FDroppedLines.clear();
    TFeedback &feedback = LoadFeedback();
    feedback.SetStep(LoadingStepText(AFileName));

    QString text = ReadText(AFileName);
    // Every line counts for the sample and the line numbers; lines with content bound
    // the number of records.
    qsizetype lineCount = 0;
    qsizetype contentLines = 0;
    {
        const TFeedbackPart part(feedback, DecodeEnd, ScanEnd);
        RepairQuotedCommas(text);
        feedback.Advance(1, 3);
        RepairBareLineFeeds(text);
        feedback.Advance(2, 3);
        TCsvLines cursor(text);
        for (QStringView line; cursor.Next(line); ++lineCount)
            if (!TrimLine(line, QLatin1Char('\t')).isEmpty())
                ++contentLines;
    }
    const TFeedbackPart records(feedback, ScanEnd, 100);

    QChar d = ADelimiter;
    int k = 0;
    if (ADelimiter == QLatin1Char(';') && lineCount > 2) {
        qsizetype lo = 0;
        qsizetype hi = 0;
        GuessSample(lineCount, lo, hi);
        QList<QStringView> sample;
        TCsvLines cursor(text);
        QStringView line;
        for (qsizetype i = 0; i <= hi && cursor.Next(line); ++i)
            if (i >= lo)
                sample.append(line);
        VoteCsvDelimiter(sample, d, k);
    } else if (ADelimiter != QLatin1Char(';')) {
        // A delimiter that was set: the first line with content fixes the field count.
        TCsvLines cursor(text);
        for (QStringView line; cursor.Next(line);) {
            const QStringView trimmed = TrimLine(line, d);
            if (!trimmed.isEmpty()) {
                k = int(SplitQuoted(trimmed, d, AQuoteChar).size());
                break;
            }
        }
    }
    if (k <= 0 && lineCount == 0)
        return false;

    const qint64 maxBytes = Limits().MaxTableMemory;
    TCellMaker cells(k);
    qint64 rowBytes = 0;
    const auto checkBound = [&] {
        if (rowBytes + cells.Bytes > maxBytes)
            RaiseTooLarge(AFileName);
    };

    // Every non-empty line with exactly k fields becomes a record (in data-set mode the
    // first line is the header); the others are noted as dropped.
    const auto forEachRecord = [&](bool skipFirst, const auto &addRecord) {
        QList<QStringView> parts;
        TCsvLines cursor(text);
        QStringView raw;
        bool skip = skipFirst;
        for (int i = 0; cursor.Next(raw); ++i) {
            if ((i & 1023) == 0)
                feedback.Advance(raw.data() - text.constData(), text.size());
            if (skip) {
                skip = false;
                continue;
            }
            const QStringView line = TrimLine(raw, d);
            if (line.isEmpty())
                continue;
            SplitQuotedInto(line, d, AQuoteChar, parts);
            if (parts.size() != k) {
                if (k > 0)
                    NoteDropped(i);
                continue;
            }
            addRecord(parts);
            checkBound();
        }
    };

    bool loaded = false;
    if (!IsDataSet()) {
        TGridArray grid;
        // A row: its entry in the table and its own block of k strings (as measured,
        // Qt 6.4 puts 24 bytes before a list's elements).
        const qint64 perRow = HeapBlock(24 + qint64(sizeof(QString)) * k);
        rowBytes = qint64(sizeof(TGridRow)) * contentLines;
        checkBound();
        grid.reserve(contentLines);
        forEachRecord(false, [&](const QList<QStringView> &parts) {
            TGridRow row;
            row.reserve(k);
            for (int j = 0; j < k; ++j)
                row.append(cells.Make(j, parts[j]));
            grid.append(std::move(row));
            rowBytes += perRow;
        });
        if (grid.size() < contentLines)
            grid.squeeze();
        loaded = !grid.isEmpty() && k >= 1;
        if (loaded)
            ReplaceData(std::move(grid));
    } else {
        TzkDataSet dataSet;
        QStringList names;
        QStringView header;
        TCsvLines(text).Next(header);
        for (const QStringView part : SplitQuoted(header, d, AQuoteChar))
            names << part.toString();
        dataSet.CreateColumns(names, 255);
        const int written = std::min(k, dataSet.ColCount());
        const qint64 perRecord = HeapBlock(qint64(sizeof(QVariant)) * dataSet.ColCount());
        rowBytes = qint64(sizeof(std::vector<QVariant>)) * contentLines;
        checkBound();
        dataSet.BeginBatch(int(contentLines));
        forEachRecord(true, [&](const QList<QStringView> &parts) {
            dataSet.Append();
            for (int j = 0; j < written; ++j)
                dataSet.SetFieldValue(j, cells.Make(j, parts[j]));
            dataSet.Post();
            rowBytes += perRecord;
        });
        dataSet.EndBatch();
        loaded = dataSet.RowCount() >= 1 && dataSet.ColCount() >= 1;
        if (loaded) {
            ClearData();
            *FDataSet = std::move(dataSet);
        }
    }
    if (loaded) {
        FLoadWarning.clear();
        ReportDropped(AFileName, k, int(lineCount));
    }
    return loaded;
}
