// .xlsx. A first byte of 0 passes the rest as the zip itself. Otherwise the rest is
// split at "\n@@\n" into the parts of a package (workbook, sheet, shared strings,
// styles, sheet rels, table) and zipped here, stored and with good checksums, so that
// mutations reach the XML readers instead of failing the zip's checksums.
#include "FuzzCommon.h"

#include <QList>

#include <zlib.h>

namespace {

void Put16(QByteArray &out, quint32 v)
{
    // Low byte first, as zip wants: 0x1234 goes out as 34 12. Bits above the sixteenth are
    // dropped.
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

void Put32(QByteArray &out, quint32 v)
{
    // The low half goes first, so 0x04034b50 becomes the bytes 50 4B 03 04, which start with "PK".
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// One pass writes each part's local header, name and content to out and gathers its directory
// entry in central. The directory and the end record can only follow the last part, since they
// hold offsets and sizes known by then.
QByteArray StoredZip(const std::vector<std::pair<QByteArray, QByteArray>> &parts)
{
    QByteArray out;
    QByteArray central;
    for (const auto &[name, content] : parts) {
        const quint32 crc =
            quint32(crc32(0, reinterpret_cast<const Bytef *>(content.constData()), uInt(content.size())));
        // Taken before the header is written, because the directory entry must point at the
        // header's first byte.
        const quint32 offset = quint32(out.size());
        Put32(out, 0x04034b50);
        Put16(out, 20);
        Put16(out, 0);
        // Method 0 means stored, so both size fields below hold the same number.
        Put16(out, 0);
        Put32(out, 0);
        Put32(out, crc);
        Put32(out, quint32(content.size()));
        Put32(out, quint32(content.size()));
        Put16(out, quint16(name.size()));
        Put16(out, 0);
        out += name;
        out += content;
        // The directory entry repeats the method, checksum, sizes and name length of the local
        // header; the two must change together.
        Put32(central, 0x02014b50);
        Put16(central, 20);
        Put16(central, 20);
        Put16(central, 0);
        Put16(central, 0);
        Put32(central, 0);
        Put32(central, crc);
        Put32(central, quint32(content.size()));
        Put32(central, quint32(content.size()));
        Put16(central, quint16(name.size()));
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put32(central, 0);
        Put32(central, offset);
        central += name;
    }
    // Must be read before central is appended, or it would point past the directory.
    const quint32 centralOffset = quint32(out.size());
    out += central;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    // Entries on this disk, then in total; they are equal as the archive is a single volume.
    Put16(out, quint16(parts.size()));
    Put16(out, quint16(parts.size()));
    Put32(out, quint32(central.size()));
    Put32(out, centralOffset);
    Put16(out, 0);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    if (data[0] == 0) {
        ExerciseWorkbook(rest);
        return 0;
    }
    const QList<QByteArray> pieces = rest.split('\n');
    // Starts with one empty part, so last() is valid before any separator is met.
    QList<QByteArray> parts{QByteArray()};
    for (const QByteArray &line : pieces) {
        // Only a line that is exactly "@@" separates. Each other line gets its newline back, even
        // the last: "a\n@@\nb" gives "a\n" and "b\n".
        if (line == "@@")
            parts.append(QByteArray());
        else
            parts.last() += line + '\n';
    }
    // A part's position decides its name, so an empty part has to stay in the list to keep the
    // later ones in place.
    static const char *const names[] = {"xl/workbook.xml",
                                        "xl/worksheets/sheet1.xml",
                                        "xl/sharedStrings.xml",
                                        "xl/styles.xml",
                                        "xl/worksheets/_rels/sheet1.xml.rels",
                                        "xl/tables/table1.xml"};
    // These two are fixed so that mutations can't cut the workbook, sheet, strings and styles off
    // from the package. Their targets must match names above; the table has no link here, and the
    // sheet's own rels come from the input.
    std::vector<std::pair<QByteArray, QByteArray>> zip{
        {"_rels/.rels",
         "<Relationships><Relationship Id=\"rId1\" Type=\"x/officeDocument\" "
         "Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
         "<Relationship Id=\"rId2\" Type=\"x/sharedStrings\" Target=\"sharedStrings.xml\"/>"
         "<Relationship Id=\"rId3\" Type=\"x/styles\" Target=\"styles.xml\"/></Relationships>"},
    };
    // Missing parts are left out of the zip, and those past the sixth are ignored: two parts make
    // an archive of four entries.
    for (int i = 0; i < parts.size() && i < 6; ++i)
        zip.emplace_back(names[i], parts[i]);
    ExerciseWorkbook(StoredZip(zip));
    return 0;
}
