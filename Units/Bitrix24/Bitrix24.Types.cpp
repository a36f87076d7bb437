/*
 * Maps the portal's records onto cache tables and REST requests. The descriptor macros build one
 * static TModelInfo per class or record, holding its columns, aliases and JSON paths, while the
 * attribute blocks give the table, the REST method and the update filter. Once a table is filled,
 * the after-load passes compute derived columns: status phases, full names and the links between
 * stage events. B24ModelClasses lists the classes that have attributes, B24ModelDescriptionFaults
 * checks those attributes, and SelectFieldsOf with SelectParams turns a model into the select
 * parameters of a request.
 */
#include "Bitrix24/Bitrix24.Types.h"

#include "Foundation/Settings/zkSettings.h"

#include <QRegularExpression>

#include <array>

// The descriptors name each member once: P(Member) a property of a class, F(Member) a
// field of a record; DT, D mark date-times and dates (stored as doubles).
#define ZK_B24_CLASS(Class, ...)                                                                                       \
    const TModelInfo &Class::StaticModelInfo()                                                                         \
    {                                                                                                                  \
        using Self = Class;                                                                                            \
        static const TModelInfo info{#Class, TModelTypeKind::mtClass, {__VA_ARGS__}, &Class::AfterModelDataLoaded};    \
        return info;                                                                                                   \
    }
// The record form differs from ZK_B24_CLASS in two places: the kind is mtRecord and the after-load
// hook is nullptr, so a record described here has no pass of its own. The function-local static is
// built on the first call and returned by reference from then on. Self exists so that the member
// macros below can write &Self::Member without being told which type they are in; they compile
// only inside these two macros or where Self is declared by hand, as in the two enum
// specialisations.
#define ZK_B24_RECORD(Record, ...)                                                                                     \
    const TModelInfo &Record::StaticModelInfo()                                                                        \
    {                                                                                                                  \
        using Self = Record;                                                                                           \
        static const TModelInfo info{#Record, TModelTypeKind::mtRecord, {__VA_ARGS__}, nullptr};                       \
        return info;                                                                                                   \
    }
// The text made by #Member becomes the member's name in the model, so renaming the C++ member
// renames it there too. A member without an alias goes by that name: P(Phase) of TB24Status has to
// match the column Phase that the after-load pass writes. The short macros stay in force up to the
// #undef block, so up to there no function or constructor called P, D or F can be used.
#define P(Member) ModelProperty(#Member, &Self::Member)
// The kind is given by hand because a C++ double looks the same whether it holds a date-time or an
// amount. A date-time declared with P would pass no kind, and nothing would then tell it from a
// plain number.
#define DT(Member) ModelProperty(#Member, &Self::Member, TModelKind::mkDateTime)
// Used for the birth dates of leads and contacts, which are a day without a time. Dates such as
// CLOSEDATE are declared with DT instead and keep their time part.
#define D(Member) ModelProperty(#Member, &Self::Member, TModelKind::mkDate)
// Differs from P in calling ModelField, the form for the members of a record; aliases, titles and
// keys are chained onto it in the same way.
#define F(Member) ModelField(#Member, &Self::Member)
// The date-time form for records, used by TIMESTAMP_X of TB24CustomList. TB24CustomListElement
// declares ACTIVE_FROM and ACTIVE_TO with plain F, so those two carry no date kind.
#define FDT(Member) ModelField(#Member, &Self::Member, TModelKind::mkDateTime)

// ---- Field types -------------------------------------------------------------------

std::span<const TBitrix24FieldTypes::TMember> TBitrix24FieldTypes::Members()
{
    using T = TFieldType;
    // Each row ties a type name used by the portal to a TFieldType. Two names can share a type:
    // double and money both give ftDouble, so the way back from ftDouble is not unique, and a
    // search by type meets double first. The size 21 has to match the rows: one row too many does
    // not compile, while a size set too high adds default rows at the end, which ByAlias would
    // search like the others.
    static constexpr std::array<TMember, 21> members{{
        {"integer", "integer", T::ftInteger},
        {"string", "string", T::ftString},
        {"char", "char", T::ftChar},
        {"boolean", "boolean", T::ftBoolean},
        {"double", "double", T::ftDouble},
        {"date", "date", T::ftDate},
        {"enumeration", "enumeration", T::ftEnumeration},
        {"crm_status", "crm_status", T::ftB24crm_status},
        {"crm_category", "crm_category", T::ftB24crm_category},
        {"crm_currency", "crm_currency", T::ftB24crm_currency},
        {"crm_company", "crm_company", T::ftB24crm_company},
        {"crm_contact", "crm_contact", T::ftB24crm_contact},
        {"crm_quote", "crm_quote", T::ftB24crm_quote},
        {"user", "user", T::ftB24user},
        {"datetime", "datetime", T::ftDatetime},
        {"crm_lead", "crm_lead", T::ftB24crm_lead},
        {"location", "location", T::ftB24location},
        {"employee", "employee", T::ftB24employee},
        {"iblock_section", "iblock_section", T::ftB24iblock_section},
        {"iblock_element", "iblock_element", T::ftB24iblock_element},
        {"money", "money", T::ftDouble},
    }};
    // The array has static storage, so the span stays valid after the return and nothing is
    // copied; a caller may keep it for as long as the program runs.
    return members;
}

// Turns a portal type name into a field type by a linear search over Members(), looking at the
// Alias column alone. The comparison is exact and case-sensitive: crm_status gives ftB24crm_status
// and money gives ftDouble, while Money or an empty string matches no row and ends at ftUnknown.
TFieldType TB24Types::ByAlias(const QString &AAlias)
{
    for (const TBitrix24FieldTypes::TMember &member : TBitrix24FieldTypes::Members())
        if (AAlias == QLatin1String(member.Alias))
            return member.FieldType;
    // Nothing is thrown or logged for a name the table lacks, so a caller that cannot work with
    // ftUnknown has to test for it. To support another portal type, add a row to Members() and
    // raise its size; this search needs no change.
    return TFieldType::ftUnknown;
}

// ---- Models of the CRM entities ----------------------------------------------------

ZK_B24_CLASS(TB24BaseFieldDefs, P(FieldName).Alias("FIELD_NAME").PRIMARY_KEY(), P(FieldType).Alias("TYPE"),
             P(DisplayText).Alias("DISPLAY_TEXT"), P(IsMultiple).Alias("ISMULTIPLE"), P(JsonText).Alias("JSON_TEXT"))

ZK_B24_CLASS(TB24BaseUserField, P(ID).Alias("ID").PRIMARY_KEY().UNIQUE())

ZK_CLASS_ATTRIBUTES_DEFINE(TB24smInvoiceFields, TableAttribute("smInvoiceFields", true),
                           CrmResourceAttribute("crm.item.fields", "result", "entityTypeId=31", true),
                           StatusTextAttribute("Getting invoices fields"))

ZK_CLASS_ATTRIBUTES_DEFINE(TB24smartFields, TableAttribute("smartFields", true),
                           CrmResourceAttribute("crm.type.fields", "result", true),
                           StatusTextAttribute("Getting smart fields"))

ZK_CLASS_ATTRIBUTES_DEFINE(TB24DealFields, TableAttribute("DealFields", true),
                           CrmResourceAttribute("crm.deal.fields", "result", false),
                           StatusTextAttribute("Getting deal fields"))

ZK_B24_CLASS(TB24DealUserField, P(ID).Alias("ID").PRIMARY_KEY().UNIQUE(), DT(DATE_MODIFY))
ZK_CLASS_ATTRIBUTES_DEFINE(TB24DealUserField, TableAttribute("DealUserFields", false),
                           CrmResourceAttribute("crm.deal.list", "result", true),
                           UpdateFilterAttribute("ORDER[DATE_MODIFY]=asc&FILTER[>DATE_MODIFY]=%s&select[0]=UF_*"
                                                 "&select[1]=DATE_MODIFY",
                                                 "DATE_MODIFY"),
                           UserFieldsAttribute(ModelClass<TB24DealFields>(), "DEAL_ID", "DealUserFields", "Deals"),
                           StatusTextAttribute("Getting deal user fields"))

ZK_B24_CLASS(TB24Deal, P(Id).Alias("ID").PRIMARY_KEY().UNIQUE(),
             P(ADDITIONAL_INFO).Alias("ADDITIONAL_INFO").TitleAttribute("Additional info"),
             DT(BeginDate).Alias("BEGINDATE").TitleAttribute("Begin date"), P(CategoryID).Alias("CATEGORY_ID"),
             P(Closed).Alias("CLOSED").TitleAttribute("Closed"),
             DT(CloseDate).Alias("CLOSEDATE").TitleAttribute("Close date"),
             P(Comments).Alias("COMMENTS").TitleAttribute("Comments"), P(CompanyID).Alias("COMPANY_ID"),
             P(ContactID).Alias("CONTACT_ID"), P(CreatedByID).Alias("CREATED_BY_ID").TitleAttribute("Created by"),
             P(CurrencyId).Alias("CURRENCY_ID"), DT(DateCreate).Alias("DATE_CREATE").TitleAttribute("Create date"),
             DT(DateModify).Alias("DATE_MODIFY").TitleAttribute("Date modify"),
             P(IsNew).Alias("IS_NEW").TitleAttribute("Is new deal"), P(LeadId).Alias("LEAD_ID"),
             P(MODIFY_BY_ID).Alias("MODIFY_BY_ID").TitleAttribute("Modify by"),
             P(Opened).Alias("OPENED").TitleAttribute("Opened"),
             P(Opportunity).Alias("OPPORTUNITY").TitleAttribute("Amount"), P(ORIGINATOR_ID).Alias("ORIGINATOR_ID"),
             P(ORIGIN_ID).Alias("ORIGIN_ID"), P(Probability).Alias("PROBABILITY").TitleAttribute("Probability"),
             P(ResponsibleID).Alias("ASSIGNED_BY_ID").TitleAttribute("Assigned by"),
             P(Returned).Alias("IS_RETURN_CUSTOMER").TitleAttribute("Returned"),
             P(StageID).Alias("STAGE_ID").TitleAttribute("Deal stage"),
             P(STAGE_SEMANTIC_ID).Alias("STAGE_SEMANTIC_ID").TitleAttribute("Stage semantic"),
             P(TAX_VALUE).Alias("TAX_VALUE").TitleAttribute("Tax value"),
             P(Template).Alias("IS_RECURRING").TitleAttribute("Template"),
             P(Title).Alias("TITLE").TitleAttribute("Title"), P(TypeId).Alias("TYPE_ID"),
             P(UtmCampaign).Alias("UTM_CAMPAIGN").TitleAttribute("Utm campaign"),
             P(UtmContent).Alias("UTM_CONTENT").TitleAttribute("Utm content"),
             P(UtmMedium).Alias("UTM_MEDIUM").TitleAttribute("Utm medium"),
             P(UtmSource).Alias("UTM_SOURCE").TitleAttribute("Utm source"),
             P(UtmTerm).Alias("UTM_TERM").TitleAttribute("Utm term"), P(SourceID).Alias("SOURCE_ID"),
             P(SOURCE_DESCRIPTION).Alias("SOURCE_DESCRIPTION"),
             P(MOVED_BY_ID).Alias("MOVED_BY_ID").TitleAttribute("Who changed status"),
             DT(MOVED_TIME).Alias("MOVED_TIME").TitleAttribute("When changed status"))
ZK_CLASS_ATTRIBUTES_DEFINE(TB24Deal, TableAttribute("Deals", false),
                           CrmResourceAttribute("crm.deal.list", "result", true),
                           CrmTitleResourceAttribute("crm.deal.fields", ""),
                           UpdateFilterAttribute("ORDER[DATE_MODIFY]=asc&FILTER[>DATE_MODIFY]=%s", "DATE_MODIFY"),
                           StatusTextAttribute("Getting deal list"))

ZK_B24_CLASS(TB24DealCategory, P(Id).Alias("ID").PRIMARY_KEY(),
             DT(CREATED_DATE).Alias("CREATED_DATE").TitleAttribute("Date create"),
             P(IS_LOCKED).Alias("IS_LOCKED").TitleAttribute("Is locked"), P(NAME).Alias("NAME").TitleAttribute("Name"),
             P(SORT).Alias("SORT").TitleAttribute("Sort"))
ZK_CLASS_ATTRIBUTES_DEFINE(TB24DealCategory, TableAttribute("DealCategories", false),
                           CrmResourceAttribute("crm.dealcategory.list", "result", true),
                           CrmTitleResourceAttribute("crm.dealcategory.fields", ""),
                           UpdateFilterAttribute("ORDER[CREATED_DATE]=asc", "CREATED_DATE"),
                           StatusTextAttribute("Getting deal categories"))

ZK_B24_CLASS(TB24Category, P(Id).Alias("id").PRIMARY_KEY(), P(NAME).Alias("name").TitleAttribute("Name"),
             P(entityTypeId).Alias("entityTypeId"), P(isDefault).Alias("isDefault"))
ZK_CLASS_ATTRIBUTES_DEFINE(TB24Category, TableAttribute("Categories", false),
                           CrmResourceAttribute("crm.category.list", "result", true),
                           CrmTitleResourceAttribute("crm.category.fields", ""),
                           UpdateFilterAttribute("ORDER[CREATED_DATE]=asc", "CREATED_DATE"),
                           StatusTextAttribute("Getting categories"))

ZK_CLASS_ATTRIBUTES_DEFINE(TB24LeadFields, TableAttribute("LeadFields", true),
                           CrmResourceAttribute("crm.lead.fields", "result", false),
                           StatusTextAttribute("Getting lead fields list"))

ZK_CLASS_ATTRIBUTES_DEFINE(TB24LeadUserField, TableAttribute("LeadUserFields", false),
                           CrmResourceAttribute("crm.lead.list", "result", true),
                           UpdateFilterAttribute("ORDER[DATE_MODIFY]=asc&FILTER[>DATE_MODIFY]=%s&select[0]=UF_*"
                                                 "&select[1]=DATE_MODIFY",
                                                 "DATE_MODIFY"),
                           UserFieldsAttribute(ModelClass<TB24LeadFields>(), "LEAD_ID", "LeadUserFields", "Leads"),
                           StatusTextAttribute("Getting lead user fields"))

ZK_B24_CLASS(TB24Lead, P(ID).Alias("ID").PRIMARY_KEY().UNIQUE(), P(ADDRESS).Alias("ADDRESS").TitleAttribute("Address"),
             P(ADDRESS_2).Alias("ADDRESS_2").TitleAttribute("Address2"),
             P(ADDRESS_COUNTRY_CODE).Alias("ADDRESS_COUNTRY_CODE").TitleAttribute("Country code"),
             D(Birthdate).Alias("BIRTHDATE").TitleAttribute("Birthdate"),
             P(City).Alias("ADDRESS_CITY").TitleAttribute("City"),
             P(Comments).Alias("COMMENTS").TitleAttribute("Comments"),
             P(COMPANY_ID).Alias("COMPANY_ID").TitleAttribute("Company id"),
             P(COMPANY_TITLE).Alias("COMPANY_TITLE").TitleAttribute("Company title"),
             P(CONTACT_ID).Alias("CONTACT_ID").TitleAttribute("Contact id"),
             P(Country).Alias("ADDRESS_COUNTRY").TitleAttribute("Country"),
             P(CreatedByID).Alias("CREATED_BY_ID").TitleAttribute("Created by"), P(CurrencyID).Alias("CURRENCY_ID"),
             DT(DateClosed).Alias("DATE_CLOSED").TitleAttribute("Date closed"),
             DT(DateCreate).Alias("DATE_CREATE").TitleAttribute("Date create"),
             DT(DateModify).Alias("DATE_MODIFY").TitleAttribute("Date modify"),
             P(EMAIL).Alias("EMAIL").ParseJsonValue("EMAIL", "VALUE", TParseType::FromArray).TitleAttribute("Email"),
             P(HAS_EMAIL).Alias("HAS_EMAIL").TitleAttribute("Has email"),
             P(HAS_PHONE).Alias("HAS_PHONE").TitleAttribute("Has phone"),
             P(HONORIFIC).Alias("HONORIFIC").TitleAttribute("Honorific"), P(IM).Alias("IM"),
             P(LAST_NAME).Alias("LAST_NAME").TitleAttribute("Last name"),
             P(ModifyByID).Alias("MODIFY_BY_ID").TitleAttribute("Modified by"),
             P(NAME).Alias("NAME").TitleAttribute("Contact name"), P(Opened).Alias("OPENED").TitleAttribute("Opened"),
             P(Opportunity).Alias("OPPORTUNITY").TitleAttribute("Opportunity"), P(ORIGIN_ID).Alias("ORIGIN_ID"),
             P(PHONE).Alias("PHONE", "PHONE[0].VALUE").TitleAttribute("Phone"), P(PhoneUnique).Alias("PhoneUnique"),
             P(POST).Alias("POST").TitleAttribute("Post"),
             P(PostalCode).Alias("ADDRESS_POSTAL_CODE").TitleAttribute("Postal code"),
             P(Province).Alias("ADDRESS_PROVINCE").TitleAttribute("Province"),
             P(Region).Alias("ADDRESS_REGION").TitleAttribute("Region"),
             P(ResponsibleID).Alias("ASSIGNED_BY_ID").TitleAttribute("Assigned by"),
             P(Returned).Alias("IS_RETURN_CUSTOMER").TitleAttribute("Returned"),
             P(SECOND_NAME).Alias("SECOND_NAME").TitleAttribute("Second name"), P(SourceID).Alias("SOURCE_ID"),
             P(SOURCE_DESCRIPTION).Alias("SOURCE_DESCRIPTION"),
             P(StatusID).Alias("STATUS_ID").TitleAttribute("Lead satus"),
             P(STATUS_DESCRIPTION).Alias("STATUS_DESCRIPTION"), P(STATUS_SEMANTIC_ID).Alias("STATUS_SEMANTIC_ID"),
             P(Title).Alias("TITLE").TitleAttribute("Title"),
             P(UtmCampaign).Alias("UTM_CAMPAIGN").TitleAttribute("Utm campaign"),
             P(UtmContent).Alias("UTM_CONTENT").TitleAttribute("Utm content"),
             P(UtmMedium).Alias("UTM_MEDIUM").TitleAttribute("Utm medium"),
             P(UtmSource).Alias("UTM_SOURCE").TitleAttribute("Utm source"),
             P(UtmTerm).Alias("UTM_TERM").TitleAttribute("Utm term"), P(WEB).Alias("WEB").TitleAttribute("Web"),
             P(MOVED_BY_ID).Alias("MOVED_BY_ID").TitleAttribute("Who changed status"),
             DT(MOVED_TIME).Alias("MOVED_TIME").TitleAttribute("When changed status"))
ZK_CLASS_ATTRIBUTES_DEFINE(TB24Lead, TableAttribute("Leads", false),
                           CrmResourceAttribute("crm.lead.list", "result", true),
                           CrmTitleResourceAttribute("crm.lead.fields", ""),
                           UpdateFilterAttribute("ORDER[DATE_MODIFY]=asc&FILTER[>DATE_MODIFY]=%s", "DATE_MODIFY"),
                           GenerateSelectAttribute(0), StatusTextAttribute("Getting lead list"))

ZK_B24_CLASS(TBitrix24Product, P(Id).Alias("ID"), P(OwnerId).Alias("OWNER_ID"), P(ProductName).Alias("PRODUCT_NAME"),
             P(Price).Alias("PRICE"), P(Quantity).Alias("QUANTITY"), P(ProductID).Alias("PRODUCT_ID"),
             P(DISCOUNT_RATE).Alias("DISCOUNT_RATE"), P(DISCOUNT_SUM).Alias("DISCOUNT_SUM"))

ZK_CLASS_ATTRIBUTES_DEFINE(TB24ProductFields, TableAttribute("ProductFields", true),
                           CrmResourceAttribute("crm.product.fields", "result", false),
                           StatusTextAttribute("Getting product fields list"))

ZK_CLASS_ATTRIBUTES_DEFINE(TB24ProductUserField, TableAttribute("ProductUserFields", false),
                           CrmResourceAttribute("crm.product.list", "result", true),
                           UpdateFilterAttribute("ORDER[ID]=asc&FILTER[>ID]=%s&select[0]=UF_*&select[1]=ID", "ID"),
                           UserFieldsAttribute(ModelClass<TB24ProductFields>(), "PRODUCT_ID", "ProductUserFields",
                                               "Products"),
                           StatusTextAttribute("Getting product user fields"))

ZK_B24_CLASS(TB24Product, P(Id).Alias("ID").PRIMARY_KEY(), P(Active).Alias("ACTIVE"), P(CatalogID).Alias("CATALOG_ID"),
             P(CurrencyID).Alias("CURRENCY_ID"), P(Description).Alias("DESCRIPTION"), P(Name).Alias("NAME"),
             P(Price).Alias("PRICE"), P(SectionID).Alias("SECTION_ID"), P(Sort).Alias("SORT"), P(VatID).Alias("VAT_ID"),
             P(VatIncluded).Alias("VAT_INCLUDED"), DT(TIMESTAMP_X).Alias("TIMESTAMP_X"),
             DT(DATE_CREATE).Alias("DATE_CREATE"), P(MEASURE).Alias("MEASURE"), P(XML_ID).Alias("XML_ID"))
ZK_CLASS_ATTRIBUTES_DEFINE(TB24Product, TableAttribute("Products", false),
                           CrmResourceAttribute("crm.product.list", "result", true),
                           CrmTitleResourceAttribute("crm.product.fields", ""),
                           UpdateFilterAttribute("ORDER[ID]=asc&FILTER[>ID]=%s", "ID"),
                           StatusTextAttribute("Getting products"))

ZK_B24_CLASS(TB24Catalog, P(ID).Alias("ID").PRIMARY_KEY(), P(NAME).Alias("NAME"),
             P(ORIGINATOR_ID).Alias("ORIGINATOR_ID"), P(ORIGIN_ID).Alias("ORIGIN_ID"), P(XML_ID).Alias("XML_ID"))
ZK_CLASS_ATTRIBUTES_DEFINE(TB24Catalog, TableAttribute("Catalogs", false, true),
                           CrmResourceAttribute("crm.catalog.list", "result", false),
                           StatusTextAttribute("Load catalogs"))

ZK_B24_CLASS(TB24ProductSection, P(ID).Alias("ID").PRIMARY_KEY(), P(NAME).Alias("NAME"),
             P(CATALOG_ID).Alias("CATALOG_ID"), P(SECTION_ID).Alias("SECTION_ID"))
ZK_CLASS_ATTRIBUTES_DEFINE(TB24ProductSection, TableAttribute("ProductSections", false, true),
                           CrmResourceAttribute("crm.productsection.list", "result", false),
                           StatusTextAttribute("Load product sections"))

ZK_B24_CLASS(TB24Measure, P(CODE).Alias("CODE"), P(ID).Alias("ID").PRIMARY_KEY(),
             P(MEASURE_TITLE).Alias("MEASURE_TITLE"), P(SYMBOL_INTL).Alias("SYMBOL_INTL"),
             P(SYMBOL_LETTER_INTL).Alias("SYMBOL_LETTER_INTL"), P(SYMBOL_RUS).Alias("SYMBOL_RUS"))
ZK_CLASS_ATTRIBUTES_DEFINE(TB24Measure, TableAttribute("Measures", false, true),
                           CrmResourceAttribute("crm.measure.list", "result", false),
                           StatusTextAttribute("Load measures"))

ZK_B24_CLASS(TB24InvoiceProduct, P(ID).Alias("ID").PRIMARY_KEY(), P(INVOICE_ID), P(CUSTOMIZED), P(DISCOUNT_PRICE),
             P(MEASURE_CODE), P(MEASURE_NAME), P(PRICE), P(PRODUCT_ID), P(PRODUCT_NAME), P(PRODUCT_XML_ID), P(QUANTITY),
             P(VAT_INCLUDED), P(VAT_RATE))

ZK_CLASS_ATTRIBUTES_DEFINE(TB24ContactFields, TableAttribute("ContactFields", true),
                           CrmResourceAttribute("crm.contact.fields", "result", false),
                           StatusTextAttribute("Getting contact fields"))

ZK_CLASS_ATTRIBUTES_DEFINE(TB24ContactUserField, TableAttribute("ContactUserFields", false),
                           CrmResourceAttribute("crm.contact.list", "result", true),
                           UpdateFilterAttribute("ORDER[DATE_MODIFY]=asc&FILTER[>DATE_MODIFY]=%s&select[0]=*&select[1]"
                                                 "=PHONE&select[2]=EMAIL&select[3]=WEB&select[4]=IM&select[0]=UF_*"
                                                 "&select[1]=DATE_MODIFY",
                                                 "DATE_MODIFY"),
                           UserFieldsAttribute(ModelClass<TB24ContactFields>(), "CONTACT_ID", "ContactUserFields",
                                               "Contacts"),
                           StatusTextAttribute("Getting contact user fields"))

// "UTM_SOURSE" is the stored column name; the service sends the member "UTM_SOURCE".
ZK_B24_CLASS(TB24Contact, P(ID).Alias("ID").PRIMARY_KEY(), P(ADDRESS).Alias("ADDRESS").TitleAttribute("Address"),
             P(ADDRESS_2).Alias("ADDRESS_2").TitleAttribute("Address2"),
             P(ADDRESS_CITY).Alias("ADDRESS_CITY").TitleAttribute("City"),
             P(ADDRESS_COUNTRY).Alias("ADDRESS_COUNTRY").TitleAttribute("Country"),
             P(ADDRESS_COUNTRY_CODE).Alias("ADDRESS_COUNTRY_CODE").TitleAttribute("Country code"),
             P(ADDRESS_POSTAL_CODE).Alias("ADDRESS_POSTAL_CODE").TitleAttribute("Postal code"),
             P(ADDRESS_PROVINCE).Alias("ADDRESS_PROVINCE").TitleAttribute("Province"),
             P(ADDRESS_REGION).Alias("ADDRESS_REGION").TitleAttribute("Region"),
             P(ASSIGNED_BY_ID).Alias("ASSIGNED_BY_ID"), D(BIRTHDATE).Alias("BIRTHDATE").TitleAttribute("Birthdate"),
             P(COMMENTS).Alias("COMMENTS"), P(COMPANY_ID).Alias("COMPANY_ID"), P(CREATED_BY_ID).Alias("CREATED_BY_ID"),
             DT(DATE_CREATE).Alias("DATE_CREATE").TitleAttribute("Date create"),
             DT(DATE_MODIFY).Alias("DATE_MODIFY").TitleAttribute("Date modify"),
             P(EMAIL).Alias("EMAIL").ParseJsonValue("EMAIL", "VALUE", TParseType::FromArray).TitleAttribute("Email"),
             P(HAS_EMAIL).Alias("HAS_EMAIL").TitleAttribute("Has email"),
             P(HAS_PHONE).Alias("HAS_PHONE").TitleAttribute("Has phone"),
             P(IM).Alias("IM").ParseJsonValue("IM", "VALUE", TParseType::FromArray),
             P(LAST_NAME).Alias("LAST_NAME").TitleAttribute("Last name"),
             P(HONORIFIC).Alias("HONORIFIC").TitleAttribute("Honorific"), P(LEAD_ID).Alias("LEAD_ID"),
             P(MODIFY_BY_ID).Alias("MODIFY_BY_ID"), P(NAME).Alias("NAME"),
             P(OPENED).Alias("OPENED").TitleAttribute("Opened"),
             P(PHONE).Alias("PHONE").ParseJsonValue("PHONE", "VALUE", TParseType::FromArray).TitleAttribute("Phone"),
             P(PhoneUnique).Alias("PhoneUnique"), P(POST).Alias("POST").TitleAttribute("Post"),
             P(SECOND_NAME).Alias("SECOND_NAME").TitleAttribute("Second name"),
             P(SOURCE_DESCRIPTION).Alias("SOURCE_DESCRIPTION").TitleAttribute("Source description"),
             P(SOURCE_ID).Alias("SOURCE_ID").TitleAttribute("Source"),
             P(TYPE_ID).Alias("TYPE_ID").TitleAttribute("Type id"),
             P(UTM_CAMPAIGN).Alias("UTM_CAMPAIGN").TitleAttribute("Utm campaign"),
             P(UTM_CONTENT).Alias("UTM_CONTENT").TitleAttribute("Utm content"),
             P(UTM_MEDIUM).Alias("UTM_MEDIUM").TitleAttribute("Utm medium"),
             P(UTM_SOURSE).Alias("UTM_SOURSE", "UTM_SOURCE").TitleAttribute("Utm source"),
             P(UTM_TERM).Alias("UTM_TERM").TitleAttribute("Utm term"),
             P(WEB).Alias("WEB").ParseJsonValue("WEB", "VALUE", TParseType::FromArray).TitleAttribute("Web"))
ZK_CLASS_ATTRIBUTES_DEFINE(TB24Contact, TableAttribute("Contacts", false),
                           CrmResourceAttribute("crm.contact.list", "result", true),
                           CrmTitleResourceAttribute("crm.contact.fields", ""),
                           UpdateFilterAttribute("ORDER[DATE_MODIFY]=asc&FILTER[>DATE_MODIFY]=%s&select[0]=*&select[1]"
                                                 "=PHONE&select[2]=EMAIL&select[3]=WEB&select[4]=IM",
                                                 "DATE_MODIFY"),
                           StatusTextAttribute("Getting contact list"))

ZK_CLASS_ATTRIBUTES_DEFINE(TB24CompanyFields, TableAttribute("CompanyFields", true),
                           CrmResourceAttribute("crm.company.fields", "result", false),
                           StatusTextAttribute("Getting company fields"))

ZK_CLASS_ATTRIBUTES_DEFINE(TB24CompanyUserField, TableAttribute("CompanyUserFields", false),
                           CrmResourceAttribute("crm.company.list", "result", true),
                           UpdateFilterAttribute("ORDER[DATE_MODIFY]=asc&FILTER[>DATE_MODIFY]=%s&select[0]=*&select[1]"
                                                 "=PHONE&select[2]=EMAIL&select[3]=WEB&select[4]=IM&select[0]=UF_*"
                                                 "&select[1]=DATE_MODIFY",
                                                 "DATE_MODIFY"),
                           UserFieldsAttribute(ModelClass<TB24CompanyFields>(), "COMPANY_ID", "CompanyUserFields",
                                               "Companies"),
                           StatusTextAttribute("Getting company user fields"))

ZK_B24_CLASS(TB24Company, P(ID).Alias("ID").PRIMARY_KEY().UNIQUE(),
             P(Address).Alias("ADDRESS").TitleAttribute("Address"),
             P(AddressLegal).Alias("ADDRESS_LEGAL").TitleAttribute("Legal"),
             P(Address_2).Alias("ADDRESS_2").TitleAttribute("Address_2"),
             P(AssignedByID).Alias("ASSIGNED_BY_ID").TitleAttribute("Assigned by"),
             P(BANKING_DETAILS).Alias("BANKING_DETAILS"), P(City).Alias("ADDRESS_CITY").TitleAttribute("City"),
             P(Comments).Alias("COMMENTS").TitleAttribute("Comments"), P(CompanyType).Alias("COMPANY_TYPE"),
             P(Country).Alias("ADDRESS_COUNTRY").TitleAttribute("Country"),
             P(CountryCode).Alias("ADDRESS_COUNTRY_CODE").TitleAttribute("Country code"),
             DT(CreateDate).Alias("DATE_CREATE").TitleAttribute("Create date"),
             P(CreatedByID).Alias("CREATED_BY_ID").TitleAttribute("Created by"), P(CurrencyID).Alias("CURRENCY_ID"),
             P(EMAIL).Alias("EMAIL").ParseJsonValue("EMAIL", "VALUE", TParseType::FromArray).TitleAttribute("Email"),
             P(Employees).Alias("EMPLOYEES").TitleAttribute("Employees"), P(IM).Alias("IM"),
             P(Industry).Alias("INDUSTRY").TitleAttribute("Industry"), P(LeadID).Alias("LEAD_ID"),
             P(ModifyByID).Alias("MODIFY_BY_ID").TitleAttribute("Modify by"),
             DT(ModifyDate).Alias("DATE_MODIFY").TitleAttribute("Date modify"),
             P(Opened).Alias("OPENED").TitleAttribute("Opened"), P(ORIGINATOR_ID).Alias("ORIGINATOR_ID"),
             P(ORIGIN_ID).Alias("ORIGIN_ID"),
             P(PHONE).Alias("PHONE").ParseJsonValue("PHONE", "VALUE", TParseType::FromArray).TitleAttribute("Phone"),
             P(PostalCode).Alias("ADDRESS_POSTAL_CODE").TitleAttribute("Postal code"),
             P(Province).Alias("ADDRESS_PROVINCE").TitleAttribute("Province"),
             P(Region).Alias("ADDRESS_REGION").TitleAttribute("Region"), P(REG_ADDRESS).Alias("REG_ADDRESS"),
             P(REG_ADDRESS_2).Alias("REG_ADDRESS_2"), P(REG_ADDRESS_CITY).Alias("REG_ADDRESS_CITY"),
             P(REG_ADDRESS_COUNTRY).Alias("REG_ADDRESS_COUNTRY"),
             P(REG_ADDRESS_COUNTRY_CODE).Alias("REG_ADDRESS_COUNTRY_CODE"),
             P(REG_ADDRESS_POSTAL_CODE).Alias("REG_ADDRESS_POSTAL_CODE"),
             P(REG_ADDRESS_PROVINCE).Alias("REG_ADDRESS_PROVINCE"), P(REG_ADDRESS_REGION).Alias("REG_ADDRESS_REGION"),
             P(Revenue).Alias("REVENUE").TitleAttribute("Revenue"), P(Title).Alias("TITLE").TitleAttribute("Title"),
             P(UtmCampaign).Alias("UTM_CAMPAIGN").TitleAttribute("Utm campaign"),
             P(UtmContent).Alias("UTM_CONTENT").TitleAttribute("Utm content"),
             P(UtmMedium).Alias("UTM_MEDIUM").TitleAttribute("Utm medium"),
             P(UtmSource).Alias("UTM_SOURSE", "UTM_SOURCE").TitleAttribute("Utm source"),
             P(UtmTerm).Alias("UTM_TERM").TitleAttribute("Utm term"), P(WEB).Alias("WEB").TitleAttribute("Web"))
ZK_CLASS_ATTRIBUTES_DEFINE(TB24Company, TableAttribute("Companies", false),
                           CrmResourceAttribute("crm.company.list", "result", true),
                           CrmTitleResourceAttribute("crm.company.fields", ""),
                           UpdateFilterAttribute("ORDER[DATE_MODIFY]=asc&FILTER[>DATE_MODIFY]=%s&select[0]=*&select[1]"
                                                 "=PHONE&select[2]=EMAIL&select[3]=WEB&select[4]=IM",
                                                 "DATE_MODIFY"),
                           StatusTextAttribute("Getting company list"))

ZK_CLASS_ATTRIBUTES_DEFINE(TB24InvoiceFields, TableAttribute("InvoiceFields", true),
                           CrmResourceAttribute("crm.invoice.fields", "result", false),
                           StatusTextAttribute("Getting invoice fields list"))

ZK_CLASS_ATTRIBUTES_DEFINE(TB24InvoiceUserField, TableAttribute("InvoiceUserFields", false),
                           CrmResourceAttribute("crm.invoice.list", "result", true),
                           UpdateFilterAttribute("ORDER[DATE_UPDATE]=ASC&FILTER[>DATE_UPDATE]=%s&select[0]=UF_*"
                                                 "&select[1]=DATE_UPDATE&select[2]=ID",
                                                 "DATE_UPDATE"),
                           UserFieldsAttribute(ModelClass<TB24InvoiceFields>(), "INVOICE_ID", "InvoiceUserFields",
                                               "Invoices"),
                           StatusTextAttribute("Getting invoice user field list"))

ZK_B24_CLASS(TB24Invoice, P(Id).Alias("ID").PRIMARY_KEY(),
             P(ACCOUNT_NUMBER).Alias("ACCOUNT_NUMBER").TitleAttribute("Account number"), P(COMMENTS).Alias("COMMENTS"),
             P(USER_DESCRIPTION).Alias("USER_DESCRIPTION"),
             P(CREATED_BY).Alias("CREATED_BY").TitleAttribute("Created by"), P(CURRENCY).Alias("CURRENCY"),
             DT(DATE_BILL).Alias("DATE_BILL").TitleAttribute("Date bill"),
             DT(DATE_INSERT).Alias("DATE_INSERT").TitleAttribute("Date insert"),
             DT(DATE_MARKED).Alias("DATE_MARKED").TitleAttribute("Date marked"),
             DT(DATE_PAYED).Alias("DATE_PAYED").TitleAttribute("Date payed"),
             DT(DATE_PAY_BEFORE).Alias("DATE_PAY_BEFORE").TitleAttribute("Pay before"),
             DT(DATE_STATUS).Alias("DATE_STATUS").TitleAttribute("Date status"),
             DT(DATE_UPDATE).Alias("DATE_UPDATE").TitleAttribute("Date update"), P(EMP_PAYED_ID).Alias("EMP_PAYED_ID"),
             P(EMP_STATUS_ID).Alias("EMP_STATUS_ID"), P(ORDER_TOPIC).Alias("ORDER_TOPIC").TitleAttribute("Subject"),
             P(PAYED).Alias("PAYED").TitleAttribute("Payed"), P(PAY_SYSTEM_ID).Alias("PAY_SYSTEM_ID"),
             DT(PAY_VOUCHER_DATE).Alias("PAY_VOUCHER_DATE").TitleAttribute("Pay voucher date"),
             P(PAY_VOUCHER_NUM).Alias("PAY_VOUCHER_NUM").TitleAttribute("Pay voucher"),
             P(PERSON_TYPE_ID).Alias("PERSON_TYPE_ID"), P(PRICE).Alias("PRICE").TitleAttribute("Sum"),
             P(PR_LOCATION).Alias("PR_LOCATION"),
             P(REASON_MARKED).Alias("REASON_MARKED").TitleAttribute("Reason marked"),
             P(RESPONSIBLE_EMAIL).Alias("RESPONSIBLE_EMAIL").TitleAttribute("Responsible email"),
             P(RESPONSIBLE_ID).Alias("RESPONSIBLE_ID"),
             P(RESPONSIBLE_LAST_NAME).Alias("RESPONSIBLE_LAST_NAME").TitleAttribute("Responsible last name"),
             P(RESPONSIBLE_LOGIN).Alias("RESPONSIBLE_LOGIN").TitleAttribute("Responsible login"),
             P(RESPONSIBLE_NAME).Alias("RESPONSIBLE_NAME").TitleAttribute("Responsible name"),
             P(RESPONSIBLE_SECOND_NAME).Alias("RESPONSIBLE_SECOND_NAME").TitleAttribute("Responsible second name"),
             P(RESPONSIBLE_WORK_POSITION).Alias("RESPONSIBLE_WORK_POSITION").TitleAttribute("Responsible post"),
             P(STATUS_ID).Alias("STATUS_ID"), P(TAX_VALUE).Alias("TAX_VALUE").TitleAttribute("Tax value"),
             P(UF_COMPANY_ID).Alias("UF_COMPANY_ID"), P(UF_CONTACT_ID).Alias("UF_CONTACT_ID"),
             P(UF_DEAL_ID).Alias("UF_DEAL_ID"), P(UF_MYCOMPANY_ID).Alias("UF_MYCOMPANY_ID"))
ZK_CLASS_ATTRIBUTES_DEFINE(TB24Invoice, TableAttribute("Invoices", false),
                           CrmResourceAttribute("crm.invoice.list", "result", true),
                           CrmTitleResourceAttribute("crm.invoice.fields", ""),
                           UpdateFilterAttribute("ORDER[DATE_UPDATE]=ASC&FILTER[>DATE_UPDATE]=%s", "DATE_UPDATE"),
                           StatusTextAttribute("Getting invoice list"))

ZK_B24_CLASS(TB24Requisite, P(ID).Alias("ID").PRIMARY_KEY(), P(EntityTypeID).Alias("ENTITY_TYPE_ID"),
             P(ENTITY_ID).Alias("ENTITY_ID"), DT(DateCreate).Alias("DATE_CREATE").TitleAttribute("Date create"),
             DT(DateModify).Alias("DATE_MODIFY").TitleAttribute("Date modify"),
             P(NAME).Alias("NAME").TitleAttribute("Name"),
             P(COMPANY_NAME).Alias("RQ_COMPANY_NAME").TitleAttribute("Company name"),
             P(DIRECTOR).Alias("RQ_DIRECTOR").TitleAttribute("DIRECTOR"),
             P(INN).Alias("RQ_INN").TitleAttribute("RQ_INN"))
// The titles come from the invoice fields, as declared.
ZK_CLASS_ATTRIBUTES_DEFINE(TB24Requisite, TableAttribute("Requisites", false),
                           CrmResourceAttribute("crm.requisite.list", "result", true),
                           CrmTitleResourceAttribute("crm.invoice.fields", ""),
                           UpdateFilterAttribute("ORDER[DATE_CREATE]=asc&FILTER[>DATE_CREATE]=%s", "DATE_CREATE"),
                           StatusTextAttribute("Getting requisite list"))

ZK_B24_CLASS(TB24Quote, P(Id).Alias("ID").PRIMARY_KEY(),
             P(ResponsibleID).Alias("ASSIGNED_BY_ID").TitleAttribute("Assigned by"), P(DEAL_ID).Alias("DEAL_ID"),
             P(LEAD_ID).Alias("LEAD_ID"), P(Opportunity).Alias("OPPORTUNITY").TitleAttribute("Amount"),
             P(QUOTE_NUMBER).Alias("QUOTE_NUMBER"), P(Title).Alias("TITLE").TitleAttribute("Title"),
             DT(DateModify).Alias("DATE_MODIFY").TitleAttribute("Date modify"), P(STATUS_ID).Alias("STATUS_ID"),
             P(TERMS).Alias("TERMS"), DT(DateCreate).Alias("DATE_CREATE").TitleAttribute("Create date"),
             P(Closed).Alias("CLOSED").TitleAttribute("Closed"),
             DT(CloseDate).Alias("CLOSEDATE").TitleAttribute("Close date"), DT(BEGINDATA).Alias("BEGINDATA"))
// Ordered and filtered by DATE_UPDATE on the portal, continued from the DATE_MODIFY column.
ZK_CLASS_ATTRIBUTES_DEFINE(TB24Quote, TableAttribute("Quotes", false),
                           CrmResourceAttribute("crm.quote.list", "result", true),
                           CrmTitleResourceAttribute("crm.quote.fields", ""),
                           UpdateFilterAttribute("ORDER[DATE_UPDATE]=ASC&FILTER[>DATE_UPDATE]=%s", "DATE_MODIFY"),
                           StatusTextAttribute("Getting quotes"))

// ---- Activities, tasks, users, statuses and the rest --------------------------------

ZK_B24_CLASS(TB24Task, P(ID).Alias("id").PRIMARY_KEY().UNIQUE(), P(Status).Alias("status"),
             DT(ChangedDate).Alias("changedDate"), DT(ClosedDate).Alias("closedDate").TitleAttribute("Close date"),
             P(CreatedByID).Alias("createdBy"), DT(CreatedDate).Alias("createdDate").TitleAttribute("Create date"),
             DT(DateStart).Alias("dateStart"), DT(Deadline).Alias("deadline"),
             P(Description).Alias("description").TitleAttribute("Description"), DT(EndDatePlan).Alias("endDatePlan"),
             P(GroupID).Alias("groupId"), P(Mark).Alias("mark"), P(Priority).Alias("priority"),
             P(ResponsibleID).Alias("responsibleId"),
             P(ACCOMPLICES).Alias("accomplices").ParseJsonValue("accomplices", "VALUE", TParseType::FromUsers),
             DT(StartDatePlan).Alias("startDatePlan"), DT(StatusChangeDate).Alias("statusChangedDate"),
             P(TimeSpent).Alias("timeSpentInLogs"), P(Title).Alias("title"), P(CommentsCount).Alias("commentsCount"),
             P(MULTITASK).Alias("multitask"), P(DurationFact).Alias("durationFact"), P(ParentID).Alias("parentId"),
             P(CRM_ENTITY_TYPE).Alias("CRM_ENTITY_TYPE"), P(CRM_ENTITY_ID).Alias("CRM_ENTITY_ID"),
             P(stageId).Alias("stageId"))
ZK_CLASS_ATTRIBUTES_DEFINE(TB24Task, TableAttribute("Tasks", false),
                           CrmResourceAttribute("tasks.task.list", "result.tasks", true),
                           CrmTitleResourceAttribute("tasks.task.getFields", "result.fields"),
                           UpdateFilterAttribute("order[CHANGED_DATE]=asc&filter[>CHANGED_DATE]=%s", "changedDate"),
                           GenerateSelectAttribute(0), StatusTextAttribute("Getting task list"))

ZK_B24_CLASS(TB24TaskComment, P(Id).Alias("ID").PRIMARY_KEY().UNIQUE(), P(TaskID).Alias("TASK_ID"),
             P(AuthorID).Alias("AUTHOR_ID"), DT(PostDate).Alias("POST_DATE"), P(PostMessage).Alias("POST_MESSAGE"))

// "COMMENT_TEXT  " (two trailing blanks) is the stored column name; the service sends
// the member "COMMENT_TEXT".
ZK_B24_CLASS(TB24TaskElapsed, P(Id).Alias("ID").PRIMARY_KEY().UNIQUE(), P(TaskID).Alias("TASK_ID"),
             P(UserID).Alias("USER_ID"), P(Comment).Alias("COMMENT_TEXT  ", "COMMENT_TEXT"),
             P(Seconds).Alias("SECONDS"), DT(CreatedDate).Alias("CREATED_DATE"))

ZK_B24_CLASS(TB24Activity, P(Id).Alias("ID").PRIMARY_KEY().UNIQUE(), P(AuthorID).Alias("AUTOR_ID"),
             P(BINDINGS).Alias("BINDINGS").AsJSON(), P(Completed).Alias("COMPLETED"), DT(Created).Alias("CREATED"),
             DT(Deadline).Alias("DEADLINE"), P(DescriptionType).Alias("DESCRIPTION_TYPE"),
             P(Description).Alias("DESCRIPTION"), P(Direction).Alias("DIRECTION"), P(EDITOR_ID).Alias("EDITOR_ID"),
             DT(EndTime).Alias("END_TIME").TitleAttribute("End time"), P(EntityID).Alias("ASSOCIATED_ENTITY_ID"),
             DT(LastUpdated).Alias("LAST_UPDATED"), P(Location).Alias("LOCATION"), P(NOTIFY_TYPE).Alias("NOTIFY_TYPE"),
             P(NOTIFY_VALUE).Alias("NOTIFY_VALUE"), P(ORIGIN_ID).Alias("ORIGIN_ID"),
             P(ORIGIN_VERSION).Alias("ORIGIN_VERSION"), P(OwnerID).Alias("OWNER_ID"),
             P(OwnerTypeID).Alias("OWNER_TYPE_ID"), P(Priority).Alias("PRIORITY"), P(ProviderID).Alias("PROVIDER_ID"),
             P(ProviderTypeID).Alias("PROVIDER_TYPE_ID"), P(PROVIDER_DATA).Alias("PROVIDER_DATA"),
             P(PROVIDER_GROUP_ID).Alias("PROVIDER_GROUP_ID"), P(PROVIDER_PARAMS).Alias("PROVIDER_PARAMS").AsJSON(),
             P(Responsible).Alias("RESPONSIBLE_ID"), P(RESULT_CURRENCY_ID).Alias("RESULT_CURRENCY_ID"),
             P(RESULT_MARK).Alias("RESULT_MARK"), P(RESULT_SOURSE_ID).Alias("RESULT_SOURSE_ID"),
             P(RESULT_STATUS).Alias("RESULT_STATUS"), P(RESULT_STREAM).Alias("RESULT_STREAM"),
             P(RESULT_SUM).Alias("RESULT_SUM"), P(RESULT_VALUE).Alias("RESULT_VALUE"),
             P(SETTINGS).Alias("SETTINGS").AsJSON(), DT(StartTime).Alias("START_TIME").TitleAttribute("Start time"),
             P(Subject).Alias("SUBJECT"), P(TypeId).Alias("TYPE_ID"), P(AUTOCOMPLETE_RULE).Alias("AUTOCOMPLETE_RULE"),
             P(STATUS).Alias("STATUS"), P(Company_ID).Alias("Company_ID"), P(Contact_ID).Alias("Contact_ID"),
             P(Deal_ID).Alias("Deal_ID"), P(Additional).Alias("Additional"))
ZK_CLASS_ATTRIBUTES_DEFINE(TB24Activity, TableAttribute("Activities", false),
                           CrmResourceAttribute("crm.activity.list", "result", true),
                           CrmTitleResourceAttribute("crm.activity.fields", ""),
                           UpdateFilterAttribute("ORDER[LAST_UPDATED]=asc&FILTER[>LAST_UPDATED]=%s", "LAST_UPDATED"),
                           GenerateSelectAttribute(0), StatusTextAttribute("Getting activity list"))

ZK_B24_CLASS(TB24ActivityDescriptions, P(Id).Alias("ID").PRIMARY_KEY().UNIQUE(), DT(LastUpdated).Alias("LAST_UPDATED"),
             P(Description).Alias("DESCRIPTION"))
ZK_CLASS_ATTRIBUTES_DEFINE(TB24ActivityDescriptions, TableAttribute("ActivityDescriptions", false),
                           CrmResourceAttribute("crm.activity.list", "result", true),
                           UpdateFilterAttribute("ORDER[LAST_UPDATED]=asc&FILTER[>LAST_UPDATED]=%s", "LAST_UPDATED"),
                           GenerateSelectAttribute(0), StatusTextAttribute("Getting activity descriptions"))

template <>
const TModelInfo &TB24EnumTypeBase<int>::StaticModelInfo()
{
    using Self = TB24EnumTypeBase<int>;
    // Written out instead of using ZK_B24_CLASS because the macro makes the model's name from the
    // C++ spelling, which would give TB24EnumTypeBase<int> and not the System.Integer form used
    // here. Self is declared by hand since the P macro relies on it. The two columns ID and NAME
    // are all that this model describes, with ID as both primary key and unique.
    static const TModelInfo info{"TB24EnumTypeBase<System.Integer>",
                                 TModelTypeKind::mtClass,
                                 {P(ID).Alias("ID").PRIMARY_KEY().UNIQUE(), P(Name).Alias("NAME")},
                                 &Self::AfterModelDataLoaded};
    return info;
}

// Differs from the int version only in Self and in the model's name, so a column added to one has
// to be added to the other by hand. An explicit specialisation is an ordinary function: it is
// defined once, in a .cpp, and it has to be declared before its first use, or the compiler would
// instantiate the general template instead.
template <>
const TModelInfo &TB24EnumTypeBase<QString>::StaticModelInfo()
{
    using Self = TB24EnumTypeBase<QString>;
    static const TModelInfo info{"TB24EnumTypeBase<System.string>",
                                 TModelTypeKind::mtClass,
                                 {P(ID).Alias("ID").PRIMARY_KEY().UNIQUE(), P(Name).Alias("NAME")},
                                 &Self::AfterModelDataLoaded};
    return info;
}

// The six enum tables have the same shape: a table name, a REST method and no update filter, so
// they say nothing about fetching changes alone. B24ModelDescriptionFaults accordingly leaves
// classes marked IsEnumType out of its filter checks. The activity types carry a status text; the
// other five declare none.
ZK_CLASS_ATTRIBUTES_DEFINE(TB24_ActivityTypes, TableAttribute("ActivityTypes", false),
                           CrmResourceAttribute("crm.enum.activitytype", "result", false),
                           StatusTextAttribute("Load activity enums"))
ZK_CLASS_ATTRIBUTES_DEFINE(TB24_ActivityPriorities, TableAttribute("ActivityPriorities", false),
                           CrmResourceAttribute("crm.enum.activitypriority", "result", false))
ZK_CLASS_ATTRIBUTES_DEFINE(TB24_ActivityDirections, TableAttribute("ActivityDirections", false),
                           CrmResourceAttribute("crm.enum.activitydirection", "result", false))
ZK_CLASS_ATTRIBUTES_DEFINE(TB24_OwnerTypes, TableAttribute("OwnerTypes", false),
                           CrmResourceAttribute("crm.enum.ownertype", "result", false))
ZK_CLASS_ATTRIBUTES_DEFINE(TB24_AddressType, TableAttribute("AddressTypes", false),
                           CrmResourceAttribute("crm.enum.addresstype", "result", false))
ZK_CLASS_ATTRIBUTES_DEFINE(TB24_StatusEntityType, TableAttribute("StatusEntityTypes", false),
                           CrmResourceAttribute("crm.status.entity.types", "result", false))

ZK_B24_CLASS(TB24Status, P(Id).Alias("ID").PRIMARY_KEY().UNIQUE(), P(Name).Alias("NAME"),
             P(EntityID).Alias("ENTITY_ID"), P(NameInit).Alias("NAME_INIT"), P(StatusID).Alias("STATUS_ID"),
             P(Sort).Alias("SORT"), P(Color).Alias("COLOR"), P(System).Alias("SYSTEM"),
             P(Extra).Alias("EXTRA").AsJSON(), P(Phase), P(CategoryID).Alias("CATEGORY_ID"),
             P(Semantics).Alias("SEMANTICS"))
ZK_CLASS_ATTRIBUTES_DEFINE(TB24Status, TableAttribute("Statuses", false, true),
                           CrmResourceAttribute("crm.status.list", "result", false),
                           CrmTitleResourceAttribute("crm.status.fields", ""), StatusTextAttribute("Getting statuses"))

ZK_B24_CLASS(TB24User, P(Id).Alias("ID").PRIMARY_KEY().UNIQUE(), P(Active).Alias("ACTIVE"),
             P(Department).Alias("UF_DEPARTMENT").AsDepartment(), P(DepNo), P(Email).Alias("EMAIL"),
             P(LastName).Alias("LAST_NAME"), P(Name).Alias("NAME"), P(FullName).Alias("FullName"))
ZK_CLASS_ATTRIBUTES_DEFINE(TB24User, TableAttribute("Users", false, true),
                           CrmResourceAttribute("user.get", "result", false),
                           CrmTitleResourceAttribute("user.fields", ""), StatusTextAttribute("Load users"))

ZK_B24_CLASS(TB24Department, P(Id).Alias("ID").PRIMARY_KEY(), P(Name).Alias("NAME"), P(Parent).Alias("PARENT"),
             P(Sort).Alias("SORT"), P(UF_Head).Alias("UF_HEAD"))
ZK_CLASS_ATTRIBUTES_DEFINE(TB24Department, TableAttribute("Departments", false, true),
                           CrmResourceAttribute("department.get", "result", false),
                           CrmTitleResourceAttribute("department.fields", ""), StatusTextAttribute("Load departments"))

ZK_B24_CLASS(TB24SonetGroup, P(Id).Alias("ID").PRIMARY_KEY().UNIQUE(), P(Active).Alias("ACTIVE"),
             P(Closed).Alias("CLOSED"), DT(DateActivity).Alias("DATE_ACTIVITY"), DT(DateCreate).Alias("DATE_CREATE"),
             DT(DateUpdate).Alias("DATE_UPDATE"), P(Description).Alias("DESCRIPTION"), P(Keyword).Alias("KEYWORDS"),
             P(Name).Alias("NAME"), P(NumberOfMembers).Alias("NUMBER_OF_MEMBERS"), P(Opened).Alias("OPENED"),
             P(OwnerID).Alias("OWNER_ID"), P(SiteID).Alias("SITE_ID"), P(SubjectID).Alias("SUBJECT_ID"),
             P(SubjectName).Alias("SUBJECT_NAME"), P(Visible).Alias("VISIBLE"))
ZK_CLASS_ATTRIBUTES_DEFINE(TB24SonetGroup, TableAttribute("SonetGroups", false),
                           CrmResourceAttribute("sonet_group.get", "result", false),
                           StatusTextAttribute("Load sonet groups"))

ZK_B24_CLASS(TB24Address, P(Address).Alias("ADDRESS_1"), P(Address_2).Alias("ADDRESS_2"),
             P(AnchorID).Alias("ANCHOR_ID"), P(AnchorTypeID).Alias("ANCHOR_TYPE_ID"), P(City).Alias("CITY"),
             P(Country).Alias("COUNTRY"), P(CountryCode).Alias("COUNTRY_CODE"), P(EntityID).Alias("ENTITY_ID"),
             P(EntityTypeID).Alias("ENTITY_TYPE_ID"), P(PostalCode).Alias("POSTAL_CODE"), P(Province).Alias("PROVINCE"),
             P(Region).Alias("REGION"), P(TypeID).Alias("TYPE_ID"))

ZK_B24_CLASS(TB24Smart, P(id).Alias("id"))

ZK_B24_CLASS(TB24Calendar, P(ID).Alias("ID").PRIMARY_KEY().UNIQUE(), P(CalType).Alias("CAL_TYPE"),
             P(CreatedBy).Alias("CREATED_BY"), DT(DateCreate).Alias("DATE_CREATE"), DT(DateFrom).Alias("DATE_FROM"),
             DT(DateTo).Alias("DATE_TO"), P(Deleted).Alias("DELETED"), P(Description).Alias("DESCRIPTION"),
             P(Name).Alias("NAME"), P(OwnerID).Alias("OWNER_ID"), P(ParentID).Alias("PARENT_ID"))
ZK_CLASS_ATTRIBUTES_DEFINE(TB24Calendar, TableAttribute("Calendar", false),
                           CrmResourceAttribute("calendar.event.get.nearest", "result", false),
                           StatusTextAttribute("Load calendar"))

ZK_B24_CLASS(TB24Call, P(ID).Alias("ID").PRIMARY_KEY(), P(CallFailedCode).Alias("CALL_FAILED_CODE"),
             P(CallFailedReason).Alias("CALL_FAILED_REASON"), P(CallType).Alias("CALL_TYPE"),
             P(CallVote).Alias("CALL_VOTE"), P(Category).Alias("CALL_CATEGORY"), P(Cost).Alias("COST"),
             P(CostCurrency).Alias("COST_CURRENCY"), P(CrmActivitiID).Alias("CRM_ACTIVITY_ID"),
             P(CrmEntityID).Alias("CRM_ENTITY_ID"), P(CrmEntityType).Alias("CRM_ENTITY_TYPE"),
             P(Duration).Alias("CALL_DURATION"), P(PhoneNumber).Alias("PHONE_NUMBER"),
             P(PhoneUnique).Alias("PhoneUnique"), P(PortalNumber).Alias("PORTAL_NUMBER"),
             P(PortalUserID).Alias("PORTAL_USER_ID"), P(RestAppID).Alias("REST_APP_ID"),
             P(RestAppName).Alias("REST_APP_NAME"), DT(StartDate).Alias("CALL_START_DATE"),
             P(TranscriptID).Alias("TRANSCRIPT_ID"), P(TranscriptPending).Alias("TRANSCRIPT_PENDING"),
             P(Company_ID).Alias("Company_ID"), P(Contact_ID).Alias("Contact_ID"), P(Additional).Alias("Additional"))
ZK_CLASS_ATTRIBUTES_DEFINE(TB24Call, TableAttribute("Calls", false),
                           CrmResourceAttribute("voximplant.statistic.get", "result", true),
                           UpdateFilterAttribute("ORDER[CALL_START_DATE]=asc&FILTER[>CALL_START_DATE]=%s",
                                                 "CALL_START_DATE"),
                           StatusTextAttribute("Loading calls"))

ZK_B24_CLASS(TB24StageHistory, P(ID).Alias("ID").PRIMARY_KEY(), P(TYPE_ID).Alias("TYPE_ID"),
             P(OWNER_ID).Alias("OWNER_ID"), DT(CREATED_TIME).Alias("CREATED_TIME"),
             P(STAGE_SEMANTIC_ID).Alias("STAGE_SEMANTIC_ID"), P(STAGE_ID).Alias("STAGE_ID"))
ZK_CLASS_ATTRIBUTES_DEFINE(TB24StageHistory, TableAttribute("StageHistory", false),
                           CrmResourceAttribute("crm.stagehistory.list", "result.items", true),
                           UpdateFilterAttribute("entityTypeId=2&order[CREATED_TIME]=asc&filter[>CREATED_TIME]=%s",
                                                 "CREATED_TIME"),
                           StatusTextAttribute("Loading stage history"))

ZK_B24_CLASS(TEventsDeals, P(ID).Alias("ID").PRIMARY_KEY(), P(EntityId).Alias("EntityId", "OWNER_ID"), P(IsSkipped),
             P(NoteTypeCaption), P(Pipelines_ID), P(ResponsibleUserId), P(StatusTitle).Alias("StatusTitle", "STAGE_ID"),
             P(Statuses_ID), DT(UpdateDate).Alias("UpdateDate", "CREATED_TIME"), DT(CREATED_TIME).Alias("CREATED_TIME"),
             DT(StatusLeaveDate), P(NextStatusID), P(PreviousStatusID))
ZK_CLASS_ATTRIBUTES_DEFINE(TEventsDeals, TableAttribute("Events_Deals", false),
                           CrmResourceAttribute("crm.stagehistory.list", "result.items", true),
                           UpdateFilterAttribute("entityTypeId=2&order[CREATED_TIME]=asc&filter[>CREATED_TIME]=%s",
                                                 "CREATED_TIME"),
                           StatusTextAttribute("Loading stage history"))

ZK_B24_CLASS(TEventsLeads, P(ID).Alias("ID").PRIMARY_KEY(), P(EntityId).Alias("EntityId", "OWNER_ID"), P(IsSkipped),
             P(NoteTypeCaption), P(Pipelines_ID), P(ResponsibleUserId),
             P(StatusTitle).Alias("StatusTitle", "STATUS_ID"), P(Statuses_ID),
             DT(UpdateDate).Alias("UpdateDate", "CREATED_TIME"), DT(CREATED_TIME).Alias("CREATED_TIME"),
             DT(StatusLeaveDate), P(NextStatusID), P(PreviousStatusID))
ZK_CLASS_ATTRIBUTES_DEFINE(TEventsLeads, TableAttribute("Events_Leads", false),
                           CrmResourceAttribute("crm.stagehistory.list", "result.items", true),
                           UpdateFilterAttribute("entityTypeId=1&order[CREATED_TIME]=asc&filter[>CREATED_TIME]=%s",
                                                 "CREATED_TIME"),
                           StatusTextAttribute("Loading stage history"))

ZK_B24_CLASS(TB24WorkflowInstance, P(DOCUMENT_ID).Alias("DOCUMENT_ID").PRIMARY_KEY(), P(ENTITY).Alias("ENTITY"),
             P(ID).Alias("ID"), DT(MODIFIED).Alias("MODIFIED"), P(MODULE_ID).Alias("MODULE_ID"),
             DT(OWNED_UNTIL).Alias("OWNED_UNTIL"), DT(STARTED).Alias("STARTED"), P(STARTED_BY).Alias("STARTED_BY"),
             P(TEMPLATE_ID).Alias("TEMPLATE_ID"))

// ---- Records -----------------------------------------------------------------------

ZK_B24_RECORD(TBitrix24DealProduct, F(Id).Alias("ID"), F(ProductName).Alias("PRODUCT_NAME").TitleAttribute("Name"),
              F(ProductDescription).Alias("PRODUCT_DESCRIPTION").TitleAttribute("Description"),
              F(Price).Alias("PRICE").TitleAttribute("Price"),
              F(PriceNetto).Alias("PRICE_NETTO").TitleAttribute("Netto"),
              F(PriceBrutto).Alias("PRICE_BRUTTO").TitleAttribute("Brutto"),
              F(Quantity).Alias("QUANTITY").TitleAttribute("Quantity"))

ZK_B24_RECORD(TBitrix24LeadProduct, F(Id).Alias("ID"), F(ProductName).Alias("PRODUCT_NAME").TitleAttribute("Name"),
              F(Price).Alias("PRICE").TitleAttribute("Price"),
              F(ProductDescription).Alias("PRODUCT_DESCRIPTION").TitleAttribute("Description"),
              F(Quantity).Alias("QUANTITY").TitleAttribute("Quantity"))

ZK_B24_RECORD(TBitrix24EntytiSettings, F(Honorific).Alias("HONORIFIC"), F(LastName).Alias("LAST_NAME"),
              F(Name).Alias("NAME"), F(SecondName).Alias("SECOND_NAME"), F(LeadTitle).Alias("LEAD_TITLE"),
              F(CompanyTitle).Alias("COMPANY_TITLE"))

QString TBitrix24EntytiSettings::ToString() const
{
    // An empty company title is dropped together with its blank, so the text does not start with a
    // space. The other parts are joined without such a test: lead title Call, name Ann and no
    // second name give Call Ann followed by one blank. Honorific and LastName take no part in the
    // text.
    if (CompanyTitle.isEmpty())
        return LeadTitle + QLatin1Char(' ') + Name + QLatin1Char(' ') + SecondName;
    return CompanyTitle + QLatin1Char(' ') + LeadTitle + QLatin1Char(' ') + Name + QLatin1Char(' ') + SecondName;
}

// The first five fields carry the portal's spelling as their alias, for example TYPE for StrType.
// EntytiSettings and the four fields after it have none, so they are described under their C++
// names.
ZK_B24_RECORD(TBitrix24Communication, F(EntityTypeID).Alias("ENTITY_TYPE_ID"), F(ID).Alias("ID"),
              F(EntityID).Alias("ENTITY_ID"), F(Value).Alias("VALUE"), F(StrType).Alias("TYPE"), F(EntytiSettings),
              F(FullString), F(CompanyTitles), F(Names), F(LeadTitles))

ZK_B24_RECORD(TB24CustomList, F(ID).Alias("ID").PRIMARY_KEY(), FDT(TIMESTAMP_X).Alias("TIMESTAMP_X"),
              F(IBLOCK_TYPE_ID).Alias("IBLOCK_TYPE_ID"), F(LID).Alias("LID"), F(CODE).Alias("CODE"),
              F(NAME).Alias("NAME"), F(ACTIVE).Alias("ACTIVE"), F(SORT).Alias("SORT"),
              F(LIST_PAGE_URL).Alias("LIST_PAGE_URL"), F(DETAIL_PAGE_URL).Alias("DETAIL_PAGE_URL"),
              F(SECTION_PAGE_URL).Alias("SECTION_PAGE_URL"), F(CANONICAL_PAGE_URL).Alias("CANONICAL_PAGE_URL"),
              F(PICTURE).Alias("PICTURE"), F(DESCRIPTION).Alias("DESCRIPTION"),
              F(DESCRIPTION_TYPE).Alias("DESCRIPTION_TYPE"), F(RSS_TTL).Alias("RSS_TTL"),
              F(RSS_ACTIVE).Alias("RSS_ACTIVE"), F(RSS_FILE_ACTIVE).Alias("RSS_FILE_ACTIVE"),
              F(RSS_FILE_LIMIT).Alias("RSS_FILE_LIMIT"), F(RSS_FILE_DAYS).Alias("RSS_FILE_DAYS"),
              F(XML_ID).Alias("XML_ID"), F(TMP_ID).Alias("TMP_ID"), F(INDEX_ELEMENT).Alias("INDEX_ELEMENT"),
              F(INDEX_SECTION).Alias("INDEX_SECTION"), F(WORKFLOW).Alias("WORKFLOW"), F(BIZPROC).Alias("BIZPROC"),
              F(SECTION_CHOOSER).Alias("SECTION_CHOOSER"), F(LIST_MODE).Alias("LIST_MODE"),
              F(RIGHTS_MODE).Alias("RIGHTS_MODE"), F(SECTION_PROPERTY).Alias("SECTION_PROPERTY"),
              F(PROPERTY_INDEX).Alias("PROPERTY_INDEX"), F(VERSION).Alias("VERSION"),
              F(LAST_CONV_ELEMENT).Alias("LAST_CONV_ELEMENT"), F(SOCNET_GROUP_ID).Alias("SOCNET_GROUP_ID"),
              F(EDIT_FILE_BEFORE).Alias("EDIT_FILE_BEFORE"), F(EDIT_FILE_AFTER).Alias("EDIT_FILE_AFTER"),
              F(SECTIONS_NAME).Alias("SECTIONS_NAME"), F(SECTION_NAME).Alias("SECTION_NAME"),
              F(ELEMENTS_NAME).Alias("ELEMENTS_NAME"), F(ELEMENT_NAME).Alias("ELEMENT_NAME"),
              F(EXTERNAL_ID).Alias("EXTERNAL_ID"), F(LANG_DIR).Alias("LANG_DIR"), F(SERVER_NAME).Alias("SERVER_NAME"))

ZK_B24_RECORD(TB24CustomListFields, F(FIELD_ID).Alias("FIELD_ID").PRIMARY_KEY(), F(NAME).Alias("NAME"),
              F(DEFAULT_VALUE).Alias("DEFAULT_VALUE"), F(FieldType).Alias("TYPE"),
              F(PROPERTY_TYPE).Alias("PROPERTY_TYPE"))

ZK_B24_RECORD(TB24CustomListElement, F(ID).Alias("ID").PRIMARY_KEY(), F(IBLOCK_ID).Alias("IBLOCK_ID"),
              F(NAME).Alias("NAME"), F(IBLOCK_SECTION_ID).Alias("IBLOCK_SECTION_ID"), F(CREATED_BY).Alias("CREATED_BY"),
              F(BP_PUBLISHED).Alias("BP_PUBLISHED"), F(CODE).Alias("CODE"), F(SORT).Alias("SORT"),
              F(ACTIVE_FROM).Alias("ACTIVE_FROM"), F(ACTIVE_TO).Alias("ACTIVE_TO"),
              F(PREVIEW_TEXT).Alias("PREVIEW_TEXT"), F(PREVIEW_TEXT_TYPE).Alias("PREVIEW_TEXT_TYPE"))

ZK_B24_RECORD(TB24StatusEntityItem, F(ENTITY_TYPE).Alias("ENTITY_TYPE"), F(STATUS_ID).Alias("STATUS_ID"),
              F(SORT).Alias("SORT"), F(NAME).Alias("NAME"))

ZK_B24_RECORD(TB24CalendarSettings, F(work_time_start).Alias("work_time_start"),
              F(work_time_end).Alias("work_time_end"), F(year_holidays).Alias("year_holidays"),
              F(week_holidays).Alias("week_holidays").AsJSON(), F(week_start).Alias("week_start"))

ZK_B24_RECORD(TB24CallFailedCode, F(Code).Alias("CODE").PRIMARY_KEY(), F(Description).Alias("DESCRIPTION"))

#undef ZK_B24_CLASS
#undef ZK_B24_RECORD
#undef P
#undef DT
#undef D
#undef F
#undef FDT

// ---- The after-load passes ---------------------------------------------------------

namespace {

// Finds a result column by name and gives its index, or -1 when the query has no such column.
// SQLite treats column names without regard to case, so the comparison does too: SEMANTICS also
// finds semantics. With select * the position of a column depends on how the table was made, which
// is why the callers look the index up and test it before reading. If two columns share a name,
// the first one counts.
int ColumnOf(const TSqliteStatement &AQuery, const char *AName)
{
    for (int i = 0; i < AQuery.ColumnCount(); ++i)
        if (AQuery.ColumnName(i).compare(QLatin1String(AName), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Each stage event learns the stage before and after it of the same record, and when
// the next one began; rows filled before keep their values.
void LinkStageEvents(TSqliteConnection &AConnection, const QString &ATable)
{
    // The table name is needed in two forms. In the index statements it is one part of a longer
    // name, inside double quotes written in the text, so it goes in raw. In the updates it stands
    // alone as a name and comes from SQLiteName. Both callers pass a fixed table name.
    const QString t = TSQLite::SQLiteName(ATable);
    // The indexes come first because the subqueries search by record and time; without them each
    // event could mean a scan of the whole table. Index names are unique within a SQLite database,
    // so they contain the table name, or IF NOT EXISTS would skip the second table. The update
    // takes the latest event of the same record with a strictly earlier time. For NEW at 10:00,
    // WORK at 11:00 and WON at 12:00, WORK gets NEW and WON gets WORK, while NEW finds nothing and
    // stays NULL.
    AConnection.Exec(QStringLiteral("CREATE INDEX  IF NOT EXISTS \"%1_CREATED_TIME\" ON \"%1\" (\"CREATED_TIME\");"
                                    "CREATE INDEX  IF NOT EXISTS \"%1_EntityId\" ON \"%1\" (\"EntityId\");"
                                    "update %2 set PreviousStatusID = (select SHSub.StatusTitle from %2 as SHSub where "
                                    "%2.EntityId = SHSub.EntityId and SHSub.CREATED_TIME < %2.CREATED_TIME order by "
                                    "SHSub.CREATED_TIME Desc limit 1) where PreviousStatusID is NULL; ")
                         .arg(ATable, t));
    // The mirror image, with the earliest strictly later event: in the same example NEW gets WORK
    // and leaves at 11:00, WORK gets WON and leaves at 12:00. WON has no successor, so both its
    // columns stay NULL and the row is tried again on the next run, when a newer event may have
    // arrived. The two subqueries must keep the same condition and order, or the stage and the
    // time could come from different events. Events of one record with equal times do not see each
    // other.
    AConnection.Exec(
        QStringLiteral("update %1 set NextStatusID = (select SHSub.StatusTitle from %1 as SHSub where %1.EntityId = "
                       "SHSub.EntityId and SHSub.CREATED_TIME > %1.CREATED_TIME order by SHSub.CREATED_TIME ASC "
                       "limit 1), StatusLeaveDate = (select SHSub.CREATED_TIME from %1 as SHSub where %1.EntityId = "
                       "SHSub.EntityId and SHSub.CREATED_TIME > %1.CREATED_TIME order by SHSub.CREATED_TIME ASC "
                       "limit 1) where NextStatusID is NULL;")
            .arg(t));
}

} // namespace

// Reads the phase of a status from the SEMANTICS column of the query's current row: F gives Lost,
// S gives Won and everything else Opened. The query must have been stepped to a row, and it has to
// select that column for a result other than Opened. AfterModelDataLoaded stores the outcome in
// Phase and RowIsLost reduces it to yes or no, so a change to the mapping is made here alone.
TCrmStatusPhase TB24Status::GetRowPhase(const TSqliteStatement &AQuery)
{
    // Looked up again on each call, because the method takes any query and cannot assume a fixed
    // column order.
    const int column = ColumnOf(AQuery, "SEMANTICS");
    // A missing column and a NULL value both become an empty string, which matches neither letter.
    // The index test has to stand first: -1 names no column, so IsNull must not be asked about it.
    const QString semantics = column >= 0 && !AQuery.IsNull(column) ? AQuery.ColumnText(column) : QString();
    if (semantics == QLatin1String("F"))
        return TCrmStatusPhase::Lost;
    if (semantics == QLatin1String("S"))
        return TCrmStatusPhase::Won;
    // Statuses with a NULL, empty or different semantics value end here. The comparisons above are
    // case-sensitive, so a small f would count as Opened as well.
    return TCrmStatusPhase::Opened;
}

// Goes through GetRowPhase, so that what counts as lost stays defined in one place. Won and Opened
// both give false, and so does a query without the SEMANTICS column.
bool TB24Status::RowIsLost(const TSqliteStatement &AQuery)
{
    return GetRowPhase(AQuery) == TCrmStatusPhase::Lost;
}

// Expects the Statuses table to be filled and derives two columns: Phase for each status, and
// CATEGORY_ID for deal stages from the number at the end of ENTITY_ID. It reads all rows into a
// list first and then writes them back in one transaction, ending with two statements that settle
// what 0 and NULL mean in CATEGORY_ID. The pass can be repeated, since it works from SEMANTICS and
// ENTITY_ID and changes neither.
void TB24Status::AfterModelDataLoaded(TSqliteConnection &AConnection)
{
    // Has to equal the name in the TableAttribute of TB24Status. The closing statements of this
    // method spell the table out again, so a rename must reach all three places.
    const QString table = QStringLiteral("Statuses");
    // What has to be written for one row, held apart from the query so that the query can be
    // finished before the updates begin. Each status gets an entry, because Phase is written for
    // all of them whether or not it differs.
    struct TChange
    {
        // Taken from the row by PKValue while reading and handed back to UpdateTableField to say
        // which row is meant.
        int ID;
        // Stored as the text that EnumName gives for the phase, not as a number, so renaming an
        // enumerator would change what ends up in the table.
        QString Phase;
        QString Category; // null: unchanged
    };
    // Declared outside the inner block so that it outlives the query. The end of that block
    // destroys the statement, and only then does the write transaction open. SQLite leaves it
    // undefined whether a running select meets rows that are updated meanwhile, so reading and
    // writing Statuses are not mixed.
    std::vector<TChange> changes;
    {
        TSqliteStatement query(AConnection, QStringLiteral("select * from %1").arg(table));
        // Looked up once ahead of the loop, as the column order is the same for each row. If the
        // column is absent this is -1, each entity id below reads as empty, and no category is
        // derived.
        const int entity = ColumnOf(query, "ENTITY_ID");
        while (query.Step()) {
            // Category starts as a null QString, which means that CATEGORY_ID is left alone; only
            // a deal stage replaces it. Qt tells null from empty, and the write loop tests isNull,
            // so an empty string put here would be written to the table.
            TChange change{TQueryHelper::PKValue(query), EnumName(GetRowPhase(query)), QString()};
            const QString entityId = entity >= 0 ? query.ColumnText(entity) : QString();
            // DEAL_STAGE has ten characters, so left(10) works as a prefix test that both the
            // plain id and DEAL_STAGE_7 pass. A shorter id is compared whole and fails. Statuses
            // of other entities, with an id such as SOURCE, get no category from this loop.
            if (entityId.left(10) == QLatin1String("DEAL_STAGE")) {
                // The pipeline number after "DEAL_STAGE_".
                const QString number = entityId.mid(11, 13);
                // Position 11 is just past the underscore: DEAL_STAGE_7 gives the text 7, which
                // converts, so ok becomes true. For the plain DEAL_STAGE the cut starts beyond the
                // end and gives an empty text, which toInt rejects, so ok is false.
                bool ok = false;
                number.toInt(&ok);
                // When the text is a number it is stored as it stands; the converted value serves
                // only as the check. Anything else is marked with 0 for now. The statements after
                // the write loop turn that 0 into NULL and then give it back to the plain
                // DEAL_STAGE alone.
                change.Category = ok ? number : QStringLiteral("0");
            }
            changes.push_back(std::move(change));
        }
    }
    // One transaction covers all the updates. Outside a transaction SQLite commits each statement
    // by itself, which is slow for many rows, and a failure midway would leave some statuses with
    // new values and others with old ones.
    TSQLiteWriteTransaction transaction(AConnection);
    for (const TChange &change : changes) {
        TFDCustomConnectionHeper::UpdateTableField(AConnection, table, QStringLiteral("Phase"), change.ID,
                                                   change.Phase);
        // Skipping the null case matters for statuses that are not deal stages: their CATEGORY_ID
        // keeps what was loaded instead of being overwritten.
        if (!change.Category.isNull())
            TFDCustomConnectionHeper::UpdateTableField(AConnection, table, QStringLiteral("CATEGORY_ID"), change.ID,
                                                       change.Category);
    }
    // The order of the two statements matters. The first clears a 0 wherever it stands, be it the
    // mark set above or a 0 that came with the data; the second gives 0 back where ENTITY_ID is
    // exactly DEAL_STAGE. So DEAL_STAGE_7 ends with 7, DEAL_STAGE with 0 and DEAL_STAGE_X with
    // NULL. Swapped, the plain deal stages would end as NULL and a search for category 0 would
    // miss them. Both run inside the transaction, so the temporary 0 is not committed on its own.
    AConnection.Exec(QStringLiteral("update Statuses set CATEGORY_ID = NULL  where CATEGORY_ID = 0; update Statuses "
                                    "set CATEGORY_ID = 0 where ENTITY_ID = 'DEAL_STAGE'; "));
    // Reached only if none of the statements above threw. Until this point the new values belong
    // to the open transaction and are not yet permanent.
    transaction.Commit();
}

// Fills FullName of each user with the last name and the first name, or with the best that is
// left: the last name alone, the first name alone, or the e-mail address. The values are worked
// out anew for all rows on each run, so a name that has changed in LAST_NAME or NAME is followed.
void TB24User::AfterModelDataLoaded(TSqliteConnection &AConnection)
{
    // The chain rests on the SQL rule that joining text with NULL gives NULL. The first update
    // sets each row and leaves NULL where either name is missing; the later ones touch only rows
    // that are still NULL, so their order is the order of preference. With LAST_NAME NULL and NAME
    // Ann, the first two leave NULL, the third gives Ann, and the e-mail is not used. An empty
    // string is not NULL and therefore counts as a name that is present.
    AConnection.Exec(QStringLiteral("update Users set  FullName = LAST_NAME || ' ' || NAME;"
                                    "update Users set  FullName = LAST_NAME where FullName  is null;"
                                    "update Users set  FullName = NAME where FullName  is null;"
                                    "update Users set  FullName = EMAIL where FullName  is null;"));
}

// Links the stage events of deals. The model reads StatusTitle from STAGE_ID, so PreviousStatusID
// and NextStatusID receive stage ids, not captions. The updates read EntityId, StatusTitle and
// CREATED_TIME but write none of them, so it makes no difference in which order SQLite visits the
// rows.
void TEventsDeals::AfterModelDataLoaded(TSqliteConnection &AConnection)
{
    LinkStageEvents(AConnection, QStringLiteral("Events_Deals"));
}

// The same linking for leads, where the model reads StatusTitle from STATUS_ID. Deals and leads
// sit in separate tables, so equal EntityId values of the two kinds are not mixed up. The names
// passed to LinkStageEvents have to match the TableAttribute of the two classes: the SQL is built
// from them, and the compiler does not notice a difference.
void TEventsLeads::AfterModelDataLoaded(TSqliteConnection &AConnection)
{
    LinkStageEvents(AConnection, QStringLiteral("Events_Leads"));
}

// ---- Class references and descriptions ---------------------------------------------

const std::vector<TB24ModelClass> &B24ModelClasses()
{
    // Holds each class that has an attribute block above; models without one, such as
    // TB24TaskComment or TB24Address, are left out. The list is kept by hand: a class given
    // attributes but forgotten here is not covered by B24ModelDescriptionFaults. Being a
    // function-local static, it is built on the first call, and the reference returned stays valid
    // afterwards. The faults are reported in the order of this list.
    static const std::vector<TB24ModelClass> classes{
        B24ModelClass<TB24smInvoiceFields>(),
        B24ModelClass<TB24smartFields>(),
        B24ModelClass<TB24DealFields>(),
        B24ModelClass<TB24DealUserField>(),
        B24ModelClass<TB24Deal>(),
        B24ModelClass<TB24DealCategory>(),
        B24ModelClass<TB24Category>(),
        B24ModelClass<TB24LeadFields>(),
        B24ModelClass<TB24LeadUserField>(),
        B24ModelClass<TB24Lead>(),
        B24ModelClass<TB24ProductFields>(),
        B24ModelClass<TB24ProductUserField>(),
        B24ModelClass<TB24Product>(),
        B24ModelClass<TB24Catalog>(),
        B24ModelClass<TB24ProductSection>(),
        B24ModelClass<TB24Measure>(),
        B24ModelClass<TB24ContactFields>(),
        B24ModelClass<TB24ContactUserField>(),
        B24ModelClass<TB24Contact>(),
        B24ModelClass<TB24CompanyFields>(),
        B24ModelClass<TB24CompanyUserField>(),
        B24ModelClass<TB24Company>(),
        B24ModelClass<TB24InvoiceFields>(),
        B24ModelClass<TB24InvoiceUserField>(),
        B24ModelClass<TB24Invoice>(),
        B24ModelClass<TB24Requisite>(),
        B24ModelClass<TB24Quote>(),
        B24ModelClass<TB24Task>(),
        B24ModelClass<TB24Activity>(),
        B24ModelClass<TB24ActivityDescriptions>(),
        B24ModelClass<TB24_ActivityTypes>(),
        B24ModelClass<TB24_ActivityPriorities>(),
        B24ModelClass<TB24_ActivityDirections>(),
        B24ModelClass<TB24_OwnerTypes>(),
        B24ModelClass<TB24_AddressType>(),
        B24ModelClass<TB24_StatusEntityType>(),
        B24ModelClass<TB24Status>(),
        B24ModelClass<TB24User>(),
        B24ModelClass<TB24Department>(),
        B24ModelClass<TB24SonetGroup>(),
        B24ModelClass<TB24Calendar>(),
        B24ModelClass<TB24Call>(),
        B24ModelClass<TB24StageHistory>(),
        B24ModelClass<TEventsDeals>(),
        B24ModelClass<TEventsLeads>(),
    };
    return classes;
}

// Turns the attributes of one class into a description, returned by value, so the caller owns its
// copy. It does not store the result, and each call goes through ParseModelFromClass again.
TDescriptionModel B24Description(TB24ModelClass AClass)
{
    // A null reference is passed on as a null class instead of being dereferenced here.
    return TDescriptionModel::ParseModelFromClass(AClass ? AClass->Class : nullptr);
}

// Checks the attribute blocks for gaps and returns one line for each, made of the model's name and
// what is lacking; an empty list means that no gap was found. The walk does not stop at the first
// gap, so one call shows the state of the whole class list.
QStringList B24ModelDescriptionFaults()
{
    QStringList faults;
    for (const TB24ModelClass model : B24ModelClasses()) {
        const TDescriptionModel d = B24Description(model);
        // Required of each listed class, whatever its kind. No continue follows, so a list loader
        // that lacks everything adds three lines: one here and two from the filter checks below.
        if (d.FTableName.isEmpty())
            faults << model->Name() + QStringLiteral(": no table name");
        // Only a class read as a list of records has to say how its changes are fetched. Field
        // definitions and enumerations declare no UpdateFilterAttribute above, so without the two
        // exemptions such a class would be reported wherever its description has FIsGetList set.
        const bool listLoader = !model->IsFieldDefs && !model->IsEnumType && d.FIsGetList;
        if (!listLoader)
            continue;
        // An UpdateFilterAttribute has two parts, the query text and the column whose value
        // continues it, and each is checked on its own because one does not follow from the other.
        // TB24Quote shows this: its text filters by DATE_UPDATE, while its column is DATE_MODIFY.
        if (d.FFormatParams.isEmpty())
            faults << model->Name() + QStringLiteral(": no update filter");
        if (d.FFilterFieldName.isEmpty())
            faults << model->Name() + QStringLiteral(": no filter field");
    }
    return faults;
}

// ---- Select lists --------------------------------------------------------------------

bool SelectFieldsOf(TB24ModelClass AClass, QStringList &AFields)
{
    // Collects the names to request for a class; SelectParams then turns them into query text.
    // Clearing comes before the checks so that names of an earlier class cannot survive a failed
    // call. A false result therefore goes with an empty list: the reference was null, the class
    // had no model, or no member yielded a name.
    AFields.clear();
    // The reference and the model are tested, but Class is not: a reference that is not null is
    // expected to carry one.
    if (!AClass || !AClass->Class->Model)
        return false;
    // Worked out once for both places that use it. The pointer is tested first, so without a
    // Settings object LoadDescriptions is not called and the answer is no. It governs tasks and
    // activities; another class with a description, such as TB24Product, selects it regardless of
    // the setting.
    const bool descriptions = Settings && Settings->LoadDescriptions();
    // For tasks the names in the request and in the reply differ in form. The aliases of TB24Task
    // are those of the reply, for example changedDate, while the request uses CHANGED_DATE.
    // SelectParams raises letters but adds no underscores, so the alias would come out as
    // CHANGEDDATE; the names are therefore written out here.
    if (AClass == B24ModelClass<TB24Task>()) {
        // Kept by hand: a member added to TB24Task is not requested until its name is added to
        // this list. UF_CRM_TASK is requested although no member of the model bears that name,
        // while the members CRM_ENTITY_TYPE and CRM_ENTITY_ID are not in the list.
        AFields = {"ID",
                   "STATUS",
                   "CHANGED_DATE",
                   "CLOSED_DATE",
                   "CREATED_BY",
                   "CREATED_DATE",
                   "DATE_START",
                   "DEADLINE",
                   "END_DATE_PLAN",
                   "GROUP_ID",
                   "MARK",
                   "PRIORITY",
                   "RESPONSIBLE_ID",
                   "ACCOMPLICES",
                   "START_DATE_PLAN",
                   "STATUS_CHANGED_DATE",
                   "TIME_SPENT_IN_LOGS",
                   "TITLE",
                   "COMMENTS_COUNT",
                   "MULTITASK",
                   "DURATION_FACT",
                   "PARENT_ID",
                   "UF_CRM_TASK",
                   "STAGE_ID"};
        // Appended at the end, so the numbers of the other parameters do not depend on the
        // setting: with a start index of 0, STAGE_ID is select[23] either way and DESCRIPTION
        // becomes select[24].
        if (descriptions)
            AFields << QStringLiteral("DESCRIPTION");
        // Returns ahead of the general walk, which would add the model's aliases to the names just
        // listed.
        return true;
    }
    // The class is recognised by comparing references, which relies on B24ModelClass giving the
    // same value for the same type each time. TB24ActivityDescriptions is a class of its own on
    // the same REST method, so it does not count as an activity here and keeps its DESCRIPTION;
    // the long texts can thus be loaded apart from the activities.
    const bool activity = AClass == B24ModelClass<TB24Activity>();
    for (const TModelMember *member : AClass->Class->Model->RowMembers()) {
        // Two names can belong to one member: the alias is the column in the cache, and the JSON
        // path says where the portal's reply holds the value. The request has to use the portal's
        // name, so the path wins where there is one: TB24Contact stores UTM_SOURSE but asks for
        // UTM_SOURCE.
        const TModelAttributes &a = member->Attributes;
        // Members without an alias are treated as columns of the cache alone and are not
        // requested. Phase of TB24Status and NextStatusID of TEventsDeals are of this kind: the
        // after-load passes fill them.
        if (!a.HasAlias)
            continue;
        // A path names the member it starts in ("PHONE[0].VALUE" is "PHONE").
        QString name = a.JsonPath.isEmpty() ? a.Alias : a.JsonPath;
        // Gives the position of the first dot or opening bracket, whichever comes earlier. In
        // PHONE[0].VALUE that is the bracket at 5, which leaves PHONE. A name with neither, such
        // as DATE_CREATE, gives -1 and stays whole.
        const qsizetype cut = name.indexOf(QRegularExpression(QStringLiteral("[.\\[]")));
        // Zero is excluded along with -1, because cutting at the very start would leave an empty
        // name to request.
        if (cut > 0)
            name.truncate(cut);
        // Compared in lower case, so the spelling of the alias does not matter, and after the cut,
        // so a path that starts in the description is recognised as well. Without this test each
        // activity would bring its full text even when the setting says not to load descriptions.
        if (activity && !descriptions && name.toLower() == QLatin1String("description"))
            continue;
        // Names are added in the order of the members and are not checked for repeats. In
        // TEventsDeals, UpdateDate has the path CREATED_TIME and a separate member has that alias,
        // so the name would appear twice in the list.
        AFields << name;
    }
    // False tells the caller that the model has no member to name in a request, which is different
    // from a list that merely lacks the description.
    return !AFields.isEmpty();
}

// Builds the select part of a request from the names SelectFieldsOf has collected, one numbered
// parameter for each name in the given order. AStartIndex lets the numbering continue after select
// entries that the request already has: the names id and Title with a start of 2 give
// select[2]=ID&select[3]=TITLE. An empty list gives an empty string. Names are inserted as they
// stand, without URL encoding.
QString SelectParams(const QStringList &AFields, int AStartIndex)
{
    QStringList params;
    for (qsizetype i = 0; i < AFields.size(); ++i) {
        QString name = AFields[i];
        // Works on a copy, so the caller's list keeps its spelling. Only a to z are raised, by
        // shifting the code: d is 100, minus 97 plus 65 is 68, which is D. Digits, underscores,
        // the star of UF_* and letters outside ASCII pass unchanged, and the length stays the
        // same, which toUpper does not promise for all letters.
        for (QChar &c : name)
            if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                c = QChar(c.unicode() - 'a' + 'A');
        // The number is filled in first and the name last, so a percent sign inside a name is not
        // taken for another placeholder.
        params << QStringLiteral("select[%1]=%2").arg(AStartIndex + int(i)).arg(name);
    }
    // The ampersand stands only between parameters. A caller that appends this text to an existing
    // query has to add the joining one itself, and only when the text is not empty.
    return params.join(QLatin1Char('&'));
}
