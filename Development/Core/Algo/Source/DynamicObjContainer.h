#pragma once

#include "Core/Algo/Source/XMat.h"

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Xalgo {

// Holder of one stored value, tagged with the value's type.
class DynamicObject {
public:
    explicit DynamicObject(const std::type_info& t) : type(&t) {}
    virtual ~DynamicObject() = default;
    const std::type_info& Type() const { return *type; }

private:
    const std::type_info* type;
};

template <typename T>
class TypedDynamicObject : public DynamicObject {
public:
    TypedDynamicObject() : DynamicObject(typeid(T)) {}
    explicit TypedDynamicObject(const T& v) : DynamicObject(typeid(T)), value(v) {}
    // A loaded array is handed over, not copied: it may be as large as memory.
    explicit TypedDynamicObject(T&& v) : DynamicObject(typeid(T)), value(std::move(v)) {}
    ~TypedDynamicObject() override = default;
    T value;
};

using DynamicObjectPtr = std::shared_ptr<DynamicObject>;

// Named entries of a struct-mode container. Entries keep the order in which
// their names were first stored: debug MAT files are written in this order,
// so a saved record lists its fields as it declares them.
class FieldMap {
public:
    using Entry = std::pair<std::string, DynamicObjectPtr>;

    const DynamicObjectPtr* find(const std::string& name) const;
    DynamicObjectPtr* find(const std::string& name);
    bool contains(const std::string& name) const { return index.count(name) != 0; }
    // Replaces the holder of an existing name in place, else appends.
    void set(const std::string& name, DynamicObjectPtr holder);
    std::size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }
    void clear();
    std::vector<Entry>::const_iterator begin() const { return entries.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries.end(); }

private:
    std::vector<Entry> entries;
    std::unordered_map<std::string, std::size_t> index;
};

// A value tree mirroring a MATLAB value: in struct mode (0) values by field
// name, in array mode (1) a list of items (a cell array).
class DynamicObjContainer {
public:
    enum { StructMode = 0, ArrayMode = 1 };

    FieldMap fields;
    std::vector<DynamicObjectPtr> items;
    // Values built by widening reads; they live as long as the container.
    std::vector<DynamicObjectPtr> converted;
    int mode = StructMode;

    bool HasField(const std::string& name) const { return fields.contains(name); }

    // Struct mode: stores a copy under name, replacing any entry of that name.
    template <typename T>
    void AddObjValue(const std::string& name, const T& value);
    void AddObjValue(const std::string& name, const char* text) { AddObjValue(name, std::string(text)); }
    // Struct mode: stores an array-mode child with one item per element.
    template <typename T>
    void AddObjValue(const std::string& name, const CellArray<T>& cells);
    // Array mode: appends a copy.
    template <typename T>
    void AddObjValue(const T& value);

    template <typename T = DynamicObjContainer>
    T& AddEmptyObj(const std::string& name);
    // Array mode: a fresh struct-mode child in an existing slot of items.
    template <typename T = DynamicObjContainer>
    T& AddEmptyObj(std::size_t index);

    template <typename T = DynamicObjContainer>
    T& GetObj(const std::string& name);
    template <typename T = DynamicObjContainer>
    T& GetObj(std::size_t index);

    template <typename T>
    void GetObjValue(const std::string& name, T& out);
    template <typename T>
    void GetObjValue(const std::string& name, CellArray<T>& cells);

    // The value of one holder as T, with the two widenings: a double read as
    // a 1x1 XMat<double>, an XMat<double> read as a complex matrix.
    template <typename T>
    T& getTypedObject(const DynamicObjectPtr& holder);

private:
    void RequireMode(int wanted) const;
};

// Type codes of stored values, as the MAT writer knows them.
class mapDynamicObjectType {
public:
    enum eDynamicObjectType {
        eBool = 0,
        eInt = 1,
        eDouble = 2,
        eComplex = 3,
        eString = 4,
        eXMatInt = 5,
        eXMatDouble = 6,
        eXMatComplex = 7,
        eCubeDouble = 8,
        eCubeComplex = 9,
        eContainer = 11,
        ePtrInt = 12,
        ePtrDouble = 13,
        ePtrString = 14,
        ePtrCubeDouble = 15,
        ePtrCubeComplex = 16,
        ePtrXMatInt = 17,
        ePtrXMatDouble = 18,
        ePtrXMatComplex = 19,
        ePtrContainer = 20,
    };

    mapDynamicObjectType();
    eDynamicObjectType getType(std::size_t hash) const;

private:
    std::unordered_map<std::size_t, eDynamicObjectType> map;
};

}  // namespace Xalgo
