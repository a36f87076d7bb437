/*
 * Declares classes whose members are the values of a cached row, and the functions that turn such
 * a class into a list request. B24ModelClass wraps a class in a static record whose flags are
 * computed from its ancestry, so loaders can branch on the flags without knowing the type.
 * SelectFieldsOf turns that reference into field names, and SelectParams numbers them for the
 * query string from a given start index. After rows are stored, a class's static
 * AfterModelDataLoaded can derive further values from them, such as neighbouring stages or full
 * names. The TModelRecord structs near the end only carry data between loaders and declare no such
 * step.
 */
#pragma once

// The portal's cache tables as models: which REST method fills a table, where its
// records sit in a reply, which JSON name each column reads, how incremental
// updates are filtered, the progress text and the column titles. The loaders and
// the row writers read these descriptions; nothing here talks to the network.
//
// Column names are the system's stored format: report templates and analysts'
// SQL read them by name, misspellings included ("UTM_SOURSE", "COMMENT_TEXT  ").

#include "Crm/Crm.Attributes.h"
#include "Crm/Crm.Types.h"
#include "Foundation/Text/zkDateTime.h"
#include "Foundation/Vocabulary/zkTypes.h"
#include "Platform/Sqlite/zkSqlite.h"
#include "Store/zkDB.Helpers.h"

#include <QString>
#include <QStringList>

#include <span>
#include <type_traits>
#include <vector>

// ---- Field types of the service ----------------------------------------------------

// The attribute a member of TBitrix24FieldTypes carries: the system's column type.
class FieldType : public TCustomClassAttribute
{
public:
    explicit FieldType(TFieldType AValue) : FValue(AValue) {}
    TFieldType Value() const { return FValue; }

private:
    TFieldType FValue;
};

// Binds a class to a table name; no model uses it.
template <class T>
class TBindTable : public TCustomClassAttribute
{
public:
    explicit TBindTable(const QString &AValue) : FValue(AValue) {}
    const QString &Value() const { return FValue; }

private:
    QString FValue;
};

// One member per type name of the service, in declaration order: its name, the
// service's type name (Alias) and the system's column type (FieldType).
struct TBitrix24FieldTypes
{
    // The two strings are plain pointers that own nothing, so the text behind them has to live as
    // long as the table does, as string literals do. Inside this struct the member FieldType hides
    // the attribute class of the same name.
    struct TMember
    {
        const char *Name;
        const char *Alias;
        TFieldType FieldType;
    };
    // Hands out a view, not a copy: the members must sit in static storage, because a span over a
    // local array would dangle as soon as the function returned.
    static std::span<const TMember> Members();
};

// A type name the table does not know is not an error here. The caller gets ftUnknown and has to
// choose a column type for that case itself.
struct TB24Types
{
    // The column type of the member whose Alias is AAlias (exact, letter case
    // counts); ftUnknown for none.
    static TFieldType ByAlias(const QString &AAlias);
};

// ---- Models of the CRM entities ----------------------------------------------------

// A model without a table of its own, or one the after-load pass never visits.
class TB24Object : public TModelObject
{
public:
    // Static, hence not virtual: a derived class replaces this empty step by declaring its own,
    // which hides it. The choice is made from the type named at the call, so a call through
    // TB24Object runs this one whatever the object really is.
    static void AfterModelDataLoaded(TSqliteConnection &) {}
};

// The columns of every field-definition table.
class TB24BaseFieldDefs : public TB24Object
{
    // The model macro stands here and not in the classes made by ZK_B24_FIELD_DEFS, so all of them
    // share these columns. Adding or renaming a member changes the stored layout of every
    // field-definition table at once.
    ZK_MODEL()
public:
    QString FieldName;
    // Text, and a different thing from the attribute class FieldType, which this name hides in the
    // class and its descendants. Code there that needs the attribute has to write ::FieldType.
    QString FieldType;
    QString DisplayText;
    bool IsMultiple = false;
    QString JsonText;
};

// The key column of every user-field table; the fields come at run time.
class TB24BaseUserField : public TB24Object
{
    // Only the key is known at compile time. The remaining columns depend on the portal, so code
    // that reads them has to go by the names found at run time, not by members.
    ZK_MODEL()
public:
    int ID = 0;
};

// The generated class adds attributes and no members. The expansion ends in its own semicolon, so
// uses carry none. Each line but the last needs its backslash, and a // comment inside would
// swallow the rest of the class, since the spliced lines count as one.
#define ZK_B24_FIELD_DEFS(Class)                                                                                       \
    class Class : public TB24BaseFieldDefs                                                                             \
    {                                                                                                                  \
        ZK_CLASS_ATTRIBUTES(Class)                                                                                     \
    };

// Expands to a class TB24smInvoiceFields derived from TB24BaseFieldDefs, with the five columns of
// that base and its own class attributes. B24ModelClass therefore sets IsFieldDefs for it, as for
// the two classes below.
ZK_B24_FIELD_DEFS(TB24smInvoiceFields)
ZK_B24_FIELD_DEFS(TB24smartFields)
ZK_B24_FIELD_DEFS(TB24DealFields)

class TB24DealUserField : public TB24BaseUserField
{
    // Has a model macro of its own because it adds a column, DATE_MODIFY. The user-field classes
    // of leads, products, contacts, companies and invoices add no member, need only their class
    // attributes and keep the model of TB24BaseUserField.
    ZK_MODEL()
    ZK_CLASS_ATTRIBUTES(TB24DealUserField)
public:
    TDateTime DATE_MODIFY = 0;
};

