/*
 * Turns recent-document entries into text and back, looks up delays, texts and colours by ordinal,
 * and implements the cursor saver and the scoring slots. ToString and FromString are a pair: a
 * change to the form one writes has to be matched in the other. The ordinal lookups index fixed
 * arrays and give a default for a value outside the type. Scoring slots share one locked table
 * keyed by the slot's address, so a slot's entry has to follow it when it moves and go when it is
 * destroyed.
 */
#include "Foundation/Vocabulary/zkTypes.h"

#include "Foundation/Vocabulary/FMX.Translation.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Platform/ConnectString.h"
#include "Platform/Exception.h"

#include <QStringList>

#include <array>
#include <mutex>
#include <unordered_map>

namespace {

// The translator's lookup; texts pass unchanged before it exists.
QString TranslateText(const QString &AText)
{
    const TTranslate *translator = Translator();
    return translator ? translator->Text(AText) : AText;
}

// Escaped form of a recent-document entry: "%" before the ordinal marks it, and in
// every part "%" is written "%25" and "|" is written "%7C". The plain form starts
// with a decimal ordinal, so the two never meet.
constexpr QChar kEscapedMark = u'%';

QString EscapePart(const QString &APart)
{
    QString result = APart;
    // "%" has to be replaced before "|": the other way round, the "%" of a fresh "%7C" would be
    // escaped again and "a|b" would become "a%257Cb".
    result.replace(QChar(u'%'), QStringLiteral("%25"));
    result.replace(QChar(u'|'), QStringLiteral("%7C"));
    return result;
}

QString UnescapePart(QStringView APart)
{
    QString result;
    result.reserve(APart.size());
    // One pass from left to right, so a decoded "%" is not read again: "%257C" comes back as
    // "%7C", not as "|".
    for (qsizetype i = 0; i < APart.size(); ++i) {
        // A "%" without two characters after it, or with an unknown code, is kept as it stands.
        if (APart[i] == u'%' && i + 2 < APart.size()) {
            const QStringView code = APart.mid(i + 1, 2);
            if (code == u"25") {
                result += u'%';
                i += 2;
                continue;
            }
            if (code.compare(u"7C", Qt::CaseInsensitive) == 0) {
                result += u'|';
                i += 2;
                continue;
            }
        }
        result += APart[i];
    }
    return result;
}

QString FileNameOf(const QString &APath)
{
    // Without a "/" lastIndexOf gives -1, so mid(0) returns the whole text.
    return APath.mid(APath.lastIndexOf(u'/') + 1);
}

} // namespace

// --- TVexoDoc ---

TVexoDoc TVexoDoc::Create(const QString &AFullName)
{
    return Create(DocTypeFromFileName(AFullName), AFullName);
}

TVexoDoc TVexoDoc::Create(TDocType AType, const QString &AFullName)
{
    TVexoDoc doc;
    doc.SetValues(AType, AFullName);
    return doc;
}

TVexoDoc TVexoDoc::Create(TDocType AType, const QString &AConnectStr, const QString &ASQL)
{
    TVexoDoc doc;
    doc.SetValues(AType, AConnectStr, ASQL);
    return doc;
}

void TVexoDoc::SetValues(TDocType AType, const QString &AFullName)
{
    DocType = AType;
    FullName = AFullName;
}

void TVexoDoc::SetValues(TDocType AType, const QString &AConnectStr, const QString &ASQL)
{
    DocType = AType;
    ConnectString = AConnectStr;
    SQL = ASQL;
    // DataSourceName reads DocType and FullName of this same entry, so DocType must be set before.
    // When it finds no data source, FullName keeps its former value.
    FullName = DataSourceName(*this, AConnectStr);
}

