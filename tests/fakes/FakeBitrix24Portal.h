#pragma once

// The state of a fake portal that write-backs change and tests read back: the user
// fields of each CRM entity, the field values of records, and universal-list elements
// by their code. Also answers that depend on one parameter of a call, single records
// by id ("crm.invoice.get"), and the list methods whose page is a member of "result".
// Values arrive percent-encoded and are kept decoded, as the service keeps them.

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <mutex>

class FakeBitrix24Portal
{
public:
    using TFields = QMap<QString, QString>;

    // AMethod called with AParam=AValue answers AResult.
    void SetResultBy(const QString &AMethod, const QString &AParam, const QString &AValue, const QJsonValue &AResult)
    {
        std::lock_guard lock(FMutex);
        FResultsBy[AMethod + '|' + AParam + '=' + AValue] = AResult;
    }
    // The user fields of an entity ("deal"), by field name ("UF_CRM_TALVEXCLASS"),
    // with the parameters they were added with.
    QMap<QString, TFields> UserFields(const QString &AEntity) const
    {
        std::lock_guard lock(FMutex);
        return FUserFields.value(AEntity);
    }
    // The fields written into a record of an entity.
    TFields Record(const QString &AEntity, const QString &AId) const
    {
        std::lock_guard lock(FMutex);
        return FValues.value(AEntity + '/' + AId);
    }
    // The elements of a list by code.
    QMap<QString, TFields> ListElements(const QString &AListId) const
    {
        std::lock_guard lock(FMutex);
        return FElements.value(AListId);
    }
    void AddListElement(const QString &AListId, const QString &ACode, const TFields &AFields = {})
    {
        std::lock_guard lock(FMutex);
        FElements[AListId][ACode] = AFields;
    }

    // The parameters of a query, decoded ("+" as a blank), in order.
    static QList<QPair<QString, QString>> Decode(const QByteArray &AParams)
    {
        QList<QPair<QString, QString>> items;
        for (const QByteArray &pair : AParams.split('&')) {
            if (pair.isEmpty())
                continue;
            const qsizetype eq = pair.indexOf('=');
            QByteArray name = pair.left(eq < 0 ? pair.size() : eq);
            QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
            items.append({QUrl::fromPercentEncoding(name.replace('+', ' ')),
                          QUrl::fromPercentEncoding(value.replace('+', ' '))});
        }
        return items;
    }

    static QString Value(const QList<QPair<QString, QString>> &AItems, const QString &AName)
    {
        for (const auto &[name, value] : AItems)
            if (name == AName)
                return value;
        return QString();
    }

    // The member of "result" that holds the page of a list method; empty for a plain array.
    static QString ListMember(const QString &AMethod)
    {
        if (AMethod == QLatin1String("crm.type.list"))
            return QStringLiteral("types");
        if (AMethod == QLatin1String("crm.item.list"))
            return QStringLiteral("items");
        if (AMethod == QLatin1String("crm.category.list"))
            return QStringLiteral("categories");
        return QString();
    }

    // Records of one entity type or one list only: the exact parameters "entityTypeId"
    // and "IBLOCK_ID" keep the rows whose member of that name matches.
    static void Scope(const QByteArray &AParams, QList<QJsonObject> &ARows)
    {
        const auto items = Decode(AParams);
        for (const char *scope : {"entityTypeId", "IBLOCK_ID"}) {
            const QString name = QLatin1String(scope);
            const QString wanted = Value(items, name);
            if (wanted.isNull())
                continue;
            ARows.erase(std::remove_if(ARows.begin(), ARows.end(),
                                       [&](const QJsonObject &o) {
                                           const QJsonValue v = o.value(name);
                                           return !v.isUndefined() &&
                                               (v.isDouble() ? QString::number(v.toDouble()) : v.toString()) != wanted;
                                       }),
                        ARows.end());
        }
    }