// Derives from TTableModelBase and not from TB24Object, which is what sets IsTableModel in
// B24ModelClass. Changing the base would move the class to another loader family without any
// compile error at this point.
class TB24Deal : public TTableModelBase
{
    ZK_MODEL()
    ZK_CLASS_ATTRIBUTES(TB24Deal)
public:
    qint64 Id = 0;
    QString ADDITIONAL_INFO;
    // Dates start at zero, as numbers do, because a plain member without an initializer would hold
    // garbage. Test for zero before computing a span between two dates, since a record that never
    // received one keeps it.
    TDateTime BeginDate = 0;
    int CategoryID = 0;
    bool Closed = false;
    TDateTime CloseDate = 0;
    QString Comments;
    qint64 CompanyID = 0;
    qint64 ContactID = 0;
    qint64 CreatedByID = 0;
    QString CurrencyId;
    TDateTime DateCreate = 0;
    TDateTime DateModify = 0;
    bool IsNew = false;
    qint64 LeadId = 0;
    qint64 MODIFY_BY_ID = 0;
    bool Opened = false;
    double Opportunity = 0;
    QString ORIGINATOR_ID;
    QString ORIGIN_ID;
    qint64 Probability = 0;
    qint64 ResponsibleID = 0;
    // Text here, while TB24Lead declares a member of the same name as bool. Code written for both
    // classes must take the type from the model and not assume one.
    QString Returned;
    QString StageID;
    QString STAGE_SEMANTIC_ID;
    double TAX_VALUE = 0;
    QString Template;
    QString Title;
    QString TypeId;
    QString UtmCampaign;
    QString UtmContent;
    QString UtmMedium;
    QString UtmSource;
    QString UtmTerm;
    QString SourceID;
    QString SOURCE_DESCRIPTION;
    qint64 MOVED_BY_ID = 0;
    TDateTime MOVED_TIME = 0;
};

// B24ModelClass tests for this very class through IsDealCategory. std::is_base_of also holds for a
// class and itself, so the flag is true here although nothing in the header derives from it.
class TB24DealCategory : public TB24Object
{
    ZK_MODEL()
    ZK_CLASS_ATTRIBUTES(TB24DealCategory)
public:
    qint64 Id = 0;
    TDateTime CREATED_DATE = 0;
    bool IS_LOCKED = false;
    QString NAME;
    int SORT = 0;
};

// Not a descendant of TB24DealCategory, so IsDealCategory is false and the two take separate paths
// in the loaders. entityTypeId tells which kind of entity a pipeline belongs to, a distinction the
// deal-only class does not need.
class TB24Category : public TB24Object
{
    ZK_MODEL()
    ZK_CLASS_ATTRIBUTES(TB24Category)
public:
    qint64 Id = 0;
    QString NAME;
    int entityTypeId = 0;
    bool isDefault = false;
};

ZK_B24_FIELD_DEFS(TB24LeadFields)

class TB24LeadUserField : public TB24BaseUserField
{
    ZK_CLASS_ATTRIBUTES(TB24LeadUserField)
};

class TB24Lead : public TTableModelBase
{
    ZK_MODEL()
    ZK_CLASS_ATTRIBUTES(TB24Lead)
public:
    qint64 ID = 0;
    QString ADDRESS;
    QString ADDRESS_2;
    QString ADDRESS_COUNTRY_CODE;
    TDateTime Birthdate = 0;
    QString City;
    QString Comments;
    qint64 COMPANY_ID = 0;
    QString COMPANY_TITLE;
    qint64 CONTACT_ID = 0;
    QString Country;
    qint64 CreatedByID = 0;
    QString CurrencyID;
    TDateTime DateClosed = 0;
    TDateTime DateCreate = 0;
    TDateTime DateModify = 0;
    QString EMAIL;
    bool HAS_EMAIL = false;
    bool HAS_PHONE = false;
    QString HONORIFIC;
    QString IM;
    QString LAST_NAME;
    qint64 ModifyByID = 0;
    QString NAME;
    bool Opened = false;
    double Opportunity = 0;
    QString ORIGIN_ID;
    QString PHONE;
    // TB24Contact has the same member beside its PHONE, and TB24Call has one beside PhoneNumber. A
    // change to the form of the value concerns all three tables if they are to stay comparable.
    QString PhoneUnique;
    QString POST;
    QString PostalCode;
    QString Province;
    QString Region;
    qint64 ResponsibleID = 0;
    bool Returned = false;
    QString SECOND_NAME;
    QString SourceID;
    QString SOURCE_DESCRIPTION;
    QString StatusID;
    QString STATUS_DESCRIPTION;
    QString STATUS_SEMANTIC_ID;
    QString Title;
    QString UtmCampaign;
    QString UtmContent;
    QString UtmMedium;
    QString UtmSource;
    QString UtmTerm;
    QString WEB;
    qint64 MOVED_BY_ID = 0;
    TDateTime MOVED_TIME = 0;
};

// A product row of a deal ("DealProducts").
class TBitrix24Product : public TB24Object
{
    // Columns without class attributes: the class is therefore absent from B24ModelClasses(),
    // which lists classes that have them. The code that fills the table must name it explicitly.
    // The same goes for TB24InvoiceProduct, TB24TaskComment, TB24TaskElapsed, TB24Address,
    // TB24Smart and TB24WorkflowInstance.
    ZK_MODEL()
public:
    int Id = 0;
    int OwnerId = 0;
    QString ProductName;
    double Price = 0;
    double Quantity = 0;
    int ProductID = 0;
    double DISCOUNT_RATE = 0;
    double DISCOUNT_SUM = 0;
};

ZK_B24_FIELD_DEFS(TB24ProductFields)

class TB24ProductUserField : public TB24BaseUserField
{
    ZK_CLASS_ATTRIBUTES(TB24ProductUserField)
};

