/*
 * Holds the titles of the cache's fields, expands the macros in a report's SQL, decides which
 * statements may run over the cache, and reads status colours. A macro gets its value through
 * SetAsString or SetAsRaw; Expand then walks the SQL once and writes a new text. The guard answers
 * SQLite's authorizer while statements are prepared and keeps the first refusal, which
 * CheckRefused afterwards turns into an exception. Titles, macros, guard and colours share no
 * state.
 */
#include "Online/zkReportQuery.h"

#include <array>

// --- TFieldTitles

TFieldTitles::TFieldTitles(int ACapacity)
{
    FPaths.reserve(ACapacity);
    FTitles.reserve(ACapacity);
}

void TFieldTitles::AddOrSetValue(const QString &AFieldPath, const QString &ATitle)
{
    // A known path keeps its place in FPaths, so a changed title does not alter the order
    // TryNameByTitle searches in, and FPaths holds no path twice.
    if (!FTitles.contains(AFieldPath))
        FPaths.append(AFieldPath);
    FTitles.insert(AFieldPath, ATitle);
}

bool TFieldTitles::TryGetValue(const QString &AFieldPath, QString &ATitle) const
{
    const auto found = FTitles.constFind(AFieldPath);
    // An unknown path leaves ATitle as the caller set it.
    if (found == FTitles.constEnd())
        return false;
    ATitle = *found;
    return true;
}

void TFieldTitles::Clear()
{
    FPaths.clear();
    FTitles.clear();
}

bool TFieldTitles::TryNameByTitle(const QString &ATable, const QString &ATitle, QString &AName) const
{
    // Walks FPaths, not the hash, whose order is not fixed: of two fields with the same title the
    // one added first wins. AName is left alone when nothing fits.
    for (const QString &path : FPaths)
        if (FTitles.value(path) == ATitle && path.startsWith(ATable)) {
            AName = path;
            return true;
        }
    return false;
}

// --- Macros

void TSqlMacro::SetAsString(const QString &AValue)
{
    // Kept unquoted; Expand adds the quotes when it writes the value into the statement.
    Value = AValue;
    IsRaw = false;
}

void TSqlMacro::SetAsRaw(const QString &AValue)
{
    Value = AValue;
    IsRaw = true;
}

// The pointer leads into FItems, so adding a new macro or calling Clear makes it invalid.
TSqlMacro *TSqlMacros::FindMacro(const QString &AName)
{
    for (TSqlMacro &macro : FItems)
        if (macro.Name.compare(AName, Qt::CaseInsensitive) == 0)
            return &macro;
    return nullptr;
}

TSqlMacro &TSqlMacros::Add(const QString &AName)
{
    // A name already known, in whatever letter case, gives the existing macro with its value and
    // raw flag unchanged, so names stay unique. The reference holds until the next new name is
    // added.
    if (TSqlMacro *known = FindMacro(AName))
        return *known;
    FItems.push_back({AName, QString(), false});
    return FItems.back();
}

