/*
 * Stores a table by columns: each column keeps its texts once, joined in large pieces, and a small
 * number per row, the code, that says which text the cell shows. Writing a cell goes from
 * TGridArray to the column's Intern, which finds or adds the text, and on to TCodes, which stores
 * the code in 1, 2 or 4 bytes. Code 0 is the empty text everywhere, and every column has a code
 * for every row, also where the row is narrower. TGridRowView and TGridRowRef address one row, and
 * TGridArrayWrapper adds column titles and types on top.
 */
#include "Documents/zkGridArray.h"

#include "Foundation/Runtime/zkParallel.h"
#include "Foundation/Vocabulary/zkFieldTypes.h"

#include <QHash>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

[[noreturn]] void RaiseOutside(qsizetype ARow, qsizetype AColumn)
{
    throw ERangeError(QStringLiteral("TGridArray: cell (%1, %2) is outside its row").arg(ARow).arg(AColumn));
}

template <typename T>
qint64 CapacityBytes(const std::vector<T> &AVector)
{
    // Counts the room reserved, not just the elements in use, as that is what the vector occupies.
    return qint64(AVector.capacity() * sizeof(T));
}

template <typename T>
void ShrinkToFit(std::vector<T> &AVector)
{
    if (AVector.capacity() > AVector.size())
        AVector.shrink_to_fit();
}

quint64 Load(const char *ABytes, std::size_t ACount)
{
    quint64 value = 0;
    // Copied rather than read through a cast, because the address need not be aligned. ACount is
    // at most 8; the bytes not copied stay zero.
    std::memcpy(&value, ABytes, ACount);
    return value;
}

// The 128-bit product of the two, folded.
quint64 Mum(quint64 A, quint64 B)
{
    const unsigned __int128 product = static_cast<unsigned __int128>(A) * B;
    return quint64(product) ^ quint64(product >> 64);
}

// A hash of the UTF-16 units in the manner of wyhash (multiply-and-fold over 16 bytes
// at a time), keyed with the process's random seed, so that a file cannot be made of
// values that collide. Several times faster than the general string hash on the short
// texts of a table.
quint32 HashOf(QStringView AText)
{
    // Codes are looked up by this hash and it is stored in the index slots, so it must give the
    // same value for a text as long as the process runs; the static seed sees to that.
    constexpr quint64 K0 = 0xA0761D6478BD642FULL;
    constexpr quint64 K1 = 0xE7037ED1A0B428DBULL;
    constexpr quint64 K2 = 0x8EBC6AF09C88C6E3ULL;
    static const quint64 seed = Mum(quint64(QHashSeed::globalSeed()) ^ K0, K1);
    const char *p = reinterpret_cast<const char *>(AText.utf16());
    std::size_t n = std::size_t(AText.size()) * sizeof(char16_t);
    const quint64 length = n;
    quint64 h = seed;
    quint64 a = 0;
    quint64 b = 0;
    if (n <= 16) {
        if (n >= 8) {
            // The two reads may overlap, which covers every length from 8 to 16 without a loop:
            // for 10 bytes they take bytes 0 to 7 and 2 to 9.
            a = Load(p, 8);
            b = Load(p + n - 8, 8);
        } else {
            a = Load(p, n);
        }
    } else {
        // Leaves 1 to 16 bytes. The two reads after it take the last 16 bytes of the text and may
        // reach back into bytes already folded: for 40 bytes the loop stops at byte 32, and they
        // read 24 to 31 and 32 to 39.
        for (; n > 16; p += 16, n -= 16)
            h = Mum(Load(p, 8) ^ K1, Load(p + 8, 8) ^ h);
        a = Load(p + n - 16, 8);
        b = Load(p + n - 8, 8);
    }
    // The length goes in too, so that short texts which differ only in trailing zero units, and so
    // load the same value, do not get the same input.
    return quint32(Mum(K1 ^ length, Mum(a ^ K1, b ^ h ^ K2)));
}

