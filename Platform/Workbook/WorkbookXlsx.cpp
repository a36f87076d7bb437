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
    const TWorkbookBuilder *Builder = nullptr;
    qint64 From = 0;
    qint64 Packed = 0;
    qint64 Total = 0;
};

class TPackage
{
public:
    TPackage(const QByteArray &data, const TWorkbookLimits &limits)
        : FData(data), FBuffer(&FData), FZip(&FBuffer), FLimits(limits)
    {
        Check(FZip.open(QuaZip::mdUnzip), "not a readable zip package");
        for (bool more = FZip.goToFirstFile(); more; more = FZip.goToNextFile()) {
            const QString name = FZip.getCurrentFileName();
            Check(!name.isNull(), "an entry without a name");
            FNames.insert(name.toLower(), name);
        }
        Check(FZip.getZipError() == UNZ_OK, "a damaged zip directory");
    }

    bool Has(const QString &part) const { return FNames.contains(part.toLower()); }

    // The unpacked part; throws when it is missing, damaged or inflates past the bounds.
    QByteArray Read(const QString &part)
    {
        return InPart(part, [&] { return Unpack(part); });
    }

    // The progress of the part read last.
    TPartProgress ProgressOfLast(const TWorkbookBuilder &builder) const
    {
        return {&builder, FLastFrom, FLastPacked, FData.size()};
    }

private:
    QByteArray Unpack(const QString &part)
    {
        const auto it = FNames.constFind(part.toLower());
        Check(it != FNames.constEnd(), "a missing part");
        Check(FZip.setCurrentFile(it.value(), QuaZip::csSensitive), "a missing part");
        QuaZipFile file(&FZip);
        Check(file.open(QIODevice::ReadOnly), "a part that cannot be unpacked");
        const qint64 packed = std::max<qint64>(file.csize(), 1);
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
            Check(size <= FLimits.InflateRatioFloor || size / packed <= FLimits.MaxInflateRatio,
                  "a part that inflates past the ratio bound");
        }
        file.close();
        Check(file.getZipError() == UNZ_OK, "a damaged part");
        FLastFrom = FPackedRead;
        FLastPacked = packed;
        FPackedRead += packed;
        return result;
    }

    QByteArray FData;
    QBuffer FBuffer;
    QuaZip FZip;
    TWorkbookLimits FLimits;
    QHash<QString, QString> FNames; // lower-case part name -> stored name
    qint64 FTotal = 0;
    qint64 FPackedRead = 0;
    qint64 FLastFrom = 0;
    qint64 FLastPacked = 0;
};

// Part names have no leading slash; targets are relative to the source's folder.
QString ResolveTarget(const QString &sourcePart, const QString &target)
{
    QStringList parts;
    if (!target.startsWith(QLatin1Char('/'))) {
        parts = sourcePart.split(QLatin1Char('/'));
        parts.removeLast();
    }
    for (const QString &piece : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (piece == QLatin1String("..")) {
            Check(!parts.isEmpty(), "a relationship target outside the package");
            parts.removeLast();
        } else if (piece != QLatin1String("."))
            parts.append(piece);
    }
    return parts.join(QLatin1Char('/'));
}

