#include "Documents/zkDocCSV.h"

#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkFunctions.h"
#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Runtime/zkParallel.h"
#include "Foundation/Vocabulary/FMX.Translation.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/mman.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

ZK_DOCUMENT_CLASS_IMPL(TDocCSV)

namespace {

const QChar Quote = QLatin1Char('"');
constexpr char16_t CR = u'\r';
constexpr char16_t LF = u'\n';

// The reader walks two kinds of text: the bytes of a file in an encoding whose ASCII
// bytes are ASCII characters (UTF-8, Windows-1251), or decoded UTF-16. Delimiters,
// quotes, line ends and blanks are ASCII, so both walks find the same lines and fields.
char16_t Unit(QChar AChar)
{
    return AChar.unicode();
}

char16_t Unit(char AChar)
{
    return char16_t(uchar(AChar));
}

// The first position from `AFrom` of the unit, or `ASize`: the C library's and Qt's
// vectorised searches.
qsizetype FindUnit(const char *AText, qsizetype AFrom, qsizetype ASize, char16_t AUnit)
{
    const void *found = std::memchr(AText + AFrom, int(AUnit), std::size_t(ASize - AFrom));
    return found ? static_cast<const char *>(found) - AText : ASize;
}

qsizetype FindUnit(const QChar *AText, qsizetype AFrom, qsizetype ASize, char16_t AUnit)
{
    const qsizetype at = QStringView(AText + AFrom, ASize - AFrom).indexOf(QChar(AUnit));
    return at < 0 ? ASize : AFrom + at;
}

// Walks the lines of a text without keeping them: lines end at CR LF, CR or LF, and a
// break at the very end adds no empty line.
template <typename TView>
class TLines
{
public:
    explicit TLines(TView AText) : FText(AText) {}

    bool Next(TView &ALine)
    {
        const qsizetype n = FText.size();
        if (FPos >= n)
            return false;
        const auto *c = FText.data();
        // Where the next CR and LF are: each searched once for all lines before it.
        if (FNextCR < FPos)
            FNextCR = FindUnit(c, FPos, n, CR);
        if (FNextLF < FPos)
            FNextLF = FindUnit(c, FPos, n, LF);
        qsizetype i = std::min(FNextCR, FNextLF);
        ALine = TView(c + FPos, i - FPos);
        if (i < n && Unit(c[i]) == CR && i + 1 < n && Unit(c[i + 1]) == LF)
            ++i;
        FPos = i + 1;
        return true;
    }

private:
    TView FText;
    qsizetype FPos = 0;
    qsizetype FNextCR = -1;
    qsizetype FNextLF = -1;
};

// Control characters and blanks go at both ends; with the Tab delimiter tabs stay,
// since they separate empty first or last fields.
template <typename TView>
TView TrimmedLine(TView ALine, char16_t ADelimiter)
{
    const auto trimmable = [ADelimiter](char16_t AUnit) {
        return AUnit <= 0x20 && !(AUnit == ADelimiter && AUnit == u'\t');
    };
    const auto *c = ALine.data();
    qsizetype begin = 0;
    qsizetype end = ALine.size();
    while (begin < end && trimmable(Unit(c[begin])))
        ++begin;
    while (end > begin && trimmable(Unit(c[end - 1])))
        --end;
    return TView(c + begin, end - begin);
}

void SetUnit(QChar &AChar, char16_t AUnit)
{
    AChar = QChar(AUnit);
}

void SetUnit(char &AChar, char16_t AUnit)
{
    AChar = char(AUnit);
}

bool HasQuotedComma(const QChar *AText, qsizetype ASize)
{
    return QStringView(AText, ASize).indexOf(u"\",\"") >= 0;
}

bool HasQuotedComma(const char *AText, qsizetype ASize)
{
    return std::string_view(AText, std::size_t(ASize)).find("\",\"") != std::string_view::npos;
}

// The marks of TDocCSV::TBytesFound's searches, a bit each.
constexpr quint8 NulMark = 1;
constexpr quint8 CarriageReturnMark = 2;
constexpr quint8 QuotedCommaMark = 4;

quint8 MarksOf(QByteArrayView ABytes)
{
    if (ABytes.isEmpty())
        return 0;
    const auto size = std::size_t(ABytes.size());
    quint8 marks = 0;
    if (std::memchr(ABytes.data(), 0, size))
        marks |= NulMark;
    if (std::memchr(ABytes.data(), '\r', size))
        marks |= CarriageReturnMark;
    if (HasQuotedComma(ABytes.data(), ABytes.size()))
        marks |= QuotedCommaMark;
    return marks;
}

// Every quote-comma-quote becomes quote-semicolon-quote, walking down from the
// second-to-last unit to the third, as files that quote every field expect.
template <typename TChar>
void RepairQuotedCommasIn(TChar *AText, qsizetype ASize)
{
    if (!HasQuotedComma(AText, ASize))
        return;
    for (qsizetype i = ASize - 2; i >= 2;) {
        if (Unit(AText[i]) == u',' && Unit(AText[i - 1]) == u'"' && Unit(AText[i + 1]) == u'"') {
            SetUnit(AText[i], u';');
            i -= 3;
        } else {
            --i;
        }
    }
}

// In a CR LF file a bare line feed can only come from a line break inside a quoted
// field: it becomes a blank so that the record stays on one line.
template <typename TChar>
void RepairBareLineFeedsIn(TChar *AText, qsizetype ASize)
{
    if (FindUnit(AText, 0, ASize, CR) == ASize)
        return; // no CR LF anywhere
    bool crlf = false;
    for (qsizetype i = ASize - 2; i >= 1 && !crlf; --i)
        crlf = Unit(AText[i]) == LF && Unit(AText[i - 1]) == CR;
    if (!crlf)
        return;
    // The same span as the search above: from the second unit to the second-to-last.
    for (qsizetype i = 1; i <= ASize - 2; ++i)
        if (Unit(AText[i]) == LF && Unit(AText[i - 1]) != CR)
            SetUnit(AText[i], u' ');
}

// A delimiter between two quote characters does not split; the quotes stay in the parts.
// True when the line has a quote character.
template <typename TParts>
bool SplitFields(QStringView ALine, char16_t ADelimiter, char16_t AQuoteChar, TParts &AParts)
{
    AParts.clear();
    const char16_t *c = ALine.utf16();
    const qsizetype n = ALine.size();
    bool quoted = false;
    bool quotes = false;
    qsizetype start = 0;
    qsizetype i = 0;
#ifdef __SSE2__
    // Eight units a step: only the delimiters and quotes among them are looked at, one by one.
    const __m128i delimiters = _mm_set1_epi16(short(ADelimiter));
    const __m128i quoteChars = _mm_set1_epi16(short(AQuoteChar));
    for (; i + 8 <= n; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c + i));
        const __m128i found = _mm_or_si128(_mm_cmpeq_epi16(units, delimiters), _mm_cmpeq_epi16(units, quoteChars));
        // Two bits a unit: the lower one of each.
        for (unsigned mask = unsigned(_mm_movemask_epi8(found)) & 0x5555u; mask != 0; mask &= mask - 1) {
            const qsizetype at = i + std::countr_zero(mask) / 2;
            if (c[at] == AQuoteChar) {
                quoted = !quoted;
                quotes = true;
            } else if (!quoted) {
                AParts.push_back(QStringView(c + start, at - start));
                start = at + 1;
            }
        }
    }