// The catalogue entry itself. A product sold in a deal is a TBitrix24Product row, which has its
// own Id and points to the catalogue through ProductID; mixing up the two ids joins unrelated
// rows.
class TB24Product : public TTableModelBase
{
    ZK_MODEL()
    ZK_CLASS_ATTRIBUTES(TB24Product)
public:
    qint64 Id = 0;
    bool Active = false;
    int CatalogID = 0;
    QString CurrencyID;
    QString Description;
    QString Name;
    double Price = 0;
    int SectionID = 0;
    int Sort = 0;
    int VatID = 0;
    bool VatIncluded = false;
    TDateTime TIMESTAMP_X = 0;
    TDateTime DATE_CREATE = 0;
    int MEASURE = 0;
    QString XML_ID;
};

class TB24Catalog : public TB24Object
{
    ZK_MODEL()
    ZK_CLASS_ATTRIBUTES(TB24Catalog)
public:
    int ID = 0;
    QString NAME;
    QString ORIGINATOR_ID;
    QString ORIGIN_ID;
    QString XML_ID;
};

class TB24ProductSection : public TB24Object
{
    ZK_MODEL()
    ZK_CLASS_ATTRIBUTES(TB24ProductSection)
public:
    int ID = 0;
    QString NAME;
    // Ties the section to a TB24Catalog row, while SECTION_ID names the parent section. Sections
    // thus form a tree, and code that collects the products of one has to descend through its
    // children.
    int CATALOG_ID = 0;
    int SECTION_ID = 0;
};

class TB24Measure : public TB24Object
{
    ZK_MODEL()
    ZK_CLASS_ATTRIBUTES(TB24Measure)
public:
    // A second key beside ID, not a copy of it. TB24InvoiceProduct carries MEASURE_CODE, so
    // invoice rows are to be matched on this member and not on ID.
    int CODE = 0;
    int ID = 0;
    QString MEASURE_TITLE;
    QString SYMBOL_INTL;
    QString SYMBOL_LETTER_INTL;
    QString SYMBOL_RUS;
};

// A product row of an invoice ("InvoiceProducts").
class TB24InvoiceProduct : public TB24Object
{
    ZK_MODEL()
public:
    int ID = 0;
    int INVOICE_ID = 0;
    bool CUSTOMIZED = false;
    float DISCOUNT_PRICE = 0;
    int MEASURE_CODE = 0;
    QString MEASURE_NAME;
    float PRICE = 0;
    int PRODUCT_ID = 0;
    QString PRODUCT_NAME;
    QString PRODUCT_XML_ID;
    float QUANTITY = 0;
    bool VAT_INCLUDED = false;
    float VAT_RATE = 0;
};

ZK_B24_FIELD_DEFS(TB24ContactFields)

class TB24ContactUserField : public TB24BaseUserField
{
    ZK_CLASS_ATTRIBUTES(TB24ContactUserField)
};

// The same kind of value is named differently from class to class: the modification time is
// DATE_MODIFY here, DateModify in TB24Lead and ModifyDate in TB24Company. Code that serves several
// entities should look names up in the model instead of fixing one.
class TB24Contact : public TTableModelBase
{
    ZK_MODEL()
    ZK_CLASS_ATTRIBUTES(TB24Contact)
public:
    qint64 ID = 0;
    QString ADDRESS;
    QString ADDRESS_2;
    QString ADDRESS_CITY;
    QString ADDRESS_COUNTRY;
    QString ADDRESS_COUNTRY_CODE;
    QString ADDRESS_POSTAL_CODE;
    QString ADDRESS_PROVINCE;
    QString ADDRESS_REGION;
    int ASSIGNED_BY_ID = 0;
    TDateTime BIRTHDATE = 0;
    QString COMMENTS;
    qint64 COMPANY_ID = 0;
    int CREATED_BY_ID = 0;
    TDateTime DATE_CREATE = 0;
    TDateTime DATE_MODIFY = 0;
    QString EMAIL;
    bool HAS_EMAIL = false;
    bool HAS_PHONE = false;
    QString IM;
    QString LAST_NAME;
    QString HONORIFIC;
    qint64 LEAD_ID = 0;
    int MODIFY_BY_ID = 0;
    QString NAME;
    bool OPENED = false;
    QString PHONE;
    QString PhoneUnique;
    QString POST;
    QString SECOND_NAME;
    QString SOURCE_DESCRIPTION;
    QString SOURCE_ID;
    QString TYPE_ID;
    QString UTM_CAMPAIGN;
    QString UTM_CONTENT;
    QString UTM_MEDIUM;
    QString UTM_SOURSE;
    QString UTM_TERM;
    QString WEB;
};

ZK_B24_FIELD_DEFS(TB24CompanyFields)

class TB24CompanyUserField : public TB24BaseUserField
{
    ZK_CLASS_ATTRIBUTES(TB24CompanyUserField)
};

class TB24Company : public TTableModelBase
{
    ZK_MODEL()
    ZK_CLASS_ATTRIBUTES(TB24Company)
public:
    qint64 ID = 0;
    QString Address;
    QString AddressLegal;
    QString Address_2;
    qint64 AssignedByID = 0;
    QString BANKING_DETAILS;
    QString City;
    QString Comments;
    QString CompanyType;
    QString Country;
    QString CountryCode;
    TDateTime CreateDate = 0;
    qint64 CreatedByID = 0;
    QString CurrencyID;
    QString EMAIL;
    QString Employees;
    QString IM;
    QString Industry;
    qint64 LeadID = 0;
    qint64 ModifyByID = 0;
    TDateTime ModifyDate = 0;
    bool Opened = false;
    QString ORIGINATOR_ID;
    QString ORIGIN_ID;
    QString PHONE;
    QString PostalCode;
    QString Province;
    QString Region;
    // The eight REG_ members repeat the parts of the address above: both lines, city, country,
    // country code, postal code, province and region. A change to the handling of one set usually
    // belongs in the other as well.
    QString REG_ADDRESS;
    QString REG_ADDRESS_2;
    QString REG_ADDRESS_CITY;
    QString REG_ADDRESS_COUNTRY;
    QString REG_ADDRESS_COUNTRY_CODE;
    QString REG_ADDRESS_POSTAL_CODE;
    QString REG_ADDRESS_PROVINCE;
    QString REG_ADDRESS_REGION;
    double Revenue = 0;
    QString Title;
    QString UtmCampaign;
    QString UtmContent;
    QString UtmMedium;
    QString UtmSource;
    QString UtmTerm;
    QString WEB;
};

