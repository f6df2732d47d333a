#pragma once

// The online engine's value tree: the in-memory form of a MATLAB value, either a
// struct (values by name) or a cell array (values by position). Records convert
// to and from it, and MatFileHandler moves it to and from MAT files.

#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Algorithms/Runtime/CellArray.h"
#include "Algorithms/Runtime/EmptyMatrix.h"
#include "Algorithms/Runtime/MatlabError.h"
#include "Algorithms/Runtime/XMat.h"
#include "Algorithms/Runtime/cube3d.h"

// Heap holder of one value; remembers the value's type for typed reads.
class DynamicObject
{
public:
    explicit DynamicObject(const std::type_info* type) : typeInfo(type) {}
    virtual ~DynamicObject();

    const std::type_info* const typeInfo;
};

template <typename T>
class TypedDynamicObject : public DynamicObject
{
public:
    TypedDynamicObject() : DynamicObject(&typeid(T)), value() {}
    explicit TypedDynamicObject(const T& v) : DynamicObject(&typeid(T)), value(v) {}
    explicit TypedDynamicObject(T&& v) : DynamicObject(&typeid(T)), value(std::move(v)) {}

    T value;
};

namespace DynamicObjDetail {

extern const char* const kNotSupportedOperation;
extern const char* const kObjectDoesNotExist;

[[noreturn]] void throwNotSupportedOperation();
[[noreturn]] void throwObjectDoesNotExist();
[[noreturn]] void throwTypeMismatch(int digit);

template <typename T> struct IsCellArray : std::false_type {};
template <typename E> struct IsCellArray<CellArray<E>> : std::true_type {};

template <typename T> struct IsXMat : std::false_type {};
template <typename E> struct IsXMat<XMat<E>> : std::true_type {};

template <typename T> struct IsCube : std::false_type {};
template <typename E> struct IsCube<cube3d<E>> : std::true_type {};

} // namespace DynamicObjDetail

class DynamicObjContainer;

namespace DynamicObjDetail {
// The digit that a failed typed read of T reports.
template <typename T> constexpr int mismatchDigit()
{
    using C = std::complex<double>;
    if constexpr (std::is_same_v<T, C>)
        return 2;
    else if constexpr (std::is_same_v<T, XMat<double>>)
        return 3;
    else if constexpr (std::is_same_v<T, XMat<C>>)
        return 4;
    else if constexpr (std::is_same_v<T, cube3d<C>>)
        return 5;
    else if constexpr (std::is_same_v<T, cube3d<double>>)
        return 6;
    else if constexpr (std::is_same_v<T, XMat<bool>> || std::is_same_v<T, XMat<DynamicObjContainer>>)
        return 7;
    else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, bool>)
        return 8;
    else
        return 1;
}
} // namespace DynamicObjDetail

class DynamicObjContainer
{
public:
    using Entry = std::shared_ptr<DynamicObject>;

    std::vector<Entry> items;
    std::uint64_t rows = 0;
    std::uint64_t cols = 0;
    std::unordered_map<std::string, Entry> namedItems;
    std::vector<Entry> convertedItems;
    std::int32_t mode = 0;

    static constexpr std::int32_t kStructMode = 0;
    static constexpr std::int32_t kCellMode = 1;

    DynamicObjContainer() = default;
    DynamicObjContainer(const DynamicObjContainer&) = default;
    DynamicObjContainer& operator=(const DynamicObjContainer& other);
    ~DynamicObjContainer();

    void Clear();

    // Struct mode: stores a copy of value under name, replacing what was there.
    template <typename T> void AddObjValue(const std::string& name, const T& value)
    {
        requireMode(kStructMode);
        namedItems[name] = std::make_shared<TypedDynamicObject<T>>(value);
    }

    // A literal text is stored as std::string, never as a char array.
    void AddObjValue(const std::string& name, const char* text) { AddObjValue<std::string>(name, std::string(text)); }

