#pragma once

// Attribute-driven XML serializer of persistent objects. Each persistent class
// describes its members in one small table (TxmlClassInfo): name, kind, field or
// property, visibility and storage attributes, reached through member pointers.
// The generic writer and reader walk those tables; the file format follows from
// the rules in XML.Helpers.cpp.

#include "Foundation/Text/zkDateTime.h"
#include "Platform/Exception.h"
#include "Platform/zkEnum.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <pugixml.hpp>

#include <array>
#include <bit>
#include <cstddef>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

// An index outside 0 .. Count-1 of a persistent list.
ZK_DECLARE_EXCEPTION(ExmlListIndexError, Exception)

class TxmlPersistent;
class TxmlBase;
class TxmlBaseNamed;
class TxmlList;
struct TxmlClassInfo;
struct TxmlMember;

// The common root of persistent objects and records: every member pointer of the
// tables is taken relative to it, so one pointer type serves all classes.
struct TxmlObject
{};

// Records (value types whose fields the serializer writes) derive from this.
struct TxmlRecord : TxmlObject
{};

enum class TxmlKind : quint8 {
    Text,
    Char,
    Integer,
    Int64,
    Single,
    Double,
    DateTime,
    Date,
    Time,
    Boolean,
    Enumeration,
    Object,
    Record
};
enum class TxmlSort : quint8 { Field, Property };
// Only Public and Exposed members take part; Exposed is what a class offers to
// streaming by name (its attribute is read directly, see the reader).
enum class TxmlVisibility : quint8 { Private, Protected, Public, Exposed };
enum class TxmlStorageKind : quint8 { None, AsNode, AsNodeAttr };

// A storage attribute attached to a member: AsNode(name) or AsNodeAttr(name).
struct TxmlStorage
{
    TxmlStorageKind Kind = TxmlStorageKind::None;
    const char *Name = nullptr;
};
using TxmlStorageList = std::array<TxmlStorage, 2>;

// Name table and access of one enumeration type (one instance per type).
struct TxmlEnumInfo
{
    QString (*Name)(int AOrdinal);
    std::optional<int> (*FromName)(QStringView AName);
    int (*Get)(const TxmlObject *AObject, const TxmlMember &AMember);
    void (*Set)(TxmlObject *AObject, const TxmlMember &AMember, int AOrdinal);
};

using TxmlRawPointer = std::array<std::byte, sizeof(int TxmlObject::*)>;

struct TxmlMember
{
    const char *Name = nullptr;
    TxmlKind Kind = TxmlKind::Text;
    TxmlSort Sort = TxmlSort::Field;
    TxmlVisibility Visibility = TxmlVisibility::Public;
    bool Readable = true;
    bool Writable = true;
    TxmlStorageList Storage{};
    TxmlRawPointer Pointer{}; // the member pointer, by its bits
    const TxmlEnumInfo *Enum = nullptr; // enumerations
    const TxmlClassInfo &(*Class)() = nullptr; // declared type of objects and records
    TxmlObject *(*Sub)(TxmlObject *, const TxmlMember &) = nullptr; // the held object or record

    template <typename T>
    T TxmlObject::*As() const
    {
        return std::bit_cast<T TxmlObject::*>(Pointer);
    }
    bool HasStorage() const { return Storage[0].Kind != TxmlStorageKind::None; }
    bool TakesPart() const { return Visibility == TxmlVisibility::Public || Visibility == TxmlVisibility::Exposed; }

    // Modifiers used in the tables.
    TxmlMember AsProperty() const;
    TxmlMember Exposed() const;
    TxmlMember WithVisibility(TxmlVisibility AVisibility) const;
    TxmlMember ReadOnly() const;
    TxmlMember AsNode(const char *AName) const;
    TxmlMember AsNodeAttr(const char *AName) const;
};

// The classes one module declares, for the reader's look-up of list items by name.
struct TxmlModule
{
    const char *Name;
    const TxmlClassInfo *(*Find)(QStringView AClassName);
};

struct TxmlClassInfo
{
    const char *Name = nullptr; // "TQRDFilter"
    const TxmlClassInfo &(*Parent)() = nullptr; // null for a root class
    const std::vector<TxmlMember> *Members = nullptr; // own members, declaration order
    const TxmlModule *Module = nullptr;
    TxmlPersistent *(*Create)() = nullptr; // parameterless constructor
    const TxmlClassInfo &(*ItemClass)() = nullptr; // lists: the item class
    bool IsList = false;
    bool IsRecord = false;
    bool AllFields = false; // records: fields without attributes are attributes

