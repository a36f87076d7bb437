/*
 * Keeps spreadsheets in a map and answers the client's HTTP calls from it, so a test can write
 * through the client and read the result back. The test thread fills and inspects the map through
 * the public methods while the server underneath runs Handle on its own thread; one mutex guards
 * the map, the denied ids and both callbacks. Handle checks the token, then the path, then the
 * spreadsheet id, and only then picks the operation by method and remaining path. Cell addresses
 * are not interpreted: reading, writing and clearing act on all values of the sheet.
 */
#pragma once

// The Sheets API v4 on 127.0.0.1, as far as the client uses it: spreadsheets
// with sheets and their values, kept in memory. Requests need the bearer token
// that TokenValid accepts; every request is recorded by the server underneath.

#include "FakeRestServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <functional>

class FakeSheetsServer
{
public:
    // Tests fill this by position, as in {"Other", 8}, so the order of the fields matters; fields
    // left out keep their defaults, here 1000 rows and 26 columns.
    struct Sheet
    {
        QString Title;
        qint64 Id = 0;
        int RowCount = 1000;
        int ColumnCount = 26;
        QJsonArray Values;
    };
    struct Spreadsheet
    {
        QString Title;
        QList<Sheet> Sheets;
    };

    FakeSheetsServer() : FServer([this](const FakeHttpRequest &r) { return Handle(r); }) {}

    FakeRestServer &Server() { return FServer; }
    QString BaseUrl() const { return FServer.BaseUrl(); }

    // Until a check is set every request is answered with 401. The check runs while FMutex is
    // held, so it must not call a method of this class that takes the lock.
    void SetTokenCheck(std::function<bool(const QString &)> ACheck)
    {
        std::lock_guard lock(FMutex);
        FTokenValid = std::move(ACheck);
    }
    // Called on the server's thread with each request as it arrives, before it is answered.
    void SetOnRequest(std::function<void(const FakeHttpRequest &)> AOnRequest)
    {
        // Handle calls the function with FMutex held; calling Add, Deny or Get from it would block
        // forever on the same mutex.
        std::lock_guard lock(FMutex);
        FOnRequest = std::move(AOnRequest);
    }
    void Add(const QString &AId, const Spreadsheet &ASpreadsheet)
    {
        std::lock_guard lock(FMutex);
        FSheets.insert(AId, ASpreadsheet);
    }
    // The spreadsheet answers 403 PERMISSION_DENIED.
    void Deny(const QString &AId)
    {
        std::lock_guard lock(FMutex);
        FDenied.insert(AId);
    }
    // Returns a copy taken under the lock, so later requests don't change it. An unknown id gives
    // an empty spreadsheet, not an error.
    Spreadsheet Get(const QString &AId) const
    {
        std::lock_guard lock(FMutex);
        return FSheets.value(AId);
    }
    // The requests under /v4/spreadsheets as "METHOD target".
    QStringList Calls() const
    {
        // The target stays percent-encoded as it was sent, and refused requests are listed too,
        // since nothing is filtered here.
        QStringList out;
        for (const FakeHttpRequest &r : FServer.Requests())
            out << QString::fromLatin1(r.Method + ' ' + r.Target);
        return out;
    }
    // Needs at least one request to have arrived, because back() of an empty list is undefined.
    FakeHttpRequest Last() const { return FServer.Requests().back(); }

