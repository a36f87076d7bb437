#pragma once

// The class attributes of the CRM models: what a downloadable entity is (its cache
// table, REST resource, incremental filter, progress text, user-field tables, field
// titles). A model class lists its own attributes beside its column descriptor:
//
//   class TB24Deals : public TTableModelBase {
//       ZK_MODEL()
//       ZK_CLASS_ATTRIBUTES(TB24Deals)
//       ...
//   };
//   ZK_CLASS_ATTRIBUTES_DEFINE(TB24Deals, TableAttribute("Deals", false),
//                              CrmResourceAttribute("crm.deal.list", "", true))
//
// A class reference (TModelClass) names one class's own list; a subclass that
// declares none of its own cannot be named (ModelClass refuses it at compile time),
// so nothing is ever inherited.

#include "Store/zkDB.Helpers.h"

#include <QString>

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

// The root of every class attribute; other kinds than the seven below may be listed
// too, and the description passes them over.
class TCustomClassAttribute
{
public:
    virtual ~TCustomClassAttribute() = default;
};

using TClassAttributes = std::vector<std::shared_ptr<const TCustomClassAttribute>>;

// One model class as a value: its name, its column descriptor (null when it has
// none) and the class attributes it declares itself, in declaration order.
struct TModelClassInfo
{
    const char *Name = nullptr;
    const TModelInfo *Model = nullptr;
    TClassAttributes Attributes;
};
using TModelClass = const TModelClassInfo *;

class TableAttribute : public TCustomClassAttribute
{
public:
    TableAttribute(const QString &ATableName, bool ARecreate, bool AIsColdData = false)
        : FTableName(ATableName), FRecreate(ARecreate), FIsColdData(AIsColdData)
    {}
    const QString &TableName() const { return FTableName; }
    bool Recreate() const { return FRecreate; }
    bool IsColdData() const { return FIsColdData; }

private:
    QString FTableName;
    bool FRecreate;
    bool FIsColdData;
};

class CrmResourceAttribute : public TCustomClassAttribute
{
public:
    CrmResourceAttribute(const QString &AApiMethod, const QString &AJsonPath, bool AIsGetList)
        : FApiMethod(AApiMethod), FJsonPath(AJsonPath), FIsGetList(AIsGetList)
    {}
    CrmResourceAttribute(const QString &AApiMethod, const QString &AJsonPath, const QString &AUrlParams,
                         bool AIsGetList)
        : FApiMethod(AApiMethod), FJsonPath(AJsonPath), FUrlParams(AUrlParams), FIsGetList(AIsGetList)
    {}
    // A literal third argument would silently become the list flag.
    CrmResourceAttribute(const QString &, const QString &, const char *) = delete;

    const QString &ApiMethod() const { return FApiMethod; }
    const QString &JsonPath() const { return FJsonPath; }
    const QString &UrlParams() const { return FUrlParams; }
    bool IsGetList() const { return FIsGetList; }

private:
    QString FApiMethod;
    QString FJsonPath;
    QString FUrlParams;
    bool FIsGetList;
};

class UserFieldsAttribute : public TCustomClassAttribute
{
public:
    UserFieldsAttribute(TModelClass AModelClass, const QString &AID_Name, const QString &AUserTableName,
                        const QString &AMainTableName = {})
        : FModelClass(AModelClass), FID_Name(AID_Name), FUserTableName(AUserTableName), FMainTableName(AMainTableName)
    {}
    TModelClass ModelClass() const { return FModelClass; }
    const QString &ID_Name() const { return FID_Name; }
    const QString &UserTableName() const { return FUserTableName; }
    const QString &MainTableName() const { return FMainTableName; }

private:
    TModelClass FModelClass;
    QString FID_Name;
    QString FUserTableName;
    QString FMainTableName;
};

class StatusTextAttribute : public TCustomClassAttribute
{
public:
    explicit StatusTextAttribute(const QString &AStatusText) : FStatusText(AStatusText) {}
    const QString &StatusText() const { return FStatusText; }

private:
    QString FStatusText;
};

class UpdateFilterAttribute : public TCustomClassAttribute
{
public:
    UpdateFilterAttribute(const QString &AFormatParams, const QString &AFieldName)
        : FFormatParams(AFormatParams), FFieldName(AFieldName)
    {}
    const QString &FormatParams() const { return FFormatParams; }
    const QString &FieldName() const { return FFieldName; }

private:
    QString FFormatParams;
    QString FFieldName;
};

class CrmTitleResourceAttribute : public TCustomClassAttribute
{
public:
    CrmTitleResourceAttribute(const QString &AApiMethod, const QString &AJsonPath)
        : FApiMethod(AApiMethod), FJsonPath(AJsonPath)
    {}
    const QString &ApiMethod() const { return FApiMethod; }
    const QString &JsonPath() const { return FJsonPath; }

private:
    QString FApiMethod;
    QString FJsonPath;
};

class GenerateSelectAttribute : public TCustomClassAttribute
{
public:
    explicit GenerateSelectAttribute(int AStartIndex) : FStartIndex(AStartIndex) {}
    int StartIndex() const { return FStartIndex; }

private:
    int FStartIndex;
};

namespace zk::crm {

template <class... T>
TClassAttributes ClassAttributes(T &&...AAttributes)
{
    TClassAttributes list;
    (list.push_back(std::make_shared<const std::decay_t<T>>(std::forward<T>(AAttributes))), ...);
    return list;
}

template <class T>
const TModelInfo *ModelInfoOf()
{
    if constexpr (requires { T::StaticModelInfo(); })
        return &T::StaticModelInfo();
    else
        return nullptr;
}

} // namespace zk::crm

// Inside the class's declaration.
#define ZK_CLASS_ATTRIBUTES(Class)                                                                                     \
public:                                                                                                                \
    using TClassAttributesOwner = Class;                                                                               \
    static const TModelClassInfo &StaticClass();

// In the class's .cpp: the attributes in declaration order (none is allowed).
#define ZK_CLASS_ATTRIBUTES_DEFINE(Class, ...)                                                                         \
    const TModelClassInfo &Class::StaticClass()                                                                        \
    {                                                                                                                  \
        static const TModelClassInfo info{#Class, ::zk::crm::ModelInfoOf<Class>(),                                     \
                                          ::zk::crm::ClassAttributes(__VA_ARGS__)};                                    \
        return info;                                                                                                   \
    }

// The class reference of T, which must declare its own class attributes.
template <class T>
TModelClass ModelClass()
{
    static_assert(std::is_same_v<typename T::TClassAttributesOwner, T>,
                  "the class declares no class attributes of its own (ZK_CLASS_ATTRIBUTES)");
    return &T::StaticClass();
}
