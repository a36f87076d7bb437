#pragma once

// Web pages that web applications save under a workbook extension: the page's
// content declaration, its charset and its last table, read the way the HTML
// document reads them.
//
//   const QString declaration = DetectHtmlContent(fileName);   // empty: no HTML page
//   QByteArray encoding = "UTF-8";                             // the document's FEncoding
//   const QByteArray charset = HtmlCharset(declaration);
//   if (!charset.isEmpty()) encoding = CheckedHtmlEncoding(charset);  // EEncodingError when unknown
//   std::vector<QStringList> rows;                             // row 0 is the header
//   bool ok = ParseHtmlTableFile(fileName, encoding, rows);

#include "Platform/Exception.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// A charset name that no text decoder knows.
ZK_DECLARE_EXCEPTION(EEncodingError, Exception)

// Pages larger than this are not read (no declaration, no table).
inline constexpr qint64 MaxHtmlFileSize = 256LL * 1024 * 1024;

// The first "content ... text/html..." declaration of the page, up to the end of its
// quoted value; empty when there is none. The text is decoded by its byte-order mark,
// as UTF-8 when its start is UTF-8 with a multi-byte character, else as Latin-1.
QString DetectHtmlContent(const QString &AFileName);
QString DetectHtmlContentOfData(const QByteArray &AData);

// The charset a declaration names ("windows-1251"); empty when it names none.
QByteArray HtmlCharset(const QString &ADeclaration);
// The name itself when a decoder knows it; throws EEncodingError otherwise.
QByteArray CheckedHtmlEncoding(const QByteArray &AName);

// The file's text in that encoding. A byte-order mark decides over the encoding,
// since a page with one is in the encoding it marks whatever its meta tag says.
QString DecodeHtmlText(const QByteArray &AData, const QByteArray &AEncoding);

// The last table of the page: the inner text of the cells of each row that has as
// many cells as the first row, rows whose cells are all empty dropped. False when
// there is no table, no row or no cell.
bool ParseHtmlTable(const QString &AText, std::vector<QStringList> &ARows);
bool ParseHtmlTableFile(const QString &AFileName, const QByteArray &AEncoding, std::vector<QStringList> &ARows);