QString RelsPartOf(const QString &part)
{
    const int slash = int(part.lastIndexOf(QLatin1Char('/')));
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

// ---------------------------------------------------------------- XML

// A stream reader that refuses DTDs, bounds the depth and throws on any error.
class TXml
{
public:
    TXml(const QByteArray &data, int maxDepth, const TPartProgress &progress = {})
        : FReader(data), FMaxDepth(maxDepth), FProgress(progress), FSize(std::max<qint64>(1, data.size()))
    {
    }

    // False at the end of the document.
    bool Next()
    {
        if (FProgress.Builder && (++FTokens & 4095) == 0) {
            const qint64 offset = std::min(FReader.characterOffset(), FSize);
            FProgress.Builder->Progress(FProgress.From + FProgress.Packed * offset / FSize, FProgress.Total);
        }
        for (;;) {
            const auto token = FReader.readNext();
            switch (token) {
            case QXmlStreamReader::Invalid:
                Corrupt(QStringLiteral("malformed XML at line %1: %2").arg(FReader.lineNumber()).arg(FReader.errorString()));
            case QXmlStreamReader::DTD:
            case QXmlStreamReader::EntityReference:
                Corrupt("a DTD or entity reference");
            case QXmlStreamReader::StartElement:
                Check(++FDepth <= FMaxDepth, "XML nested deeper than the depth bound");
                return true;
            case QXmlStreamReader::EndElement:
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
    bool IsStart(QLatin1String name) const { return FReader.isStartElement() && FReader.name() == name; }
    bool IsEnd() const { return FReader.isEndElement(); }
    bool IsCharacters() const { return FReader.isCharacters(); }
    QStringView Name() const { return FReader.name(); }
    int Depth() const { return FDepth; }
    QStringView Text() const { return FReader.text(); }

    QString Attr(QLatin1String name) const { return FReader.attributes().value(name).toString(); }
    bool HasAttr(QLatin1String name) const { return FReader.attributes().hasAttribute(name); }
    // r:id and the like: the attribute of that local name in a relationships namespace.
    QString RelId() const
    {
        for (const auto &a : FReader.attributes())
            if (a.name() == QLatin1String("id") && !a.namespaceUri().isEmpty())
                return a.value().toString();
        return {};
    }

    // The text of the current element and of all it holds; leaves the reader on its end tag.
    QString ElementText()
    {
        QString text;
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

struct TRel
{
    QString Id;
    QString Type;
    QString Target; // resolved part name
};

std::vector<TRel> ReadRelsPart(TPackage &package, const QString &sourcePart, const QString &relsPart, int maxDepth)
{
    std::vector<TRel> rels;
    if (!package.Has(relsPart))
        return rels;
    TXml xml(package.Read(relsPart), maxDepth);
    while (xml.Next()) {
        if (xml.IsStart(QLatin1String("Relationship"))
            && xml.Attr(QLatin1String("TargetMode")).compare(QLatin1String("External"), Qt::CaseInsensitive) != 0)
            rels.push_back({xml.Attr(QLatin1String("Id")), xml.Attr(QLatin1String("Type")),
                            ResolveTarget(sourcePart, xml.Attr(QLatin1String("Target")))});
    }
    return rels;
}

std::vector<TRel> ReadRels(TPackage &package, const QString &sourcePart, int maxDepth)
{
    const QString relsPart = RelsPartOf(sourcePart);
    return InPart(relsPart, [&] { return ReadRelsPart(package, sourcePart, relsPart, maxDepth); });
}

const TRel *FindRelOfType(const std::vector<TRel> &rels, QLatin1String typeSuffix)
{
    for (const TRel &rel : rels)
        if (rel.Type.endsWith(typeSuffix))
            return &rel;
    return nullptr;
}

const TRel *FindRel(const std::vector<TRel> &rels, const QString &id)
{
    for (const TRel &rel : rels)
        if (rel.Id == id)
            return &rel;
    return nullptr;
}

// ---------------------------------------------------------------- values

// "_x000D_" and the like stand for characters XML cannot hold.
QString DecodeEscapes(const QString &text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    const int n = int(text.size());
    for (int i = 0; i < n; ++i) {
        if (text[i] == QLatin1Char('_') && i + 6 < n && text[i + 1] == QLatin1Char('x')
            && text[i + 6] == QLatin1Char('_')) {
            bool ok = false;
            const uint code = QStringView(text).mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out += QChar(char16_t(code));
                i += 6;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

double ParseNumber(QStringView text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    Check(ok && std::isfinite(value), "a number that is no number");
    return value;
}

int ParseInt(const QString &text, int low, int high)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    Check(ok && value >= low && value <= high, "a number outside its range");
    return value;
}

bool ParseBool(const QString &text)
{
    return text == QLatin1String("1") || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// "B12" -> row 12, column 2; "$B$12" is read too.
bool ParseCellRef(QStringView ref, int &row, int &col)
{
    int i = 0;
    const int n = int(ref.size());
    if (i < n && ref[i] == QLatin1Char('$'))
        ++i;
    col = 0;
    int letters = 0;
    while (i < n && ref[i].isLetter() && ref[i].unicode() < 128) {
        col = col * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        if (++letters > 3)
            return false;
        ++i;
    }
    if (i < n && ref[i] == QLatin1Char('$'))
        ++i;
    row = 0;
    int digits = 0;
    while (i < n && ref[i].isDigit() && ref[i].unicode() < 128) {
        row = row * 10 + (ref[i].unicode() - '0');
        if (++digits > 7)
            return false;
        ++i;
    }
    return i == n && letters > 0 && digits > 0 && row >= 1 && row <= MaxXlsxRows && col >= 1
           && col <= MaxXlsxCols;
}

// "A1:C3" or a single cell "A1".
TCellRange ParseRange(const QString &text)
{
    const QStringList ends = text.trimmed().split(QLatin1Char(':'));
    Check(ends.size() == 1 || ends.size() == 2, "a malformed range");
    TCellRange range;
    Check(ParseCellRef(ends.first(), range.Top, range.Left), "a malformed cell reference");
    range.Bottom = range.Top;
    range.Right = range.Left;
    if (ends.size() == 2)
        Check(ParseCellRef(ends.last(), range.Bottom, range.Right), "a malformed cell reference");
    if (range.Bottom < range.Top)
        std::swap(range.Bottom, range.Top);
    if (range.Right < range.Left)
        std::swap(range.Right, range.Left);
    return range;
}

// Cells typed "d" hold an ISO 8601 date; they become serial numbers like all dates.
double IsoDateToSerial(const QString &text, bool date1904)
{
    QDateTime moment = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!moment.isValid()) {
        const QTime time = QTime::fromString(text.trimmed(), Qt::ISODateWithMs);
        Check(time.isValid(), "a malformed date");
        return time.msecsSinceStartOfDay() / 86400000.0;
    }
    const QDate base(1899, 12, 30);
    double value = double(base.daysTo(moment.date())) + moment.time().msecsSinceStartOfDay() / 86400000.0;
    if (date1904)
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
    int ActiveTab = 0;
    bool Date1904 = false;
};

TWorkbookInfo ReadWorkbookPart(const QByteArray &data, int maxDepth)
{
    TWorkbookInfo info;
    bool viewSeen = false;
    TXml xml(data, maxDepth);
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

std::vector<QString> ReadSharedStrings(const QByteArray &data, int maxDepth, const TPartProgress &progress)
{
    std::vector<QString> strings;
    TXml xml(data, maxDepth, progress);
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
std::vector<QString> ReadStyles(const QByteArray &data, int maxDepth)
{
    QHash<int, QString> custom;
    std::vector<QString> formats;
    TXml xml(data, maxDepth);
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
            QString text = custom.value(id, BuiltInNumberFormat(id));
            formats.push_back(text.isEmpty() ? QStringLiteral("General") : text);
        }
    }
    return formats;
}

class TSheetReader
{
public:
    TSheetReader(TWorkbookBuilder &builder, TWorksheet &sheet, const std::vector<QString> &strings,
                 bool date1904)
        : FBuilder(builder), FSheet(sheet), FStrings(strings), FDate1904(date1904)
    {
    }

    // Returns the r:id of each table part.
    QStringList Read(const QByteArray &data, const TPartProgress &progress)
    {
        QStringList tableIds;
        TXml xml(data, FBuilder.Limits().MaxXmlDepth, progress);
        int row = 0;
        int col = 0;
        while (xml.Next()) {
            if (!xml.IsStart())
                continue;
            const QStringView name = xml.Name();
            if (name == QLatin1String("row")) {
                row = xml.HasAttr(QLatin1String("r")) ? ParseInt(xml.Attr(QLatin1String("r")), 1, MaxXlsxRows)
                                                       : row + 1;
                Check(row <= MaxXlsxRows, "a row outside the sheet");
                col = 0;
            } else if (name == QLatin1String("c")) {
                Check(row >= 1, "a cell before its row");
                if (xml.HasAttr(QLatin1String("r"))) {
                    int cellRow = 0;
                    Check(ParseCellRef(xml.Attr(QLatin1String("r")), cellRow, col), "a malformed cell reference");
                    row = cellRow;
                } else {
                    ++col;
                }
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
    void ReadCell(TXml &xml, int row, int col)
    {
        const QString type = xml.Attr(QLatin1String("t"));
        const int format = xml.HasAttr(QLatin1String("s")) ? ParseInt(xml.Attr(QLatin1String("s")), 0, 0x7FFFFFFF) : 0;
        QString raw;
        bool hasValue = false;
        TCellValue value;
        const int depth = xml.Depth();
        while (xml.Next()) {
            if (xml.IsEnd() && xml.Depth() < depth)
                break;
            if (xml.IsStart(QLatin1String("v"))) {
                raw = xml.ElementText();
                hasValue = true;
            } else if (xml.IsStart(QLatin1String("f"))) {
                value.Formula = true;
                xml.Skip();
            } else if (xml.IsStart(QLatin1String("is"))) {
                raw.clear();
                const int isDepth = xml.Depth();
                while (xml.Next()) {
                    if (xml.IsEnd() && xml.Depth() < isDepth)
                        break;
                    if (xml.IsStart(QLatin1String("rPh")))
                        xml.Skip();
                    else if (xml.IsStart(QLatin1String("t")))
                        raw += xml.ElementText();
                }
                hasValue = true;
            } else if (xml.IsStart()) {
                xml.Skip();
            }
        }
        if (hasValue) {
            if (type == QLatin1String("s")) {
                const int index = ParseInt(raw, 0, 0x7FFFFFFF);
                Check(index < int(FStrings.size()), "a shared string index past the list");
                value.Kind = TCellKind::Text;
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
                if (!raw.trimmed().isEmpty()) {
                    value.Kind = TCellKind::Number;
                    value.Number = ParseNumber(raw);
                }
            }
        }
        FBuilder.AddCell(FSheet, row, col, format, std::move(value));
    }

    TWorkbookBuilder &FBuilder;
    TWorksheet &FSheet;
    const std::vector<QString> &FStrings;
    bool FDate1904;
};

TCellRange ReadTableRange(const QByteArray &data, int maxDepth)
{
    TXml xml(data, maxDepth);
    while (xml.Next())
        if (xml.IsStart(QLatin1String("table")))
            return ParseRange(xml.Attr(QLatin1String("ref")));
    Corrupt("a table part without its table");
}

} // namespace

void ReadXlsx(const QByteArray &data, TWorkbookBuilder &builder)
{
    const TWorkbookLimits &limits = builder.Limits();
    const int depth = limits.MaxXmlDepth;
    TPackage package(data, limits);

    QString workbookPart;
    const std::vector<TRel> rootRels = ReadRels(package, QString(), depth);
    if (const TRel *office = FindRelOfType(rootRels, QLatin1String("/officeDocument")))
        workbookPart = office->Target;
    else
        workbookPart = QStringLiteral("xl/workbook.xml");
    Check(package.Has(workbookPart), "no workbook part");

    const TWorkbookInfo info = InPart(workbookPart, [&] { return ReadWorkbookPart(package.Read(workbookPart), depth); });
    const std::vector<TRel> rels = ReadRels(package, workbookPart, depth);

    std::vector<QString> strings;
    if (const TRel *rel = FindRelOfType(rels, QLatin1String("/sharedStrings")); rel && package.Has(rel->Target)) {
        strings = InPart(rel->Target, [&] {
            const QByteArray part = package.Read(rel->Target);
            return ReadSharedStrings(part, depth, package.ProgressOfLast(builder));
        });
    }
    if (const TRel *rel = FindRelOfType(rels, QLatin1String("/styles")); rel && package.Has(rel->Target))
        builder.SetFormats(InPart(rel->Target, [&] { return ReadStyles(package.Read(rel->Target), depth); }));
    builder.SetDate1904(info.Date1904);
    builder.SetActiveSheet(info.ActiveTab);

    for (const auto &sheetInfo : info.Sheets) {
        TWorksheet &sheet = builder.AddSheet(sheetInfo.Name, sheetInfo.Visibility);
        const TRel *rel = FindRel(rels, sheetInfo.RelId);
        Check(rel != nullptr, "a sheet without its part");
        if (rel->Type.endsWith(QLatin1String("/chartsheet")))
            continue; // a chart has no cells
        TSheetReader reader(builder, sheet, strings, info.Date1904);
        const QStringList tableIds = InPart(rel->Target, [&] {
            const QByteArray part = package.Read(rel->Target);
            return reader.Read(part, package.ProgressOfLast(builder));
        });
        if (tableIds.isEmpty())
            continue;
        const std::vector<TRel> sheetRels = ReadRels(package, rel->Target, depth);
        for (const QString &id : tableIds) {
            const TRel *table = FindRel(sheetRels, id);
            Check(table != nullptr, "a table without its part");
            builder.AddTable(sheet, InPart(table->Target, [&] { return ReadTableRange(package.Read(table->Target), depth); }));
        }
    }
}