QString TVexoDoc::ToString() const
{
    QStringList parts;
    switch (DocType) {
    case TDocType::Qrd:
    case TDocType::Excel:
    case TDocType::Csv:
        parts = {FullName};
        break;
    case TDocType::dtUnknown:
        // An unknown kind is still stored when it has a name, as "0|name"; without one there is
        // nothing to keep.
        if (FullName.isEmpty())
            return {};
        parts = {FullName};
        break;
    case TDocType::DB_ADO:
    case TDocType::DB_1C:
        parts = {ConnectString, SQL};
        break;
    default:
        return {};
    }

    const QString ordinal = QString::number(Ord(DocType));
    // Only a "|" calls for escaping. A part with just "%" stays in the plain form, which
    // FromString does not unescape. A DB_ADO entry with parts "a" and "x|y" becomes "%4|a|x%7Cy".
    bool needsEscape = false;
    for (const QString &part : parts)
        needsEscape = needsEscape || part.contains(u'|');
    if (!needsEscape)
        return ordinal + u'|' + parts.join(u'|');

    for (QString &part : parts)
        part = EscapePart(part);
    return kEscapedMark + ordinal + u'|' + parts.join(u'|');
}

void TVexoDoc::FromString(const QString &AValue)
{
    if (AValue.isEmpty())
        return;
    const bool escaped = AValue.startsWith(kEscapedMark);
    QStringList parts = (escaped ? AValue.mid(1) : AValue).split(u'|');
    if (parts.size() < 2)
        return;
    // Unescaping comes after the split, otherwise a restored "|" would cut its part in two. The
    // ordinal in part 0 is never escaped.
    if (escaped)
        for (qsizetype i = 1; i < parts.size(); ++i)
            parts[i] = UnescapePart(parts[i]);

    bool ok = false;
    const int ordinal = parts[0].toInt(&ok, 10);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(parts[0]));
    const std::optional<TDocType> type = EnumFromOrd<TDocType>(ordinal);
    if (!type)
        throw EConvertError(QStringLiteral("'%1' is not a valid document kind").arg(parts[0]));

    // The fields are first written here, after both checks, so an exception leaves the entry as it
    // was.
    DocType = *type;
    FullName = parts[1];
    // For a database entry FullName holds the connection string at this point. It stays so for
    // DB_1C, and for DB_ADO when the string names no data source.
    if (parts.size() == 3 && (DocType == TDocType::DB_ADO || DocType == TDocType::DB_1C)) {
        ConnectString = parts[1];
        SQL = parts[2];
        FullName = DataSourceName(*this, ConnectString);
    }
}

TDocType DocTypeFromFileName(const QString &AFileName)
{
    // The folder is removed first, so that a dot in a folder name is not taken for the start of
    // the extension.
    const QString name = FileNameOf(AFileName);
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString ext = dot < 0 ? QString() : name.mid(dot).toLower();
    if (ext.contains(u".qrd"))
        return TDocType::Qrd;
    if (ext.contains(u".csv"))
        return TDocType::Csv;
    // A contained match also covers longer extensions such as ".xlsx" and ".xlsm".
    if (ext.contains(u".xls"))
        return TDocType::Excel;
    return TDocType::dtUnknown;
}

QString DataSourceName(const TVexoDoc &ADoc, const QString &AConnectStr)
{
    if (ADoc.DocType != TDocType::DB_ADO)
        return ADoc.FullName;
    static const QString key = QStringLiteral("Data Source=");
    // Masked first: a password holding "Data Source=" never becomes the name.
    const QString text = MaskConnectString(AConnectStr);
    const qsizetype at = text.indexOf(key, 0, Qt::CaseSensitive);
    if (at < 0)
        return ADoc.FullName;
    // The name runs to the next ";" or, with a length of -1, to the end of the text: "Data
    // Source=C:/a.mdb;Mode=Read" gives "C:/a.mdb".
    const qsizetype start = at + key.size();
    const qsizetype end = text.indexOf(u';', start);
    return text.mid(start, end < 0 ? -1 : end - start);
}

QString DocDisplayName(const TVexoDoc &ADoc)
{
    if (ADoc.DocType == TDocType::DB_1C) {
        // A 1C string may start with its password: the name shows it masked.
        const QString text = MaskConnectString(ADoc.ConnectString);
        const qsizetype semicolon = text.indexOf(u';');
        return semicolon < 0 ? text : text.left(semicolon);
    }
    return FileNameOf(ADoc.FullName);
}

QString DocFolderPath(const TVexoDoc &ADoc)
{
    return ADoc.FullName.left(ADoc.FullName.lastIndexOf(u'/') + 1);
}

// --- TCheckHelper ---

TCheckHelper::~TCheckHelper()
{
    JoinTasks();
}