// The texts' first ABytes bytes are equal; inline, as most texts of a table are short.
bool SameUnits(const char16_t *A, const char16_t *B, std::size_t ABytes)
{
    const char *a = reinterpret_cast<const char *>(A);
    const char *b = reinterpret_cast<const char *>(B);
    std::size_t i = 0;
    // Eight bytes at a time, then unit by unit, so nothing is read past the end: for 5 units (10
    // bytes) one step of 8 and then unit 4. ABytes must be even.
    for (; i + 8 <= ABytes; i += 8)
        if (Load(a + i, 8) != Load(b + i, 8))
            return false;
    for (; i < ABytes; i += 2)
        if (A[i / 2] != B[i / 2])
            return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------- TGridRowView

qsizetype TGridRowView::size() const
{
    return FGrid->RowWidth(FRow);
}

const QString TGridRowView::operator[](qsizetype AColumn) const
{
    return FGrid->Cell(FRow, AColumn);
}

QStringView TGridRowView::CellView(qsizetype AColumn) const
{
    return FGrid->CellView(FRow, AColumn);
}

QStringList TGridRowView::mid(qsizetype APos, qsizetype ALength) const
{
    // The range is cut to the row, so a start or length beyond it is no error: in a row of 5
    // cells, mid(3, 10) gives cells 3 and 4, and mid(7, 1) gives none. A negative length means up
    // to the end.
    const qsizetype width = size();
    const qsizetype from = std::clamp<qsizetype>(APos, 0, width);
    const qsizetype to = ALength < 0 ? width : std::min(width, from + ALength);
    QStringList cells;
    cells.reserve(to - from);
    for (qsizetype c = from; c < to; ++c)
        cells.append(FGrid->Cell(FRow, c));
    return cells;
}

QString TGridRowView::join(QStringView ASeparator) const
{
    QString text;
    for (qsizetype c = 0, n = size(); c < n; ++c) {
        if (c > 0)
            text += ASeparator;
        text += FGrid->CellView(FRow, c);
    }
    return text;
}

namespace {

// The row has ASize cells, each equal to ACell(column).
template <typename TCell>
bool CellsEqual(const TGridRowView &ARow, qsizetype ASize, const TCell &ACell)
{
    // Rows are compared by their texts, never by codes: codes belong to one column, and the same
    // text may have another code in another array.
    if (ARow.size() != ASize)
        return false;
    for (qsizetype c = 0; c < ASize; ++c)
        if (ARow.CellView(c) != ACell(c))
            return false;
    return true;
}

} // namespace

bool operator==(const TGridRowView &A, const TGridRowView &B)
{
    return CellsEqual(A, B.size(), [&B](qsizetype c) { return B.CellView(c); });
}

bool operator==(const TGridRowView &A, const TGridRow &B)
{
    return CellsEqual(A, B.size(), [&B](qsizetype c) { return QStringView(B[c]); });
}

// ---------------------------------------------------------------- TGridRowRef

TGridRowRef::TGridRowRef(TGridArray *AGrid, qsizetype ARow) : TGridRowView(AGrid, ARow)
{}

TGridArray *TGridRowRef::Grid() const
{
    return const_cast<TGridArray *>(FGrid); // made from a writable array
}

const TGridRowRef &TGridRowRef::operator=(const TGridRow &ACells) const
{
    TGridArray *grid = Grid();
    // The row gets its new width first, as SetCell refuses a cell outside the row.
    grid->ResizeRow(FRow, ACells.size());
    for (qsizetype c = 0; c < ACells.size(); ++c)
        grid->SetCell(FRow, c, ACells[c]);
    return *this;
}

void TGridRowRef::Set(qsizetype AColumn, QStringView AText) const
{
    Grid()->SetCell(FRow, AColumn, AText);
}

void TGridRowRef::append(const QString &AText) const
{
    // The old width is the index of the new cell, so it is read before the row grows.
    const qsizetype width = size();
    Grid()->ResizeRow(FRow, width + 1);
    Grid()->SetCell(FRow, width, AText);
}

void TGridRowRef::resize(qsizetype AWidth) const
{
    Grid()->ResizeRow(FRow, AWidth);
}

// ---------------------------------------------------------------- codes and columns

void TGridArray::TCodes::Widen(quint32 ACode)
{
    // Picks the narrowest width that holds the code: 255 needs one byte, 256 two, 65536 four. The
    // codes only ever get wider, and just the vector that belongs to FWidth holds any; the old one
    // is swapped away to free its memory.
    const int width = ACode <= 0xFF ? 1 : ACode <= 0xFFFF ? 2 : 4;
    if (width <= FWidth)
        return;
    const qsizetype rows = FWidth == 1 ? qsizetype(F8.size()) : qsizetype(F16.size());
    // The room reserved for the rows to come goes over to the wider codes: else they
    // would grow from the rows there are, copied again and again.
    const std::size_t room = FWidth == 1 ? F8.capacity() : F16.capacity();
    if (width == 2) {
        F16.reserve(room);
        F16.assign(F8.begin(), F8.end());
        std::vector<quint8>().swap(F8);
    } else if (FWidth == 1) {
        F32.reserve(room);
        F32.assign(F8.begin(), F8.end());
        std::vector<quint8>().swap(F8);
    } else {
        F32.reserve(room);
        F32.assign(F16.begin(), F16.end());
        std::vector<quint16>().swap(F16);
    }
    Q_ASSERT(qsizetype(width == 2 ? F16.size() : F32.size()) == rows);
    FWidth = width;
}

void TGridArray::TCodes::Set(qsizetype ARow, quint32 ACode)
{
    // Must come before the store, since the cast to the column's code type would cut off a larger
    // code.
    Widen(ACode);
    OnCodes(
        [&](auto &ACodes) { ACodes[std::size_t(ARow)] = typename std::decay_t<decltype(ACodes)>::value_type(ACode); });
}

void TGridArray::TCodes::Push(quint32 ACode)
{
    // Every cell of a table comes through here: a code that fits the width goes straight in.
    if (FWidth == 1 && ACode <= 0xFF)
        F8.push_back(quint8(ACode));
    else if (FWidth == 2 && ACode <= 0xFFFF)
        F16.push_back(quint16(ACode));
    else if (FWidth == 4)
        F32.push_back(ACode);
    else {
        // After widening the code fits, so the second call ends in one of the branches above.
        Widen(ACode);
        Push(ACode);
    }
}

void TGridArray::TCodes::PushAll(const quint32 *ACodes, qsizetype ACount)
{
    // Widening once for the largest code lets the loop below copy without looking at each code.
    // With nothing to add the 0 leaves the width alone.
    Widen(ACount > 0 ? *std::max_element(ACodes, ACodes + ACount) : 0);
    OnCodes([&](auto &AVector) {
        using TCode = typename std::decay_t<decltype(AVector)>::value_type;
        const std::size_t at = AVector.size();
        AVector.resize(at + std::size_t(ACount));
        TCode *to = AVector.data() + at;
        for (qsizetype i = 0; i < ACount; ++i)
            to[i] = TCode(ACodes[i]);
    });
}

void TGridArray::TCodes::PushMapped(const TCodes &ASource, qsizetype AFrom, const std::vector<quint32> &AMap,
                                    quint32 AMax)
{
    // AMax must be no less than any code the map yields for these rows, or the cast below would
    // cut it off.
    Widen(AMax);
    OnCodes([&](auto &ACodes) {
        using TCode = typename std::decay_t<decltype(ACodes)>::value_type;
        // Both widths are settled outside the loop, so the loop itself works on two plain vectors.
        // Rows before AFrom are left out: the caller has already added them.
        ASource.OnCodes([&](const auto &ASourceCodes) {
            const std::size_t at = ACodes.size();
            ACodes.resize(at + ASourceCodes.size() - std::size_t(AFrom));
            TCode *to = ACodes.data() + at;
            for (auto it = ASourceCodes.begin() + AFrom; it != ASourceCodes.end(); ++it)
                *to++ = TCode(AMap[*it]);
        });
    });
}

void TGridArray::TCodes::Resize(qsizetype ARows)
{
    // Added rows get code 0 and so show as empty cells.
    OnCodes([&](auto &ACodes) { ACodes.resize(std::size_t(ARows)); });
}

void TGridArray::TCodes::Reserve(qsizetype ARows)
{
    OnCodes([&](auto &ACodes) { ACodes.reserve(std::size_t(ARows)); });
}

void TGridArray::TCodes::Squeeze()
{
    ShrinkToFit(F8);
    ShrinkToFit(F16);
    ShrinkToFit(F32);
}

qint64 TGridArray::TCodes::Bytes() const
{
    return CapacityBytes(F8) + CapacityBytes(F16) + CapacityBytes(F32);
}

// Starts with the empty text as code 0: one piece with just an end unit, found at place 0, running
// from 0 to 1 in FStarts. A text's length is the distance between its start and the next, less the
// end unit, here 1 - 0 - 1 = 0.
TGridArray::TColumn::TColumn() : FPieces{QString(1, QChar(0))}, FPlaces{0}, FStarts{0, 1}
{}

bool TGridArray::TColumn::Contains(QChar AUnit) const
{
    // For a unit other than zero the pieces can be searched whole: texts are separated only by
    // zero units, so a hit always lies inside a text.
    if (AUnit.unicode() != 0) {
        const auto inPiece = [&](std::size_t AIndex) { return QStringView(FPieces[AIndex]).contains(AUnit); };
        // A column of a million distinct texts holds thousands of pieces: searched side by
        // side, a few hundred pieces at a time.
        constexpr std::size_t PiecesAtOnce = 256;
        if (FPieces.size() <= 2 * PiecesAtOnce) {
            for (std::size_t i = 0; i < FPieces.size(); ++i)
                if (inPiece(i))
                    return true;
            return false;
        }
        std::atomic<bool> found{false};
        // The number of groups is rounded up: 600 pieces give 3 groups, the last one covering 512
        // to 599. The flag only cuts the search short and guards no other data, so relaxed access
        // is enough.
        ParallelFor((FPieces.size() + PiecesAtOnce - 1) / PiecesAtOnce, [&](std::size_t AGroup) {
            const std::size_t end = std::min(FPieces.size(), (AGroup + 1) * PiecesAtOnce);
            for (std::size_t i = AGroup * PiecesAtOnce; i < end && !found.load(std::memory_order_relaxed); ++i)
                if (inPiece(i))
                    found.store(true, std::memory_order_relaxed);
        });
        return found.load();
    }
    // The texts' ends are no part of them.
    for (quint32 code = 0; code < CodeCount(); ++code)
        if (TextOf(code).contains(AUnit))
            return true;
    return false;
}

QString TGridArray::TColumn::SharedText(quint32 ACode) const
{
    const QStringView text = TextOf(ACode);
    if (text.isEmpty())
        return text.toString();
    // The string returned points into the piece instead of copying the text. It keeps the whole
    // piece alive, even after the column is gone, and the zero unit behind each text ends it as a
    // QString expects. Because the data is shared, changing the string makes a copy first.
    QString::DataPointer shared = FPieces[FPlaces[ACode] >> PieceBits].data_ptr(); // one more holder of the piece
    shared.setBegin(const_cast<char16_t *>(text.utf16()));
    shared.size = text.size();
    return QString(std::move(shared));
}

void TGridArray::TColumn::Rehash(std::size_t ASlots)
{
    std::vector<TSlot> slots(ASlots, TSlot{0, 0});
    // ASlots must be a power of two, so that the mask picks a slot and probing wraps round at the
    // end.
    const std::size_t mask = ASlots - 1;
    const quint32 texts = quint32(FStarts.size() - 1);
    // Starts at 1: the empty text is never indexed, which lets code 0 mark a free slot.
    for (quint32 code = 1; code < texts; ++code) {
        const quint32 hash = HashOf(TextOf(code));
        std::size_t i = hash & mask;
        while (slots[i].Code != 0)
            i = (i + 1) & mask;
        slots[i] = {code, hash};
    }
    FIndex.swap(slots);
    FIndexUsed = texts - 1;
}

quint32 TGridArray::TColumn::Intern(QStringView AText)
{
    // No hash is worked out where none is used: an empty text gets code 0 at once, and a column
    // marked FUnique has no index.
    return InternHashed(AText, FUnique || AText.isEmpty() ? 0 : HashOf(AText));
}

// Gives the same codes as calling Intern for each text in turn. AStride is the distance between
// two texts of the column, as the cells come row by row. At most InternBatch texts fit, the size
// of the hash buffer.
void TGridArray::TColumn::InternAll(const QStringView *ATexts, qsizetype AStride, qsizetype ACount, quint32 *ACodes)
{
    Q_ASSERT(ACount <= InternBatch);
    // An index this small stays in the cache; a column without one has nothing to look up.
    constexpr std::size_t FetchedSlots = 2048;
    if (FUnique || FIndex.size() < FetchedSlots) {
        for (qsizetype i = 0; i < ACount; ++i)
            ACodes[i] = Intern(ATexts[i * AStride]);
        return;
    }
    // A look-up reads three places far apart, each found from the one before: the slot,
    // the start of its text and the text. Each is fetched for all the texts before any
    // is read, so that the waits overlap.
    quint32 hashes[InternBatch];
    const std::size_t mask = FIndex.size() - 1;
    for (qsizetype i = 0; i < ACount; ++i) {
        const QStringView text = ATexts[i * AStride];
        hashes[i] = text.isEmpty() ? 0 : HashOf(text);
        __builtin_prefetch(&FIndex[hashes[i] & mask]);
    }
    // These two loops only give hints. They look at the first slot alone and may miss a text that
    // was moved on by probing; the result does not depend on them.
    for (qsizetype i = 0; i < ACount; ++i)
        if (const TSlot slot = FIndex[hashes[i] & mask]; slot.Code != 0 && slot.Hash == hashes[i])
            __builtin_prefetch(&FPlaces[slot.Code]);
    for (qsizetype i = 0; i < ACount; ++i)
        if (const TSlot slot = FIndex[hashes[i] & mask]; slot.Code != 0 && slot.Hash == hashes[i])
            __builtin_prefetch(UnitsOf(slot.Code));
    // An earlier text of the batch may rebuild or drop the index here. That does no harm, because
    // InternHashed takes the mask and the slot afresh each time.
    for (qsizetype i = 0; i < ACount; ++i)
        ACodes[i] = InternHashed(ATexts[i * AStride], hashes[i]);
}

quint32 TGridArray::TColumn::InternHashed(QStringView AText, quint32 AHash)
{
    if (AText.isEmpty())
        return 0;
    const quint32 texts = quint32(FStarts.size() - 1);
    if (!FUnique) {
        // A column whose texts hardly repeat (keys, amounts) is not worth its index.
        if (++FInterned == UniqueCheck && texts * 4 > FInterned * 3) {
            FUnique = true;
            std::vector<TSlot>().swap(FIndex);
            FIndexUsed = 0;
        }
    }
    std::size_t slot = 0;
    quint32 hash = 0;
    // The index is also built here when it is missing, on the first text or after Squeeze. With 64
    // slots and 32 in use the next text makes 33 * 2 = 66 > 64; there are then 33 codes with the
    // empty one, and 33 * 4 = 132 is rounded up to 256 slots.
    if (!FUnique) {
        // At most half full, so that probes stay short.
        if (FIndex.empty() || (FIndexUsed + 1) * 2 > FIndex.size())
            Rehash(std::max<std::size_t>(64, std::bit_ceil(std::size_t(texts) * 4)));
        hash = AHash;
        const std::size_t mask = FIndex.size() - 1;
        const std::size_t bytes = std::size_t(AText.size()) * sizeof(char16_t);
        // Ends at the text or at the first free slot, and there always is one, as the index is
        // never full. The free slot is remembered in `slot` for the new text.
        for (slot = hash & mask;; slot = (slot + 1) & mask) {
            const TSlot found = FIndex[slot];
            if (found.Code == 0)
                break;
            if (found.Hash == hash) {
                // The cheap length test comes before the units are compared. The distance between
                // starts includes the end unit: 4 for "abc".
                if (FStarts[found.Code + 1] - FStarts[found.Code] == quint32(AText.size()) + 1 &&
                    SameUnits(reinterpret_cast<const char16_t *>(UnitsOf(found.Code)), AText.utf16(), bytes))
                    return found.Code;
            }
        }
    }
    const auto units = std::size_t(AText.size()) + 1;
    const std::size_t end = std::size_t(FStarts.back()) + units;
    // A text is never split over two pieces. One that does not fit in what is left of the last
    // piece opens a new one, which is made larger than usual if the text alone needs it.
    const bool fresh = std::size_t(FPieces.back().size()) + units > PieceUnits;
    // Starts and codes are 32-bit numbers, and a place has only the bits above PieceBits for the
    // piece's number. All three limits are checked before the text is stored. In a load,
    // RunLoadCatching and RunLoadRaising handle this like any other standard exception.
    if (end > std::numeric_limits<quint32>::max() || texts == std::numeric_limits<quint32>::max() ||
        (fresh && FPieces.size() >= (std::size_t(1) << (32 - PieceBits))))
        throw std::length_error("a grid column holds more text than it can address");
    if (fresh) {
        // The last piece is complete now, so its size is added to a running sum and Bytes need not
        // walk through all the pieces.
        FEarlierUnits += FPieces.back().capacity();
        FPieces.emplace_back().reserve(qsizetype(std::max<std::size_t>(PieceUnits, units)));
    }
    QString &piece = FPieces.back();
    const qsizetype at = piece.size();
    // Piece number in the high bits, offset of the text within that piece in the low PieceBits
    // bits. SharedText takes the number back out by shifting.
    FPlaces.push_back(quint32(FPieces.size() - 1) << PieceBits | quint32(at));
    // The text and its end in one step: a piece has room for them but the first, which
    // grows as strings do.
    if (piece.capacity() < at + qsizetype(units))
        piece.reserve(qsizetype(PieceUnits));
    piece.resize(at + qsizetype(units));
    char16_t *units16 = reinterpret_cast<char16_t *>(piece.data()) + at;
    std::memcpy(units16, AText.utf16(), std::size_t(AText.size()) * sizeof(char16_t));
    units16[AText.size()] = 0;
    // The start of the next text. Starts count through all pieces as if they were joined without
    // gaps, so they serve for lengths only; where a text lies is in FPlaces.
    FStarts.push_back(quint32(end));
    if (!FUnique) {
        // The slot is the free one the search ended at; nothing since then has changed the index.
        FIndex[slot] = {texts, hash};
        ++FIndexUsed;
    }
    return texts;
}

void TGridArray::TColumn::AppendPiece(const TColumn &APiece, qsizetype ARows)
{
    Q_ASSERT(APiece.FCodes.Size() == ARows);
    qsizetype r = 0;
    // Row by row until the column has settled on sharing its texts, and to the end when
    // it has settled on a code of its own for every text.
    for (; r < ARows && (FUnique || FInterned < UniqueCheck); ++r) {
        const quint32 code = APiece.Code(r);
        FCodes.Push(code == 0 ? 0 : Intern(APiece.TextOf(code)));
    }
    if (r == ARows)
        return;
    // Sharing: a text of the piece has one code here whichever row asks, and the codes the
    // texts new here get follow their first rows, as the piece's own codes do.
    std::vector<quint32> codes(APiece.CodeCount(), 0);
    quint32 largest = 0;
    for (quint32 code = 1; code < APiece.CodeCount(); ++code) {
        codes[code] = Intern(APiece.TextOf(code));
        largest = std::max(largest, codes[code]);
    }
    // Only the rows from r on are still to come; the loop above has added the earlier ones.
    FCodes.PushMapped(APiece.FCodes, r, codes, largest);
}

void TGridArray::TColumn::Squeeze()
{
    // Rebuilt when a cell is set again.
    std::vector<TSlot>().swap(FIndex);
    FIndexUsed = 0;
    // Only the last piece has room to spare. Texts given out share it: a squeezed copy
    // would hold them twice.
    if (QString &last = FPieces.back(); last.isDetached() && last.capacity() > last.size())
        last.squeeze();
    ShrinkToFit(FPieces);
    ShrinkToFit(FPlaces);
    ShrinkToFit(FStarts);
    FCodes.Squeeze();
}

qint64 TGridArray::TColumn::Bytes() const
{
    // Completed pieces come from the running sum; only the last one can still change its capacity.
    const qint64 pieces = (FEarlierUnits + FPieces.back().capacity()) * qint64(sizeof(char16_t));
    return pieces + CapacityBytes(FPieces) + CapacityBytes(FPlaces) + CapacityBytes(FStarts) + FCodes.Bytes() +
        CapacityBytes(FIndex);
}

// ---------------------------------------------------------------- TGridArray

TGridArray::TGridArray(std::initializer_list<TGridRow> ARows)
{
    reserve(qsizetype(ARows.size()));
    for (const TGridRow &row : ARows)
        append(row);
}

// Makes the missing columns and never removes any. A new column is filled with code 0 for the rows
// there are, since all columns must have FRowCount codes. Room is reserved first, so that filling
// it does not allocate twice.
void TGridArray::EnsureColumns(qsizetype ACount)
{
    while (qsizetype(FColumns.size()) < ACount) {
        TColumn &column = FColumns.emplace_back().Edit();
        column.Reserve(FReservedRows);
        column.Resize(FRowCount);
    }
}

void TGridArray::SetRowWidth(qsizetype ARow, qsizetype AWidth)
{
    // An empty FWidths means that every row is FCommonWidth wide. The first row that differs
    // writes the widths out: three rows of 4 cells with row 1 set to 6 become 4, 6, 4.
    if (FWidths.empty()) {
        if (AWidth == FCommonWidth)
            return;
        FWidths.assign(std::size_t(FRowCount), quint32(FCommonWidth));
    }
    FWidths[std::size_t(ARow)] = quint32(AWidth);
}

// The way back from SetRowWidth: when all rows are equally wide again, one number replaces the
// list.
void TGridArray::ShareWidths()
{
    if (FWidths.empty())
        return;
    if (FRowCount == 0 || std::all_of(FWidths.begin(), FWidths.end(), [&](quint32 w) { return w == FWidths[0]; })) {
        FCommonWidth = FRowCount == 0 ? 0 : FWidths[0];
        std::vector<quint32>().swap(FWidths);
    }
}

void TGridArray::SetCell(qsizetype ARow, qsizetype AColumn, QStringView AText)
{
    // Checked against the row's own width, not the number of columns: a column may exist only
    // because another row is wider.
    if (ARow < 0 || ARow >= FRowCount || AColumn < 0 || AColumn >= RowWidth(ARow))
        RaiseOutside(ARow, AColumn);
    // Edit gives this array a column of its own if the column is shared, so a copy of the array
    // does not see the change.
    TColumn &column = FColumns[std::size_t(AColumn)].Edit();
    column.SetCode(ARow, column.Intern(AText));
}

void TGridArray::AppendRow(qsizetype AWidth)
{
    EnsureColumns(AWidth);
    // Every column gets a code, also those past AWidth, so that a row has the same index in all of
    // them.
    for (TSharedColumn &column : FColumns)
        column.Edit().PushCode(0);
    NoteAppendedRow(AWidth);
}

void TGridArray::AppendRow(const QStringView *ACells, qsizetype ACount)
{
    EnsureColumns(ACount);
    for (qsizetype c = 0; c < qsizetype(FColumns.size()); ++c) {
        TColumn &column = FColumns[std::size_t(c)].Edit();
        column.PushCode(c < ACount ? column.Intern(ACells[c]) : 0);
    }
    NoteAppendedRow(ACount);
}

// ACells holds the rows one after another, ACount cells each: with 3 cells a row, column 1 of row
// 2 is entry 2 * 3 + 1 = 7. Columns the rows do not reach get code 0.
void TGridArray::AppendRows(const QStringView *ACells, qsizetype ACount, qsizetype ARows)
{
    if (ARows <= 0)
        return;
    EnsureColumns(ACount);
    // A column at a time: its look-ups for a batch of rows go together.
    quint32 codes[TColumn::InternBatch];
    for (qsizetype c = 0; c < qsizetype(FColumns.size()); ++c) {
        TColumn &column = FColumns[std::size_t(c)].Edit();
        for (qsizetype from = 0; from < ARows; from += TColumn::InternBatch) {
            const qsizetype n = std::min(TColumn::InternBatch, ARows - from);
            if (c < ACount)
                column.InternAll(ACells + from * ACount + c, ACount, n, codes);
            else
                std::fill_n(codes, n, 0u);
            column.PushCodes(codes, n);
        }
    }
    for (qsizetype r = 0; r < ARows; ++r)
        NoteAppendedRow(ACount);
}

// Every column has the new row's code: the row is counted with its width.
void TGridArray::NoteAppendedRow(qsizetype AWidth)
{
    // The first row sets the common width, and rows of the same width cost nothing more. After two
    // rows of 3 cells, a row of 5 turns the widths into the list 3, 3, 5.
    const qsizetype row = FRowCount++;
    if (row == 0 && FWidths.empty())
        FCommonWidth = AWidth;
    else if (!FWidths.empty())
        FWidths.push_back(quint32(AWidth));
    else if (AWidth != FCommonWidth) {
        FWidths.assign(std::size_t(row), quint32(FCommonWidth));
        FWidths.push_back(quint32(AWidth));
    }
}

void TGridArray::append(const TGridRow &ARow)
{
    // The views point into ARow's strings, which stay in place until the row has been added.
    const std::vector<QStringView> cells(ARow.cbegin(), ARow.cend());
    AppendRow(cells.data(), qsizetype(cells.size()));
}

void TGridArray::resize(qsizetype ARows)
{
    ARows = std::max<qsizetype>(0, ARows);
    if (ARows < FRowCount) {
        // Lowered before ShareWidths, which looks at the row count. The rows left may all have one
        // width again, and then the list goes.
        FRowCount = ARows;
        for (TSharedColumn &column : FColumns)
            column.Edit().Resize(ARows);
        if (!FWidths.empty())
            FWidths.resize(std::size_t(ARows));
        ShareWidths();
        return;
    }
    // Rows added here are 0 cells wide and must be widened before a cell can be set.
    while (FRowCount < ARows)
        AppendRow(0);
}

void TGridArray::ResizeRow(qsizetype ARow, qsizetype AWidth)
{
    if (ARow < 0 || ARow >= FRowCount)
        RaiseOutside(ARow, AWidth);
    const qsizetype old = RowWidth(ARow);
    // The columns must exist before the row claims their width, because SetCell relies on the
    // width alone.
    EnsureColumns(AWidth);
    // Cut cells are cleared, so that a row lengthened again shows empty cells there.
    for (qsizetype c = AWidth; c < old; ++c)
        FColumns[std::size_t(c)].Edit().SetCode(ARow, 0);
    SetRowWidth(ARow, AWidth);
}

// Brings the array to at least ARows rows and gives all rows, old ones included, the width AWidth.
// It never removes a row.
void TGridArray::GrowRows(qsizetype ARows, qsizetype AWidth)
{
    if (FWidths.empty() && AWidth == FCommonWidth) {
        while (FRowCount < ARows)
            AppendRow(AWidth);
        return;
    }
    while (FRowCount < ARows)
        AppendRow(AWidth);
    // Needed when no row was added: the rows there are may become wider than any column made so
    // far.
    EnsureColumns(AWidth);
    // Cells past the new width are emptied, as in ResizeRow: with AWidth 3, a row of 5 loses cells
    // 3 and 4. Their old widths are needed for this, so the list is dropped only afterwards.
    for (qsizetype r = 0; r < FRowCount; ++r)
        for (qsizetype c = AWidth, old = RowWidth(r); c < old; ++c)
            FColumns[std::size_t(c)].Edit().SetCode(r, 0);
    std::vector<quint32>().swap(FWidths);
    FCommonWidth = AWidth;
}

void TGridArray::reserve(qsizetype ARows)
{
    // Kept for columns made later: EnsureColumns gives them the same room.
    FReservedRows = ARows;
    // A shared column is copied when it changes; room made now would go with it.
    for (TSharedColumn &column : FColumns)
        if (!column.IsShared())
            column.Edit().Reserve(ARows);
}

namespace {

// The report of ParallelFor's caller as a progress callback over ACount items.
std::function<void(std::size_t)> ColumnsDone(const TProgressCallback &AProgress, std::size_t ACount)
{
    if (!AProgress)
        return {};
    // Holds AProgress by reference, so it must not outlive the call that was given it.
    return [&AProgress, ACount](std::size_t ADone) { AProgress(qint64(ADone), qint64(ACount)); };
}

} // namespace

// Adds the pieces' rows in the order of the vector and empties each piece. The columns are joined
// in parallel, one task each; the rows are counted afterwards on the calling thread.
void TGridArray::AppendPieces(std::vector<TGridArray> &APieces, const TProgressCallback &AProgress)
{
    qsizetype rows = FRowCount;
    qsizetype width = 0;
    for (const TGridArray &piece : APieces) {
        rows += piece.FRowCount;
        width = std::max(width, qsizetype(piece.FColumns.size()));
    }
    // Done before the tasks start, since adding a column may move all the others in memory.
    EnsureColumns(width);
    ParallelFor(
        FColumns.size(),
        [&](std::size_t AColumn) {
            TColumn &column = FColumns[AColumn].Edit();
            column.Reserve(rows);
            // A column of texts that hardly repeat takes about all the texts the pieces
            // hold: grown piece by piece, it would be copied over and over, and once
            // more when squeezed to its size. (Repeated texts would make this too much.)
            if (!APieces.empty() && AColumn < APieces.front().FColumns.size() &&
                APieces.front().FColumns[AColumn]->IsUnique()) {
                qsizetype units = 0, texts = 0;
                for (const TGridArray &piece : APieces)
                    if (AColumn < piece.FColumns.size()) {
                        units += piece.FColumns[AColumn]->TextSize();
                        texts += piece.FColumns[AColumn]->CodeCount() - 1;
                    }
                column.ReserveTexts(units, texts);
            }
            // The rows this column should have after each piece. A piece without the column adds
            // empty cells: with 10 rows here and pieces of 4 and 5 rows, the first lacking the
            // column, it is resized to 14 and then filled to 19. FRowCount itself must not change
            // while the tasks run, as each of them starts from it.
            qsizetype at = FRowCount;
            for (TGridArray &piece : APieces) {
                at += piece.FRowCount;
                if (AColumn >= piece.FColumns.size()) {
                    column.Resize(at);
                    continue;
                }
                column.AppendPiece(*piece.FColumns[AColumn], piece.FRowCount);
                // Only this column's task touches the piece's column.
                piece.FColumns[AColumn] = TSharedColumn();
            }
        },
        ColumnsDone(AProgress, FColumns.size()));
    for (TGridArray &piece : APieces) {
        // Pieces of one width that matches need only be counted; otherwise each row is noted with
        // its own width. An empty piece is passed over, so that its width does not become the
        // common one.
        if (piece.FWidths.empty() && FWidths.empty() && (FRowCount == 0 || piece.FCommonWidth == FCommonWidth)) {
            if (piece.FRowCount > 0) {
                if (FRowCount == 0)
                    FCommonWidth = piece.FCommonWidth;
                FRowCount += piece.FRowCount;
            }
        } else {
            for (qsizetype r = 0; r < piece.FRowCount; ++r)
                NoteAppendedRow(piece.RowWidth(r));
        }
        piece.clear();
    }
}

void TGridArray::squeeze(const TProgressCallback &AProgress)
{
    // Columns past the widest row hold nothing.
    qsizetype widest = FWidths.empty() ? FCommonWidth : 0;
    for (quint32 width : FWidths)
        widest = std::max<qsizetype>(widest, width);
    if (qsizetype(FColumns.size()) > widest)
        FColumns.erase(FColumns.begin() + widest, FColumns.end());
    // A shared column keeps its form: its other holders read it.
    ParallelFor(
        FColumns.size(),
        [this](std::size_t AColumn) {
            if (!FColumns[AColumn].IsShared())
                FColumns[AColumn].Edit().Squeeze();
        },
        ColumnsDone(AProgress, FColumns.size()));
    // The table is taken as complete. Rows can still be added, but columns made from now on
    // reserve nothing ahead.
    FReservedRows = 0;
    ShareWidths();
    ShrinkToFit(FWidths);
    ShrinkToFit(FColumns);
}

TGridArray TGridArray::Copy(const TProgressCallback &AProgress) const
{
    TGridArray copy;
    // The copy shares the columns, so it takes time per column and not per cell. A column is
    // duplicated only when one side changes it, which is why the progress is reported as complete
    // in one step.
    copy.FColumns = FColumns;
    if (AProgress)
        AProgress(qint64(FColumns.size()), qint64(FColumns.size()));
    copy.FWidths = FWidths;
    copy.FRowCount = FRowCount;
    copy.FCommonWidth = FCommonWidth;
    copy.FReservedRows = FReservedRows;
    return copy;
}

void TGridArray::clear()
{
    // Swapped with empty vectors, because clear() on a vector would keep the memory.
    std::vector<TSharedColumn>().swap(FColumns);
    std::vector<quint32>().swap(FWidths);
    FRowCount = 0;
    FCommonWidth = 0;
    FReservedRows = 0;
}

qint64 TGridArray::MemoryBytes() const
{
    qint64 bytes = CapacityBytes(FColumns) + CapacityBytes(FWidths);
    // A shared column is counted in full by every array that holds it, so the sums of an array and
    // its copy overlap.
    for (const TSharedColumn &column : FColumns)
        bytes += column->Bytes();
    return bytes;
}

bool operator==(const TGridArray &A, const TGridArray &B)
{
    // Row widths count as well: a row with one more empty cell is not equal to the shorter one.
    if (A.size() != B.size())
        return false;
    for (qsizetype r = 0; r < A.size(); ++r)
        if (!(A[r] == B[r]))
            return false;
    return true;
}

// ---------------------------------------------------------------- TGridArrayWrapper

TGridArrayWrapper::TGridArrayWrapper(TGridArrayPtr AData) : FData(AData ? AData : &FOwnedData)
{}

int TGridArrayWrapper::GetRowCount() const
{
    return int(FData->size());
}

int TGridArrayWrapper::GetColumnCount() const
{
    return int(FData->ColumnCount());
}

QString TGridArrayWrapper::GetCells(int ARow, int AColumn) const
{
    // Column -1 stands for "no column": reading gives an empty text and SetCells does nothing. Any
    // other position outside the row is left to the array.
    if (AColumn == -1)
        return {};
    return FData->Cell(ARow, AColumn);
}

void TGridArrayWrapper::SetCells(int ARow, int AColumn, const QString &AValue)
{
    if (AColumn == -1)
        return;
    FData->SetCell(ARow, AColumn, AValue);
}

void TGridArrayWrapper::Clear()
{
    FData->clear();
}

bool TGridArrayWrapper::ColumnIndexByTitle(const QString &AColumnTitle, int &AIdx) const
{
    if (FData->isEmpty())
        return false;
    // Titles are the cells of row 0 and are compared without regard to case. AIdx keeps its value
    // when no title matches, so callers must look at the answer.
    const QString title = AColumnTitle.toUpper();
    const TGridRowView header = FData->first();
    bool found = false;
    // The last matching title wins.
    for (int i = 0; i < header.size(); ++i)
        if (header.CellView(i).toString().toUpper() == title) {
            AIdx = i;
            found = true;
        }
    return found;
}

void TGridArrayWrapper::ColumnCountGrow(int ALastColumn)
{
    TZkCustomTable::ColumnCountGrow(ALastColumn);
    // Row 0 is the header and decides the column count. Only this row is widened here, and never
    // narrowed: for the last column 4 it gets at least 5 cells. The other rows follow in GrowRows.
    if (FData->isEmpty())
        FData->append(TGridRow());
    if (FData->RowWidth(0) < ALastColumn + 1)
        FData->ResizeRow(0, ALastColumn + 1);
    SetColumnCount(int(FData->RowWidth(0)));
}

void TGridArrayWrapper::GrowRows(int ALastRow)
{
    if (FData->isEmpty())
        throw Exception(QStringLiteral("call of TGridArrayWrapper.GrowRows: ColumnCountGrow must be called first!"));
    // ALastRow is an index, hence the + 1; taking the larger count keeps rows already there. Every
    // row ends up as wide as the column count, so columns added by ColumnCountGrow can then be set
    // in all rows.
    FData->GrowRows(std::max<qsizetype>(ALastRow + 1, FData->size()), FData->ColumnCount());
}

void TGridArrayWrapper::SetFieldCellParams(int ARow, const QString &AFieldName, const QString &AValue, TFieldType AType)
{
    int column = ColumnIndexByNameOrTitle(AFieldName);
    // An unknown field gets a new column to the right of the last one.
    if (column < 0)
        column = GetColumnCount();
    SetColumnParams(column, AFieldName, AType, AFieldName, QString());
    // Must come before SetCells, which raises ERangeError for a row or a cell that does not exist
    // yet.
    GrowRows(ARow);
    SetCells(ARow, column, AValue);
}

void TGridArrayWrapper::SetCell(int ARow, const QString &AColumnName, const QString &AValue, bool AAssert)
{
    const int column = ColumnIndexByNameOrTitle(AColumnName);
    if (column < 0) {
        // Without AAssert a value for an unknown column is dropped silently.
        if (AAssert)
            throw Exception(QStringLiteral("TGridArrayWrapper: No column with name %1").arg(AColumnName));
        return;
    }
    SetCells(ARow, column, AValue);
}

QString TGridArrayWrapper::CellValue(int ARow, const QString &AColumnName, bool) const
{
    const int column = ColumnIndexByNameOrTitle(AColumnName);
    return column < 0 ? QString() : GetCells(ARow, column);
}

TFieldType TGridArrayWrapper::FieldType(const QString &ANameOrTitle) const
{
    const int column = ColumnIndexByNameOrTitle(ANameOrTitle);
    // The list of types may be shorter than the number of columns; a column without an entry
    // counts as unknown.
    if (column < 0 || column >= ColumnTypes.Count())
        return TFieldType::ftUnknown;
    return ColumnTypes[column];
}

void TGridArrayWrapper::SetColumnParamsInc(int &AColumn, const QString &ATitle, TFieldType AType, const QString &AName)
{
    SetColumnParams(AColumn, ATitle, AType, AName, QString());
    // Moves the caller's index on, so that columns can be described one after another.
    ++AColumn;
}

QString TGridArrayWrapper::LocalizedFieldTitleWithTable(const QString &ATable, const QString &AField) const
{
    // The table part is left out when it is empty or is the hidden prefix; otherwise the title
    // reads like "Deals: Amount".
    if (ATable.isEmpty() || ATable == FHiddenTablePrefix)
        return LocalizedFieldTitle(AField, FAliasIsFieldPath);
    return QStringLiteral("%1: %2").arg(LocalizedFieldTitle(ATable, FAliasIsFieldPath),
                                        LocalizedFieldTitle(AField, FAliasIsFieldPath));
}

void TGridArrayWrapper::MapField(int AIndex, const QString &ASourceAlias)
{
    QString table;
    QString field;
    TFieldType type = TFieldType::ftUnknown;
    // Splits the alias into table, field and type. The title is built from the first two, while
    // the names handed on are the untranslated ones.
    ParseFieldPath(ASourceAlias, table, field, type);
    SetColumnParams(AIndex, LocalizedFieldTitleWithTable(table, field), type, field, table);
}

QString TGridArrayWrapper::FieldAliasToLocalizedFieldTitle(const QString &AAlias) const
{
    QString table;
    QString field;
    TFieldType type = TFieldType::ftUnknown;
    ParseFieldPath(AAlias, table, field, type);
    return LocalizedFieldTitleWithTable(table, field);
}

void TGridArrayWrapper::GridArrayHeaderAppend(const TColumnsDictionary &AUserFields, int AStartColumn)
{
    int k = 0;
    // The fields take neighbouring columns in the dictionary's order: three fields from column 5
    // go to 5, 6 and 7. The header is widened before each title is written, as the cell must exist
    // first; only row 0 is touched.
    for (auto it = AUserFields.cbegin(); it != AUserFields.cend(); ++it, ++k) {
        ColumnCountGrow(AStartColumn + k);
        FData->SetCell(0, AStartColumn + k, it.value()->Name);
    }
}
