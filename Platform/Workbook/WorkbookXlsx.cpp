// .xlsx and .xlsm: the package (zip) read with QuaZip, its XML parts with QXmlStreamReader.

#include "Platform/Workbook/WorkbookBuilder.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <QBuffer>
#include <QDateTime>
#include <QHash>
#include <QXmlStreamReader>

#include <cmath>

using namespace zk::workbook;

namespace {

// ---------------------------------------------------------------- package

// Where the progress of parsing a part goes: the part takes `Packed` bytes of the file
// from `From` on, of `Total` in all.
struct TPartProgress
{
    // Null means no progress is reported, which is what TXml gets when no progress is passed to
    // it.
    const TWorkbookBuilder *Builder = nullptr;
    qint64 From = 0;
    qint64 Packed = 0;
    qint64 Total = 0;
};

// Indexes the zip directory once, then unpacks parts on demand. Lookups ignore case because both
// the index and the queries are lower-cased. The totals run on for the life of the object, so the
// total bound covers all reads together, and a part read twice counts twice.
class TPackage
{
public:
    TPackage(const QByteArray &AData, const TWorkbookLimits &ALimits)
        : FData(AData), FBuffer(&FData), FZip(&FBuffer), FLimits(ALimits)
    {
        Check(FZip.open(QuaZip::mdUnzip), "not a readable zip package");
        // goToNextFile returns false both at the end of the directory and on an error; the
        // getZipError check after the loop tells the two apart.
        for (bool more = FZip.goToFirstFile(); more; more = FZip.goToNextFile()) {
            const QString name = FZip.getCurrentFileName();
            Check(!name.isNull(), "an entry without a name");
            // When two stored names differ only in case, the later one replaces the earlier.
            FNames.insert(name.toLower(), name);
        }
        Check(FZip.getZipError() == UNZ_OK, "a damaged zip directory");
    }

    bool Has(const QString &APart) const { return FNames.contains(APart.toLower()); }

    // The unpacked part; throws when it is missing, damaged or inflates past the bounds.
    QByteArray Read(const QString &APart)
    {
        return InPart(APart, [&] { return Unpack(APart); });
    }

    // The progress of the part read last.
    TPartProgress ProgressOfLast(const TWorkbookBuilder &ABuilder) const
    {
        // Describes the latest successful Read, so call it after that Read and before the next
        // one. It keeps the builder's address, so the builder must outlive the TXml that gets the
        // result.
        return {&ABuilder, FLastFrom, FLastPacked, FData.size()};
    }

private:
    // Unpacks in chunks and tests the bounds after each, so a part over a bound stops at most one
    // chunk past it instead of being inflated in full first.
    QByteArray Unpack(const QString &APart)
    {
        const auto it = FNames.constFind(APart.toLower());
        Check(it != FNames.constEnd(), "a missing part");
        Check(FZip.setCurrentFile(it.value(), QuaZip::csSensitive), "a missing part");
        QuaZipFile file(&FZip);
        Check(file.open(QIODevice::ReadOnly), "a part that cannot be unpacked");
        // At least 1, because the ratio check divides by it and an empty entry has a packed size
        // of 0.
        const qint64 packed = std::max<qint64>(file.csize(), 1);
        // The ratio is measured against this size, so a directory entry that claims more packed
        // bytes than the whole file holds would loosen the bound.
        Check(packed <= FData.size(), "a part larger than the file");
        QByteArray result;
        char chunk[65536];
        for (;;) {
            const qint64 got = file.read(chunk, sizeof chunk);
            Check(got >= 0, "a damaged part");
            if (got == 0)
                break;
            result.append(chunk, got);
            FTotal += got;
            const qint64 size = result.size();
            Check(size <= FLimits.MaxPartSize, "a part larger than the part bound");
            Check(FTotal <= FLimits.MaxTotalUnpacked, "more unpacked than the total bound");
            // Small parts up to the floor are exempt, since short repetitive XML can pack very
            // tightly. The division is integral: with a bound of 100 and 10 packed bytes, 1009
            // bytes give 100 and pass, 1010 give 101 and throw.
            Check(size <= FLimits.InflateRatioFloor || size / packed <= FLimits.MaxInflateRatio,
                  "a part that inflates past the ratio bound");
        }
        file.close();
        // The checksum is verified when the entry is closed, so this can fail even though all the
        // reads succeeded.
        Check(file.getZipError() == UNZ_OK, "a damaged part");
        // Progress counts packed bytes in the order parts are read, not by their place in the
        // file: a part starts where the sum of the parts read before it ends.
        FLastFrom = FPackedRead;
        FLastPacked = packed;
        FPackedRead += packed;
        return result;
    }

