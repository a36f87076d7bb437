#pragma once

#include "Foundation/Runtime/zkCustomTable.h"
#include "Foundation/Vocabulary/ColumnsDictionary.h"
#include "Platform/zkProgress.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

// A row as readers build it and hand it to a grid array: a list of strings.
using TGridRow = QStringList;

class TGridArray;

// A row of a grid array to read: its cells come by value. Valid while the array keeps
// the row; it does not keep the array alive.
class TGridRowView
{
public:
    TGridRowView(const TGridArray *AGrid, qsizetype ARow) : FGrid(AGrid), FRow(ARow) {}

    qsizetype Row() const { return FRow; }
    qsizetype size() const;
    qsizetype count() const { return size(); }
    bool isEmpty() const { return size() == 0; }
    // The cell; the empty string outside the row. Const, so that `grid[r][c] = x`, which
    // would change a copy, does not compile (TGridRowRef::Set writes a cell).
    const QString operator[](qsizetype AColumn) const;
    const QString at(qsizetype AColumn) const { return (*this)[AColumn]; }
    const QString value(qsizetype AColumn) const { return (*this)[AColumn]; }
    // The cell without a copy; valid until the array changes.
    QStringView CellView(qsizetype AColumn) const;
    const QString first() const { return (*this)[0]; }
    const QString last() const { return (*this)[size() - 1]; }
    QStringList mid(qsizetype APos, qsizetype ALength = -1) const;
    QString join(QStringView ASeparator) const;
    QString join(QChar ASeparator) const { return join(QStringView(&ASeparator, 1)); }
    TGridRow toList() const { return mid(0); }
    // A copy: `const TGridRow &row = grid[r]` works, but copies the row.
    operator TGridRow() const { return toList(); }

    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = QString;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = QString;

        const_iterator(const TGridRowView *ARow, qsizetype AColumn) : FRowView(ARow), FColumn(AColumn) {}
        QString operator*() const { return (*FRowView)[FColumn]; }
        const_iterator &operator++()
        {
            ++FColumn;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator old = *this;
            ++FColumn;
            return old;
        }
        bool operator==(const const_iterator &AOther) const { return FColumn == AOther.FColumn; }

    private:
        const TGridRowView *FRowView;
        qsizetype FColumn;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    friend bool operator==(const TGridRowView &A, const TGridRowView &B);
    friend bool operator==(const TGridRowView &A, const TGridRow &B);

protected:
    const TGridArray *FGrid;
    qsizetype FRow;
};

// A row that can change. Cells are written with Set (a cell does not take an
// assignment: `grid[r][c] = x` does not compile).
class TGridRowRef : public TGridRowView
{
public:
    TGridRowRef(TGridArray *AGrid, qsizetype ARow);
    TGridRowRef(const TGridRowRef &) = default;
    // The cells of the row become `ACells`.
    const TGridRowRef &operator=(const TGridRow &ACells) const;
    const TGridRowRef &operator=(const TGridRowRef &ARow) const { return *this = ARow.toList(); }

    // Inside the row; ERangeError outside it.
    void Set(qsizetype AColumn, QStringView AText) const;
    void append(const QString &AText) const;
    const TGridRowRef &operator<<(const QString &AText) const
    {
        append(AText);
        return *this;
    }
    // Lengthens the row with empty cells or cuts it.
    void resize(qsizetype AWidth) const;

private:
    TGridArray *Grid() const;
};

// The table every source produces: rows of strings, row 0 the column titles. Later rows
// may be longer than row 0; readers use only as many cells as row 0 has.
//
// Kept by column: each column holds every distinct text once, one after the other in
// one buffer, and one small code per row (1, 2 or 4 bytes, as many as its distinct
// texts need) that names the row's text. Repeated values thus cost their code only; a
// column whose texts hardly repeat (keys, amounts) keeps each as it comes. CellView reads a cell without a copy; Cell, the row views and the wrapper give
// copies. squeeze() lets go of what only building needs. Copies share their columns until
// one of them changes a column: that column alone is then copied.
class TGridArray
{
public:
    TGridArray() = default;
    TGridArray(std::initializer_list<TGridRow> ARows);
    template <typename TIterator>
    TGridArray(TIterator AFirst, TIterator ALast)
    {
        for (; AFirst != ALast; ++AFirst)
            append(*AFirst);
    }