    // Answers the calls that belong to this state: True when it did, with AReply
    // holding "result" (or the status of AError, an error reply).
    bool Call(const QString &AMethod, const QByteArray &AParams, const QHash<QString, QList<QJsonObject>> &ARecords,
              QJsonObject &AReply, QByteArray &AError)
    {
        std::lock_guard lock(FMutex);
        const auto items = Decode(AParams);
        for (const auto &[name, value] : items) {
            const auto by = FResultsBy.constFind(AMethod + '|' + name + '=' + value);
            if (by != FResultsBy.constEnd()) {
                AReply.insert("result", by.value());
                return true;
            }
        }
        const QStringList parts = AMethod.split('.');
        if (parts.size() == 4 && parts[0] == QLatin1String("crm") && parts[2] == QLatin1String("userfield") &&
            parts[3] == QLatin1String("add")) {
            const QString field = QStringLiteral("UF_CRM_") + Value(items, QStringLiteral("FIELD_NAME"));
            TFields &fields = FUserFields[parts[1]][field];
            if (!fields.isEmpty())
                return Fail(AReply, AError, "ERROR_CORE", QStringLiteral("The field %1 already exists").arg(field));
            for (const auto &[name, value] : items)
                fields[name] = value;
            AReply.insert("result", ++FCounter);
            return true;
        }
        if (parts.size() == 3 && parts[0] == QLatin1String("crm") && parts[2] == QLatin1String("update")) {
            TFields &record = FValues[parts[1] + '/' + Value(items, QStringLiteral("id"))];
            for (const auto &[name, value] : items)
                if (name.startsWith(QLatin1String("fields[")) && name.endsWith(QLatin1Char(']')))
                    record[name.mid(7, name.size() - 8)] = value;
            AReply.insert("result", true);
            return true;
        }
        if (AMethod == QLatin1String("lists.element.add") || AMethod == QLatin1String("lists.element.delete")) {
            QMap<QString, TFields> &elements = FElements[Value(items, QStringLiteral("IBLOCK_ID"))];
            const QString code = Value(items, QStringLiteral("ELEMENT_CODE"));
            if (AMethod.endsWith(QLatin1String("delete"))) {
                if (!elements.remove(code))
                    return Fail(AReply, AError, "ERROR_ELEMENT_NOT_FOUND", QStringLiteral("Element not found"));
                AReply.insert("result", true);
                return true;
            }
            if (elements.contains(code))
                return Fail(AReply, AError, "ERROR_ELEMENT_ALREADY_EXISTS", QStringLiteral("Element already exists"));
            TFields &fields = elements[code];
            // Field names in any letter case.
            for (const auto &[name, value] : items)
                if (name.startsWith(QLatin1String("fields["), Qt::CaseInsensitive) && name.endsWith(QLatin1Char(']')))
                    fields[name.mid(7, name.size() - 8)] = value;
            AReply.insert("result", ++FCounter);
            return true;
        }
        if (AMethod == QLatin1String("crm.invoice.get")) {
            const QString id = Value(items, QStringLiteral("ID"));
            for (const QJsonObject &invoice : ARecords.value(QStringLiteral("crm.invoice.list")))
                if (invoice.value("ID").toVariant().toString() == id) {
                    AReply.insert("result", invoice);
                    return true;
                }
            return Fail(AReply, AError, "NOT_FOUND", QStringLiteral("Not found"));
        }
        return false;
    }

private:
    static bool Fail(QJsonObject &AReply, QByteArray &AError, const char *ACode, const QString &ADescription)
    {
        AReply.insert("status", 400);
        AError = QJsonDocument(QJsonObject{{"error", QLatin1String(ACode)}, {"error_description", ADescription}})
                     .toJson(QJsonDocument::Compact);
        return true;
    }

    mutable std::mutex FMutex;
    QHash<QString, QJsonValue> FResultsBy;
    QHash<QString, QMap<QString, TFields>> FUserFields;
    QHash<QString, TFields> FValues;
    QHash<QString, QMap<QString, TFields>> FElements;
    int FCounter = 0;
};