    // FBuffer points at FData and FZip at FBuffer, so these three must stay declared in this
    // order: they are built top down and destroyed bottom up.
    QByteArray FData;
    QBuffer FBuffer;
    QuaZip FZip;
    TWorkbookLimits FLimits;
    QHash<QString, QString> FNames; // lower-case part name -> stored name
    // Unpacked bytes over all reads so far, compared with MaxTotalUnpacked.
    qint64 FTotal = 0;
    // Packed bytes of the parts fully read so far; the next part's FLastFrom.
    qint64 FPackedRead = 0;
    qint64 FLastFrom = 0;
    qint64 FLastPacked = 0;
};

// Part names have no leading slash; targets are relative to the source's folder.
QString ResolveTarget(const QString &ASourcePart, const QString &ATarget)
{
    // From "xl/worksheets/sheet1.xml", the target "../tables/table1.xml" starts with [xl,
    // worksheets], drops "worksheets" and gives "xl/tables/table1.xml". A target with a leading
    // slash starts from the package root. An empty source splits into one empty piece, which
    // removeLast takes away, so it too resolves from the root.
    QStringList parts;
    if (!ATarget.startsWith(QLatin1Char('/'))) {
        parts = ASourcePart.split(QLatin1Char('/'));
        parts.removeLast();
    }
    for (const QString &piece : ATarget.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (piece == QLatin1String("..")) {
            // Without this check a ".." too many would call removeLast on an empty list.
            Check(!parts.isEmpty(), "a relationship target outside the package");
            parts.removeLast();
        } else if (piece != QLatin1String("."))
            parts.append(piece);
    }
    return parts.join(QLatin1Char('/'));
}

QString RelsPartOf(const QString &APart)
{
    // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". With no slash lastIndexOf is -1, so
    // the folder is empty; the empty name, standing for the package itself, gives "_rels/.rels".
    const int slash = int(APart.lastIndexOf(QLatin1Char('/')));
    return APart.left(slash + 1) + QStringLiteral("_rels/") + APart.mid(slash + 1) + QStringLiteral(".rels");
}

// ---------------------------------------------------------------- XML

// A stream reader that refuses DTDs, bounds the depth and throws on any error.
class TXml
{
public:
    // FSize is at least 1 because the progress calculation divides by it.
    TXml(const QByteArray &AData, int AMaxDepth, const TPartProgress &AProgress = {})
        : FReader(AData), FMaxDepth(AMaxDepth), FProgress(AProgress), FSize(std::max<qint64>(1, AData.size()))
    {}

    // False at the end of the document.
    bool Next()
    {
        // Reports on every 4096th call, to keep the cost low. A part that starts at 1000 and takes
        // 200 packed bytes reports 1100 when half of its text is read.
        if (FProgress.Builder && (++FTokens & 4095) == 0) {
            // The offset counts characters while FSize counts bytes, so the position is
            // approximate; the minimum keeps it from running past the part's end.
            const qint64 offset = std::min(FReader.characterOffset(), FSize);
            FProgress.Builder->Progress(FProgress.From + FProgress.Packed * offset / FSize, FProgress.Total);
        }
        // Loops over tokens the callers have no use for, such as comments and processing
        // instructions, until one they handle turns up.
        for (;;) {
            const auto token = FReader.readNext();
            switch (token) {
            case QXmlStreamReader::Invalid:
                // Corrupt throws, so this case and the next do not fall through.
                Corrupt(QStringLiteral("malformed XML at line %1: %2")
                            .arg(FReader.lineNumber())
                            .arg(FReader.errorString()));
            case QXmlStreamReader::DTD:
            case QXmlStreamReader::EntityReference:
                Corrupt("a DTD or entity reference");
            case QXmlStreamReader::StartElement:
                // The depth includes the element just opened: the root's start tag is seen at
                // depth 1, its children at depth 2.
                Check(++FDepth <= FMaxDepth, "XML nested deeper than the depth bound");
                return true;
            case QXmlStreamReader::EndElement:
                // On an end tag Depth() is already that of the parent. The reading loops rely on
                // this: an element whose start was seen at depth 4 has ended when an end tag shows
                // a depth below 4.
                --FDepth;
                return true;
            case QXmlStreamReader::Characters:
                return true;
            case QXmlStreamReader::EndDocument:
                Check(!FReader.hasError(), "malformed XML");
                return false;
            default:
                break;
            }
        }
    }