    // Struct mode: a cell array becomes a cell-mode child; cells that are cell
    // arrays themselves become cell-mode grandchildren.
    template <typename E> void AddObjValue(const std::string& name, const CellArray<E>& cell)
    {
        requireMode(kStructMode);
        auto holder = std::make_shared<TypedDynamicObject<DynamicObjContainer>>();
        fillCell(holder->value, cell);
        namedItems[name] = std::move(holder);
    }

    // Struct mode: stores an empty T under name and hands it out to be filled.
    template <typename T> T& AddEmptyObj(const std::string& name)
    {
        requireMode(kStructMode);
        auto holder = std::make_shared<TypedDynamicObject<T>>();
        T& value = holder->value;
        namedItems[name] = std::move(holder);
        return value;
    }

    // Cell mode: appends a copy of value; the cell dimensions stay as they are.
    template <typename T> void AddObjValue(const T& value)
    {
        requireMode(kCellMode);
        items.push_back(std::make_shared<TypedDynamicObject<T>>(value));
    }

    // Cell mode: appends an empty T and hands it out.
    template <typename T> T& AddEmptyObj()
    {
        requireMode(kCellMode);
        auto holder = std::make_shared<TypedDynamicObject<T>>();
        T& value = holder->value;
        items.push_back(std::move(holder));
        return value;
    }

    // Typed access with the few widening conversions a MAT file makes necessary
    // (scalar to matrix, real to complex, matrix to cube, struct to struct array).
    // A converted value lives in convertedItems; writes to it do not reach the entry.
    template <typename T> T& getTypedObject(DynamicObject* entry);

    template <typename T> T& GetObj(const std::string& name)
    {
        requireMode(kStructMode);
        return getTypedObject<T>(find(name));
    }

    bool IsEmptyMatrix(const std::string& name);

    // Copies the entry under name into out (matrices: shape and elements).
    template <typename T> void GetObjValue(const std::string& name, T& out)
    {
        requireMode(kStructMode);
        out = getTypedObject<T>(find(name));
    }

    // A cell of cells: the entry must be a container of containers of T.
    template <typename T> void GetObjValue(const std::string& name, CellArray<CellArray<T>>& out)
    {
        DynamicObjContainer& outer = getTypedObject<DynamicObjContainer>(find(name));
        for (std::size_t i = 0; i < outer.items.size(); ++i) {
            DynamicObjContainer& inner = getTypedObject<DynamicObjContainer>(outer.items[i].get());
            for (std::size_t j = 0; j < inner.items.size(); ++j)
                out(i + 1)(j + 1) = exactValue<T>(inner.items[j].get());
        }
    }

    // The entry under name, or null; never adds the name.
    DynamicObject* find(const std::string& name) const;
    bool contains(const std::string& name) const { return namedItems.find(name) != namedItems.end(); }

    // Exact-type check of one entry, no conversion.
    template <typename T> static bool holds(const DynamicObject* entry)
    {
        return entry != nullptr && *entry->typeInfo == typeid(T);
    }

    template <typename T> static T& exactValue(DynamicObject* entry)
    {
        if (entry == nullptr)
            DynamicObjDetail::throwObjectDoesNotExist();
        if (*entry->typeInfo != typeid(T))
            DynamicObjDetail::throwTypeMismatch(1);
        return static_cast<TypedDynamicObject<T>*>(entry)->value;
    }

private:
    void requireMode(std::int32_t wanted) const
    {
        if (mode != wanted)
            DynamicObjDetail::throwNotSupportedOperation();
    }

    template <typename T> T& keepConverted(T&& value)
    {
        auto holder = std::make_shared<TypedDynamicObject<T>>(std::move(value));
        T& ref = holder->value;
        convertedItems.push_back(std::move(holder));
        return ref;
    }

    template <typename E> static void fillCell(DynamicObjContainer& child, const CellArray<E>& cell)
    {
        child.mode = kCellMode;
        child.rows = cell.rows;
        child.cols = cell.cols;
        for (const E& element : cell) {
            if constexpr (DynamicObjDetail::IsCellArray<E>::value) {
                auto holder = std::make_shared<TypedDynamicObject<DynamicObjContainer>>();
                fillCell(holder->value, element);
                child.items.push_back(std::move(holder));
            } else {
                child.items.push_back(std::make_shared<TypedDynamicObject<E>>(element));
            }
        }
    }
};

