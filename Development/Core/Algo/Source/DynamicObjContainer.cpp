/*
 * Stores values of many types behind shared, type-tagged holders, in a container that either maps
 * field names to values (struct mode) or keeps a list of items (array mode). Every add copies the
 * value into a new TypedDynamicObject, and every read first checks that the holder exists and that
 * its recorded typeid is the one asked for. The only conversions are done by getTypedObject, which
 * keeps each widened value in `converted` so the reference it returns stays valid. Failures throw
 * a bare const char* message. mapDynamicObjectType turns typeid hash codes into numeric type
 * codes, and the templates are instantiated explicitly at the end, for the listed types only.
 */
#include "Core/Algo/Source/DynamicObjContainer.h"

#include <string>

namespace Xalgo {

namespace {
// The message pointer itself is thrown, not an exception object, so callers must catch const char*
// to see it.
[[noreturn]] void Fail(const char* text)
{
    throw text;
}

// Copies the value into a fresh holder through the const T& constructor, so later changes to the
// caller's object do not reach the stored value.
template <typename T>
DynamicObjectPtr MakeHolder(const T& value)
{
    return std::make_shared<TypedDynamicObject<T>>(value);
}

template <typename T>
bool Holds(const DynamicObjectPtr& holder)
{
    // An exact typeid match only: an int holder does not satisfy Holds<double>, and const or
    // derived types do not match either.
    return holder->Type() == typeid(T);
}

template <typename T>
T& ValueOf(const DynamicObjectPtr& holder)
{
    // An unchecked downcast; each caller tests Holds<T> first, and a mismatched T here would read
    // the wrong type.
    return static_cast<TypedDynamicObject<T>&>(*holder).value;
}
}  // namespace

const DynamicObjectPtr* FieldMap::find(const std::string& name) const
{
    auto it = index.find(name);
    // The pointer points into `entries`, so it stays valid only until a set of a new name (the
    // vector may reallocate) or a clear.
    return it == index.end() ? nullptr : &entries[it->second].second;
}

DynamicObjectPtr* FieldMap::find(const std::string& name)
{
    auto it = index.find(name);
    return it == index.end() ? nullptr : &entries[it->second].second;
}

// Replacing keeps the entry at its original position, so re-storing a field does not change the
// order in which fields are listed.
void FieldMap::set(const std::string& name, DynamicObjectPtr holder)
{
    auto it = index.find(name);
    if (it != index.end()) {
        entries[it->second].second = std::move(holder);
        return;
    }
    // The new entry's position is its index in `entries` before the append, i.e. the current size.
    index.emplace(name, entries.size());
    entries.emplace_back(name, std::move(holder));
}

void FieldMap::clear()
{
    // Both are cleared together so `index` never holds a position past the end of `entries`.
    entries.clear();
    index.clear();
}

void DynamicObjContainer::RequireMode(int wanted) const
{
    // A struct-mode call on an array-mode container, or the reverse, throws instead of touching
    // the other member.
    if (mode != wanted)
        Fail(Msg::kWrongMode);
}

template <typename T>
void DynamicObjContainer::AddObjValue(const std::string& name, const T& value)
{
    RequireMode(StructMode);
    fields.set(name, MakeHolder(value));
}

// Each element becomes its own holder in the child's items, in element order, and the child
// replaces any entry of that name. GetObjValue with a CellArray reads it back element by element.
template <typename T>
void DynamicObjContainer::AddObjValue(const std::string& name, const CellArray<T>& cells)
{
    RequireMode(StructMode);
    auto child = std::make_shared<TypedDynamicObject<DynamicObjContainer>>();
    child->value.mode = ArrayMode;
    child->value.items.reserve(cells.size());
    for (const T& element : cells)
        child->value.items.push_back(MakeHolder(element));
    fields.set(name, std::move(child));
}

template <typename T>
void DynamicObjContainer::AddObjValue(const T& value)
{
    RequireMode(ArrayMode);
    items.push_back(MakeHolder(value));
}

// The returned reference points into the holder now owned by `fields`. It stays valid while that
// entry keeps the holder; storing the same name again releases it.
template <typename T>
T& DynamicObjContainer::AddEmptyObj(const std::string& name)
{
    RequireMode(StructMode);
    auto child = std::make_shared<TypedDynamicObject<T>>();
    T& ref = child->value;
    fields.set(name, std::move(child));
    return ref;
}

// Only an existing slot can be filled: an index equal to items.size() is refused, not appended.
// The slot's previous holder is released.
template <typename T>
T& DynamicObjContainer::AddEmptyObj(std::size_t index)
{
    RequireMode(ArrayMode);
    if (index >= items.size())
        Fail(Msg::kIndexOutOfRange);
    auto child = std::make_shared<TypedDynamicObject<T>>();
    T& ref = child->value;
    items[index] = std::move(child);
    return ref;
}

template <typename T>
T& DynamicObjContainer::GetObj(const std::string& name)
{
    RequireMode(StructMode);
    // A missing name is reported without entering it.
    const DynamicObjectPtr* holder = fields.find(name);
    // A name may be present with an empty holder, and this is reported the same as a missing name.
    if (holder == nullptr || !*holder)
        Fail(Msg::kNoObject);
    if (!Holds<T>(*holder))
        Fail(Msg::kWrongType);
    return ValueOf<T>(*holder);
}

template <typename T>
T& DynamicObjContainer::GetObj(std::size_t index)
{
    RequireMode(ArrayMode);
    if (index >= items.size() || !items[index])
        Fail(Msg::kNoObject);
    if (!Holds<T>(items[index]))
        Fail(Msg::kWrongType);
    return ValueOf<T>(items[index]);
}

// An exact match returns the stored value itself. A widened read instead builds a new copy each
// time, so writes through its reference never reach the stored value, and `converted` gains one
// holder per widening read until the container is destroyed.
template <typename T>
T& DynamicObjContainer::getTypedObject(const DynamicObjectPtr& holder)
{
    if (!holder)
        Fail(Msg::kNoObject);
    if (Holds<T>(holder))
        return ValueOf<T>(holder);
    if constexpr (std::is_same_v<T, XMat<double>>) {
        if (Holds<double>(holder)) {
            auto widened = std::make_shared<TypedDynamicObject<XMat<double>>>(XMat<double>(ValueOf<double>(holder)));
            converted.push_back(widened);
            return widened->value;
        }
    }
    if constexpr (std::is_same_v<T, XMat<std::complex<double>>>) {
        if (Holds<XMat<double>>(holder)) {
            auto widened = std::make_shared<TypedDynamicObject<XMat<std::complex<double>>>>(
                XMat<std::complex<double>>(ValueOf<XMat<double>>(holder)));
            converted.push_back(widened);
            return widened->value;
        }
    }
    Fail(Msg::kWrongType);
}

// The value, or its widened form, is copied into out by assignment, so out owns an independent
// copy.
template <typename T>
void DynamicObjContainer::GetObjValue(const std::string& name, T& out)
{
    RequireMode(StructMode);
    const DynamicObjectPtr* holder = fields.find(name);
    if (holder == nullptr || !*holder)
        Fail(Msg::kNoObject);
    out = getTypedObject<T>(*holder);
}

// No widening applies to the elements: each item must hold exactly T. cells grows to the child's
// item count but never shrinks; for example, 5 cells and 3 items leave cells 3 and 4 untouched. A
// failure part-way leaves the earlier cells already written.
template <typename T>
void DynamicObjContainer::GetObjValue(const std::string& name, CellArray<T>& cells)
{
    const DynamicObjectPtr* holder = fields.find(name);
    if (holder == nullptr)
        Fail(Msg::kNoObject);
    DynamicObjContainer& child = getTypedObject<DynamicObjContainer>(*holder);
    for (std::size_t i = 0; i < child.items.size(); ++i) {
        if (cells.size() < i + 1)
            cells.resize(i + 1);
        const DynamicObjectPtr& item = child.items[i];
        if (!item)
            Fail(Msg::kNoObject);
        if (!Holds<T>(item))
            Fail(Msg::kWrongType);
        cells[i] = ValueOf<T>(item);
    }
}

// Keys are typeid(T).hash_code() values, so a lookup must use the hash of the exact stored type,
// with pointer types keyed apart from their pointees.
mapDynamicObjectType::mapDynamicObjectType()
{
    map = {
        {typeid(bool).hash_code(), eBool},
        {typeid(int).hash_code(), eInt},
        {typeid(double).hash_code(), eDouble},
        {typeid(std::complex<double>).hash_code(), eComplex},
        {typeid(std::string).hash_code(), eString},
        {typeid(XMat<int>).hash_code(), eXMatInt},
        {typeid(XMat<double>).hash_code(), eXMatDouble},
        {typeid(XMat<std::complex<double>>).hash_code(), eXMatComplex},
        {typeid(cube3d<double>).hash_code(), eCubeDouble},
        {typeid(cube3d<std::complex<double>>).hash_code(), eCubeComplex},
        {typeid(DynamicObjContainer).hash_code(), eContainer},
        {typeid(int*).hash_code(), ePtrInt},
        {typeid(double*).hash_code(), ePtrDouble},
        {typeid(std::string*).hash_code(), ePtrString},
        {typeid(cube3d<double>*).hash_code(), ePtrCubeDouble},
        {typeid(cube3d<std::complex<double>>*).hash_code(), ePtrCubeComplex},
        {typeid(XMat<int>*).hash_code(), ePtrXMatInt},
        {typeid(XMat<double>*).hash_code(), ePtrXMatDouble},
        {typeid(XMat<std::complex<double>>*).hash_code(), ePtrXMatComplex},
        {typeid(DynamicObjContainer*).hash_code(), ePtrContainer},
    };
}

// A type absent from the table throws kTypeNotSupported instead of returning a default code.
mapDynamicObjectType::eDynamicObjectType mapDynamicObjectType::getType(std::size_t hash) const
{
    auto it = map.find(hash);
    if (it == map.end())
        Fail(Msg::kTypeNotSupported);
    return it->second;
}

// The stored value types of the engine.
#define XALGO_STORED_TYPES(X)         \
    X(bool)                           \
    X(int)                            \
    X(double)                         \
    X(std::complex<double>)           \
    X(std::string)                    \
    X(XMat<int>)                      \
    X(XMat<double>)                   \
    X(XMat<std::complex<double>>)     \
    X(XMat<bool>)                     \
    X(XMat<DynamicObjContainer>)      \
    X(cube3d<double>)                 \
    X(cube3d<std::complex<double>>)   \
    X(DynamicObjContainer)

// Because the template bodies live in this file, only the types listed in XALGO_STORED_TYPES get
// these members; using any other T compiles but fails to link.
#define XALGO_INSTANTIATE(T)                                                            \
    template void DynamicObjContainer::AddObjValue<T>(const std::string&, const T&);   \
    template void DynamicObjContainer::AddObjValue<T>(const T&);                       \
    template T& DynamicObjContainer::getTypedObject<T>(const DynamicObjectPtr&);       \
    template void DynamicObjContainer::GetObjValue<T>(const std::string&, T&);         \
    template void DynamicObjContainer::AddObjValue<T>(const std::string&, const CellArray<T>&); \
    template void DynamicObjContainer::GetObjValue<T>(const std::string&, CellArray<T>&);
XALGO_STORED_TYPES(XALGO_INSTANTIATE)
#undef XALGO_INSTANTIATE

template DynamicObjContainer& DynamicObjContainer::AddEmptyObj<DynamicObjContainer>(const std::string&);
// AddEmptyObj and GetObj exist only for DynamicObjContainer, plus GetObj by name for
// XMat<DynamicObjContainer>.
template DynamicObjContainer& DynamicObjContainer::AddEmptyObj<DynamicObjContainer>(std::size_t);
template DynamicObjContainer& DynamicObjContainer::GetObj<DynamicObjContainer>(const std::string&);
template DynamicObjContainer& DynamicObjContainer::GetObj<DynamicObjContainer>(std::size_t);
template XMat<DynamicObjContainer>& DynamicObjContainer::GetObj<XMat<DynamicObjContainer>>(const std::string&);

}  // namespace Xalgo