    bool IsStart() const { return FReader.isStartElement(); }
    // Compares the local name, so a namespace prefix on the element makes no difference.
    bool IsStart(QLatin1String AName) const { return FReader.isStartElement() && FReader.name() == AName; }
    bool IsEnd() const { return FReader.isEndElement(); }
    bool IsCharacters() const { return FReader.isCharacters(); }
    QStringView Name() const { return FReader.name(); }
    int Depth() const { return FDepth; }
    QStringView Text() const { return FReader.text(); }

    // Gives an empty string for a missing attribute; use HasAttr where missing and empty must
    // differ.
    QString Attr(QLatin1String AName) const { return FReader.attributes().value(AName).toString(); }
    bool HasAttr(QLatin1String AName) const { return FReader.attributes().hasAttribute(AName); }
    // r:id and the like: the attribute of that local name in a relationships namespace.
    QString RelId() const
    {
        // Accepts a non-empty namespace of whatever name, because the transitional and strict
        // forms of the format use different ones. An unprefixed "id" has no namespace and is
        // passed over. The result is empty when nothing matches.
        for (const auto &a : FReader.attributes())
            if (a.name() == QLatin1String("id") && !a.namespaceUri().isEmpty())
                return a.value().toString();
        return {};
    }

    // The text of the current element and of all it holds; leaves the reader on its end tag.
    QString ElementText()
    {
        QString text;
        // Must be called on the start tag: the depth taken here is that of the element itself, and
        // its own end tag is the first end to fall below it.
        const int depth = FDepth;
        while (Next()) {
            if (IsCharacters())
                text += Text();
            else if (IsEnd() && FDepth < depth)
                return text;
        }
        Corrupt("an element without its end");
    }