void TCheckHelper::JoinTasks()
{
    // Joining a thread that was never started or is already joined throws, hence the test.
    if (FExcelTask.joinable())
        FExcelTask.join();
    if (F1CTask.joinable())
        F1CTask.join();
}

void TCheckHelper::CheckAll()
{
    // Assigning to a std::thread that is still joinable ends the program, so the threads of an
    // earlier call are joined first.
    JoinTasks();
    // Neither application exists on this platform; the tasks only settle the flags.
    FExcelTask = std::thread([this] { FIsExcelInstalled.store(false); });
    F1CTask = std::thread([this] { FIs1CInstalled.store(false); });
}

// --- TDelayDashBoardHelper ---

namespace {

struct TDelayInfo
{
    const char *Number;
    const char *Unit;
    int Millisec;
};

// The rows stand in the order of TDelayDashBoard and are found by ordinal: M1 is 4 and gives "1 ",
// "minute", 60000. A new value needs its row at the same place; a missing last row would compile
// and leave null texts.
constexpr std::array<TDelayInfo, EnumCount<TDelayDashBoard>()> kDelays = {{
    {"5 ", "seconds", 5000},
    {"10 ", "seconds", 10000},
    {"15 ", "seconds", 15000},
    {"30 ", "seconds", 30000},
    {"1 ", "minute", 60000},
    {"10 ", "minutes", 600000},
    {"30 ", "minutes", 1800000},
    {"1 ", "hour", 3600000},
    {"4 ", "hours", 14400000},
    {"1 ", "day", 86400000},
}};

const TDelayInfo &DelayInfo(TDelayDashBoard AValue)
{
    const auto index = static_cast<std::size_t>(AValue);
    // A value outside the type gets the first row, 5 seconds. A negative one turns into a huge
    // index and lands there too.
    return kDelays[index < kDelays.size() ? index : 0];
}

} // namespace

QString TDelayDashBoardHelper::PeriodName(TDelayDashBoard AValue)
{
    return TranslateText(QString::fromLatin1(DelayInfo(AValue).Unit));
}

QString TDelayDashBoardHelper::Name(TDelayDashBoard AValue)
{
    // The number text carries its blank already.
    return QString::fromLatin1(DelayInfo(AValue).Number) + PeriodName(AValue);
}

int TDelayDashBoardHelper::Millisec(TDelayDashBoard AValue)
{
    return DelayInfo(AValue).Millisec;
}

// --- texts and colours of the project-file enumerations ---

namespace {

using G = TGlobalStrings;

// The arrays hold pointers to members, not texts, so the text is read from GlobalStrings at each
// call and follows a change of language.
template <typename E, std::size_t N>
QString TextOf(E AValue, const std::array<QString G::*, N> &AFields)
{
    static_assert(N == EnumCount<E>());
    const auto index = static_cast<std::size_t>(AValue);
    return GlobalStrings.*(index < N ? AFields[index] : &G::None);
}

} // namespace

QString ConditionText(TCondition AValue)
{
    // The order must follow the values of TCondition. The assertion in TextOf compares only the
    // counts and would not notice two swapped entries; the same holds for the arrays below.
    static constexpr std::array<QString G::*, 11> fields = {
        &G::None,        &G::SelectedPeriod, &G::Empty,       &G::NotEmpty, &G::Equals,  &G::More,
        &G::MoreOrEqual, &G::Less,           &G::LessOrEqual, &G::NotEqual, &G::Contains};
    return TextOf(AValue, fields);
}

QString DateRangeText(TDateRange AValue)
{
    static constexpr std::array<QString G::*, 8> fields = {&G::None,      &G::ThisYear, &G::ThisMonth, &G::ThisWeek,
                                                           &G::Yesterday, &G::Today,    &G::LastMonth, &G::NextMonth};
    return TextOf(AValue, fields);
}

QString EvaluationText(TEvaluation AValue)
{
    static constexpr std::array<QString G::*, 8> fields = {&G::None,    &G::Awful,       &G::Bad,  &G::WorseUsual,
                                                           &G::AsUsual, &G::BetterUsual, &G::Good, &G::Excellent};
    return TextOf(AValue, fields);
}

QString ValueDateText(TValueDate AValue)
{
    static constexpr std::array<QString G::*, 4> fields = {&G::None, &G::BeginDate, &G::EndDate, &G::Now};
    return TextOf(AValue, fields);
}