ZK_B24_FIELD_DEFS(TB24InvoiceFields)

class TB24InvoiceUserField : public TB24BaseUserField
{
    ZK_CLASS_ATTRIBUTES(TB24InvoiceUserField)
};

class TB24Invoice : public TTableModelBase
{
    ZK_MODEL()
    ZK_CLASS_ATTRIBUTES(TB24Invoice)
public:
    qint64 Id = 0;
    QString ACCOUNT_NUMBER;
    QString COMMENTS;
    QString USER_DESCRIPTION;
    qint64 CREATED_BY = 0;
    QString CURRENCY;
    TDateTime DATE_BILL = 0;
    TDateTime DATE_INSERT = 0;
    TDateTime DATE_MARKED = 0;
    TDateTime DATE_PAYED = 0;
    TDateTime DATE_PAY_BEFORE = 0;
    TDateTime DATE_STATUS = 0;
    TDateTime DATE_UPDATE = 0;
    qint64 EMP_PAYED_ID = 0;
    qint64 EMP_STATUS_ID = 0;
    QString ORDER_TOPIC;
    bool PAYED = false;
    qint64 PAY_SYSTEM_ID = 0;
    TDateTime PAY_VOUCHER_DATE = 0;
    QString PAY_VOUCHER_NUM;
    qint64 PERSON_TYPE_ID = 0;
    double PRICE = 0;
    qint64 PR_LOCATION = 0;
    QString REASON_MARKED;
    QString RESPONSIBLE_EMAIL;
    qint64 RESPONSIBLE_ID = 0;
    QString RESPONSIBLE_LAST_NAME;
    QString RESPONSIBLE_LOGIN;
    QString RESPONSIBLE_NAME;
    QString RESPONSIBLE_SECOND_NAME;
    QString RESPONSIBLE_WORK_POSITION;
    QString STATUS_ID;
    double TAX_VALUE = 0;
    // The UF_ prefix is the one the service gives to user fields, yet these four are fixed members
    // of the model. They are not among the run-time columns of TB24InvoiceUserField, and they stay
    // 0 when no value was stored.
    qint64 UF_COMPANY_ID = 0;
    qint64 UF_CONTACT_ID = 0;
    qint64 UF_DEAL_ID = 0;
    qint64 UF_MYCOMPANY_ID = 0;
};

class TB24Requisite : public TTableModelBase
{
    ZK_MODEL()
    ZK_CLASS_ATTRIBUTES(TB24Requisite)
public:
    qint64 ID = 0;
    // Ids are unique only within one kind of entity, so the owner is the pair EntityTypeID and
    // ENTITY_ID. A contact 17 and a company 17 can both have requisites, and a join on ENTITY_ID
    // alone would mix them.
    int EntityTypeID = 0;
    qint64 ENTITY_ID = 0;
    TDateTime DateCreate = 0;
    TDateTime DateModify = 0;
    QString NAME;
    QString COMPANY_NAME;
    QString DIRECTOR;
    QString INN;
};

class TB24Quote : public TTableModelBase
{
    ZK_MODEL()
    ZK_CLASS_ATTRIBUTES(TB24Quote)
public:
    qint64 Id = 0;
    qint64 ResponsibleID = 0;
    qint64 DEAL_ID = 0;
    qint64 LEAD_ID = 0;
    double Opportunity = 0;
    qint64 QUOTE_NUMBER = 0;
    QString Title;
    TDateTime DateModify = 0;
    QString STATUS_ID;
    QString TERMS;
    TDateTime DateCreate = 0;
    bool Closed = false;
    TDateTime CloseDate = 0;
    // Holds a date, whatever the spelling suggests, and starts at zero like the others.
    TDateTime BEGINDATA = 0;
};

// ---- Activities, tasks, users, statuses and the rest --------------------------------

class TB24Task : public TB24Object
{
    ZK_MODEL()
    ZK_CLASS_ATTRIBUTES(TB24Task)
public:
    qint64 ID = 0;
    qint64 Status = 0;
    TDateTime ChangedDate = 0;
    TDateTime ClosedDate = 0;
    qint64 CreatedByID = 0;
    TDateTime CreatedDate = 0;
    TDateTime DateStart = 0;
    TDateTime Deadline = 0;
    // May be empty simply because it was not requested: with the setting "LoadDescriptions" off,
    // SelectFieldsOf leaves DESCRIPTION out. An empty text is thus no proof that the task has
    // none. The same holds for TB24Activity::Description.
    QString Description;
    TDateTime EndDatePlan = 0;
    qint64 GroupID = 0;
    QString Mark;
    QString Priority;
    qint64 ResponsibleID = 0;
    QString ACCOMPLICES;
    TDateTime StartDatePlan = 0;
    TDateTime StatusChangeDate = 0;
    int TimeSpent = 0;
    QString Title;
    int CommentsCount = 0;
    bool MULTITASK = false;
    int DurationFact = 0;
    int ParentID = 0;
    // Meaningful only together with CRM_ENTITY_ID: the type says in which table that id is to be
    // looked up.
    QString CRM_ENTITY_TYPE;
    qint64 CRM_ENTITY_ID = 0;
    qint64 stageId = 0;
};