    // ---- Rows
    qsizetype size() const { return FRowCount; }
    qsizetype count() const { return FRowCount; }
    bool isEmpty() const { return FRowCount == 0; }
    // Cells of the row.
    qsizetype RowWidth(qsizetype ARow) const { return FWidths.empty() ? FCommonWidth : FWidths[std::size_t(ARow)]; }
    // The cells of row 0: the table's columns; 0 without rows.
    qsizetype ColumnCount() const { return FRowCount == 0 ? 0 : RowWidth(0); }

    TGridRowView operator[](qsizetype ARow) const { return {this, ARow}; }
    TGridRowView at(qsizetype ARow) const { return {this, ARow}; }
    TGridRowView first() const { return {this, 0}; }
    TGridRowView last() const { return {this, FRowCount - 1}; }
    TGridRowView constFirst() const { return first(); }
    TGridRowView constLast() const { return last(); }
    TGridRowRef operator[](qsizetype ARow) { return {this, ARow}; }
    TGridRowRef first() { return {this, 0}; }
    TGridRowRef last() { return {this, FRowCount - 1}; }

    // ---- Cells
    // The cell without a copy, valid until the array changes; empty outside the row.
    QStringView CellView(qsizetype ARow, qsizetype AColumn) const
    {
        if (ARow < 0 || ARow >= FRowCount || AColumn < 0 || AColumn >= RowWidth(ARow))
            return {};
        return FColumns[std::size_t(AColumn)]->Text(ARow);
    }
    QString Cell(qsizetype ARow, qsizetype AColumn) const { return CellView(ARow, AColumn).toString(); }
    // Cell's text without a copy of its characters: the string shares the column's, and
    // keeps them after the array changes or goes. Equal to Cell.
    QString SharedCell(qsizetype ARow, qsizetype AColumn) const
    {
        if (ARow < 0 || ARow >= FRowCount || AColumn < 0 || AColumn >= RowWidth(ARow))
            return {};
        return FColumns[std::size_t(AColumn)]->SharedText(FColumns[std::size_t(AColumn)]->Code(ARow));
    }
    // The cell's code among its column's texts: equal codes, equal texts; code 0 is the
    // empty text (also outside the row). A column whose texts hardly repeat gives most
    // cells a code of their own. Valid until the array changes.
    quint32 CellCode(qsizetype ARow, qsizetype AColumn) const
    {
        if (ARow < 0 || ARow >= FRowCount || AColumn < 0 || AColumn >= RowWidth(ARow))
            return 0;
        return FColumns[std::size_t(AColumn)]->Code(ARow);
    }
    // Calls AAction with the column's codes by row (a pointer to quint8, quint16 or
    // quint32, as wide as the column's codes are), for loops over many rows of one
    // column; false, without the call, when some row is shorter than the column.
    template <typename TAction>
    bool VisitColumnCodes(qsizetype AColumn, TAction &&AAction) const
    {
        if (!FWidths.empty() || AColumn < 0 || AColumn >= FCommonWidth || AColumn >= qsizetype(FColumns.size()))
            return false;
        FColumns[std::size_t(AColumn)]->VisitCodes(AAction);
        return true;
    }
    // One more than the column's largest code; 1 for a column of no texts.
    quint32 ColumnCodeCount(qsizetype AColumn) const
    {
        return AColumn >= 0 && AColumn < qsizetype(FColumns.size()) ? FColumns[std::size_t(AColumn)]->CodeCount() : 1;
    }
    // The UTF-16 units of the texts the column holds (of each code once).
    qsizetype ColumnTextSize(qsizetype AColumn) const
    {
        return AColumn >= 0 && AColumn < qsizetype(FColumns.size()) ? FColumns[std::size_t(AColumn)]->TextSize() : 0;
    }
    // Some text the column holds has the unit; texts no row names any more count too.
    bool ColumnTextsContain(qsizetype AColumn, QChar AUnit) const
    {
        return AColumn >= 0 && AColumn < qsizetype(FColumns.size()) && FColumns[std::size_t(AColumn)]->Contains(AUnit);
    }
    // Inside the row; ERangeError outside it.
    void SetCell(qsizetype ARow, qsizetype AColumn, QStringView AText);