    // Undoes the quoting of a title in a range: 'Bob''s' becomes Bob's. The size check keeps a
    // lone quote, which both starts and ends with one, from being cut.
    static QString Unquote(QString ATitle)
    {
        if (ATitle.startsWith('\'') && ATitle.endsWith('\'') && ATitle.size() >= 2)
            ATitle = ATitle.mid(1, ATitle.size() - 2).replace("''", "'");
        return ATitle;
    }

private:
    // The code goes both into the HTTP status and into the error object of the body.
    static FakeHttpReply Error(int ACode, const QString &AStatus, const QString &AMessage)
    {
        const QJsonObject error{{"code", ACode}, {"message", AMessage}, {"status", AStatus}};
        return FakeHttpReply::Json(ACode, QJsonDocument(QJsonObject{{"error", error}}).toJson(QJsonDocument::Compact));
    }
    static FakeHttpReply Ok(const QJsonObject &AObject)
    {
        return FakeHttpReply::Json(200, QJsonDocument(AObject).toJson(QJsonDocument::Compact));
    }
    // A sheet does not store its index; the caller passes its position in the list.
    static QJsonObject Properties(const Sheet &ASheet, int AIndex)
    {
        return {{"sheetId", ASheet.Id},
                {"title", ASheet.Title},
                {"index", AIndex},
                {"sheetType", "GRID"},
                {"gridProperties", QJsonObject{{"rowCount", ASheet.RowCount}, {"columnCount", ASheet.ColumnCount}}}};
    }
    // Splits at the last '!', so a title may contain that character; without one, left(-1) yields
    // the whole text and a bare title works. Titles must match exactly, including case. The
    // pointer leads into the spreadsheet's list and holds only until that list changes.
    static Sheet *SheetOf(Spreadsheet &ASpreadsheet, const QString &ARange)
    {
        const QString title = Unquote(ARange.left(ARange.lastIndexOf('!')));
        for (Sheet &s : ASpreadsheet.Sheets)
            if (s.Title == title)
                return &s;
        return nullptr;
    }