#endif
    for (; i < n; ++i) {
        const char16_t ch = c[i];
        if (ch == AQuoteChar) {
            quoted = !quoted;
            quotes = true;
        } else if (ch == ADelimiter && !quoted) {
            AParts.push_back(QStringView(c + start, i - start));
            start = i + 1;
        }
    }
    AParts.push_back(QStringView(c + start, n - start));
    return quotes;
}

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

// The text of a field: the quotes around it go and doubled ones inside become single;
// `AScratch` holds the text when it had to change.
QStringView CellText(QStringView APart, QString &AScratch)
{
    if (APart.size() >= 2 && APart.front() == Quote && APart.back() == Quote) {
        const QStringView inner = APart.mid(1, APart.size() - 2);
        if (!inner.contains(Quote))
            return inner;
        AScratch = TDocCSV::Unquoted(APart);
        return AScratch;
    }
    return APart;
}

// The values of a data-set load: unquoted and shared through a pool per column (the
// first PooledColumns columns; a table wider than that is rare and would cost pools).
class TCellMaker
{
public:
    explicit TCellMaker(int AColumns) : FPools(std::size_t(std::min(AColumns, PooledColumns))) {}

    QString Make(int AColumn, QStringView APart)
    {
        const QStringView text = CellText(APart, FScratch);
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
qsizetype FirstNonAscii(QByteArrayView ABytes)
{
    const char *data = ABytes.data();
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
TTextEncoding CsvEncoding(const QByteArray &ABytes, qsizetype AFirstNonAscii)
{
    // The sample and the few bytes that complete a character it cuts.
    QBuffer buffer;
    buffer.setData(ABytes.left(256));
    buffer.open(QIODevice::ReadOnly);
    TTextEncoding encoding = TTextEncoding::Utf8;
    DetectStreamEncoding(buffer, encoding);
    const qsizetype ascii = AFirstNonAscii;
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

// The shares of a load's progress, in percent: reading the file, decoding it (for the
// files that are decoded whole), the passes that repair and count its lines, the
// records, and joining the blocks of a grid into one table (giving back what the blocks
// took, then letting go of the building aids).
constexpr double ReadEnd = 10;
constexpr double DecodeEnd = 15;
constexpr double ScanEnd = 22;
constexpr double RecordsEnd = 75;
constexpr double JoinEnd = 89;
constexpr double TrimEnd = 92;

// The memory the blocks of a grid load take from which their heaps are given back.
constexpr qint64 TrimFrom = qint64(64) << 20;

// The UTF-16 text of each line of a file read as bytes, into one buffer that lines reuse.
class TLineDecoder
{
public:
    // A byte-order mark inside a line is a character: only the file's first is dropped,
    // and that before the lines are walked.
    // `AAscii`: every byte of the text is ASCII, so no line needs a look.
    TLineDecoder(TTextEncoding AEncoding, bool AAscii)
        : FDecoder(EncodingName(AEncoding).constData(), QStringConverter::Flag::ConvertInitialBom), FAscii(AAscii)
    {}

    // Valid until the next line.
    QStringView operator()(QByteArrayView ALine)
    {
        Release();
        return Hold(ALine);
    }

    // Lines held together: each decoded after the ones before, all valid until Release.
    // The line fits beside the lines held without moving them.
    bool HasRoom(QByteArrayView ALine) const
    {
        return FBuffer.size() + FDecoder.requiredSpace(ALine.size() + 1) <= FBuffer.capacity();
    }
    // Only with room for the line, or when no line is held.
    QStringView Hold(QByteArrayView ALine)
    {
        const qsizetype n = ALine.size();
        const qsizetype at = FBuffer.size();
        const qsizetype need = FDecoder.requiredSpace(n + 1);
        if (at == 0 && FBuffer.capacity() < need)
            FBuffer.reserve(std::max(need, HeldUnits));
        Q_ASSERT(at + need <= FBuffer.capacity());
        if (FAscii || FirstNonAscii(ALine) == n) {
            // ASCII is Latin-1: Qt widens it a block at a time, into the buffer's room.
            FBuffer.append(QLatin1String(ALine.data(), n));
        } else {
            // The line feed after it ends a sequence the line cuts short, as in the whole
            // file: it becomes U+FFFD, and the decoder starts the next line clean.
            FBuffer.resize(at + need);
            QChar *end = FDecoder.appendToBuffer(FBuffer.data() + at, ALine);
            end = FDecoder.appendToBuffer(end, "\n");
            FBuffer.truncate(end - FBuffer.constData() - 1);
            FDecoder.resetState();
        }
        return QStringView(FBuffer).sliced(at);
    }
    void Release() { FBuffer.resize(0); }

private:
    // Room for the lines of a batch of records.
    static constexpr qsizetype HeldUnits = qsizetype(1) << 15;

    QStringDecoder FDecoder;
    QString FBuffer;
    bool FAscii;
};

// The lines of a decoded text are its own texts: nothing to decode or hold.
struct TTextLine
{
    QStringView operator()(QStringView ALine) const { return ALine; }
    bool HasRoom(QStringView) const { return true; }
    QStringView Hold(QStringView ALine) const { return ALine; }
    void Release() const {}
};

// Blank: every unit a blank as QChar::isSpace counts them; bytes past ASCII are decoded
// to tell.
bool IsBlank(QStringView AText)
{
    return std::all_of(AText.cbegin(), AText.cend(), [](QChar ch) { return ch.isSpace(); });
}

bool IsBlank(QByteArrayView ABytes, TTextEncoding AEncoding)
{
    bool other = false;
    for (const char ch : ABytes) {
        const uchar u = uchar(ch);
        if (u >= 0x80)
            other = true;
        else if (!(u == ' ' || (u >= '\t' && u <= '\r')))
            return false;
    }
    if (!other)
        return true;
    QStringDecoder decoder(EncodingName(AEncoding).constData());
    const QString text = decoder.decode(ABytes);
    return IsBlank(QStringView(text));
}

// The first and last line of the delimiter guess's sample of `ACount` lines: at most
// 101 lines, for a long file those just after the end of its first third.
void GuessSample(qsizetype ACount, qsizetype &ALo, qsizetype &AHi)
{
    AHi = std::min(ACount - 1, (ACount - 1) / 3 + 100);
    ALo = std::max<qsizetype>(0, AHi - 100);
}

// The fields of a line as SplitFields cuts it: a delimiter between two quote characters
// does not count.
qsizetype FieldCount(QStringView ALine, char16_t ADelimiter, char16_t AQuoteChar)
{
    qsizetype n = 1;
    bool quoted = false;
    for (const QChar ch : ALine) {
        if (ch.unicode() == AQuoteChar)
            quoted = !quoted;
        else if (ch.unicode() == ADelimiter && !quoted)
            ++n;
    }
    return n;
}

// What the delimiter vote found.
struct TDelimiterVote
{
    QChar Delimiter = QLatin1Char(';');
    int FieldCount = 1;
    // Some candidate gave a sample line 2 to 100 fields.
    bool Found = false;
    // Some candidate gave a sample line more than 100 fields.
    bool TooManyFields = false;
};

// The weighted vote over the sample lines: the candidate and field count that first
// reach the highest single total; ties go to the earlier candidate and line. Lines are
// counted as they will be split, so a delimiter inside a quoted field does not vote.
TDelimiterVote VoteCsvDelimiter(const QList<QStringView> &ASample, QChar AQuoteChar)
{
    struct TCandidate
    {
        QChar Delimiter;
        int Weight;
    };
    static const TCandidate candidates[] = {{QLatin1Char('\t'), 10},
                                            {QLatin1Char(';'), 10},
                                            {QLatin1Char('|'), 10},
                                            {QLatin1Char(','), 3},
                                            {QLatin1Char(' '), 5}};

    TDelimiterVote vote;
    int best = -1;
    for (const TCandidate &candidate : candidates) {
        std::array<int, 101> votes{};
        for (const QStringView line : ASample) {
            const qsizetype n = FieldCount(line, candidate.Delimiter.unicode(), AQuoteChar.unicode());
            if (n > 100)
                vote.TooManyFields = true;
            if (n < 2 || n > 100)
                continue;
            votes[std::size_t(n)] += candidate.Weight;
            if (votes[std::size_t(n)] > best) {
                best = votes[std::size_t(n)];
                vote.FieldCount = int(n);
                vote.Delimiter = candidate.Delimiter;
                vote.Found = true;
            }
        }
    }
    return vote;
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

void TDocCSV::RepairQuotedCommas(QString &AText)
{
    RepairQuotedCommasIn(AText.data(), AText.size());
}

void TDocCSV::RepairBareLineFeeds(QString &AText)
{
    RepairBareLineFeedsIn(AText.data(), AText.size());
}

// Lines end at CR LF, CR or LF; a break at the very end adds no empty line.
QList<QStringView> TDocCSV::SplitLines(QStringView AText)
{
    QList<QStringView> lines;
    TLines<QStringView> cursor(AText);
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
    SplitFields(ALine, ADelimiter.unicode(), AQuoteChar.unicode(), AParts);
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

QStringView TDocCSV::TrimLine(QStringView ALine, QChar ADelimiter)
{
    return TrimmedLine(ALine, ADelimiter.unicode());
}

void TDocCSV::GuessCsvDelimiter(const QList<QStringView> &ALines, QChar &ADelimiter, int &AFieldCount, QChar AQuoteChar)
{
    const qsizetype count = ALines.size();
    if (count <= 2)
        return;
    qsizetype lo = 0;
    qsizetype hi = 0;
    GuessSample(count, lo, hi);
    const TDelimiterVote vote = VoteCsvDelimiter(ALines.mid(lo, hi - lo + 1), AQuoteChar);
    ADelimiter = vote.Delimiter;
    AFieldCount = vote.FieldCount;
}

TCsvLimits &TDocCSV::Limits()
{
    static TCsvLimits limits;
    return limits;
}

QByteArray TDocCSV::ReadBytes(const QString &AFileName, TBytesFound &AFound)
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
    const TFeedbackPart part(feedback, 0, ReadEnd);
    const qint64 expected = file.size();
    const qint64 block = TextBlock(expected);
    QByteArray bytes;
    bytes.resize(expected);
    // The size it had is read in blocks on the pool's threads, so that the fresh pages
    // of the buffer are taken in parallel, and each block is searched while it is in the
    // cache; what the file grew by comes after.
    std::atomic<bool> shorter{false};
    std::atomic<int> error{0};
    std::vector<qsizetype> nonAscii(std::size_t((expected + block - 1) / block));
    std::vector<quint8> marksOfBlocks(nonAscii.size(), 0);
    {
        TSharedProgress progress(feedback, expected);
        ParallelFor(
            nonAscii.size(),
            [&](std::size_t AIndex) {
                const qint64 from = qint64(AIndex) * block;
                const qint64 to = std::min(expected, from + block);
                for (qint64 at = from; at < to;) {
                    const ssize_t n = ::pread(file.handle(), bytes.data() + at, std::size_t(to - at), off_t(at));
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0) {
                        if (n < 0)
                            error.store(errno);
                        shorter.store(true);
                        return;
                    }
                    at += n;
                    progress.Add(n);
                }
                const QByteArrayView read(bytes.constData() + from, to - from);
                nonAscii[AIndex] = from + FirstNonAscii(read);
                marksOfBlocks[AIndex] = MarksOf(read);
            },
            [&progress](std::size_t) { progress.Report(); });
        progress.Report();
    }
    if (error.load() != 0)
        throw ECsvError(QStringLiteral("File %1 cannot be read: %2")
                            .arg(AFileName, QString::fromLocal8Bit(std::strerror(error.load()))));
    qint64 got = expected;
    if (shorter.load()) {
        // Cut while it was read: what it holds now, from its start.
        got = 0;
        bytes.resize(0);
    }
    file.seek(got);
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
    qsizetype searched = 0;
    qsizetype firstNonAscii = -1;
    quint8 marks = 0;
    if (!shorter.load()) {
        for (std::size_t i = 0; i < nonAscii.size() && firstNonAscii < 0; ++i)
            if (nonAscii[i] < std::min<qint64>(expected, qint64(i + 1) * block))
                firstNonAscii = nonAscii[i];
        for (const quint8 m : marksOfBlocks)
            marks |= m;
        // A quote-comma-quote across the end of a block.
        for (qint64 end = block; end < expected && !(marks & QuotedCommaMark); end += block)
            if (HasQuotedComma(bytes.constData() + end - 2, std::min<qint64>(end + 2, expected) - (end - 2)))
                marks |= QuotedCommaMark;
        searched = expected;
    }
    // What was not searched yet: a file read again, or what it grew by, with the two
    // bytes before it that a quote-comma-quote could start in.
    if (firstNonAscii < 0)
        firstNonAscii = searched + FirstNonAscii(QByteArrayView(bytes).sliced(searched));
    marks |= MarksOf(QByteArrayView(bytes).sliced(std::max<qsizetype>(0, searched - 2)));
    AFound.FirstNonAscii = firstNonAscii;
    AFound.Nul = marks & NulMark;
    AFound.CarriageReturn = marks & CarriageReturnMark;
    AFound.QuotedComma = marks & QuotedCommaMark;
    return bytes;
}

QString TDocCSV::DecodeBytes(QByteArray &ABytes, TTextEncoding AEncoding)
{
    TFeedback &feedback = LoadFeedback();
    const TFeedbackPart part(feedback, ReadEnd, DecodeEnd);
    // The decoder drops a leading byte-order mark of its own encoding.
    QStringDecoder decoder(EncodingName(AEncoding).constData());
    QString text;
    text.resize(decoder.requiredSpace(ABytes.size()));
    QChar *const begin = text.data();
    QChar *end = begin;
    const qint64 block = TextBlock(ABytes.size());
    for (qint64 at = 0; at < ABytes.size(); at += block) {
        const qint64 n = std::min(block, ABytes.size() - at);
        end = decoder.appendToBuffer(end, QByteArrayView(ABytes).sliced(at, n));
        feedback.Advance(at + n, ABytes.size());
    }
    text.truncate(end - begin);
    ABytes = QByteArray();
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
    LoadFeedback().AddWarning(FLoadWarning);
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

// A file in UTF-8 or the 8-bit code page is walked as its bytes, each line decoded as it
// comes; only a UTF-16 file, or a delimiter or quote beyond ASCII, has it decoded whole.
bool TDocCSV::DoParseFile(const QString &AFileName, QChar ADelimiter, QChar AQuoteChar)
{
    FDroppedLineCount = 0;
    FDroppedLines.clear();
    FLoadError.clear();
    LoadFeedback().SetStep(LoadingStepText(AFileName));

    TBytesFound found;
    QByteArray bytes = ReadBytes(AFileName, found);
    const TTextEncoding encoding = CsvEncoding(bytes, found.FirstNonAscii);
    const bool byBytes = (encoding == TTextEncoding::Utf8 || encoding == TTextEncoding::Windows1251) &&
        ADelimiter.unicode() < 0x80 && AQuoteChar.unicode() < 0x80;
    if (!byBytes) {
        QString text = DecodeBytes(bytes, encoding);
        if (IsBlank(text))
            throw ECsvError(QStringLiteral("File %1 is empty").arg(AFileName));
        if (text.contains(QChar(0)))
            throw ECsvError(QStringLiteral("File %1 is not a text file").arg(AFileName));
        RepairQuotedCommasIn(text.data(), text.size());
        RepairBareLineFeedsIn(text.data(), text.size());
        return ParseText(
            AFileName, QStringView(text), ADelimiter, AQuoteChar, [] { return TTextLine(); },
            [&text] { text = QString(); });
    }
    {
        // Each pass over the whole file is one step of its share.
        TFeedback &feedback = LoadFeedback();
        const TFeedbackPart part(feedback, ReadEnd, DecodeEnd);
        if (IsBlank(bytes, encoding))
            throw ECsvError(QStringLiteral("File %1 is empty").arg(AFileName));
        feedback.Advance(1, 4);
        // What the read found decides: a file without them is not searched again.
        if (found.Nul)
            throw ECsvError(QStringLiteral("File %1 is not a text file").arg(AFileName));
        feedback.Advance(2, 4);
        const qsizetype bom = encoding == TTextEncoding::Utf8 && bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
        if (found.QuotedComma)
            RepairQuotedCommasIn(bytes.data() + bom, bytes.size() - bom);
        feedback.Advance(3, 4);
        if (found.CarriageReturn)
            RepairBareLineFeedsIn(bytes.data() + bom, bytes.size() - bom);
    }
    const qsizetype bom = encoding == TTextEncoding::Utf8 && bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const char *const text = bytes.constData() + bom;
    const qsizetype size = bytes.size() - bom;
    return ParseText(
        AFileName, QByteArrayView(text, size), ADelimiter, AQuoteChar,
        [encoding, ascii = found.FirstNonAscii == bytes.size()] { return TLineDecoder(encoding, ascii); },
        [&bytes] { bytes = QByteArray(); });
}

namespace {

// Gives the whole pages between the two back to the system: they read as zeros after.
void DropPages(const void *ABegin, const void *AEnd)
{
#ifdef __linux__
    const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = (std::uintptr_t(ABegin) + page - 1) & ~(page - 1);
    const std::uintptr_t end = std::uintptr_t(AEnd) & ~(page - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DONTNEED);
#else
    Q_UNUSED(ABegin);
    Q_UNUSED(AEnd);
#endif
}

// A block of whole lines of the text, read by one thread.
struct TTextChunk
{
    qsizetype Begin = 0;
    qsizetype End = 0;
    qsizetype FirstLine = 0; // the index of its first line in the whole text
    qsizetype Lines = 0;
    qsizetype ContentLines = 0;
};

// The first line start at or after `AFrom`: a line starts after a LF, and after a CR that
// no LF follows, so that the lines of the blocks are those of the whole text.
template <typename TView>
qsizetype LineStartFrom(TView AText, qsizetype AFrom)
{
    const qsizetype n = AText.size();
    if (AFrom <= 0)
        return 0;
    if (AFrom >= n)
        return n;
    const auto *c = AText.data();
    const qsizetype from = AFrom - 1;
    // A window that grows, so that a file without LF is not searched to its end per block.
    for (qsizetype window = 4096;; window *= 2) {
        const qsizetype end = std::min(n, from + window);
        const qsizetype lf = FindUnit(c, from, end, LF);
        const qsizetype at = FindUnit(c, from, lf, CR);
        if (at < end)
            return Unit(c[at]) == CR && at + 1 < n && Unit(c[at + 1]) == LF ? at + 2 : at + 1;
        if (end == n)
            return n;
    }
}

template <typename TView>
TView ChunkText(TView AText, const TTextChunk &AChunk)
{
    return TView(AText.data() + AChunk.Begin, AChunk.End - AChunk.Begin);
}

// The blocks of the text, each with its count of lines and of lines with content.
template <typename TView>
std::vector<TTextChunk> CountedChunks(TView AText, qsizetype AChunkSize, TFeedback &AFeedback)
{
    std::vector<TTextChunk> chunks;
    for (qsizetype begin = 0; begin < AText.size();) {
        const qsizetype end = LineStartFrom(AText, begin + std::max<qsizetype>(1, AChunkSize));
        chunks.push_back({begin, end});
        begin = end;
    }
    ParallelFor(
        chunks.size(),
        [&](std::size_t AIndex) {
            TTextChunk &chunk = chunks[AIndex];
            TLines<TView> cursor(ChunkText(AText, chunk));
            for (TView line; cursor.Next(line); ++chunk.Lines)
                if (TrimmedLine(line, u'\t').size() > 0)
                    ++chunk.ContentLines;
        },
        [&](std::size_t ADone) { AFeedback.Advance(qint64(ADone), qint64(chunks.size())); });
    qsizetype lines = 0;
    for (TTextChunk &chunk : chunks) {
        chunk.FirstLine = lines;
        lines += chunk.Lines;
    }
    return chunks;
}

// Why a file that was read gave no table.
enum class TRefusal {
    HeaderOnly,
    TooFewLines,
    TooManyFields,
    NoDelimiter,
    NoRowWithTheFields,
};

// The reason shown with the file's name (translated) and written to the log.
QString RefusalText(const QString &AFileName, TRefusal AWhy, int AFieldCount)
{
    QString format;
    switch (AWhy) {
    case TRefusal::HeaderOnly:
        format = QStringLiteral("File %1 has a header but no rows of data");
        break;
    case TRefusal::TooFewLines:
        format = QStringLiteral("File %1 has too few lines to find its delimiter: a header and at least two rows "
                                "are needed");
        break;
    case TRefusal::TooManyFields:
        format = QStringLiteral("File %1 has lines of more than 100 fields");
        break;
    case TRefusal::NoDelimiter:
        format = QStringLiteral("No delimiter was found in file %1");
        break;
    case TRefusal::NoRowWithTheFields:
        format = QStringLiteral("No row of file %1 has the %2 fields of its header");
        break;
    }
    // One pass, so that a "%2" in the file name is not taken for a placeholder.
    const auto fill = [&](const QString &AFormat) {
        const QString name = QFileInfo(AFileName).fileName();
        return AFormat.contains(QStringLiteral("%2")) ? AFormat.arg(name, QString::number(AFieldCount))
                                                      : AFormat.arg(name);
    };
    AppLog().WarnValues({QStringLiteral("TDocCSV.ParseFile"), AFileName, fill(format)});
    return fill(TzkSysUtils::TranslateText(format));
}

// Records appended to a grid together.
constexpr qsizetype BatchRecords = 64;

// The records of one block: its rows, and the lines it left out.
struct TChunkRecords
{
    TGridArray Rows;
    int Dropped = 0;
    QList<int> DroppedLines; // 1-based, the first ReportedLineNumbers
};

} // namespace

qsizetype &TDocCSV::ChunkSize()
{
    static qsizetype size = 0;
    return size;
}

// The lines are walked, not kept; the blocks of lines of a grid load are read on the
// pool's threads and joined in their order, and the memory bound is checked as blocks
// end. Nothing of the document changes before the file has been read.
template <typename TView, typename TMakeLineText>
bool TDocCSV::ParseText(const QString &AFileName, TView AText, QChar ADelimiter, QChar AQuoteChar,
                        const TMakeLineText &AMakeLineText, const std::function<void()> &AReleaseText)
{
    TFeedback &feedback = LoadFeedback();
    auto lineText = AMakeLineText();
    // Every line counts for the sample and the line numbers; lines with content bound
    // the number of records.
    std::vector<TTextChunk> chunks;
    qsizetype lineCount = 0;
    qsizetype contentLines = 0;
    {
        const TFeedbackPart part(feedback, DecodeEnd, ScanEnd);
        // A few blocks per thread, so that they end about together, but not small ones:
        // each block has tables of its own, joined afterwards.
        const qsizetype threads = ParallelThreads();
        const qsizetype chunkSize = ChunkSize() > 0 ? ChunkSize()
            : threads == 1                          ? AText.size()
                                                    : std::max<qsizetype>(1 << 19, AText.size() / (threads * 4) + 1);
        chunks = CountedChunks(AText, chunkSize, feedback);
        for (const TTextChunk &chunk : chunks) {
            lineCount += chunk.Lines;
            contentLines += chunk.ContentLines;
        }
    }
    // A grid load joins its blocks afterwards.
    std::optional<TFeedbackPart> recordsPart(std::in_place, feedback, ScanEnd, IsDataSet() ? 100 : RecordsEnd);

    QChar d = ADelimiter;
    int k = 0;
    TDelimiterVote vote;
    const bool guessed = ADelimiter == QLatin1Char(';') && lineCount > 2;
    if (guessed) {
        qsizetype lo = 0;
        qsizetype hi = 0;
        GuessSample(lineCount, lo, hi);
        // From the block that holds the sample's first line.
        const auto chunk = std::prev(
            std::upper_bound(chunks.cbegin(), chunks.cend(), lo,
                             [](qsizetype ALine, const TTextChunk &AChunk) { return ALine < AChunk.FirstLine; }));
        QStringList sampleTexts;
        TLines<TView> cursor(AText.sliced(chunk->Begin));
        TView line;
        for (qsizetype i = chunk->FirstLine; i <= hi && cursor.Next(line); ++i)
            if (i >= lo)
                sampleTexts << lineText(line).toString();
        QList<QStringView> sample;
        for (const QString &text : std::as_const(sampleTexts))
            sample << text;
        vote = VoteCsvDelimiter(sample, AQuoteChar);
        d = vote.Delimiter;
        k = vote.FieldCount;
    } else if (ADelimiter != QLatin1Char(';')) {
        // A delimiter that was set: the first line with content fixes the field count.
        TLines<TView> cursor(AText);
        for (TView line; cursor.Next(line);) {
            const QStringView trimmed = TrimLine(lineText(line), d);
            if (!trimmed.isEmpty()) {
                k = int(SplitQuoted(trimmed, d, AQuoteChar).size());
                break;
            }
        }
    }
    // A file that gives no table says why.
    const auto refuse = [&] {
        TRefusal why = TRefusal::NoRowWithTheFields;
        if (contentLines <= 1)
            why = TRefusal::HeaderOnly;
        else if (ADelimiter == QLatin1Char(';') && !guessed)
            why = TRefusal::TooFewLines;
        else if (guessed && !vote.Found)
            why = vote.TooManyFields ? TRefusal::TooManyFields : TRefusal::NoDelimiter;
        FLoadError = RefusalText(AFileName, why, k);
        return false;
    };
    if (k <= 0 && lineCount == 0)
        return refuse();

    const qint64 maxBytes = Limits().MaxTableMemory;
    const char16_t delimiter = d.unicode();
    const char16_t quote = AQuoteChar.unicode();
    // Every non-empty line with exactly k fields becomes a record; the others are
    // dropped, and counted when k is known.
    const auto isRecord = [&](const std::vector<QStringView> &AParts) { return qsizetype(AParts.size()) == k; };

    bool loaded = false;
    if (!IsDataSet()) {
        std::vector<TChunkRecords> pieces(chunks.size());
        // Progress is the text read by all threads.
        TSharedProgress progress(feedback, AText.size());
        std::atomic<qint64> keptBytes{0};
        std::atomic<bool> stop{false};
        std::atomic<bool> tooLarge{false};
        ParallelFor(
            chunks.size(),
            [&](std::size_t AIndex) {
                if (stop.load(std::memory_order_relaxed))
                    return;
                const TTextChunk &chunk = chunks[AIndex];
                TChunkRecords &piece = pieces[AIndex];
                auto text = AMakeLineText();
                piece.Rows.reserve(chunk.ContentLines);
                std::vector<QStringView> parts;
                // Records go to the grid a batch at a time, their lines held until then.
                const std::size_t width = std::size_t(std::max(k, 0));
                std::vector<QStringView> batch(width * BatchRecords);
                std::vector<QString> scratch(width * BatchRecords);
                qsizetype held = 0;
                const auto append = [&] {
                    piece.Rows.AppendRows(batch.data(), k, held);
                    held = 0;
                    text.Release();
                };
                TLines<TView> cursor(ChunkText(AText, chunk));
                qsizetype counted = chunk.Begin;
                // The bound takes each block at the most it took while built; the ended blocks
                // and this one are a part of that sum, so whether the bound is hit does not
                // depend on the timing.
                qint64 peak = 0;
                qsizetype records = 0;
                const auto overBound = [&] {
                    peak = std::max(peak, piece.Rows.MemoryBytes());
                    if (keptBytes.load() + peak <= maxBytes)
                        return false;
                    tooLarge.store(true);
                    stop.store(true);
                    return true;
                };
                TView raw;
                for (qsizetype i = chunk.FirstLine; cursor.Next(raw); ++i) {
                    if (((i - chunk.FirstLine) & 1023) == 1023) {
                        const qsizetype at = raw.data() - AText.data();
                        progress.Add(at - counted);
                        counted = at;
                        if (stop.load(std::memory_order_relaxed) || feedback.IsCanceled())
                            return;
                    }
                    if (TrimmedLine(raw, delimiter).size() == 0)
                        continue;
                    if (!text.HasRoom(raw))
                        append();
                    const bool quotes = SplitFields(TrimLine(text.Hold(raw), d), delimiter, quote, parts);
                    if (!isRecord(parts)) {
                        if (k > 0) {
                            if (piece.DroppedLines.size() < ReportedLineNumbers)
                                piece.DroppedLines.append(int(i) + 1);
                            ++piece.Dropped;
                        }
                        continue;
                    }
                    QStringView *cells = batch.data() + std::size_t(held) * width;
                    // Only a field in double quotes changes.
                    if (quotes || quote != u'"')
                        for (std::size_t j = 0; j < width; ++j)
                            cells[j] = CellText(parts[j], scratch[std::size_t(held) * width + j]);
                    else
                        std::copy_n(parts.begin(), width, cells);
                    if (++held == BatchRecords)
                        append();
                    if ((++records & 63) == 1 && overBound())
                        return;
                }
                append();
                if (overBound())
                    return;
                keptBytes.fetch_add(peak);
                piece.Rows.squeeze();
                // Nothing reads the block's text again: its pages go back now, not when the
                // whole text goes.
                DropPages(AText.data() + chunk.Begin, AText.data() + chunk.End);
                progress.Add(chunk.End - counted);
            },
            [&progress](std::size_t) { progress.Report(); });
        feedback.CheckCanceled();
        if (tooLarge.load() || keptBytes.load() > maxBytes)
            RaiseTooLarge(AFileName);
        progress.Report();
        AReleaseText();

        std::vector<TGridArray> rows;
        rows.reserve(pieces.size());
        for (TChunkRecords &piece : pieces) {
            for (const int line : std::as_const(piece.DroppedLines))
                if (FDroppedLines.size() < ReportedLineNumbers)
                    FDroppedLines.append(line);
            FDroppedLineCount += piece.Dropped;
            rows.push_back(std::move(piece.Rows));
        }
        pieces.clear();
        // The blocks become one table, a column at a time on the pool's threads.
        recordsPart.reset();
        qint64 cells = 0;
        for (const TGridArray &piece : rows)
            cells += qint64(piece.size()) * std::max(k, 1);
        // Columns done, reported by the cells they hold, a small step at a time.
        const auto byColumns = [&](TSharedProgress &AProgress) -> TProgressCallback {
            return [&AProgress, perColumn = cells / std::max(k, 1), last = qint64(0)](qint64 ADone, qint64) mutable {
                AProgress.Add((ADone - last) * perColumn);
                last = ADone;
            };
        };
        TGridArray grid;
        if (rows.size() == 1) {
            grid = std::move(rows.front());
        } else {
            {
                const TFeedbackPart join(feedback, RecordsEnd, JoinEnd);
                TSharedProgress joined(feedback, cells);
                grid.AppendPieces(rows, byColumns(joined));
                rows.clear();
            }
            const TFeedbackPart trim(feedback, JoinEnd, TrimEnd);
#ifdef __GLIBC__
            // The pieces were built in the heaps of the pool's threads, which keep what
            // was freed for themselves; the work that follows the load runs elsewhere.
            // Giving it back walks the whole heap: worth it for large pieces only.
            if (keptBytes.load() >= TrimFrom)
                malloc_trim(0);
#endif
            feedback.Advance(1, 1);
        }
        // As built, before its building aids go.
        if (grid.MemoryBytes() > maxBytes)
            RaiseTooLarge(AFileName);
        {
            const TFeedbackPart squeeze(feedback, TrimEnd, 100);
            TSharedProgress squeezed(feedback, cells);
            grid.squeeze(byColumns(squeezed));
        }
        // A header alone is no table.
        loaded = grid.size() >= 2 && k >= 1;
        if (loaded)
            ReplaceData(std::move(grid));
    } else {
        TzkDataSet dataSet;
        QStringList names;
        TView header;
        TLines<TView>(AText).Next(header);
        for (const QStringView part : SplitQuoted(lineText(header), d, AQuoteChar))
            names << part.toString();
        dataSet.CreateColumns(names, 255);
        const int written = std::min(k, dataSet.ColCount());
        TCellMaker cells(k);
        // A record: its entry in the table and its block of values.
        const qint64 perRecord = HeapBlock(qint64(sizeof(QVariant)) * dataSet.ColCount());
        qint64 rowBytes = qint64(sizeof(std::vector<QVariant>)) * contentLines;
        const auto checkBound = [&] {
            if (rowBytes + cells.Bytes > maxBytes)
                RaiseTooLarge(AFileName);
        };
        checkBound();
        dataSet.BeginBatch(int(contentLines));
        std::vector<QStringView> parts;
        TLines<TView> cursor(AText);
        TView raw;
        qsizetype records = 0;
        for (int i = 0; cursor.Next(raw); ++i) {
            if ((i & 1023) == 0)
                feedback.Advance(raw.data() - AText.data(), AText.size());
            if (i == 0 || TrimmedLine(raw, delimiter).size() == 0)
                continue; // the header, and blank lines
            SplitFields(TrimLine(lineText(raw), d), delimiter, quote, parts);
            if (!isRecord(parts)) {
                if (k > 0)
                    NoteDropped(i);
                continue;
            }
            dataSet.Append();
            for (int j = 0; j < written; ++j)
                dataSet.SetFieldValue(j, cells.Make(j, parts[std::size_t(j)]));
            dataSet.Post();
            rowBytes += perRecord;
            if ((++records & 63) == 1)
                checkBound();
        }
        checkBound();
        dataSet.EndBatch();
        loaded = dataSet.RowCount() >= 1 && dataSet.ColCount() >= 1;
        if (loaded) {
            ClearData();
            *FDataSet = std::move(dataSet);
        }
    }
    if (!loaded)
        return refuse();
    FLoadWarning.clear();
    ReportDropped(AFileName, k, int(lineCount));
    return true;
}
