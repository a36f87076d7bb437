#pragma once

// Turns JSON records into rows of a grid array by a list of JSON paths: the
// paths are the header row, each record one row of their texts.

#include "Documents/zkGridArray.h"

#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

class TJsonValue;

struct TFieldMapperField
{
    QVariant Value;
    QString Path; // as TJsonValue::FindValue reads it
};

class TFieldMapper
{
public:
    explicit TFieldMapper(const QString &AHeader = QString());

    int Count() const { return int(FItems.size()); }
    TFieldMapperField *Items(int AIndex) const { return FItems.at(std::size_t(AIndex)).get(); }

    // One field per comma-separated part, in order; an empty header gives none.
    void InitFromHeaderString(const QString &AHeader);
    TFieldMapperField *Add(const QString &APath);
    // The last field of exactly that path.
    bool FieldByPath(const QString &APath, TFieldMapperField *&AField) const;
    // That field's value; an invalid QVariant when no field has the path.
    QVariant GetCurrentValues(const QString &APath) const;

    // The array becomes one row: the paths in order.
    void InitGridArray(TGridArray &AGridArray) const;
    // Every field's value becomes the text at its path (TJSONValueHelper::GetS, whose
    // error a missing path raises; the fields before it keep their new values).
    void SerializeRowValues(const TJsonValue *AValue);
    // The header row must have Count cells (EAssertionFailed otherwise); the array
    // grows to ARowIndex + 1 rows of that width and row ARowIndex takes the values.
    void SerializeRowValues(TGridArray &AGridArray, int ARowIndex) const;
    void SerializeRowValues(TGridArray &AGridArray, const TJsonValue *AValue, int ARowIndex);

private:
    std::vector<std::unique_ptr<TFieldMapperField>> FItems;
};