class TB24TaskComment : public TB24Object
{
    ZK_MODEL()
public:
    int Id = 0;
    int TaskID = 0;
    int AuthorID = 0;
    TDateTime PostDate = 0;
    QString PostMessage;
};

// One entry of time spent, several of which can belong to one task. The total has to be summed
// over TaskID: entries of 600 and 1200 seconds make 1800 seconds, or 30 minutes.
class TB24TaskElapsed : public TB24Object
{
    ZK_MODEL()
public:
    int Id = 0;
    int TaskID = 0;
    int UserID = 0;
    QString Comment;
    int Seconds = 0;
    TDateTime CreatedDate = 0;
};

class TB24Activity : public TB24Object
{
    ZK_MODEL()
    ZK_CLASS_ATTRIBUTES(TB24Activity)
public:
    qint64 Id = 0;
    qint64 AuthorID = 0;
    QString BINDINGS;
    bool Completed = false;
    TDateTime Created = 0;
    TDateTime Deadline = 0;
    qint64 DescriptionType = 0;
    QString Description;
    QString Direction;
    QString EDITOR_ID;
    TDateTime EndTime = 0;
    qint64 EntityID = 0;
    TDateTime LastUpdated = 0;
    QString Location;
    int NOTIFY_TYPE = 0;
    int NOTIFY_VALUE = 0;
    QString ORIGIN_ID;
    QString ORIGIN_VERSION;
    // Has to be read with OwnerTypeID, which says what kind of record the number belongs to.
    // Filtering on OwnerID alone would also catch activities of another entity that happens to
    // have the same number.
    qint64 OwnerID = 0;
    int OwnerTypeID = 0;
    qint64 Priority = 0;
    QString ProviderID;
    QString ProviderTypeID;
    QString PROVIDER_DATA;
    QString PROVIDER_GROUP_ID;
    QString PROVIDER_PARAMS;
    QString Responsible;
    QString RESULT_CURRENCY_ID;
    int RESULT_MARK = 0;
    QString RESULT_SOURSE_ID;
    int RESULT_STATUS = 0;
    int RESULT_STREAM = 0;
    double RESULT_SUM = 0;
    double RESULT_VALUE = 0;
    QString SETTINGS;
    TDateTime StartTime = 0;
    QString Subject;
    qint64 TypeId = 0;
    qint64 AUTOCOMPLETE_RULE = 0;
    qint64 STATUS = 0;
    qint64 Company_ID = 0;
    qint64 Contact_ID = 0;
    qint64 Deal_ID = 0;
    QString Additional;
};

// A narrow counterpart of TB24Activity with just the id, the update time and the long text. This
// way the descriptions can be kept apart from the many other columns of an activity.
class TB24ActivityDescriptions : public TB24Object
{
    ZK_MODEL()
    ZK_CLASS_ATTRIBUTES(TB24ActivityDescriptions)
public:
    int Id = 0;
    TDateTime LastUpdated = 0;
    QString Description;
};

// The enumeration tables: an id and a name.
template <class T>
class TB24EnumTypeBase : public TB24Object
{
    ZK_MODEL()
public:
    // The empty braces initialize whichever type is chosen: 0 for int, a null string for QString.
    // Without them an int id would start indeterminate.
    T ID{};
    QString Name;
};
// Both specializations must be declared before anything uses the function, or a source file could
// instantiate the general template instead, which the language forbids without requiring a
// diagnostic. Another key type would need its own declaration here and its own definition.
template <>
const TModelInfo &TB24EnumTypeBase<int>::StaticModelInfo();
template <>
const TModelInfo &TB24EnumTypeBase<QString>::StaticModelInfo();

// A named, non-template step between the template and the enumeration classes, giving
// B24ModelClass one base to test for IsEnumType. A class derived straight from
// TB24EnumTypeBase<int> would have the same columns but be missed by that test.
class TB24EnumType : public TB24EnumTypeBase<int>
{};

// Works like ZK_B24_FIELD_DEFS: attributes only, the semicolon included. Use it just for
// enumerations with int ids, because the base fixes the key type.
#define ZK_B24_ENUM_TYPE(Class)                                                                                        \
    class Class : public TB24EnumType                                                                                  \
    {                                                                                                                  \
        ZK_CLASS_ATTRIBUTES(Class)                                                                                     \
    };

ZK_B24_ENUM_TYPE(TB24_ActivityTypes)
ZK_B24_ENUM_TYPE(TB24_ActivityPriorities)
ZK_B24_ENUM_TYPE(TB24_ActivityDirections)
ZK_B24_ENUM_TYPE(TB24_OwnerTypes)
ZK_B24_ENUM_TYPE(TB24_AddressType)

class TB24_StatusEntityType : public TB24EnumTypeBase<QString>
{
    // The ids are text, so the class bypasses TB24EnumType and its IsEnumType stays false. Code
    // that handles the int enumerations by that flag does not pick it up.
    ZK_CLASS_ATTRIBUTES(TB24_StatusEntityType)
};

class TB24Status : public TTableModelBase
{
    ZK_MODEL()
    ZK_CLASS_ATTRIBUTES(TB24Status)
public:
    qint64 Id = 0;
    QString Name;
    QString EntityID;
    QString NameInit;
    QString StatusID;
    int Sort = 0;
    QString Color;
    QString System;
    QString Extra;
    // Derived from the semantics mark. Unknown is just the starting value, since GetRowPhase
    // yields Lost, Won or Opened: a row marked "F" becomes Lost, one with no mark becomes Opened.
    TCrmStatusPhase Phase = TCrmStatusPhase::Unknown;
    // Set by the after-load pass for deal stages. Since 0 is also the service's number for the
    // default pipeline, a 0 does not tell whether the row is a deal stage; EntityID has to decide
    // that.
    int CategoryID = 0;
    QString Semantics;