    // Runs on the server's thread and holds the lock for the whole request, so a test never sees a
    // half-made change.
    FakeHttpReply Handle(const FakeHttpRequest &R)
    {
        std::lock_guard lock(FMutex);
        if (FOnRequest)
            FOnRequest(R);
        const QByteArray bearer = R.Header("Authorization");
        if (!bearer.startsWith("Bearer ") || !FTokenValid || !FTokenValid(QString::fromLatin1(bearer.mid(7))))
            return Error(401, "UNAUTHENTICATED", "Request had invalid authentication credentials.");
        const QString prefix = "/v4/spreadsheets";
        const QString path = R.DecodedPath();
        if (!path.startsWith(prefix))
            return Error(404, "NOT_FOUND", "Unknown path");
        const QJsonObject body = QJsonDocument::fromJson(R.Body).object();
        if (path == prefix && R.Method == "POST") {
            // Numbered by the spreadsheets already held: with one added before, the new id is
            // "created-2".
            const QString id = QStringLiteral("created-%1").arg(FSheets.size() + 1);
            FSheets.insert(id, {body["properties"].toObject()["title"].toString(), {{"Sheet1", 0}}});
            return Ok({{"spreadsheetId", id}, {"properties", body["properties"]}});
        }
        // Skips the slash after the prefix, then cuts the id at the first '/' or ':'.
        // "sheet-1:batchUpdate" gives the id "sheet-1" and leaves ":batchUpdate", with its
        // separator, for the comparisons below.
        QString rest = path.mid(prefix.size() + 1);
        const QString id = rest.section(QRegularExpression("[/:]"), 0, 0);
        rest = rest.mid(id.size());
        // Tested before existence, so a denied id answers 403 even if it was never added.
        if (FDenied.contains(id))
            return Error(403, "PERMISSION_DENIED", "The caller does not have permission");
        if (!FSheets.contains(id))
            return Error(404, "NOT_FOUND", "Requested entity was not found.");
        Spreadsheet &s = FSheets[id];

        if (rest.isEmpty() && R.Method == "GET") {
            QJsonArray sheets;
            for (int i = 0; i < s.Sheets.size(); ++i)
                sheets.append(QJsonObject{{"properties", Properties(s.Sheets[i], i)}});
            // With this field mask the reply carries only the sheets, as an array even when empty;
            // the full reply below leaves the key out instead.
            if (R.QueryValue("fields") == "sheets.properties")
                return Ok({{"sheets", sheets}});
            QJsonObject reply{{"spreadsheetId", id}, {"properties", QJsonObject{{"title", s.Title}}}};
            if (!sheets.isEmpty())
                reply.insert("sheets", sheets);
            return Ok(reply);
        }
        if (rest.startsWith("/values/") && R.Method == "GET") {
            const QString range = rest.mid(8);
            Sheet *sheet = SheetOf(s, range);
            if (!sheet)
                return Error(400, "INVALID_ARGUMENT", "Unable to parse range: " + range);
            QJsonObject reply{{"range", range}, {"majorDimension", "ROWS"}};
            // An empty sheet gets a reply without "values", which is how the client learns that
            // there are none.
            if (!sheet->Values.isEmpty())
                reply.insert("values", sheet->Values);
            return Ok(reply);
        }
        if (rest.startsWith("/values/") && rest.endsWith(":clear") && R.Method == "POST") {
            // Cuts the 8 characters of "/values/" in front and the 6 of ":clear" behind.
            const QString range = rest.mid(8, rest.size() - 8 - 6);
            Sheet *sheet = SheetOf(s, range);
            if (!sheet)
                return Error(400, "INVALID_ARGUMENT", "Unable to parse range: " + range);
            sheet->Values = QJsonArray();
            return Ok({{"spreadsheetId", id}, {"clearedRange", range}});
        }
        if (rest == "/values:batchUpdate" && R.Method == "POST") {
            // Only the first entry of "data" is applied, and its rows replace the sheet's former
            // values whatever cells the range names.
            const QJsonObject data = body["data"].toArray().at(0).toObject();
            Sheet *sheet = SheetOf(s, data["range"].toString());
            if (!sheet)
                return Error(400, "INVALID_ARGUMENT", "Unable to parse range: " + data["range"].toString());
            sheet->Values = data["values"].toArray();
            return Ok({{"spreadsheetId", id}, {"totalUpdatedRows", sheet->Values.size()}});
        }
        if (rest == ":batchUpdate" && R.Method == "POST") {
            const QJsonObject request = body["requests"].toArray().at(0).toObject();
            if (request.contains("addSheet")) {
                const QString title = request["addSheet"].toObject()["properties"].toObject()["title"].toString();
                // Compared without case, unlike the look-up by range: "data" is refused where
                // "Data" exists.
                for (const Sheet &existing : s.Sheets)
                    if (existing.Title.compare(title, Qt::CaseInsensitive) == 0)
                        return Error(400, "INVALID_ARGUMENT", "A sheet with the name already exists");
                // With two sheets present the new one gets id 102 and, counted after the append,
                // index 2.
                s.Sheets.append({title, 100 + s.Sheets.size()});
                const QJsonObject added{{"properties", Properties(s.Sheets.back(), int(s.Sheets.size()) - 1)}};
                return Ok({{"spreadsheetId", id}, {"replies", QJsonArray{QJsonObject{{"addSheet", added}}}}});
            }
            if (request.contains("deleteSheet")) {
                const qint64 sheetId = request["deleteSheet"].toObject()["sheetId"].toInteger();
                // An id that matches no sheet removes nothing and is still answered with 200.
                s.Sheets.removeIf([sheetId](const Sheet &ASheet) { return ASheet.Id == sheetId; });
                return Ok({{"spreadsheetId", id}, {"replies", QJsonArray{QJsonObject()}}});
            }
        }
        return Error(400, "INVALID_ARGUMENT", "Unknown request");
    }

    // Mutable because Get is const and must lock as well.
    mutable std::mutex FMutex;
    std::function<bool(const QString &)> FTokenValid;
    std::function<void(const FakeHttpRequest &)> FOnRequest;
    QMap<QString, Spreadsheet> FSheets;
    QSet<QString> FDenied;
    FakeRestServer FServer; // last: its thread stops before the state above goes
};
