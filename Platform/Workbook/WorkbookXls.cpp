// .xls: the compound-file container (header, FAT, DIFAT, mini stream, directory) and
// the BIFF8 records of its Workbook stream; BIFF5/7 ("Book") is read as far as values go.

#include "Platform/Workbook/WorkbookBuilder.h"

#include <QHash>
#include <QStringDecoder>

#include <cmath>
#include <cstring>
#include <optional>

using namespace zk::workbook;

namespace {

quint16 U16(const uchar *p)
{
    return quint16(p[0] | (p[1] << 8));
}

quint32 U32(const uchar *p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

double F64(const uchar *p)
{
    quint64 bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | p[i];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// ---------------------------------------------------------------- compound file

constexpr quint32 EndOfChain = 0xFFFFFFFE;
constexpr quint32 FreeSector = 0xFFFFFFFF;

class TCompoundFile
{
public:
    TCompoundFile(const QByteArray &AData, const TWorkbookLimits &ALimits) : FData(AData), FLimits(ALimits)
    {
        Check(AData.size() >= 512, "shorter than a compound-file header");
        const uchar *h = Bytes(0);
        Check(U16(h + 0x1C) == 0xFFFE, "not a compound file");
        const int shift = U16(h + 0x1E);
        Check(shift == 9 || shift == 12, "an unknown sector size");
        Check(U16(h + 0x20) == 6, "not a compound file");
        FSectorSize = 1 << shift;
        Check(AData.size() >= FSectorSize, "shorter than one sector");
        // A last sector cut short is read as if padded with zeros.
        FSectorCount = quint32((qint64(AData.size()) - 1) / FSectorSize);
        FMiniCutoff = U32(h + 0x38);

        ReadFat(h);
        ReadDirectory(U32(h + 0x30));
        const quint32 miniFatStart = U32(h + 0x3C);
        if (miniFatStart != EndOfChain && miniFatStart != FreeSector) {
            const QByteArray miniFat = ReadChain(miniFatStart, -1);
            for (int i = 0; i + 4 <= miniFat.size(); i += 4)
                FMiniFat.push_back(U32(reinterpret_cast<const uchar *>(miniFat.constData()) + i));
        }
    }

    // The named stream's bytes; nullopt when there is none.
    std::optional<QByteArray> Stream(const QString &AName)
    {
        for (const TEntry &entry : FEntries) {
            if (entry.Type != 2 || entry.Name.compare(AName, Qt::CaseInsensitive) != 0)
                continue;
            Check(entry.Size <= quint64(FLimits.MaxPartSize), "a stream larger than the part bound");
            if (entry.Size < FMiniCutoff)
                return ReadMini(entry.Start, qint64(entry.Size));
            return ReadChain(entry.Start, qint64(entry.Size));
        }
        return std::nullopt;
    }

private:
    struct TEntry
    {
        QString Name;
        int Type = 0;
        quint32 Start = 0;
        quint64 Size = 0;
    };

    const uchar *Bytes(qint64 AOffset) const { return reinterpret_cast<const uchar *>(FData.constData()) + AOffset; }

    // The sector's bytes, zero-padded past the end of the file.
    QByteArray Sector(quint32 AIndex) const
    {
        Check(AIndex < FSectorCount, "a sector past the end of the file");
        const qint64 offset = (qint64(AIndex) + 1) * FSectorSize;
        QByteArray sector = FData.mid(offset, FSectorSize);
        if (sector.size() < FSectorSize)
            sector.append(QByteArray(FSectorSize - sector.size(), '\0'));
        return sector;
    }

    void ReadFat(const uchar *h)
    {
        const quint32 fatSectors = U32(h + 0x2C);
        Check(fatSectors <= FSectorCount, "more FAT sectors than the file has");
        std::vector<quint32> fatIds;
        for (int i = 0; i < 109 && fatIds.size() < fatSectors; ++i)
            fatIds.push_back(U32(h + 0x4C + 4 * i));
        quint32 difat = U32(h + 0x44);
        std::vector<bool> seen(FSectorCount, false);
        const int perSector = FSectorSize / 4 - 1;
        while (fatIds.size() < fatSectors) {
            Check(difat < FSectorCount && !seen[difat], "a DIFAT chain that loops or leaves the file");
            seen[difat] = true;
            const QByteArray sector = Sector(difat);
            const uchar *p = reinterpret_cast<const uchar *>(sector.constData());
            for (int i = 0; i < perSector && fatIds.size() < fatSectors; ++i)
                fatIds.push_back(U32(p + 4 * i));
            difat = U32(p + 4 * perSector);
        }
        FFat.reserve(fatIds.size() * std::size_t(FSectorSize / 4));
        for (quint32 id : fatIds) {
            const QByteArray sector = Sector(id);
            const uchar *p = reinterpret_cast<const uchar *>(sector.constData());
            for (int i = 0; i < FSectorSize / 4; ++i)
                FFat.push_back(U32(p + 4 * i));
        }
    }

    // Follows a FAT chain; size -1 takes the whole chain. Loops and sectors out of range throw.
    QByteArray ReadChain(quint32 AStart, qint64 ASize) const
    {
        QByteArray out;
        if (ASize >= 0) {
            Check(ASize <= qint64(FSectorCount) * FSectorSize, "a stream longer than the file");
            out.reserve(ASize);
        }
        std::vector<bool> seen(FSectorCount, false);
        quint32 sector = AStart;
        while (sector != EndOfChain && (ASize < 0 || out.size() < ASize)) {
            Check(sector < FSectorCount && sector < FFat.size() && !seen[sector],
                  "a sector chain that loops or leaves the file");
            seen[sector] = true;
            out.append(Sector(sector));
            sector = FFat[sector];
        }
        if (ASize >= 0) {
            Check(out.size() >= ASize, "a sector chain shorter than its stream");
            out.truncate(ASize);
        }
        return out;
    }

    QByteArray ReadMini(quint32 AStart, qint64 ASize)
    {
        if (!FMiniStreamRead) {
            FMiniStream = FRootStart == EndOfChain ? QByteArray() : ReadChain(FRootStart, qint64(FRootSize));
            FMiniStreamRead = true;
        }
        QByteArray out;
        std::vector<bool> seen(FMiniFat.size(), false);
        quint32 sector = AStart;
        while (out.size() < ASize) {
            Check(sector < FMiniFat.size() && !seen[sector], "a mini-sector chain that loops or leaves the stream");
            seen[sector] = true;
            const qint64 offset = qint64(sector) * 64;
            Check(offset + 64 <= FMiniStream.size(), "a mini sector past the mini stream");
            out.append(FMiniStream.mid(offset, 64));
            sector = FMiniFat[sector];
        }
        out.truncate(ASize);
        return out;
    }

    void ReadDirectory(quint32 AStart)
    {
        const QByteArray dir = ReadChain(AStart, -1);
        const uchar *p = reinterpret_cast<const uchar *>(dir.constData());
        for (int off = 0; off + 128 <= dir.size(); off += 128) {
            TEntry entry;
            const int nameBytes = std::min<int>(U16(p + off + 0x40), 64);
            for (int i = 0; i + 1 < nameBytes; i += 2) {
                const char16_t ch = U16(p + off + i);
                if (ch == 0)
                    break;
                entry.Name += QChar(ch);
            }
            entry.Type = p[off + 0x42];
            entry.Start = U32(p + off + 0x74);
            entry.Size = U32(p + off + 0x78);
            if (FSectorSize == 4096)
                entry.Size |= quint64(U32(p + off + 0x7C)) << 32;
            if (off == 0) {
                Check(entry.Type == 5, "no root entry");
                FRootStart = entry.Start;
                FRootSize = entry.Size;
                Check(FRootSize <= quint64(FSectorCount) * FSectorSize, "a mini stream longer than the file");
            }
            FEntries.push_back(entry);
        }
        Check(!FEntries.empty(), "no directory entry");
    }

    const QByteArray &FData;
    TWorkbookLimits FLimits;
    int FSectorSize = 512;
    quint32 FSectorCount = 0;
    quint32 FMiniCutoff = 4096;
    std::vector<quint32> FFat;
    std::vector<quint32> FMiniFat;
    std::vector<TEntry> FEntries;
    quint32 FRootStart = EndOfChain;
    quint64 FRootSize = 0;
    QByteArray FMiniStream;
    bool FMiniStreamRead = false;
};

// ---------------------------------------------------------------- records

enum : quint16 {
    rtFormula = 0x0006,
    rtEof = 0x000A,
    rtFilePass = 0x002F,
    rtName = 0x0018,
    rtDateMode = 0x0022,
    rtContinue = 0x003C,
    rtWindow1 = 0x003D,
    rtCodePage = 0x0042,
    rtBoundSheet = 0x0085,
    rtMulRk = 0x00BD,
    rtMulBlank = 0x00BE,
    rtRString = 0x00D6,
    rtXf = 0x00E0,
    rtMergedCells = 0x00E5,
    rtSst = 0x00FC,
    rtLabelSst = 0x00FD,
    rtDimension = 0x0200,
    rtBlank = 0x0201,
    rtNumber = 0x0203,
    rtLabel = 0x0204,
    rtBoolErr = 0x0205,
    rtString = 0x0207,
    rtRk = 0x027E,
    rtFormat = 0x041E,
    rtBof = 0x0809,
};

struct TRecord
{
    quint16 Type = 0;
    const uchar *Data = nullptr;
    int Size = 0;
};

class TRecordStream
{
public:
    explicit TRecordStream(const QByteArray &AStream)
        : FData(reinterpret_cast<const uchar *>(AStream.constData())), FSize(AStream.size())
    {}

    qint64 Size() const { return FSize; }
    qint64 Pos() const { return FPos; }
    void Seek(qint64 APos)
    {
        Check(APos >= 0 && APos < FSize, "a record offset past the stream");
        FPos = APos;
    }

    // False at the end of the stream.
    bool Next(TRecord &ARecord)
    {
        if (FPos + 4 > FSize)
            return false;
        ARecord.Type = U16(FData + FPos);
        ARecord.Size = U16(FData + FPos + 2);
        Check(FPos + 4 + ARecord.Size <= FSize, "a record longer than the stream");
        ARecord.Data = FData + FPos + 4;
        FPos += 4 + ARecord.Size;
        return true;
    }

    bool PeekType(quint16 &AType) const
    {
        if (FPos + 4 > FSize)
            return false;
        AType = U16(FData + FPos);
        return true;
    }

private:
    const uchar *FData;
    qint64 FSize;
    qint64 FPos = 0;
};

// A record and the CONTINUE records after it, read as one. A string's characters
// that cross into a CONTINUE restart with an option byte there (compressed or not).
class TContinuedReader
{
public:
    void Add(const uchar *AData, int ASize) { FSegments.push_back({AData, ASize}); }

    // A record and its CONTINUE records, taken from the stream.
    static TContinuedReader Gather(TRecordStream &AStream, const TRecord &AFirst)
    {
        TContinuedReader reader;
        reader.Add(AFirst.Data, AFirst.Size);
        quint16 type = 0;
        TRecord next;
        while (AStream.PeekType(type) && type == rtContinue && AStream.Next(next))
            reader.Add(next.Data, next.Size);
        return reader;
    }

    bool AtEnd()
    {
        SkipEmpty();
        return FSeg >= FSegments.size();
    }

    uchar U8()
    {
        SkipEmpty();
        Check(FSeg < FSegments.size(), "a record read past its end");
        return FSegments[FSeg].first[FPos++];
    }
    quint16 U16v()
    {
        const quint16 lo = U8();
        return quint16(lo | (U8() << 8));
    }
    quint32 U32v()
    {
        const quint32 lo = U16v();
        return lo | (quint32(U16v()) << 16);
    }
    void Skip(qint64 ACount)
    {
        while (ACount > 0) {
            SkipEmpty();
            Check(FSeg < FSegments.size(), "a record read past its end");
            const qint64 step = std::min<qint64>(ACount, FSegments[FSeg].second - FPos);
            FPos += int(step);
            ACount -= step;
        }
    }
    qint64 Remaining() const
    {
        qint64 total = 0;
        for (std::size_t i = FSeg; i < FSegments.size(); ++i)
            total += FSegments[i].second - (i == FSeg ? FPos : 0);
        return total;
    }

    QString Chars(int ACount, bool AHighByte)
    {
        QString text;
        text.reserve(int(std::min<qint64>(ACount, Remaining())));
        for (int i = 0; i < ACount; ++i) {
            if (FSeg < FSegments.size() && FPos == FSegments[FSeg].second) {
                ++FSeg;
                FPos = 0;
                Check(FSeg < FSegments.size() && FSegments[FSeg].second > 0, "a string cut by an empty continuation");
                AHighByte = (FSegments[FSeg].first[FPos++] & 1) != 0;
            }
            if (AHighByte)
                text += QChar(char16_t(U16v()));
            else
                text += QChar(char16_t(U8()));
        }
        return text;
    }

    // An XLUnicodeRichExtendedString (the rich runs and phonetic data are skipped).
    QString RichString(int ACount)
    {
        const uchar flags = U8();
        const int runs = (flags & 0x08) ? U16v() : 0;
        const quint32 ext = (flags & 0x04) ? U32v() : 0;
        QString text = Chars(ACount, flags & 1);
        Skip(qint64(runs) * 4);
        Skip(ext);
        return text;
    }

private:
    void SkipEmpty()
    {
        while (FSeg < FSegments.size() && FPos == FSegments[FSeg].second) {
            ++FSeg;
            FPos = 0;
        }
    }

    std::vector<std::pair<const uchar *, int>> FSegments;
    std::size_t FSeg = 0;
    int FPos = 0;
};

TContinuedReader Single(const TRecord &ARecord)
{
    TContinuedReader reader;
    reader.Add(ARecord.Data, ARecord.Size);
    return reader;
}

QString ErrorText(int ACode)
{
    switch (ACode) {
    case 0x00:
        return QStringLiteral("#NULL!");
    case 0x07:
        return QStringLiteral("#DIV/0!");
    case 0x0F:
        return QStringLiteral("#VALUE!");
    case 0x17:
        return QStringLiteral("#REF!");
    case 0x1D:
        return QStringLiteral("#NAME?");
    case 0x24:
        return QStringLiteral("#NUM!");
    case 0x2A:
        return QStringLiteral("#N/A");
    case 0x2B:
        return QStringLiteral("#GETTING_DATA");
    default:
        return QStringLiteral("#N/A");
    }
}

double RkValue(quint32 rk)
{
    double value;
    if (rk & 0x02) {
        value = double(qint32(rk) >> 2);
    } else {
        const quint64 bits = quint64(rk & 0xFFFFFFFC) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return (rk & 0x01) ? value / 100 : value;
}

QByteArray EncodingOfCodePage(int ACodePage)
{
    switch (ACodePage) {
    case 367:
        return "US-ASCII";
    case 1200:
        return "UTF-16LE";
    case 10000:
    case 32768:
        return "macintosh";
    case 32769:
        return "windows-1252";
    case 20866:
        return "KOI8-R";
    case 21866:
        return "KOI8-U";
    default:
        if (ACodePage >= 1250 && ACodePage <= 1258)
            return "windows-" + QByteArray::number(ACodePage);
        if (ACodePage > 0 && ACodePage < 1000)
            return "IBM" + QByteArray::number(ACodePage);
        return "windows-1252";
    }
}

class TBiffReader
{
public:
    TBiffReader(const QByteArray &AStream, TWorkbookBuilder &ABuilder) : FStream(AStream), FBuilder(ABuilder) {}

    void Read()
    {
        TRecord record;
        Check(FStream.Next(record) && record.Type == rtBof && record.Size >= 4, "no BOF record");
        const quint16 version = U16(record.Data);
        Check(U16(record.Data + 2) == 0x0005, "no workbook globals");
        Check(version == 0x0600 || version == 0x0500, "an unknown BIFF version");
        FBiff8 = version == 0x0600;
        InPart(QStringLiteral("workbook globals"), [&] { ReadGlobals(); });
        FinishFormats();
        for (std::size_t i = 0; i < FSheets.size(); ++i) {
            TWorksheet &sheet = FBuilder.Sheet(int(i));
            if (FSheets[i].Kind == 0 || FSheets[i].Kind == 1)
                InPart(QStringLiteral("sheet \"%1\"").arg(sheet.Name()), [&] { ReadSheet(sheet, FSheets[i].Offset); });
            if (auto it = FFilters.constFind(int(i)); it != FFilters.constEnd())
                FBuilder.SetAutoFilter(sheet, it.value());
        }
    }

private:
    struct TSheetInfo
    {
        qint64 Offset = 0;
        int Kind = 0; // 0 worksheet, 1 macro sheet, 2 chart, 6 module
    };

    QString ByteString(const uchar *AData, int ASize)
    {
        if (!FDecoder.isValid())
            FDecoder = QStringDecoder(EncodingOfCodePage(FCodePage).constData());
        if (!FDecoder.isValid())
            return QString::fromLatin1(reinterpret_cast<const char *>(AData), ASize);
        return FDecoder.decode(QByteArrayView(AData, ASize));
    }

    // A string with a 16-bit count (8-bit when shortCount), BIFF8 or BIFF5 style.
    QString RecordString(TContinuedReader &AReader, bool AShortCount)
    {
        const int count = AShortCount ? AReader.U8() : AReader.U16v();
        if (FBiff8)
            return AReader.Chars(count, AReader.U8() & 1);
        Check(AReader.Remaining() >= count, "a string longer than its record");
        QByteArray bytes(count, '\0');
        for (int i = 0; i < count; ++i)
            bytes[i] = char(AReader.U8());
        return ByteString(reinterpret_cast<const uchar *>(bytes.constData()), count);
    }

    void ReadGlobals()
    {
        TRecord record;
        bool window = false;
        while (FStream.Next(record)) {
            Tick();
            const uchar *d = record.Data;
            const int n = record.Size;
            switch (record.Type) {
            case rtEof:
                return;
            case rtFilePass:
                Corrupt("an encrypted workbook"); // nothing to read without the password
            case rtCodePage:
                Check(n >= 2, "a record too short");
                FCodePage = U16(d);
                FDecoder = QStringDecoder();
                break;
            case rtDateMode:
                Check(n >= 2, "a record too short");
                FBuilder.SetDate1904(U16(d) == 1);
                break;
            case rtWindow1:
                if (!window && n >= 12) {
                    FBuilder.SetActiveSheet(U16(d + 10));
                    window = true;
                }
                break;
            case rtBoundSheet: {
                Check(n >= 7, "a record too short");
                TSheetInfo info;
                info.Offset = U32(d);
                const int state = d[4] & 0x03;
                info.Kind = d[5];
                TContinuedReader reader = Single(record);
                reader.Skip(6);
                const QString name = RecordString(reader, true);
                FBuilder.AddSheet(name,
                                  state == 1       ? TSheetVisibility::Hidden
                                      : state == 2 ? TSheetVisibility::VeryHidden
                                                   : TSheetVisibility::Visible);
                FSheets.push_back(info);
                break;
            }
            case rtFormat: {
                Check(n >= 3, "a record too short");
                TContinuedReader reader = Single(record);
                const int id = reader.U16v();
                FFormats.insert(id, RecordString(reader, !FBiff8));
                break;
            }
            case rtXf:
                Check(n >= 4, "a record too short");
                FXfFormats.push_back(U16(d + 2));
                break;
            case rtSst:
                ReadSst(record);
                break;
            case rtName:
                ReadName(record);
                break;
            default:
                break;
            }
        }
        Corrupt("no EOF record");
    }

    void ReadSst(const TRecord &ARecord)
    {
        TContinuedReader reader = TContinuedReader::Gather(FStream, ARecord);
        reader.U32v();
        const quint32 unique = reader.U32v();
        FStrings.reserve(std::size_t(std::min<qint64>(unique, reader.Remaining() / 3)));
        for (quint32 i = 0; i < unique && !reader.AtEnd(); ++i)
            FStrings.push_back(reader.RichString(reader.U16v()));
    }

    // Only the built-in _FilterDatabase name of a sheet: the range of its autofilter.
    void ReadName(const TRecord &ARecord)
    {
        if (!FBiff8 || ARecord.Size < 15)
            return;
        const uchar *d = ARecord.Data;
        const bool builtIn = (U16(d) & 0x0020) != 0;
        const int nameLength = d[3];
        const int formulaLength = U16(d + 4);
        const int sheet = U16(d + 8);
        if (!builtIn || nameLength != 1 || sheet == 0)
            return;
        TContinuedReader reader = Single(ARecord);
        reader.Skip(14);
        if (reader.Chars(1, reader.U8() & 1) != QChar(0x0D) || formulaLength < 11 || reader.Remaining() < 11)
            return;
        const uchar ptg = reader.U8();
        if (ptg != 0x3B && ptg != 0x5B && ptg != 0x7B)
            return;
        reader.U16v(); // the external sheet reference
        TCellRange range;
        range.Top = reader.U16v() + 1;
        range.Bottom = reader.U16v() + 1;
        range.Left = (reader.U16v() & 0x3FFF) + 1;
        range.Right = (reader.U16v() & 0x3FFF) + 1;
        if (!range.IsEmpty())
            FFilters.insert(sheet - 1, range);
    }

    void FinishFormats()
    {
        std::vector<QString> texts;
        texts.reserve(FXfFormats.size());
        for (int id : FXfFormats) {
            QString text = FFormats.value(id, BuiltInNumberFormat(id));
            texts.push_back(text.isEmpty() ? QStringLiteral("General") : text);
        }
        FBuilder.SetFormats(std::move(texts));
    }

    void AddCell(TWorksheet &ASheet, const uchar *d, TCellValue &&AValue)
    {
        FBuilder.AddCell(ASheet, U16(d) + 1, U16(d + 2) + 1, U16(d + 4), std::move(AValue));
    }

    void ReadSheet(TWorksheet &ASheet, qint64 AOffset)
    {
        FStream.Seek(AOffset);
        TRecord record;
        Check(FStream.Next(record) && record.Type == rtBof, "no BOF record of the sheet");
        int nested = 0;
        // A formula with a string result: its text comes in the STRING record after it.
        bool pendingString = false;
        int pendingRow = 0, pendingCol = 0, pendingFormat = 0;
        while (FStream.Next(record)) {
            Tick();
            const uchar *d = record.Data;
            const int n = record.Size;
            if (record.Type == rtBof) {
                ++nested; // an embedded chart
                continue;
            }
            if (record.Type == rtEof) {
                if (nested-- == 0)
                    return;
                continue;
            }
            if (nested > 0)
                continue;
            switch (record.Type) {
            case rtNumber: {
                Check(n >= 14, "a record too short");
                TCellValue value;
                value.Kind = TCellKind::Number;
                value.Number = F64(d + 6);
                AddCell(ASheet, d, std::move(value));
                break;
            }
            case rtRk: {
                Check(n >= 10, "a record too short");
                TCellValue value;
                value.Kind = TCellKind::Number;
                value.Number = RkValue(U32(d + 6));
                AddCell(ASheet, d, std::move(value));
                break;
            }
            case rtMulRk: {
                Check(n >= 6 && (n - 6) % 6 == 0, "a record too short");
                const int row = U16(d) + 1;
                const int first = U16(d + 2) + 1;
                for (int i = 0; i < (n - 6) / 6; ++i) {
                    TCellValue value;
                    value.Kind = TCellKind::Number;
                    value.Number = RkValue(U32(d + 4 + 6 * i + 2));
                    FBuilder.AddCell(ASheet, row, first + i, U16(d + 4 + 6 * i), std::move(value));
                }
                break;
            }
            case rtBlank:
                Check(n >= 6, "a record too short");
                AddCell(ASheet, d, TCellValue());
                break;
            case rtMulBlank: {
                Check(n >= 6 && (n - 6) % 2 == 0, "a record too short");
                const int row = U16(d) + 1;
                const int first = U16(d + 2) + 1;
                for (int i = 0; i < (n - 6) / 2; ++i)
                    FBuilder.AddCell(ASheet, row, first + i, U16(d + 4 + 2 * i), TCellValue());
                break;
            }
            case rtLabelSst: {
                Check(n >= 10, "a record too short");
                const quint32 index = U32(d + 6);
                Check(index < FStrings.size(), "a shared string index past the list");
                TCellValue value;
                value.Kind = TCellKind::Text;
                value.Text = FStrings[index];
                AddCell(ASheet, d, std::move(value));
                break;
            }
            case rtLabel:
            case rtRString: {
                Check(n >= 8, "a record too short");
                TContinuedReader reader = TContinuedReader::Gather(FStream, record);
                reader.Skip(6);
                TCellValue value;
                value.Kind = TCellKind::Text;
                value.Text = RecordString(reader, false);
                AddCell(ASheet, d, std::move(value));
                break;
            }
            case rtBoolErr: {
                Check(n >= 8, "a record too short");
                TCellValue value;
                if (d[7]) {
                    value.Kind = TCellKind::Error;
                    value.Text = ErrorText(d[6]);
                } else {
                    value.Kind = TCellKind::Boolean;
                    value.Boolean = d[6] != 0;
                }
                AddCell(ASheet, d, std::move(value));
                break;
            }
            case rtFormula: {
                Check(n >= 20, "a record too short");
                TCellValue value;
                value.Formula = true;
                pendingString = false;
                if (U16(d + 12) != 0xFFFF) {
                    value.Kind = TCellKind::Number;
                    value.Number = F64(d + 6);
                } else if (d[6] == 0) {
                    pendingString = true;
                    pendingRow = U16(d) + 1;
                    pendingCol = U16(d + 2) + 1;
                    pendingFormat = U16(d + 4);
                    break;
                } else if (d[6] == 1) {
                    value.Kind = TCellKind::Boolean;
                    value.Boolean = d[8] != 0;
                } else if (d[6] == 2) {
                    value.Kind = TCellKind::Error;
                    value.Text = ErrorText(d[8]);
                } // 3: an empty string, shown as an empty cell
                AddCell(ASheet, d, std::move(value));
                break;
            }
            case rtString: {
                if (!pendingString)
                    break;
                TContinuedReader reader = TContinuedReader::Gather(FStream, record);
                TCellValue value;
                value.Formula = true;
                value.Kind = TCellKind::Text;
                value.Text = RecordString(reader, false);
                FBuilder.AddCell(ASheet, pendingRow, pendingCol, pendingFormat, std::move(value));
                pendingString = false;
                break;
            }
            case rtMergedCells: {
                Check(n >= 2, "a record too short");
                const int count = U16(d);
                Check(n >= 2 + 8 * count, "a record too short");
                for (int i = 0; i < count; ++i) {
                    const uchar *r = d + 2 + 8 * i;
                    FBuilder.AddMerge(ASheet, TCellRange{U16(r) + 1, U16(r + 4) + 1, U16(r + 2) + 1, U16(r + 6) + 1});
                }
                break;
            }
            case rtDimension:
                if (FBiff8 && n >= 12) {
                    const quint32 rows = U32(d + 4), cols = U16(d + 10);
                    if (rows > U32(d) && cols > U16(d + 8) && rows <= quint32(MaxXlsxRows))
                        FBuilder.SetDimension(ASheet,
                                              TCellRange{int(U32(d)) + 1, U16(d + 8) + 1, int(rows), int(cols)});
                } else if (!FBiff8 && n >= 8 && U16(d + 2) > U16(d) && U16(d + 6) > U16(d + 4)) {
                    FBuilder.SetDimension(ASheet, TCellRange{U16(d) + 1, U16(d + 4) + 1, U16(d + 2), U16(d + 6)});
                }
                break;
            default:
                break;
            }
        }
        Corrupt("a sheet without its EOF record");
    }

    // Progress every 4096 records, in bytes of the workbook stream.
    void Tick()
    {
        if ((++FRecords & 4095) == 0)
            FBuilder.Progress(FStream.Pos(), FStream.Size());
    }

    TRecordStream FStream;
    TWorkbookBuilder &FBuilder;
    quint32 FRecords = 0;
    bool FBiff8 = true;
    int FCodePage = 1252;
    QStringDecoder FDecoder;
    std::vector<TSheetInfo> FSheets;
    std::vector<QString> FStrings;
    QHash<int, QString> FFormats;
    std::vector<int> FXfFormats;
    QHash<int, TCellRange> FFilters;
};

} // namespace

void ReadXls(const QByteArray &data, TWorkbookBuilder &ABuilder)
{
    const std::optional<QByteArray> stream = InPart(QStringLiteral("compound file"), [&] {
        TCompoundFile file(data, ABuilder.Limits());
        std::optional<QByteArray> found = file.Stream(QStringLiteral("Workbook"));
        if (!found)
            found = file.Stream(QStringLiteral("Book"));
        Check(found.has_value(), "no Workbook stream");
        return found;
    });
    TBiffReader reader(*stream, ABuilder);
    InPart(QStringLiteral("workbook stream"), [&] { reader.Read(); });
}