    // "F" is Lost, "S" Won, anything else (NULL too) Opened; of the current row of a
    // query over "Statuses".
    static TCrmStatusPhase GetRowPhase(const TSqliteStatement &AQuery);
    // Reads the row the statement stands on and does not advance it, so the caller must have
    // stepped to a row first. False covers won and open rows alike and is no test for success.
    static bool RowIsLost(const TSqliteStatement &AQuery);
    // The phase name of every row, the pipeline of the deal stages.
    static void AfterModelDataLoaded(TSqliteConnection &AConnection);
};

class TB24User : public TTableModelBase
{
    ZK_MODEL()
    ZK_CLASS_ATTRIBUTES(TB24User)
public:
    qint64 Id = 0;
    bool Active = false;
    QString Department;
    int DepNo = 0;
    QString Email;
    QString LastName;
    QString Name;
    // Not a value of the service: it is composed after the load, so it is missing until that pass
    // has run. LastName "Doe" and Name "Ann" give "Doe Ann"; without a last name it is "Ann", and
    // with neither the e-mail.
    QString FullName;

    // FullName: "last name first name", else whichever there is, else the e-mail.
    static void AfterModelDataLoaded(TSqliteConnection &AConnection);
};

class TB24Department : public TB24Object
{
    ZK_MODEL()
    ZK_CLASS_ATTRIBUTES(TB24Department)
public:
    qint64 Id = 0;
    QString Name;
    // The Id of another department, which makes the table a tree. To include sub-departments, code
    // has to follow these links; a row left at 0 has no parent recorded.
    int Parent = 0;
    int Sort = 0;
    int UF_Head = 0;
};

class TB24SonetGroup : public TB24Object
{
    ZK_MODEL()
    ZK_CLASS_ATTRIBUTES(TB24SonetGroup)
public:
    qint64 Id = 0;
    bool Active = false;
    bool Closed = false;
    TDateTime DateActivity = 0;
    TDateTime DateCreate = 0;
    TDateTime DateUpdate = 0;
    QString Description;
    QString Keyword;
    QString Name;
    int NumberOfMembers = 0;
    bool Opened = false;
    int OwnerID = 0;
    QString SiteID;
    int SubjectID = 0;
    QString SubjectName;
    bool Visible = false;
};

class TB24Address : public TB24Object
{
    ZK_MODEL()
public:
    QString Address;
    QString Address_2;
    // The class has no id of its own, so a row can be told apart only by a combination of members.
    // AnchorID and EntityID each need their type member next to them, as numbers repeat between
    // kinds of entity.
    qint64 AnchorID = 0;
    int AnchorTypeID = 0;
    QString City;
    QString Country;
    QString CountryCode;
    qint64 EntityID = 0;
    int EntityTypeID = 0;
    QString PostalCode;
    QString Province;
    QString Region;
    qint64 TypeID = 0;
};

// The items of a smart process (a table per process, "smart_<type id>").
class TB24Smart : public TB24Object
{
    // The class serves many tables, so the table name cannot be a class attribute and has to be
    // built for each process. Only id is known at compile time, because the other columns differ
    // from process to process.
    ZK_MODEL()
public:
    qint64 id = 0;
};

// Adds nothing to the columns. It gives smart invoices a type of their own, so templates and class
// references can tell them from other smart-process items; their field definitions are in
// TB24smInvoiceFields.
class TB24smInvoice : public TB24Smart
{};

class TB24Calendar : public TB24Object
{
    ZK_MODEL()
    ZK_CLASS_ATTRIBUTES(TB24Calendar)
public:
    qint64 ID = 0;
    QString CalType;
    qint64 CreatedBy = 0;
    TDateTime DateCreate = 0;
    TDateTime DateFrom = 0;
    TDateTime DateTo = 0;
    bool Deleted = false;
    QString Description;
    QString Name;
    // What the owner is depends on CalType, so the number should not be matched against a table
    // before the type has been checked.
    qint64 OwnerID = 0;
    qint64 ParentID = 0;
};

class TB24Call : public TB24Object
{
    ZK_MODEL()
    ZK_CLASS_ATTRIBUTES(TB24Call)
public:
    int ID = 0;
    // Kept as text, like TB24CallFailedCode::Code, so the two can be compared without conversion
    // to find the description of a failure.
    QString CallFailedCode;
    QString CallFailedReason;
    int CallType = 0;
    QString CallVote;
    QString Category;
    double Cost = 0;
    QString CostCurrency;
    int CrmActivitiID = 0;
    int CrmEntityID = 0;
    QString CrmEntityType;
    int Duration = 0;
    QString PhoneNumber;
    QString PhoneUnique;
    QString PortalNumber;
    int PortalUserID = 0;
    QString RestAppID;
    QString RestAppName;
    TDateTime StartDate = 0;
    QString TranscriptID;
    bool TranscriptPending = false;
    qint64 Company_ID = 0;
    qint64 Contact_ID = 0;
    QString Additional;
};

class TB24StageHistory : public TB24Object
{
    ZK_MODEL()
    ZK_CLASS_ATTRIBUTES(TB24StageHistory)
public:
    int ID = 0;
    int TYPE_ID = 0;
    int OWNER_ID = 0;
    TDateTime CREATED_TIME = 0;
    QString STAGE_SEMANTIC_ID;
    QString STAGE_ID;
};