namespace {

bool IsWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// The index after a quoted part that opens at `start` with `open`; quotes are
// doubled inside. An unclosed part runs to the end.
qsizetype SkipQuoted(const QString &s, qsizetype AStart, QChar AClose)
{
    qsizetype i = AStart + 1;
    while (i < s.size()) {
        if (s[i] == AClose) {
            // A doubled quote is text, not the end: in 'it''s' the quote at index 3 is followed by
            // another, the scan goes on at 5 and the result is 7, past the last quote. SQLite
            // knows no such doubling for "]", so there the first one closes the name.
            if (AClose != QLatin1Char(']') && i + 1 < s.size() && s[i + 1] == AClose) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return s.size();
}

QString SqlLiteral(const QString &AValue)
{
    // Doubling the quotes keeps the value inside its literal: O'Neil becomes 'O''Neil'.
    QString text = AValue;
    text.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

} // namespace

QString TSqlMacros::Expand(const QString &ASQL) const
{
    if (FItems.empty())
        return ASQL;
    QString out;
    out.reserve(ASQL.size());
    qsizetype i = 0;
    const qsizetype n = ASQL.size();
    // Each pass takes one piece, from i up to next, and copies it unless it is a macro. An
    // inserted value is not scanned again, so a macro name inside a value stays as text.
    while (i < n) {
        const QChar c = ASQL[i];
        qsizetype next = i + 1;
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            next = SkipQuoted(ASQL, i, c);
        } else if (c == QLatin1Char('[')) {
            next = SkipQuoted(ASQL, i, QLatin1Char(']'));
        } else if (c == QLatin1Char('-') && i + 1 < n && ASQL[i + 1] == QLatin1Char('-')) {
            // The line break itself is not part of the piece; the next pass copies it. A comment
            // on the last line runs to the end.
            next = ASQL.indexOf(QLatin1Char('\n'), i);
            next = next < 0 ? n : next;
        } else if (c == QLatin1Char('/') && i + 1 < n && ASQL[i + 1] == QLatin1Char('*')) {
            next = ASQL.indexOf(QLatin1String("*/"), i + 2);
            next = next < 0 ? n : next + 2;
        } else if (IsWordChar(c) ||
                   ((c == QLatin1Char('&') || c == QLatin1Char('!')) && i + 1 < n && IsWordChar(ASQL[i + 1]))) {
            const qsizetype wordStart = IsWordChar(c) ? i : i + 1;
            qsizetype wordEnd = wordStart;
            while (wordEnd < n && IsWordChar(ASQL[wordEnd]))
                ++wordEnd;
            // Words are taken whole, so this matters for a mark glued to a word: in "a&Owner" the
            // name is not replaced.
            const bool atBoundary = i == 0 || !IsWordChar(ASQL[i - 1]);
            const QString word = ASQL.mid(wordStart, wordEnd - wordStart);
            const TSqlMacro *macro = nullptr;
            for (const TSqlMacro &m : FItems)
                if (m.Name.compare(word, Qt::CaseInsensitive) == 0)
                    macro = &m;
            if (atBoundary && macro) {
                // The mark goes away with the name, since i jumps to wordEnd without copying. With
                // the text value 7, "id = &Owner" becomes "id = '7'"; as a raw value it becomes
                // "id = 7". A word that is no macro is copied with its mark.
                out += macro->IsRaw ? macro->Value : SqlLiteral(macro->Value);
                i = wordEnd;
                continue;
            }
            next = wordEnd;
        }
        out += QStringView(ASQL).mid(i, next - i);
        i = next;
    }
    return out;
}

// --- TReportQueryGuard

TReportQueryGuard::TReportQueryGuard(sqlite3 *ADb)
    : FScope(ADb, [this](const TSqliteAuthRequest &ARequest) { return Authorize(ARequest); })
{}

void TReportQueryGuard::CheckRefused() const
{
    // The refusal texts are phrases that continue "it", such as "detaches a database". FRefusal is
    // not cleared here or in Authorize, so after one refusal each later check on the same guard
    // throws again.
    if (!FRefusal.isEmpty())
        throw EReportQueryRefused(QStringLiteral("The report query was refused: it %1.").arg(FRefusal));
}

// SQLite asks once for each action it finds while preparing a statement, so one statement can
// bring several calls. Allowed actions return at once from the switch; those that leave it by
// break are denied below.
TSqliteAuthAnswer TReportQueryGuard::Authorize(const TSqliteAuthRequest &ARequest)
{
    const bool temp = ARequest.Database.compare(QLatin1String("temp"), Qt::CaseInsensitive) == 0;
    QString refusal;
    switch (ARequest.Action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_RECURSIVE:
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_DROP_TEMP_VIEW:
    case SQLITE_DROP_TEMP_TRIGGER:
        return TSqliteAuthAnswer::Allow;
    case SQLITE_FUNCTION:
        // For a function call SQLite passes the name as the second text, so this test reads Arg2
        // and not Arg1.
        if (ARequest.Arg2.compare(QLatin1String("load_extension"), Qt::CaseInsensitive) != 0)
            return TSqliteAuthAnswer::Allow;
        refusal = QStringLiteral("loads an extension");
        break;
    case SQLITE_ATTACH:
        // VACUUM attaches the file it rewrites the cache into.
        refusal = ARequest.Arg1.isEmpty() ? QStringLiteral("rewrites the cache file")
                                          : QStringLiteral("attaches another database");
        break;
    case SQLITE_DETACH:
        refusal = QStringLiteral("detaches a database");
        break;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        // Also needed for making temporary tables, as SQLite records them by writing to the schema
        // table of the temp database.
        if (temp)
            return TSqliteAuthAnswer::Allow;
        // Creating or dropping a table writes the schema first.
        if (ARequest.Arg1.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
            refusal = QStringLiteral("changes the structure of the cache");
        else
            refusal = QStringLiteral("changes the cache table \"%1\" (only temporary tables may be changed)")
                          .arg(ARequest.Arg1);
        break;
    case SQLITE_ALTER_TABLE:
        // Its first text is the database, its second the table.
        if (ARequest.Arg1.compare(QLatin1String("temp"), Qt::CaseInsensitive) == 0)
            return TSqliteAuthAnswer::Allow;
        refusal = QStringLiteral("changes the structure of the cache (\"%1\")").arg(ARequest.Arg2);
        break;
    case SQLITE_REINDEX:
    case SQLITE_ANALYZE:
        if (temp)
            return TSqliteAuthAnswer::Allow;
        refusal = QStringLiteral("changes the structure of the cache (\"%1\")").arg(ARequest.Arg1);
        break;
    case SQLITE_PRAGMA: {
        static const std::array<QLatin1String, 6> readOnly{
            QLatin1String("table_info"), QLatin1String("table_xinfo"), QLatin1String("index_list"),
            QLatin1String("index_info"), QLatin1String("index_xinfo"), QLatin1String("foreign_key_list")};
        for (const QLatin1String &name : readOnly)
            if (ARequest.Arg1.compare(name, Qt::CaseInsensitive) == 0)
                return TSqliteAuthAnswer::Allow;
        refusal = QStringLiteral("runs the pragma \"%1\"").arg(ARequest.Arg1);
        break;
    }
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_TRIGGER:
    // Temporary triggers are refused like permanent ones, unlike temporary tables, indexes and
    // views.
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_VIEW:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_VTABLE:
        refusal = QStringLiteral("changes the structure of the cache (\"%1\")").arg(ARequest.Arg1);
        break;
    // An action not named above is refused, so a new kind of action has to be allowed here on
    // purpose.
    default:
        refusal = QStringLiteral("runs a statement reports may not run");
        break;
    }
    // The first reason stays, even if further actions are refused while the guard lives.
    if (FRefusal.isEmpty())
        FRefusal = refusal;
    return TSqliteAuthAnswer::Deny;
}

TAlphaColor StatusColorFromText(const QString &AText, TAlphaColor ADefault)
{
    // "#RRGGBB" becomes "#FFRRGGBB", an opaque colour.
    const QString argb = QStringLiteral("FF") + AText.mid(1);
    bool ok = false;
    // Two digits of alpha and six of colour make eight: "#1A2B3C" gives FF1A2B3C. "#FFF" gives
    // five characters, is not parsed and ends in ADefault, as does a text with a character that is
    // no hex digit.
    const uint value = argb.size() == 8 ? argb.toUInt(&ok, 16) : 0;
    return ok && !AText.isEmpty() ? TAlphaColor(value) : ADefault;
}
