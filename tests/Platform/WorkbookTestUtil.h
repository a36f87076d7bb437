/*
 * Helpers for building workbook input: a path to a stored fixture, a zip made in memory, and a
 * minimal xlsx package on top of that zip. XlsxOf gathers the parts and their relationships, then
 * hands them to ZipOf, which returns the finished bytes ready for TWorkbook::LoadFromData.
 */
#pragma once

#include "Platform/Workbook/Workbook.h"
#include "TestFiles.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <QBuffer>
#include <QString>

#include <utility>
#include <vector>

inline QString WorkbookFixture(const char *AName)
{
    return FixturePath(QStringLiteral("workbooks/")) + QLatin1String(AName);
}

// A zip made in memory from (part name, content) pairs.
inline QByteArray ZipOf(const std::vector<std::pair<QString, QByteArray>> &AParts)
{
    // The bytes are declared before the buffer, and the buffer before the zip, so each outlives
    // the object that writes into it.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QuaZip zip(&buffer);
    zip.open(QuaZip::mdCreate);
    for (const auto &[name, content] : AParts) {
        QuaZipFile file(&zip);
        file.open(QIODevice::WriteOnly, QuaZipNewInfo(name));
        file.write(content);
        // One entry has to be closed before the next is opened, since a zip is written entry by
        // entry.
        file.close();
    }
    // Closing writes the central directory; without it the bytes would not be a readable package.
    zip.close();
    return bytes;
}

// The smallest package around one sheet's XML (and optional shared strings and styles).
inline QByteArray XlsxOf(const QByteArray &ASheetXml, const QByteArray &ASharedStrings = {},
                         const QByteArray &AStyles = {}, const QByteArray &AWorkbookXml = {})
{
    const QByteArray ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
    // Left without its closing tag, because the optional parts below still add relationships; the
    // tag is appended when the part is stored.
    QByteArray rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                      "<Relationship Id=\"rId1\" Type=\"http://x/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    // Sheet XML that starts with "<worksheet" or "<!" is stored as it stands, which lets tests
    // supply a broken or complete document; anything else, such as "<row/>", is wrapped in
    // worksheet and sheetData. A non-empty workbook XML replaces the default whole and must list
    // its own sheets.
    std::vector<std::pair<QString, QByteArray>> parts{
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://x/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml",
         AWorkbookXml.isEmpty()
             ? "<workbook " + ns + "><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"
             : AWorkbookXml},
        {"xl/worksheets/sheet1.xml",
         ASheetXml.startsWith("<worksheet") || ASheetXml.startsWith("<!")
             ? ASheetXml
             : "<worksheet " + ns + "><sheetData>" + ASheetXml + "</sheetData></worksheet>"},
    };
    // The caller passes bare si elements. When there are none, both the part and its relationship
    // are left out.
    if (!ASharedStrings.isEmpty()) {
        rels += "<Relationship Id=\"rId2\" Type=\"http://x/sharedStrings\" Target=\"sharedStrings.xml\"/>";
        parts.emplace_back("xl/sharedStrings.xml", "<sst " + ns + ">" + ASharedStrings + "</sst>");
    }
    if (!AStyles.isEmpty()) {
        rels += "<Relationship Id=\"rId3\" Type=\"http://x/styles\" Target=\"styles.xml\"/>";
        parts.emplace_back("xl/styles.xml", "<styleSheet " + ns + ">" + AStyles + "</styleSheet>");
    }
    parts.emplace_back("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
    return ZipOf(parts);
}