// The stage events of deals; after a load each learns the stage before and after it.
class TEventsDeals : public TTableModelBase
{
    ZK_MODEL()
    ZK_CLASS_ATTRIBUTES(TEventsDeals)
public:
    int ID = 0;
    qint64 EntityId = 0;
    bool IsSkipped = false;
    QString NoteTypeCaption;
    int Pipelines_ID = 0;
    int ResponsibleUserId = 0;
    QString StatusTitle;
    qint64 Statuses_ID = 0;
    TDateTime UpdateDate = 0;
    TDateTime CREATED_TIME = 0;
    TDateTime StatusLeaveDate = 0;
    // The first event of a deal has no predecessor and the latest no successor, so an empty value
    // there is normal. If deal 7 goes from stage A to stage B, the first event gets B as next and
    // the second gets A as previous.
    QString NextStatusID;
    QString PreviousStatusID;

    // Takes the connection and not a record, because the answer lies in other rows. It has to run
    // once the events are stored, and again after an incremental load: a new event changes what
    // its predecessor should name as next.
    static void AfterModelDataLoaded(TSqliteConnection &AConnection);
};

// The stage events of leads, as those of deals.
class TEventsLeads : public TTableModelBase
{
    // Repeats TEventsDeals member for member without a shared base, so a column change has to be
    // made in both. EntityId is a lead id here; lead 12 and deal 12 have nothing to do with each
    // other.
    ZK_MODEL()
    ZK_CLASS_ATTRIBUTES(TEventsLeads)
public:
    int ID = 0;
    qint64 EntityId = 0;
    bool IsSkipped = false;
    QString NoteTypeCaption;
    int Pipelines_ID = 0;
    int ResponsibleUserId = 0;
    QString StatusTitle;
    qint64 Statuses_ID = 0;
    TDateTime UpdateDate = 0;
    TDateTime CREATED_TIME = 0;
    TDateTime StatusLeaveDate = 0;
    QString NextStatusID;
    QString PreviousStatusID;

    static void AfterModelDataLoaded(TSqliteConnection &AConnection);
};

class TB24WorkflowInstance : public TB24Object
{
    ZK_MODEL()
public:
    // Identifies the document together with ENTITY and MODULE_ID; the value alone need not be
    // unique. The instance's own ID is text too, unlike the numeric ids of most models here.
    QString DOCUMENT_ID;
    QString ENTITY;
    QString ID;
    TDateTime MODIFIED = 0;
    QString MODULE_ID;
    TDateTime OWNED_UNTIL = 0;
    TDateTime STARTED = 0;
    int STARTED_BY = 0;
    int TEMPLATE_ID = 0;
};

// ---- Records the loaders exchange -----------------------------------------------------

// The progress texts of the loaders (English; translated when shown).
struct TB24Translate
{
    // The texts are ordinary members with defaults, so each object holds its own set and a change
    // to one object does not affect others. QStringLiteral prepares the characters at compile
    // time, which keeps creating the struct cheap. A reworded text needs its translation adapted
    // as well.
    QString LoadDealUserFields = QStringLiteral("Load deal user fields");
    QString LoadLeadUserFields = QStringLiteral("Load lead user fields");
    QString LoadCompanyUserFields = QStringLiteral("Load company user fields");
    QString LoadCompanies = QStringLiteral("Load companies");
    QString LoadContactUserFields = QStringLiteral("Load contact user fields");
    QString LoadContacts = QStringLiteral("Load contacts");
    QString LoadActivityEnums = QStringLiteral("Load activity enums");
    QString LoadDepartments = QStringLiteral("Load departments");
    QString LoadSonetGroups = QStringLiteral("Load sonet groups");
    QString LoadUsers = QStringLiteral("Load users");
    QString LoadProductList = QStringLiteral("Load product list");
    QString LoadAddressList = QStringLiteral("Load address list");
    QString LoadCalendar = QStringLiteral("Load calendar");
    QString LoadInvoiceUserFields = QStringLiteral("Load invoice user fields");
    QString List = QStringLiteral("List");
    QString LoadListList = QStringLiteral("Load lists");
    QString LoadListElements;
    QString LoadingCalls = QStringLiteral("Loading calls");
    QString LoadingCalendarSettings = QStringLiteral("Loading calendar settings");
    QString LoadingWorkflows = QStringLiteral("Loading workflows");
};

// A record passed between loaders, easily confused with two table models: TBitrix24Product is the
// stored product row of a deal, TB24Product the catalogue entry.
struct TBitrix24DealProduct : TModelRecord
{
    ZK_MODEL()
    qint64 Id = 0;
    QString ProductName;
    QString ProductDescription;
    double Price = 0;
    double PriceNetto = 0;
    double PriceBrutto = 0;
    qint64 Quantity = 0;
};

struct TBitrix24LeadProduct : TModelRecord
{
    ZK_MODEL()
    qint64 Id = 0;
    QString ProductName;
    double Price = 0;
    QString ProductDescription;
    qint64 Quantity = 0;
};

// ToString uses neither Honorific nor LastName. With LeadTitle "Offer", an empty Name and
// SecondName "Lee" it gives "Offer", two blanks and "Lee", so collapse the blanks before comparing
// or testing for an empty result.
struct TBitrix24EntytiSettings : TModelRecord
{
    ZK_MODEL()
    QString Honorific;
    QString LastName;
    QString Name;
    QString SecondName;
    QString LeadTitle;
    QString CompanyTitle;

    // "LeadTitle Name SecondName", or "CompanyTitle LeadTitle Name SecondName" with a
    // company title; empty parts keep their blanks.
    QString ToString() const;
};

struct TBitrix24Communication : TModelRecord
{
    ZK_MODEL()
    QString EntityTypeID;
    QString ID;
    QString EntityID;
    QString Value;
    QString StrType;
    // Held by value: copying a communication copies its settings too, and there is no null to
    // check, only possibly empty texts.
    TBitrix24EntytiSettings EntytiSettings;
    QString FullString;
    QString CompanyTitles;
    QString Names;
    QString LeadTitles;
};