    // Moves past the end tag of the current element.
    void Skip()
    {
        // Works like ElementText and has the same precondition. Called elsewhere than on a start
        // tag, it would run on to the end of the enclosing element.
        const int depth = FDepth;
        while (Next())
            if (IsEnd() && FDepth < depth)
                return;
        Corrupt("an element without its end");
    }

private:
    QXmlStreamReader FReader;
    int FMaxDepth;
    int FDepth = 0;
    TPartProgress FProgress;
    qint64 FSize;
    quint32 FTokens = 0;
};

// An internal relationship of a part. The target is resolved by name alone; whether the package
// holds it shows when it is read.
struct TRel
{
    QString Id;
    QString Type;
    QString Target; // resolved part name
};

std::vector<TRel> ReadRelsPart(TPackage &APackage, const QString &ASourcePart, const QString &ARelsPart, int AMaxDepth)
{
    std::vector<TRel> rels;
    // A part without relationships has no .rels part, so a missing one gives an empty list and no
    // error.
    if (!APackage.Has(ARelsPart))
        return rels;
    TXml xml(APackage.Read(ARelsPart), AMaxDepth);
    while (xml.Next()) {
        // External targets are links such as web addresses, not part names; resolving one as a
        // path would be meaningless and could throw on its "..".
        if (xml.IsStart(QLatin1String("Relationship")) &&
            xml.Attr(QLatin1String("TargetMode")).compare(QLatin1String("External"), Qt::CaseInsensitive) != 0)
            rels.push_back({xml.Attr(QLatin1String("Id")), xml.Attr(QLatin1String("Type")),
                            ResolveTarget(ASourcePart, xml.Attr(QLatin1String("Target")))});
    }
    return rels;
}

std::vector<TRel> ReadRels(TPackage &package, const QString &ASourcePart, int maxDepth)
{
    const QString relsPart = RelsPartOf(ASourcePart);
    return InPart(relsPart, [&] { return ReadRelsPart(package, ASourcePart, relsPart, maxDepth); });
}

// Matches the end of the type because its leading part differs between the transitional and strict
// forms. The slash in the suffix makes it match a whole last segment. The pointer is into ARels
// and is valid as long as that vector is unchanged.
const TRel *FindRelOfType(const std::vector<TRel> &ARels, QLatin1String ATypeSuffix)
{
    for (const TRel &rel : ARels)
        if (rel.Type.endsWith(ATypeSuffix))
            return &rel;
    return nullptr;
}

// Ids are compared with case; of duplicates the first wins. Null when there is none, which the
// callers must check.
const TRel *FindRel(const std::vector<TRel> &ARels, const QString &id)
{
    for (const TRel &rel : ARels)
        if (rel.Id == id)
            return &rel;
    return nullptr;
}

// ---------------------------------------------------------------- values

// "_x000D_" and the like stand for characters XML cannot hold.
QString DecodeEscapes(const QString &AText)
{
    if (!AText.contains(QLatin1String("_x")))
        return AText;
    QString out;
    out.reserve(AText.size());
    const int n = int(AText.size());
    for (int i = 0; i < n; ++i) {
        // An escape takes seven characters, hence i + 6 < n. "_x005F_x000D_" becomes the literal
        // "_x000D_": 5F gives "_", and reading goes on after the escape, at "x000D_", which no
        // longer starts with an underscore.
        if (AText[i] == QLatin1Char('_') && i + 6 < n && AText[i + 1] == QLatin1Char('x') &&
            AText[i + 6] == QLatin1Char('_')) {
            bool ok = false;
            const uint code = QStringView(AText).mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out += QChar(char16_t(code));
                // Six here and one from the loop step past the seven characters.
                i += 6;
                continue;
            }
        }
        out += AText[i];
    }
    return out;
}

double ParseNumber(QStringView AText)
{
    bool ok = false;
    const double value = AText.trimmed().toDouble(&ok);
    Check(ok && std::isfinite(value), "a number that is no number");
    return value;
}

// Both bounds are inclusive. Empty text throws, so callers test HasAttr first where the attribute
// may be left out.
int ParseInt(const QString &AText, int ALow, int AHigh)
{
    bool ok = false;
    const int value = AText.trimmed().toInt(&ok);
    Check(ok && value >= ALow && value <= AHigh, "a number outside its range");
    return value;
}