    // Own members first, then each ancestor's.
    std::vector<const TxmlMember *> AllMembers() const;
    bool InheritsFrom(const TxmlClassInfo &AOther) const;
    // The class name less its first four characters ("TQRDFilter" -> "Filter").
    QString ItemElementName() const;
};

// Every persistent object (TxmlBase descendants and lists) knows its run-time class.
class TxmlPersistent : public TxmlObject
{
public:
    virtual ~TxmlPersistent() = default;
    virtual const TxmlClassInfo &ClassInfo() const = 0;

protected:
    TxmlPersistent() = default;
    TxmlPersistent(const TxmlPersistent &) = default;
    TxmlPersistent &operator=(const TxmlPersistent &) = default;
};

// Inside a class: declares its table and its run-time class.
#define ZK_XML_CLASS()                                                                                                 \
public:                                                                                                                \
    static const TxmlClassInfo &StaticClassInfo();                                                                     \
    const TxmlClassInfo &ClassInfo() const override                                                                    \
    {                                                                                                                  \
        return StaticClassInfo();                                                                                      \
    }

class TxmlBase : public TxmlPersistent
{
    ZK_XML_CLASS()
public:
    TxmlBase() = default;
    TxmlBase(const TxmlBase &) = delete;
    TxmlBase &operator=(const TxmlBase &) = delete;

    // The element the object was read from, where the loading code keeps it; never serialized.
    pugi::xml_node XMLNode() const { return FXMLNode; }
    void SetXMLNode(pugi::xml_node ANode) { FXMLNode = ANode; }

    // Classes that can be copied define their own Clone; the base copies nothing.
    std::unique_ptr<TxmlBase> Clone() const { return nullptr; }

    QString Comment;

private:
    pugi::xml_node FXMLNode;
};

class TxmlBaseNamed : public TxmlBase
{
    ZK_XML_CLASS()
public:
    QString Name;
};

// A list that owns its items.
class TxmlList : public TxmlPersistent
{
    ZK_XML_CLASS()
public:
    TxmlList() = default;
    TxmlList(const TxmlList &) = delete;
    TxmlList &operator=(const TxmlList &) = delete;

    int Count() const { return int(FItems.size()); }
    bool IsEmpty() const { return FItems.empty(); }
    // Raises ExmlListIndexError outside 0 .. Count-1.
    TxmlBase *Item(int AIndex) const;
    TxmlBase *Add(std::unique_ptr<TxmlBase> AItem);
    TxmlBase *Insert(int AIndex, std::unique_ptr<TxmlBase> AItem);
    void Delete(int AIndex);
    // Frees the item when the list holds it; the index it had, or -1.
    int Remove(const TxmlBase *AItem);
    std::unique_ptr<TxmlBase> Extract(int AIndex);
    void Exchange(int AIndex1, int AIndex2);
    void Move(int AFrom, int to);
    int IndexOf(const TxmlBase *AItem) const;
    void Clear();

    // The first named item whose Name equals AName exactly; null when none.
    TxmlBaseNamed *GetByName(const QString &AName) const;
    bool DeleteByName(const QString &AName);
    // ANameOut := AName, or AName with 2, 3, ... appended until no item bears it;
    // True when AName itself was free.
    bool IsUniueName(const QString &AName, QString &ANameOut) const;
    // Appends the names of the named items; does not clear the list given.
    void FillStringList(QStringList &AStringList) const;
    // Replaces the items by one default instance of AClass (a TxmlBaseNamed class) per text.
    void FromStringList(const QStringList &AStringList, const TxmlClassInfo &AClass);

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    void CheckIndex(int AIndex, int ACount) const;
    std::vector<std::unique_ptr<TxmlBase>> FItems;
};

// A list of T with typed access.
template <typename T>
class TxmlListOf : public TxmlList
{
public:
    T *Elements(int AIndex) const { return static_cast<T *>(Item(AIndex)); }
    T *Add(std::unique_ptr<T> AItem) { return static_cast<T *>(TxmlList::Add(std::move(AItem))); }
    T *Add() { return Add(std::make_unique<T>()); }
    T *Insert(int AIndex, std::unique_ptr<T> AItem)
    {
        return static_cast<T *>(TxmlList::Insert(AIndex, std::move(AItem)));
    }
    T *First() const { return IsEmpty() ? nullptr : Elements(0); }

    class Iterator
    {
    public:
        using Base = std::vector<std::unique_ptr<TxmlBase>>::const_iterator;
        explicit Iterator(Base it) : FIt(it) {}
        T *operator*() const { return static_cast<T *>(FIt->get()); }
        Iterator &operator++()
        {
            ++FIt;
            return *this;
        }
        bool operator!=(const Iterator &AOther) const { return FIt != AOther.FIt; }