// A universal list.
struct TB24CustomList : TModelRecord
{
    // Apart from TIMESTAMP_X every member is text, numbers and flags included. Convert before
    // ordering or calculating: as text, a SORT of "10" comes before "9".
    ZK_MODEL()
    QString ID;
    TDateTime TIMESTAMP_X = 0;
    QString IBLOCK_TYPE_ID;
    QString LID;
    QString CODE;
    QString NAME;
    QString ACTIVE;
    QString SORT;
    QString LIST_PAGE_URL;
    QString DETAIL_PAGE_URL;
    QString SECTION_PAGE_URL;
    QString CANONICAL_PAGE_URL;
    QString PICTURE;
    QString DESCRIPTION;
    QString DESCRIPTION_TYPE;
    QString RSS_TTL;
    QString RSS_ACTIVE;
    QString RSS_FILE_ACTIVE;
    QString RSS_FILE_LIMIT;
    QString RSS_FILE_DAYS;
    QString XML_ID;
    QString TMP_ID;
    QString INDEX_ELEMENT;
    QString INDEX_SECTION;
    QString WORKFLOW;
    QString BIZPROC;
    QString SECTION_CHOOSER;
    QString LIST_MODE;
    QString RIGHTS_MODE;
    QString SECTION_PROPERTY;
    QString PROPERTY_INDEX;
    QString VERSION;
    QString LAST_CONV_ELEMENT;
    QString SOCNET_GROUP_ID;
    QString EDIT_FILE_BEFORE;
    QString EDIT_FILE_AFTER;
    QString SECTIONS_NAME;
    QString SECTION_NAME;
    QString ELEMENTS_NAME;
    QString ELEMENT_NAME;
    QString EXTERNAL_ID;
    QString LANG_DIR;
    QString SERVER_NAME;
};

struct TB24CustomListFields : TModelRecord
{
    ZK_MODEL()
    QString FIELD_ID;
    QString NAME;
    QString DEFAULT_VALUE;
    QString FieldType;
    QString PROPERTY_TYPE;
};

struct TB24CustomListElement : TModelRecord
{
    ZK_MODEL()
    int ID = 0;
    // The id of the list the element belongs to, as text like TB24CustomList::ID, so the two
    // compare directly. The element's own ID, by contrast, is an int.
    QString IBLOCK_ID;
    QString NAME;
    QString IBLOCK_SECTION_ID;
    QString CREATED_BY;
    QString BP_PUBLISHED;
    QString CODE;
    QString SORT;
    QString ACTIVE_FROM;
    QString ACTIVE_TO;
    QString PREVIEW_TEXT;
    QString PREVIEW_TEXT_TYPE;
};

struct TB24StatusEntityItem : TModelRecord
{
    ZK_MODEL()
    QString ENTITY_TYPE;
    QString STATUS_ID;
    int SORT = 0;
    QString NAME;
};

// All values stay text, the working hours too, and have to be parsed before any calculation with
// them.
struct TB24CalendarSettings : TModelRecord
{
    ZK_MODEL()
    QString work_time_start;
    QString work_time_end;
    QString year_holidays;
    QString week_holidays;
    QString week_start;
};

struct TB24CallFailedCode : TModelRecord
{
    ZK_MODEL()
    QString Code;
    QString Description;
};

// ---- Class references -------------------------------------------------------------------

// A model class as the registry and the loaders take it: its attributes and columns,
// and which of the loader families it belongs to.
struct TB24ModelClassInfo
{
    // Name() follows this pointer without a check, so it must be set before that call. The null
    // default covers only a record that has not been filled; B24ModelClass always passes a class.
    TModelClass Class = nullptr;
    bool IsFieldDefs = false; // descends from TB24BaseFieldDefs
    bool IsEnumType = false; // descends from TB24EnumType
    bool IsTableModel = false; // descends from TTableModelBase
    bool IsDealCategory = false; // descends from TB24DealCategory

    QString Name() const { return QString::fromLatin1(Class->Name); }
};
using TB24ModelClass = const TB24ModelClassInfo *;

// Each T has one static record, built on the first call and, by the language's rules, only once
// even with several threads. Repeated calls return the same address, so references can be compared
// as pointers. T must be a complete type, or the ancestry tests cannot be evaluated.
template <class T>
TB24ModelClass B24ModelClass()
{
    // The values are matched to the members by position. The four flags are all bool, so a changed
    // order in TB24ModelClassInfo would still compile and quietly swap families. For
    // TB24DealFields IsFieldDefs is true and IsEnumType false; for TB24_OwnerTypes it is the
    // reverse.
    static const TB24ModelClassInfo info{ModelClass<T>(), std::is_base_of_v<TB24BaseFieldDefs, T>,
                                         std::is_base_of_v<TB24EnumType, T>, std::is_base_of_v<TTableModelBase, T>,
                                         std::is_base_of_v<TB24DealCategory, T>};
    // Points to static storage: the reference may be kept for the whole run and must not be
    // deleted.
    return &info;
}

// Every model class with class attributes, in declaration order.
const std::vector<TB24ModelClass> &B24ModelClasses();

// The description of a model class.
TDescriptionModel B24Description(TB24ModelClass AClass);

// The models whose descriptions are incomplete: a class without a table name, a list
// model without its update filter or filter field; each as "<class>: <what>".
QStringList B24ModelDescriptionFaults();

// ---- Select lists --------------------------------------------------------------------

// The fields a list request of the class selects; True when there are any. Tasks have a
// fixed list; other classes give the JSON name of every member with an Alias
// ("DESCRIPTION" of activities and tasks only with the setting "LoadDescriptions").
bool SelectFieldsOf(TB24ModelClass AClass, QStringList &AFields);
// "select[<AStartIndex + i>]=<NAME>" per field, joined by "&"; names upper-cased in
// ASCII letters.
QString SelectParams(const QStringList &AFields, int AStartIndex);
