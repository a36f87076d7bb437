#include "zkDocCSV.h"

#include "FMX.Translation.h"
#include "zkDbgReports.h"
#include "zkFunctions.h"
#include "zkUiServices.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>

ZK_DOCUMENT_CLASS_IMPL(TDocCSV)

namespace {

const QChar Quote = QLatin1Char('"');
const QChar CR = QLatin1Char('\r');
const QChar LF = QLatin1Char('\n');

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

bool TDocCSV::LoadFromFile(const QString &AFileName)
{
    TDocument::LoadFromFile(AFileName);
    const bool loaded = ParseFile(AFileName, Delimiter(), QuoteChar());
    UpdateName(QString());
    return loaded;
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
    const qsizetype n = AText.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = AText[i];
        if (ch != CR && ch != LF)
            continue;
        lines.append(AText.mid(start, i - start));
        if (ch == CR && i + 1 < n && AText[i + 1] == LF)
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(AText.mid(start));
    return lines;
}

// A delimiter between two quote characters does not split; the quotes stay in the parts.
QList<QStringView> TDocCSV::SplitQuoted(QStringView ALine, QChar ADelimiter, QChar AQuoteChar)
{
    QList<QStringView> parts;
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < ALine.size(); ++i) {
        const QChar ch = ALine[i];
        if (ch == AQuoteChar)
            quoted = !quoted;
        else if (ch == ADelimiter && !quoted) {
            parts.append(ALine.mid(start, i - start));
            start = i + 1;
        }
    }
    parts.append(ALine.mid(start));
    return parts;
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
    // For a long file the sample lies just after its first third.
    const qsizetype hi = std::min(count - 1, (count - 1) / 3 + 100);
    const qsizetype lo = std::max<qsizetype>(0, hi - 100);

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
        for (qsizetype i = lo; i <= hi; ++i) {
            const qsizetype n = ALines[i].count(candidate.Delimiter) + 1;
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

QString TDocCSV::ReadText(const QString &AFileName) const
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw ECsvError(QStringLiteral("File %1 cannot be read: %2").arg(AFileName, file.errorString()));
    if (file.size() > MaxFileSize)
        throw ECsvError(QStringLiteral("File %1 is larger than %2 MB").arg(AFileName).arg(MaxFileSize >> 20));
    QByteArray bytes = file.readAll();
    file.close();

    // The whole buffer decides, not its first bytes: a long ASCII header would
    // otherwise hide the encoding of the rows below it.
    const TTextEncoding encoding = DetectBytesEncoding(bytes, true);
    QString text = DecodeText(bytes, encoding);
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

void TDocCSV::ReportDropped(const QString &AFileName, int AFieldCount, int ALineCount) const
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
    UserInterface().ShowMessage(TMsgDlgType::mtWarning, fill(translator ? translator->Text(format) : format));
}

bool TDocCSV::ParseFile(const QString &AFileName, QChar ADelimiter, QChar AQuoteChar)
{
    FDroppedLineCount = 0;
    FDroppedLines.clear();

    QString text = ReadText(AFileName);
    RepairQuotedCommas(text);
    RepairBareLineFeeds(text);
    const QList<QStringView> lines = SplitLines(text);
    ClearData();

    QChar d = ADelimiter;
    int k = 0;
    if (ADelimiter == QLatin1Char(';') && lines.size() > 2) {
        GuessCsvDelimiter(lines, d, k);
    } else if (ADelimiter != QLatin1Char(';')) {
        // A delimiter that was set: the first line with content fixes the field count.
        for (const QStringView line : lines) {
            const QStringView trimmed = TrimLine(line, d);
            if (!trimmed.isEmpty()) {
                k = int(SplitQuoted(trimmed, d, AQuoteChar).size());
                break;
            }
        }
    }
    if (k <= 0 && lines.isEmpty())
        return false;

    // Every non-empty line from `first` on with exactly k fields becomes a record;
    // the others are noted as dropped.
    const auto forEachRecord = [&](qsizetype first, const auto &addRecord) {
        for (qsizetype i = first; i < lines.size(); ++i) {
            const QStringView line = TrimLine(lines[i], d);
            if (line.isEmpty())
                continue;
            const QList<QStringView> parts = SplitQuoted(line, d, AQuoteChar);
            if (parts.size() != k) {
                if (k > 0)
                    NoteDropped(int(i));
                continue;
            }
            addRecord(parts);
        }
    };

    bool loaded = false;
    if (!IsDataSet()) {
        FData.reserve(lines.size());
        forEachRecord(0, [&](const QList<QStringView> &parts) {
            TGridRow row;
            row.reserve(k);
            for (const QStringView part : parts)
                row.append(Unquoted(part));
            FData.append(std::move(row));
        });
        FData.squeeze();
        loaded = !FData.isEmpty() && k >= 1;
    } else {
        TzkDataSet &dataSet = GetDataSet();
        QStringList names;
        const QStringView header = lines.isEmpty() ? QStringView() : lines.first();
        for (const QStringView part : SplitQuoted(header, d, AQuoteChar))
            names << part.toString();
        dataSet.CreateColumns(names, 255);
        const int written = std::min(k, dataSet.ColCount());
        dataSet.BeginBatch(int(lines.size()));
        forEachRecord(1, [&](const QList<QStringView> &parts) {
            dataSet.Append();
            for (int j = 0; j < written; ++j)
                dataSet.SetFieldValue(j, Unquoted(parts[j]));
            dataSet.Post();
        });
        dataSet.EndBatch();
        loaded = dataSet.RowCount() >= 1 && dataSet.ColCount() >= 1;
    }
    if (loaded)
        ReportDropped(AFileName, k, int(lines.size()));
    return loaded;
}