// Anything else, a missing attribute included, counts as false.
bool ParseBool(const QString &AText)
{
    return AText == QLatin1String("1") || AText.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// "B12" -> row 12, column 2; "$B$12" is read too.
bool ParseCellRef(QStringView ARef, int &ARow, int &ACol)
{
    int i = 0;
    const int n = int(ARef.size());
    if (i < n && ARef[i] == QLatin1Char('$'))
        ++i;
    ACol = 0;
    int letters = 0;
    while (i < n && ARef[i].isLetter() && ARef[i].unicode() < 128) {
        // Base 26 with A as 1 and no zero: "AB" is 1 * 26 + 2 = 28. The limits of three letters
        // here and seven digits below keep both numbers far from overflow. On failure the outputs
        // may hold partial values.
        ACol = ACol * 26 + (ARef[i].toUpper().unicode() - 'A' + 1);
        if (++letters > 3)
            return false;
        ++i;
    }
    if (i < n && ARef[i] == QLatin1Char('$'))
        ++i;
    ARow = 0;
    int digits = 0;
    while (i < n && ARef[i].isDigit() && ARef[i].unicode() < 128) {
        ARow = ARow * 10 + (ARef[i].unicode() - '0');
        if (++digits > 7)
            return false;
        ++i;
    }
    // i == n rejects anything after the digits, and the counts reject a bare column or row such as
    // "B" or "12".
    return i == n && letters > 0 && digits > 0 && ARow >= 1 && ARow <= MaxXlsxRows && ACol >= 1 && ACol <= MaxXlsxCols;
}

// "A1:C3" or a single cell "A1".
TCellRange ParseRange(const QString &AText)
{
    // An empty text splits into one empty piece and fails as a cell reference, so a missing ref
    // attribute throws. A whole-column range such as "A:C" throws as well.
    const QStringList ends = AText.trimmed().split(QLatin1Char(':'));
    Check(ends.size() == 1 || ends.size() == 2, "a malformed range");
    TCellRange range;
    Check(ParseCellRef(ends.first(), range.Top, range.Left), "a malformed cell reference");
    range.Bottom = range.Top;
    range.Right = range.Left;
    if (ends.size() == 2)
        Check(ParseCellRef(ends.last(), range.Bottom, range.Right), "a malformed cell reference");
    // Rows and columns are put in order separately, so "C1:A3" becomes A1:C3, and callers can rely
    // on Top <= Bottom and Left <= Right.
    if (range.Bottom < range.Top)
        std::swap(range.Bottom, range.Top);
    if (range.Right < range.Left)
        std::swap(range.Right, range.Left);
    return range;
}

// Cells typed "d" hold an ISO 8601 date; they become serial numbers like all dates.
double IsoDateToSerial(const QString &AText, bool ADate1904)
{
    QDateTime moment = QDateTime::fromString(AText.trimmed(), Qt::ISODateWithMs);
    if (!moment.isValid()) {
        // A time without a date becomes a fraction of a day, "12:00:00" giving 0.5, and is not
        // shifted for the date system.
        const QTime time = QTime::fromString(AText.trimmed(), Qt::ISODateWithMs);
        Check(time.isValid(), "a malformed date");
        return time.msecsSinceStartOfDay() / 86400000.0;
    }
    // Counting from this day gives 61 for 1 March 1900, the right serial, because the 1900 system
    // has a 29 February 1900 that never was.
    const QDate base(1899, 12, 30);
    double value = double(base.daysTo(moment.date())) + moment.time().msecsSinceStartOfDay() / 86400000.0;
    // 1 January 1904 is 1462 days from the base and day 0 of the 1904 system.
    if (ADate1904)
        value -= 1462;
    else if (value >= 1 && value < 61)
        value -= 1; // before 1 March 1900 the 1900 system is a day ahead
    return value;
}

// ---------------------------------------------------------------- parts

struct TWorkbookInfo
{
    struct TSheetInfo
    {
        QString Name;
        TSheetVisibility Visibility = TSheetVisibility::Visible;
        QString RelId;
    };
    std::vector<TSheetInfo> Sheets;
    // Zero-based position in the workbook's list of sheets.
    int ActiveTab = 0;
    bool Date1904 = false;
};

TWorkbookInfo ReadWorkbookPart(const QByteArray &AData, int AMaxDepth)
{
    TWorkbookInfo info;
    bool viewSeen = false;
    TXml xml(AData, AMaxDepth);
    bool rootSeen = false;
    while (xml.Next()) {
        if (!xml.IsStart())
            continue;
        if (!rootSeen) {
            Check(xml.Name() == QLatin1String("workbook"), "no workbook element");
            rootSeen = true;
        } else if (xml.Name() == QLatin1String("workbookPr")) {
            info.Date1904 = ParseBool(xml.Attr(QLatin1String("date1904")));
        } else if (xml.Name() == QLatin1String("workbookView") && !viewSeen) {
            viewSeen = true;
            if (xml.HasAttr(QLatin1String("activeTab")))
                info.ActiveTab = ParseInt(xml.Attr(QLatin1String("activeTab")), 0, 65535);
        } else if (xml.Name() == QLatin1String("sheet")) {
            TWorkbookInfo::TSheetInfo sheet;
            sheet.Name = xml.Attr(QLatin1String("name"));
            const QString state = xml.Attr(QLatin1String("state"));
            // Another state, or none, leaves the sheet visible.
            if (state == QLatin1String("hidden"))
                sheet.Visibility = TSheetVisibility::Hidden;
            else if (state == QLatin1String("veryHidden"))
                sheet.Visibility = TSheetVisibility::VeryHidden;
            sheet.RelId = xml.RelId();
            info.Sheets.push_back(sheet);
        }
    }
    Check(rootSeen && !info.Sheets.empty(), "no workbook element or no sheet");
    return info;
}

// The position in the result is the index cells refer to, so an entry without text still has to be
// added. Rich text is split over several t elements, which are joined here.
std::vector<QString> ReadSharedStrings(const QByteArray &AData, int AMaxDepth, const TPartProgress &AProgress)
{
    std::vector<QString> strings;
    TXml xml(AData, AMaxDepth, AProgress);
    while (xml.Next()) {
        if (!xml.IsStart(QLatin1String("si")))
            continue;
        QString text;
        const int depth = xml.Depth();
        while (xml.Next()) {
            if (xml.IsEnd() && xml.Depth() < depth)
                break;
            if (xml.IsStart(QLatin1String("rPh")) || xml.IsStart(QLatin1String("phoneticPr")))
                xml.Skip(); // phonetic guides are not part of the text
            else if (xml.IsStart(QLatin1String("t")))
                text += xml.ElementText();
        }
        strings.push_back(DecodeEscapes(text));
    }
    return strings;
}

// Number format text of each cellXfs entry, in order.
std::vector<QString> ReadStyles(const QByteArray &AData, int AMaxDepth)
{
    // Formats the file defines, by id. They are looked up as soon as an xf is read, so numFmts has
    // to come before cellXfs, as the format orders them.
    QHash<int, QString> custom;
    std::vector<QString> formats;
    TXml xml(AData, AMaxDepth);
    // cellStyleXfs holds xf elements too; counting those would shift the indexes that cells use.
    bool inCellXfs = false;
    bool inNumFmts = false; // differential formats hold numFmt elements too
    while (xml.Next()) {
        if (xml.IsEnd() && xml.Name() == QLatin1String("cellXfs")) {
            inCellXfs = false;
        } else if (xml.IsEnd() && xml.Name() == QLatin1String("numFmts")) {
            inNumFmts = false;
        } else if (xml.IsStart(QLatin1String("numFmts"))) {
            inNumFmts = true;
        } else if (inNumFmts && xml.IsStart(QLatin1String("numFmt"))) {
            custom.insert(ParseInt(xml.Attr(QLatin1String("numFmtId")), 0, 0x7FFFFFFF),
                          xml.Attr(QLatin1String("formatCode")));
        } else if (xml.IsStart(QLatin1String("cellXfs"))) {
            inCellXfs = true;
        } else if (inCellXfs && xml.IsStart(QLatin1String("xf"))) {
            const int id = xml.HasAttr(QLatin1String("numFmtId"))
                ? ParseInt(xml.Attr(QLatin1String("numFmtId")), 0, 0x7FFFFFFF)
                : 0;
            // A format defined in the file takes precedence over the built-in one with the same
            // id.
            QString text = custom.value(id, BuiltInNumberFormat(id));
            formats.push_back(text.isEmpty() ? QStringLiteral("General") : text);
        }
    }
    return formats;
}

// Reads one worksheet part and passes what it finds straight to the builder. It keeps references
// to the builder, the sheet and the shared strings, so these must outlive it.
class TSheetReader
{
public:
    TSheetReader(TWorkbookBuilder &ABuilder, TWorksheet &ASheet, const std::vector<QString> &AStrings, bool ADate1904)
        : FBuilder(ABuilder), FSheet(ASheet), FStrings(AStrings), FDate1904(ADate1904)
    {}

    // Returns the r:id of each table part.
    QStringList Read(const QByteArray &AData, const TPartProgress &AProgress)
    {
        QStringList tableIds;
        TXml xml(AData, FBuilder.Limits().MaxXmlDepth, AProgress);
        int row = 0;
        int col = 0;
        while (xml.Next()) {
            if (!xml.IsStart())
                continue;
            const QStringView name = xml.Name();
            if (name == QLatin1String("row")) {
                // The r attribute is optional; a row without it follows the one before, and the
                // first is row 1.
                row =
                    xml.HasAttr(QLatin1String("r")) ? ParseInt(xml.Attr(QLatin1String("r")), 1, MaxXlsxRows) : row + 1;
                Check(row <= MaxXlsxRows, "a row outside the sheet");
                // Makes a first cell without a reference land in column 1.
                col = 0;
            } else if (name == QLatin1String("c")) {
                Check(row >= 1, "a cell before its row");
                if (xml.HasAttr(QLatin1String("r"))) {
                    int cellRow = 0;
                    Check(ParseCellRef(xml.Attr(QLatin1String("r")), cellRow, col), "a malformed cell reference");
                    // The cell's own reference wins over its row's number and moves the position:
                    // after "B3", a cell without a reference is C3.
                    row = cellRow;
                } else {
                    ++col;
                }
                // ReadCell consumes the cell up to its end tag, so the elements inside never reach
                // this loop.
                ReadCell(xml, row, col);
            } else if (name == QLatin1String("dimension") && xml.Depth() == 2) {
                FBuilder.SetDimension(FSheet, ParseRange(xml.Attr(QLatin1String("ref"))));
            } else if (name == QLatin1String("mergeCell")) {
                FBuilder.AddMerge(FSheet, ParseRange(xml.Attr(QLatin1String("ref"))));
            } else if (name == QLatin1String("autoFilter") && xml.Depth() == 2) {
                FBuilder.SetAutoFilter(FSheet, ParseRange(xml.Attr(QLatin1String("ref"))));
            } else if (name == QLatin1String("tablePart")) {
                tableIds.append(xml.RelId());
            }
        }
        return tableIds;
    }

private:
    void ReadCell(TXml &AXml, int ARow, int ACol)
    {
        const QString type = AXml.Attr(QLatin1String("t"));
        // An index into the cellXfs list that ReadStyles returns; 0 when left out.
        const int format =
            AXml.HasAttr(QLatin1String("s")) ? ParseInt(AXml.Attr(QLatin1String("s")), 0, 0x7FFFFFFF) : 0;
        QString raw;
        bool hasValue = false;
        TCellValue value;
        const int depth = AXml.Depth();
        while (AXml.Next()) {
            if (AXml.IsEnd() && AXml.Depth() < depth)
                break;
            if (AXml.IsStart(QLatin1String("v"))) {
                raw = AXml.ElementText();
                hasValue = true;
            } else if (AXml.IsStart(QLatin1String("f"))) {
                // The formula's text is dropped; the cell keeps the flag and the stored result
                // from v.
                value.Formula = true;
                AXml.Skip();
            } else if (AXml.IsStart(QLatin1String("is"))) {
                // Inline text replaces a v read earlier, and a later v would replace it in turn.
                raw.clear();
                const int isDepth = AXml.Depth();
                while (AXml.Next()) {
                    if (AXml.IsEnd() && AXml.Depth() < isDepth)
                        break;
                    if (AXml.IsStart(QLatin1String("rPh")))
                        AXml.Skip();
                    else if (AXml.IsStart(QLatin1String("t")))
                        raw += AXml.ElementText();
                }
                hasValue = true;
            } else if (AXml.IsStart()) {
                // Skips other children whole, so that a v or f nested inside them is not taken for
                // the cell's own.
                AXml.Skip();
            }
        }
        if (hasValue) {
            if (type == QLatin1String("s")) {
                const int index = ParseInt(raw, 0, 0x7FFFFFFF);
                // ParseInt has ruled out negatives, which makes the cast below valid. With no
                // shared strings part the list is empty and each such cell throws.
                Check(index < int(FStrings.size()), "a shared string index past the list");
                value.Kind = TCellKind::Text;
                // Already decoded by ReadSharedStrings; decoding again would turn a literal
                // "_x000D_" into a control character.
                value.Text = FStrings[std::size_t(index)];
            } else if (type == QLatin1String("str") || type == QLatin1String("inlineStr")) {
                value.Kind = TCellKind::Text;
                value.Text = DecodeEscapes(raw);
            } else if (type == QLatin1String("b")) {
                value.Kind = TCellKind::Boolean;
                value.Boolean = ParseNumber(raw) != 0;
            } else if (type == QLatin1String("e")) {
                value.Kind = TCellKind::Error;
                value.Text = raw.trimmed();
            } else if (type == QLatin1String("d")) {
                value.Kind = TCellKind::Number;
                value.Number = IsoDateToSerial(raw, FDate1904);
            } else {
                Check(type.isEmpty() || type == QLatin1String("n"), "an unknown cell type");
                // A blank v leaves the value as it was made, where ParseNumber would throw.
                if (!raw.trimmed().isEmpty()) {
                    value.Kind = TCellKind::Number;
                    value.Number = ParseNumber(raw);
                }
            }
        }
        // Cells without a value are added too, so the builder also learns of cells that have just
        // a format.
        FBuilder.AddCell(FSheet, ARow, ACol, format, std::move(value));
    }

    TWorkbookBuilder &FBuilder;
    TWorksheet &FSheet;
    const std::vector<QString> &FStrings;
    bool FDate1904;
};

TCellRange ReadTableRange(const QByteArray &AData, int AMaxDepth)
{
    TXml xml(AData, AMaxDepth);
    // Returns at the first table element; the rest of the part is not read.
    while (xml.Next())
        if (xml.IsStart(QLatin1String("table")))
            return ParseRange(xml.Attr(QLatin1String("ref")));
    Corrupt("a table part without its table");
}

} // namespace