namespace DynamicObjDetail {

template <typename T> XMat<std::complex<double>> toComplex(const XMat<T>& m)
{
    return XMat<std::complex<double>>(m.template cast<std::complex<double>>());
}

// r x c matrix as an r x c x 1 cube; 0 x 0 as 0 x 0 x 0.
template <typename T> cube3d<T> cubeOf(const XMat<T>& m)
{
    const auto r = static_cast<std::uint64_t>(m.rows()), c = static_cast<std::uint64_t>(m.cols());
    cube3d<T> out(r, c, (r == 0 && c == 0) ? 0 : 1);
    std::copy(m.data(), m.data() + m.size(), out.begin());
    return out;
}

template <typename T> cube3d<std::complex<double>> complexCube(const cube3d<T>& c)
{
    cube3d<std::complex<double>> out;
    out.d1 = c.d1;
    out.d2 = c.d2;
    out.d3 = c.d3;
    out.assign(c.begin(), c.end());
    return out;
}

} // namespace DynamicObjDetail

template <typename T> T& DynamicObjContainer::getTypedObject(DynamicObject* entry)
{
    using namespace DynamicObjDetail;
    using C = std::complex<double>;
    if (entry == nullptr)
        throwObjectDoesNotExist();
    if (*entry->typeInfo == typeid(T))
        return static_cast<TypedDynamicObject<T>*>(entry)->value;

    if constexpr (std::is_same_v<T, C>) {
        if (holds<double>(entry))
            return keepConverted(C(exactValue<double>(entry), 0.0));
    } else if constexpr (std::is_same_v<T, XMat<double>>) {
        if (holds<double>(entry))
            return keepConverted(XMat<double>(1, 1, exactValue<double>(entry)));
        if (holds<XMat<bool>>(entry))
            return keepConverted(XMat<double>(exactValue<XMat<bool>>(entry).template cast<double>()));
    } else if constexpr (std::is_same_v<T, XMat<C>>) {
        if (holds<XMat<double>>(entry))
            return keepConverted(toComplex(exactValue<XMat<double>>(entry)));
    } else if constexpr (std::is_same_v<T, cube3d<C>>) {
        if (holds<cube3d<double>>(entry))
            return keepConverted(complexCube(exactValue<cube3d<double>>(entry)));
        if (holds<XMat<double>>(entry))
            return keepConverted(complexCube(cubeOf(exactValue<XMat<double>>(entry))));
    } else if constexpr (std::is_same_v<T, cube3d<double>>) {
        if (holds<double>(entry))
            return keepConverted(cube3d<double>(1, 1, 1, exactValue<double>(entry)));
        if (holds<XMat<double>>(entry))
            return keepConverted(cubeOf(exactValue<XMat<double>>(entry)));
    } else if constexpr (std::is_same_v<T, XMat<bool>>) {
        if (holds<XMat<double>>(entry)) {
            const XMat<double>& m = exactValue<XMat<double>>(entry);
            // NaN is not zero, so it reads as true.
            XMat<bool> out(m.rows(), m.cols());
            for (Eigen::Index k = 0; k < m.size(); ++k)
                out.data()[k] = !(m.data()[k] == 0.0);
            return keepConverted(std::move(out));
        }
    } else if constexpr (std::is_same_v<T, XMat<DynamicObjContainer>>) {
        if (holds<DynamicObjContainer>(entry)) {
            XMat<DynamicObjContainer> one(1, 1);
            one(0, 0) = exactValue<DynamicObjContainer>(entry);
            return keepConverted(std::move(one));
        }
    } else if constexpr (std::is_same_v<T, double>) {
        if (holds<bool>(entry))
            return keepConverted(exactValue<bool>(entry) ? 1.0 : 0.0);
    } else if constexpr (std::is_same_v<T, bool>) {
        if (holds<double>(entry))
            return keepConverted(exactValue<double>(entry) != 0.0);
    }
    throwTypeMismatch(mismatchDigit<T>());
}
