#pragma once

// A data-dictionary model without working behaviour: the kernel only declares a
// field of type TnView. Accessors answer empty values.

#include "Foundation/Text/zkDateTime.h"
#include "Foundation/Vocabulary/zkTypes.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

struct TnValue
{
    QVariant Value;
    bool IsEmpty() const { return !Value.isValid(); }
};

class TnDataObject
{
public:
    explicit TnDataObject(const QString &AName = QString()) : Name(AName) {}
    virtual ~TnDataObject() = default;

    QString Name;
};

class TnField : public TnDataObject
{
public:
    using TnDataObject::TnDataObject;

    TFieldType DataType = TFieldType::ftUnknown;
    QList<double> Numbers;
    QList<TDateTime> Dates;
};

class TnTableCustom : public TnDataObject
{
public:
    using TnDataObject::TnDataObject;

    std::vector<std::unique_ptr<TnField>> Fields;
    int IndexField = -1;
    QHash<qint64, int> RowMap;

    // Empty for every cell; a field index outside the field list too.
    TnValue GetValue(int AFieldIndex, int ARow) const;
};

class TnTable : public TnTableCustom
{
public:
    using TnTableCustom::TnTableCustom;
};

class TnView : public TnTableCustom
{
public:
    using TnTableCustom::TnTableCustom;
};

class TnReference : public TnDataObject
{
public:
    using TnDataObject::TnDataObject;

    TnTableCustom *Table = nullptr; // owned by the data base
    TnField *Field = nullptr;
    QList<qint64> Ids;

    TnValue GetValue(qint64 AId) const;
};

class TnDataBase : public TnDataObject
{
public:
    using TnDataObject::TnDataObject;

    std::vector<std::unique_ptr<TnTable>> Tables;

    // No view can be made from SQL here.
    std::unique_ptr<TnView> CreateView(const QString &ASQL) const;
};