// Follows the relationships from the package to the workbook and on to its sheets and their
// tables. Shared strings are read before the sheets because cells are resolved against them at
// once; formats and date system are set before the first cell is added.
void ReadXlsx(const QByteArray &AData, TWorkbookBuilder &ABuilder)
{
    const TWorkbookLimits &limits = ABuilder.Limits();
    const int depth = limits.MaxXmlDepth;
    TPackage package(AData, limits);

    QString workbookPart;
    const std::vector<TRel> rootRels = ReadRels(package, QString(), depth);
    if (const TRel *office = FindRelOfType(rootRels, QLatin1String("/officeDocument")))
        workbookPart = office->Target;
    else
        workbookPart = QStringLiteral("xl/workbook.xml");
    Check(package.Has(workbookPart), "no workbook part");

    const TWorkbookInfo info =
        InPart(workbookPart, [&] { return ReadWorkbookPart(package.Read(workbookPart), depth); });
    const std::vector<TRel> rels = ReadRels(package, workbookPart, depth);

    std::vector<QString> strings;
    // Shared strings and styles are optional, so a missing relationship or part is passed over,
    // whereas a sheet's missing part throws.
    if (const TRel *rel = FindRelOfType(rels, QLatin1String("/sharedStrings")); rel && package.Has(rel->Target)) {
        strings = InPart(rel->Target, [&] {
            // Read in a statement of its own: as arguments of one call, Read and ProgressOfLast
            // could run in either order, and the progress might describe the part before.
            const QByteArray part = package.Read(rel->Target);
            return ReadSharedStrings(part, depth, package.ProgressOfLast(ABuilder));
        });
    }
    if (const TRel *rel = FindRelOfType(rels, QLatin1String("/styles")); rel && package.Has(rel->Target))
        ABuilder.SetFormats(InPart(rel->Target, [&] { return ReadStyles(package.Read(rel->Target), depth); }));
    ABuilder.SetDate1904(info.Date1904);
    ABuilder.SetActiveSheet(info.ActiveTab);

    for (const auto &sheetInfo : info.Sheets) {
        // Added before the chart check, so chart sheets keep their place and the active tab's
        // index still fits.
        TWorksheet &sheet = ABuilder.AddSheet(sheetInfo.Name, sheetInfo.Visibility);
        const TRel *rel = FindRel(rels, sheetInfo.RelId);
        Check(rel != nullptr, "a sheet without its part");
        if (rel->Type.endsWith(QLatin1String("/chartsheet")))
            continue; // a chart has no cells
        TSheetReader reader(ABuilder, sheet, strings, info.Date1904);
        const QStringList tableIds = InPart(rel->Target, [&] {
            const QByteArray part = package.Read(rel->Target);
            return reader.Read(part, package.ProgressOfLast(ABuilder));
        });
        // The sheet's relationships serve just to find its tables, so without tables they are not
        // read.
        if (tableIds.isEmpty())
            continue;
        const std::vector<TRel> sheetRels = ReadRels(package, rel->Target, depth);
        for (const QString &id : tableIds) {
            const TRel *table = FindRel(sheetRels, id);
            Check(table != nullptr, "a table without its part");
            ABuilder.AddTable(
                sheet, InPart(table->Target, [&] { return ReadTableRange(package.Read(table->Target), depth); }));
        }
    }
}