    private:
        Base FIt;
    };
    Iterator begin() const { return Iterator(TxmlList::begin()); }
    Iterator end() const { return Iterator(TxmlList::end()); }

protected:
    // The typed look-up by name (GetByName of TxmlList, cast to T).
    T *FindByName(const QString &AName) const { return dynamic_cast<T *>(TxmlList::GetByName(AName)); }
};

// ---- Building the tables -------------------------------------------------------------

namespace zk::xml {

template <typename T, typename C>
TxmlRawPointer RawPointer(T C::*APointer)
{
    static_assert(std::is_base_of_v<TxmlObject, C>);
    return std::bit_cast<TxmlRawPointer>(static_cast<T TxmlObject::*>(APointer));
}

template <typename C, typename T>
TxmlMember Simple(const char *AName, T C::*APointer, TxmlKind AKind)
{
    TxmlMember m;
    m.Name = AName;
    m.Kind = AKind;
    m.Pointer = RawPointer(APointer);
    return m;
}

template <typename E>
const TxmlEnumInfo &EnumInfo()
{
    static const TxmlEnumInfo info{
        [](int AOrdinal) { return EnumName(static_cast<E>(AOrdinal)); },
        [](QStringView AName) -> std::optional<int> {
            if (const auto v = EnumFromName<E>(AName))
                return Ord(*v);
            return std::nullopt;
        },
        [](const TxmlObject *o, const TxmlMember &m) { return Ord(o->*(m.As<E>())); },
        [](TxmlObject *o, const TxmlMember &m, int AOrdinal) { o->*(m.As<E>()) = static_cast<E>(AOrdinal); },
    };
    return info;
}

template <typename T>
TxmlObject *HeldObject(TxmlObject *o, const TxmlMember &m)
{
    return (o->*(m.As<std::unique_ptr<T>>())).get();
}

template <typename R>
TxmlObject *HeldRecord(TxmlObject *o, const TxmlMember &m)
{
    return &(o->*(m.As<R>()));
}

} // namespace zk::xml

template <typename C>
TxmlMember XmlField(const char *AName, QString C::*p)
{
    return zk::xml::Simple(AName, p, TxmlKind::Text);
}
template <typename C>
TxmlMember XmlField(const char *AName, QChar C::*p)
{
    return zk::xml::Simple(AName, p, TxmlKind::Char);
}
template <typename C>
TxmlMember XmlField(const char *AName, int C::*p)
{
    return zk::xml::Simple(AName, p, TxmlKind::Integer);
}
template <typename C>
TxmlMember XmlField(const char *AName, qint64 C::*p)
{
    return zk::xml::Simple(AName, p, TxmlKind::Int64);
}
template <typename C>
TxmlMember XmlField(const char *AName, float C::*p)
{
    return zk::xml::Simple(AName, p, TxmlKind::Single);
}
// TDateTime, TDate and TTime are doubles: say which with `kind`.
template <typename C>
TxmlMember XmlField(const char *AName, double C::*p, TxmlKind AKind = TxmlKind::Double)
{
    return zk::xml::Simple(AName, p, AKind);
}
template <typename C>
TxmlMember XmlField(const char *AName, bool C::*p)
{
    return zk::xml::Simple(AName, p, TxmlKind::Boolean);
}
template <typename C, typename E>
requires std::is_enum_v<E> TxmlMember XmlField(const char *AName, E C::*p)
{
    TxmlMember m = zk::xml::Simple(AName, p, TxmlKind::Enumeration);
    m.Enum = &zk::xml::EnumInfo<E>();
    return m;
}
template <typename C, typename R>
requires std::is_base_of_v<TxmlRecord, R> TxmlMember XmlField(const char *AName, R C::*p)
{
    TxmlMember m = zk::xml::Simple(AName, p, TxmlKind::Record);
    m.Class = &R::StaticClassInfo;
    m.Sub = &zk::xml::HeldRecord<R>;
    return m;
}
// An owned child object (a property of the class's object type).
template <typename C, typename T>
requires std::is_base_of_v<TxmlPersistent, T> TxmlMember XmlField(const char *AName, std::unique_ptr<T> C::*p)
{
    TxmlMember m = zk::xml::Simple(AName, p, TxmlKind::Object);
    m.Class = &T::StaticClassInfo;
    m.Sub = &zk::xml::HeldObject<T>;
    return m;
}

// A property reads and writes its backing member (`property X read FX write FX`).
template <typename C, typename T>
TxmlMember XmlProperty(const char *AName, T C::*p)
{
    return XmlField(AName, p).AsProperty();
}

// The table of a class, in its .cpp:  ZK_XML_DEFINE(TMyClass, TxmlBaseNamed, &MyModule(), members...)
template <typename C>
TxmlPersistent *XmlCreate()
{
    if constexpr (std::is_abstract_v<C> || !std::is_default_constructible_v<C>)
        return nullptr;
    else
        return new C();
}