    // ---- Shape
    void append(const TGridRow &ARow);
    TGridArray &operator<<(const TGridRow &ARow)
    {
        append(ARow);
        return *this;
    }
    // A row of AWidth empty cells at the end.
    void AppendRow(qsizetype AWidth);
    // A row of ACount cells at the end, their texts from ACells.
    void AppendRow(const QStringView *ACells, qsizetype ACount);
    // ARows rows of ACount cells each at the end, their texts from ACells row after row:
    // the rows AppendRow would give, with the look-ups of a column's texts overlapped.
    void AppendRows(const QStringView *ACells, qsizetype ACount, qsizetype ARows);
    // Rows added have no cells.
    void resize(qsizetype ARows);
    void ResizeRow(qsizetype ARow, qsizetype AWidth);
    // At least ARows rows, and every row exactly AWidth cells (longer rows cut, shorter
    // ones padded with empty cells). Rows that have that width already cost nothing, so
    // growing a table cell by cell stays linear.
    void GrowRows(qsizetype ARows, qsizetype AWidth);
    void reserve(qsizetype ARows);
    // The rows of each piece, piece after piece, at the end, with the texts and codes
    // they would have had if appended one by one. Pieces are built apart (on threads of
    // their own) and are emptied here; the columns are joined in parallel. `AProgress`
    // hears of the columns joined, on the calling thread; it may throw to stop, and the
    // array is then to be discarded.
    void AppendPieces(std::vector<TGridArray> &APieces, const TProgressCallback &AProgress = {});
    // Frees the building aids and spare capacity; the cells stay. `AProgress` hears of
    // the columns done, as above.
    void squeeze(const TProgressCallback &AProgress = {});
    // A copy of the array; it shares the columns until either changes one. `AProgress`
    // hears of the columns taken, as above.
    TGridArray Copy(const TProgressCallback &AProgress) const;
    void clear();

    // What the array takes on the heap, in bytes.
    qint64 MemoryBytes() const;

    friend bool operator==(const TGridArray &A, const TGridArray &B);

    // Walks the rows, giving a view (TGridRowView) or a writable row (TGridRowRef) of each.
    template <typename TGrid, typename TRow>
    class TRowIterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = TRow;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = TRow;

        TRowIterator(TGrid *AGrid, qsizetype ARow) : FGrid(AGrid), FRow(ARow) {}
        TRow operator*() const { return {FGrid, FRow}; }
        TRowIterator &operator++()
        {
            ++FRow;
            return *this;
        }
        TRowIterator operator++(int)
        {
            TRowIterator old = *this;
            ++FRow;
            return old;
        }
        bool operator==(const TRowIterator &AOther) const { return FRow == AOther.FRow; }

    private:
        TGrid *FGrid;
        qsizetype FRow;
    };
    using const_iterator = TRowIterator<const TGridArray, TGridRowView>;
    using iterator = TRowIterator<TGridArray, TGridRowRef>;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, FRowCount}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    iterator begin() { return {this, 0}; }
    iterator end() { return {this, FRowCount}; }