TAlphaColor EvaluationColor(TEvaluation AValue)
{
    // One colour for each rating, at the same index as its text in EvaluationText.
    static constexpr std::array<TAlphaColor, EnumCount<TEvaluation>()> colors = {
        0xFFFFFFFF, 0xFFFF8C80, 0xFFFFBAB3, 0xFFFFE8E6, 0xFFFEF2CD, 0xFFECF8F8, 0xFFDAF1F0, 0xFFB5E3E2};
    const auto index = static_cast<std::size_t>(AValue);
    return index < colors.size() ? colors[index] : 0xFFFFFFFF;
}

QString BoolToCheckMark(bool AValue)
{
    return AValue ? QString(QChar(0x2714)) : QString(QChar(0x2610));
}

// --- TCursorSaver ---

ICursorService *CursorService()
{
    return CursorServiceSlot().Current();
}

TServiceSlot<ICursorService> &CursorServiceSlot()
{
    static TServiceSlot<ICursorService> slot;
    return slot;
}

// The service is looked up once and remembered, so the destructor can tell whether it is still the
// current one. Nested savers must go in reverse order, since each puts back the cursor it found.
TCursorSaver::TCursorSaver(TCursor ACursor) : FCursorService(CursorService())
{
    if (!FCursorService)
        return;
    // Read before the change, or the saver would later restore its own cursor.
    FCursor = FCursorService->Cursor();
    FCursorService->SetCursor(ACursor);
}

TCursorSaver::~TCursorSaver()
{
    // A service that went away meanwhile has taken its cursor with it.
    if (FCursorService && FCursorService == CursorService())
        FCursorService->SetCursor(FCursor);
}

std::unique_ptr<ICursorSaver> TCursorSaver::Create(TCursor ACursor)
{
    return std::make_unique<TCursorSaver>(ACursor);
}

// ---- Scoring slots ----

namespace {

struct TScoringTable
{
    // Guards the map, not the contents of the scorings: Get returns a reference that outlives the
    // lock.
    std::mutex Lock;
    std::unordered_map<const void *, std::unique_ptr<TScoring>> Scorings;
};

// Never freed: records of static objects may go after the table would.
TScoringTable &ScoringTable()
{
    static auto *table = new TScoringTable;
    return *table;
}

} // namespace

TScoringSlot::~TScoringSlot()
{
    // The entry must go with its slot, or a later slot at the same address would find an old
    // scoring.
    Drop();
}

TScoringSlot::TScoringSlot(TScoringSlot &&AOther) noexcept
{
    *this = std::move(AOther);
}

TScoringSlot &TScoringSlot::operator=(TScoringSlot &&AOther) noexcept
{
    // Without this test a self-move would drop the slot's own scoring.
    if (&AOther == this)
        return *this;
    // Must run before the lock below: Drop takes the same mutex, which is not recursive. It also
    // frees this slot's key, as insert would not replace an existing entry.
    Drop();
    if (!AOther.FMade)
        return *this;
    TScoringTable &table = ScoringTable();
    const std::lock_guard lock(table.Lock);
    // FMade being set means the entry exists. Changing the node's key moves it without copying the
    // scoring, so references to the scoring stay valid.
    auto node = table.Scorings.extract(&AOther);
    node.key() = this;
    table.Scorings.insert(std::move(node));
    AOther.FMade = false;
    FMade = true;
    return *this;
}

TScoring &TScoringSlot::Get() const
{
    TScoringTable &table = ScoringTable();
    const std::lock_guard lock(table.Lock);
    // Creates an empty pointer on first use, which is filled just below; later calls find the same
    // scoring.
    std::unique_ptr<TScoring> &scoring = table.Scorings[this];
    if (!scoring)
        scoring = std::make_unique<TScoring>();
    FMade = true;
    return *scoring;
}

void TScoringSlot::Drop()
{
    // Slots that never made a scoring leave here without taking the lock, which keeps destroying
    // many unrated records cheap.
    if (!FMade)
        return;
    TScoringTable &table = ScoringTable();
    const std::lock_guard lock(table.Lock);
    table.Scorings.erase(this);
    FMade = false;
}