#define ZK_XML_DEFINE(Class, Base, ModulePtr, ...)                                                                     \
    const TxmlClassInfo &Class::StaticClassInfo()                                                                      \
    {                                                                                                                  \
        static const std::vector<TxmlMember> members{__VA_ARGS__};                                                     \
        static const TxmlClassInfo info{#Class, &Base::StaticClassInfo, &members, ModulePtr, &XmlCreate<Class>};       \
        return info;                                                                                                   \
    }

#define ZK_XML_DEFINE_LIST(Class, Item, ModulePtr, ...)                                                                \
    const TxmlClassInfo &Class::StaticClassInfo()                                                                      \
    {                                                                                                                  \
        static const std::vector<TxmlMember> members{__VA_ARGS__};                                                     \
        static const TxmlClassInfo info{                                                                               \
            #Class, &TxmlList::StaticClassInfo, &members, ModulePtr, &XmlCreate<Class>, &Item::StaticClassInfo, true}; \
        return info;                                                                                                   \
    }

// A record: `static const TxmlClassInfo &StaticClassInfo();` in the struct, this in the .cpp.
#define ZK_XML_DEFINE_RECORD(Record, AllFieldsFlag, ...)                                                               \
    const TxmlClassInfo &Record::StaticClassInfo()                                                                     \
    {                                                                                                                  \
        static const std::vector<TxmlMember> members{__VA_ARGS__};                                                     \
        static const TxmlClassInfo info{#Record, nullptr, &members, nullptr,      nullptr,                             \
                                        nullptr, false,   true,     AllFieldsFlag};                                    \
        return info;                                                                                                   \
    }

// ---- The entry points ------------------------------------------------------------------

// The element name that makes the reader take the given node itself.
inline constexpr const char *XmlSelfNode = "SelfNode";

// Writes Instance's members into Node with the members of Type.
void WriteObjectToNode(pugi::xml_node ANode, const TxmlObject *AInstance, const TxmlClassInfo &AType);
// Fills Instance from ParentNode itself (ElementName "SelfNode") or from its first child
// element named ElementName; nothing happens when there is none. Conversion errors raise
// EConvertError; what was read before stays.
void ReadObjectFromNode(pugi::xml_node AParentNode, const QString &AElementName, TxmlObject *AInstance,
                        const TxmlClassInfo &AType);
// AsNodeAttr sets Node's attribute, AsNode appends a child element holding Text.
void WriteMemberValue(const TxmlStorageList &ATtributes, pugi::xml_node ANode, const QString &AText);
// The text the storage attributes point at; a later attribute that finds a value wins.
QString ReadMemberValue(const TxmlStorageList &ATtributes, pugi::xml_node ANode);
// The AllFields flag of a record type.
bool FindAllFieldsAttr(const TxmlClassInfo &AType);

// With the metadata of the declared type T (members a derived class adds are left out).
template <typename T>
void WriteObject(pugi::xml_node ANode, const T &AObject)
{
    WriteObjectToNode(ANode, &AObject, T::StaticClassInfo());
}
template <typename T>
void ReadObject(pugi::xml_node ANode, T &AObject)
{
    ReadObjectFromNode(ANode, QString::fromLatin1(XmlSelfNode), &AObject, T::StaticClassInfo());
}

// A deep copy through XML: exactly what the file format keeps.
template <typename T>
std::unique_ptr<T> XmlClone(const T &ASource)
{
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    pugi::xml_node root = doc.append_child("XMLFile");
    WriteObject(root, ASource);
    auto copy = std::make_unique<T>();
    ReadObject(root, *copy);
    return copy;
}

// UTF-8 text of pugixml <-> QString (element and attribute names).
inline QString XmlText(const char *AUtf8)
{
    return QString::fromUtf8(AUtf8);
}
inline QByteArray XmlBytes(const QString &AText)
{
    return AText.toUtf8();
}

// Member values as the file holds them. XML 1.0 cannot carry the control characters
// other than tab, LF and CR (not even as character references), U+FFFE, U+FFFF or an
// unpaired surrogate: such a character is written "_xHHHH_" (the escape of ECMA-376
// ST_Xstring, four hex digits), and an "_" that would start such a sequence is written
// "_x005F_". Element text writes CR that way too, because XML reads a CR there as LF.
// Only codes below U+0020, surrogates, U+FFFE, U+FFFF and U+005F are decoded, so a
// text such as "_x0041_" reads as it stands.
QByteArray XmlValueBytes(const QString &AText, bool AElementText = false);
QString XmlValueText(const char *AUtf8);