private:
    // One code per row, as wide as the column's count of texts needs.
    class TCodes
    {
    public:
        quint32 At(qsizetype ARow) const
        {
            switch (FWidth) {
            case 1:
                return F8[std::size_t(ARow)];
            case 2:
                return F16[std::size_t(ARow)];
            default:
                return F32[std::size_t(ARow)];
            }
        }
        void Set(qsizetype ARow, quint32 ACode);
        void Push(quint32 ACode);
        void PushAll(const quint32 *ACodes, qsizetype ACount);
        qsizetype Size() const { return qsizetype(FWidth == 1 ? F8.size() : FWidth == 2 ? F16.size() : F32.size()); }
        // AAction with the codes' first element.
        template <typename TAction>
        void Visit(TAction &AAction) const
        {
            OnCodes([&](const auto &ACodes) { AAction(ACodes.data()); });
        }
        // The codes of ASource's rows from AFrom to its end, each replaced by its entry in
        // AMap, at the end; AMax is the largest entry they use.
        void PushMapped(const TCodes &ASource, qsizetype AFrom, const std::vector<quint32> &AMap, quint32 AMax);
        void Resize(qsizetype ARows);
        void Reserve(qsizetype ARows);
        void Squeeze();
        qint64 Bytes() const;

    private:
        void Widen(quint32 ACode);
        // Runs AAction on the vector of the current width.
        template <typename TAction>
        void OnCodes(TAction &&AAction) const
        {
            OnCodesOf(*this, AAction);
        }
        template <typename TAction>
        void OnCodes(TAction &&AAction)
        {
            OnCodesOf(*this, AAction);
        }
        template <typename TSelf, typename TAction>
        static void OnCodesOf(TSelf &ASelf, TAction &AAction)
        {
            switch (ASelf.FWidth) {
            case 1:
                AAction(ASelf.F8);
                break;
            case 2:
                AAction(ASelf.F16);
                break;
            default:
                AAction(ASelf.F32);
            }
        }

        int FWidth = 1;
        std::vector<quint8> F8;
        std::vector<quint16> F16;
        std::vector<quint32> F32;
    };

    // The distinct texts of a column and the code of each row; code 0 is the empty text.
    // A column of texts that hardly repeat keeps each one as it comes, without an index.
    class TColumn
    {
    public:
        TColumn();
        QStringView Text(qsizetype ARow) const { return TextOf(FCodes.At(ARow)); }
        quint32 Code(qsizetype ARow) const { return FCodes.At(ARow); }
        template <typename TAction>
        void VisitCodes(TAction &AAction) const
        {
            FCodes.Visit(AAction);
        }
        quint32 CodeCount() const { return quint32(FStarts.size() - 1); }
        // Without the texts' ends.
        qsizetype TextSize() const { return qsizetype(FStarts.back()) - qsizetype(CodeCount()); }
        bool Contains(QChar AUnit) const;
        void SetCode(qsizetype ARow, quint32 ACode) { FCodes.Set(ARow, ACode); }
        void PushCode(quint32 ACode) { FCodes.Push(ACode); }
        void PushCodes(const quint32 *ACodes, qsizetype ACount) { FCodes.PushAll(ACodes, ACount); }
        // The code of the text, added when new.
        quint32 Intern(QStringView AText);
        // The codes of ACount texts AStride apart, interned in their order as Intern does
        // it, into ACodes (at most InternBatch of them).
        void InternAll(const QStringView *ATexts, qsizetype AStride, qsizetype ACount, quint32 *ACodes);
        static constexpr qsizetype InternBatch = 64;
        // The first ARows codes of APiece at the end, each text interned as Intern does it
        // row by row.
        void AppendPiece(const TColumn &APiece, qsizetype ARows);
        QStringView TextOf(quint32 ACode) const
        {
            return QStringView(UnitsOf(ACode), qsizetype(FStarts[ACode + 1] - FStarts[ACode] - 1));
        }
        // TextOf as a string that shares its piece of the texts (its end is there, so it
        // ends as strings do).
        QString SharedText(quint32 ACode) const;
        void Resize(qsizetype ARows) { FCodes.Resize(ARows); }
        void Reserve(qsizetype ARows) { FCodes.Reserve(ARows); }
        // Every text gets a code of its own (the texts hardly repeat).
        bool IsUnique() const { return FUnique; }
        // Room for AUnits more units of text in ATexts more texts.
        void ReserveTexts(qsizetype AUnits, qsizetype ATexts)
        {
            FStarts.reserve(FStarts.size() + std::size_t(ATexts));
            FPlaces.reserve(FPlaces.size() + std::size_t(ATexts));
            FPieces.reserve(FPieces.size() + std::size_t((AUnits + ATexts) / (PieceUnits / 2) + 1));
        }
        void Squeeze();
        qint64 Bytes() const;

    private:
        struct TSlot
        {
            quint32 Code; // 0: free
            quint32 Hash;
        };
        void Rehash(std::size_t ASlots);
        // Intern with the text's hash already made (unused once the column keeps no index).
        quint32 InternHashed(QStringView AText, quint32 AHash);

        const QChar *UnitsOf(quint32 ACode) const
        {
            const quint32 place = FPlaces[ACode];
            return FPieces[place >> PieceBits].constData() + (place & (PieceUnits - 1));
        }

        // The texts, each followed by a 0 unit, in strings of about PieceUnits units (a
        // longer text has one of its own), so that a string SharedText gives holds its
        // piece as long as it needs it. Small pieces: a string that grows from a shared
        // text takes the room before it in its piece along.
        static constexpr int PieceBits = 11;
        static constexpr quint32 PieceUnits = quint32(1) << PieceBits;
        std::vector<QString> FPieces;
        qint64 FEarlierUnits = 0; // the capacity of the pieces before the last
        std::vector<quint32> FPlaces; // code -> piece << PieceBits | the text's start in it
        std::vector<quint32>
            FStarts; // code -> units (each text's end counted) before the text; one more entry ends the last
        TCodes FCodes;
        // Texts seen when the column decides whether they repeat enough to be shared.
        static constexpr quint32 UniqueCheck = 16384;

        std::vector<TSlot> FIndex; // text -> code while the column is built; rebuilt on demand
        std::size_t FIndexUsed = 0;
        quint32 FInterned = 0;
        bool FUnique = false; // every text gets a code of its own
    };

    // A column held by every copy of the array that has not changed it; Edit gives the
    // array a column of its own first.
    class TSharedColumn
    {
    public:
        TSharedColumn() : F(std::make_shared<TColumn>()) {}
        const TColumn &operator*() const { return *F; }
        const TColumn *operator->() const { return F.get(); }
        bool IsShared() const { return F.use_count() > 1; }
        TColumn &Edit()
        {
            if (F.use_count() > 1)
                F = std::make_shared<TColumn>(*F);
            return *F;
        }

    private:
        std::shared_ptr<TColumn> F;
    };

    void EnsureColumns(qsizetype ACount);
    void NoteAppendedRow(qsizetype AWidth);
    void SetRowWidth(qsizetype ARow, qsizetype AWidth);
    // Every row gets the width the rows have in common, when they have one.
    void ShareWidths();

    std::vector<TSharedColumn> FColumns; // as many as the widest row has cells
    qsizetype FRowCount = 0;
    // Cells per row; empty while every row has FCommonWidth.
    std::vector<quint32> FWidths;
    qsizetype FCommonWidth = 0;
    qsizetype FReservedRows = 0; // for the columns yet to come
};

using TGridArrayPtr = TGridArray *;

// Named-column access to a grid array that it does not copy. Row first, then
// column; indexes from 0, row 0 the header.
class TGridArrayWrapper : public TZkCustomTable
{
public:
    // Works on `AData`, or on its own table when none is given; never frees the table.
    explicit TGridArrayWrapper(TGridArrayPtr AData = nullptr);

    QString ClassName() const override { return QStringLiteral("TGridArrayWrapper"); }

    int GetRowCount() const override;
    QString GetCells(int ARow, int AColumn) const override;
    int GetColumnCount() const override;
    void SetCells(int ARow, int AColumn, const QString &AValue) override;
    void Clear() override;
    bool ColumnIndexByTitle(const QString &AColumnTitle, int &AIdx) const override;
    void ColumnCountGrow(int ALastColumn) override;
    void GrowRows(int ALastRow) override;
    void SetFieldCellParams(int ARow, const QString &AFieldName, const QString &AValue, TFieldType AType) override;

    void SetCell(int ARow, const QString &AColumnName, const QString &AValue, bool AAssert);
    QString CellValue(int ARow, const QString &AColumnName, bool ARaiseExceptions) const;
    TFieldType FieldType(const QString &ANameOrTitle) const;
    void SetColumnParamsInc(int &AColumn, const QString &ATitle, TFieldType AType, const QString &AName);
    void MapField(int AIndex, const QString &ASourceAlias);
    QString FieldAliasToLocalizedFieldTitle(const QString &AAlias) const;
    void GridArrayHeaderAppend(const TColumnsDictionary &AUserFields, int AStartColumn);

    bool AliasIsFieldPath() const { return FAliasIsFieldPath; }
    void SetAliasIsFieldPath(bool AValue) { FAliasIsFieldPath = AValue; }
    QString HiddenTablePrefix() const { return FHiddenTablePrefix; }
    void SetHiddenTablePrefix(const QString &AValue) { FHiddenTablePrefix = AValue; }

    TGridArray &Data() { return *FData; }

private:
    QString LocalizedFieldTitleWithTable(const QString &ATable, const QString &AField) const;

    TGridArray FOwnedData;
    bool FAliasIsFieldPath = false;
    QString FHiddenTablePrefix;
    TGridArrayPtr FData;
};
