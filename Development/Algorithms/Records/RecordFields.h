#pragma once

// What the generated records do with one member, chosen by the member's type:
// clearing, the emptiness test and the conversion to and from the value tree.
// The generated code in structs_*.cpp is one call per field into these.

#include <complex>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Algorithms/Runtime/CellArray.h"
#include "Algorithms/Runtime/DynamicObjContainer.h"
#include "Algorithms/Runtime/EmptyMatrix.h"
#include "Algorithms/Runtime/StructBase.h"
#include "Algorithms/Runtime/XMat.h"
#include "Algorithms/Runtime/cube3d.h"

namespace RecordFields {

// Records derive privately from StructBase; is_base_of still sees it.
template <typename T> inline constexpr bool isRecord = std::is_base_of_v<StructBase, T>;

template <typename T> struct ElementOf { using type = void; };
template <typename E> struct ElementOf<XMat<E>> { using type = E; };
template <typename E> struct ElementOf<CellArray<E>> { using type = E; };

template <typename T> inline constexpr bool isRecordMatrix =
    DynamicObjDetail::IsXMat<T>::value && isRecord<typename ElementOf<T>::type>;
template <typename T> inline constexpr bool isRecordCells =
    DynamicObjDetail::IsCellArray<T>::value && isRecord<typename ElementOf<T>::type>;

[[noreturn]] void throwIllegalPointer(const char* recordName);

// ---- clear()

inline void clearMember(double& v) { v = 0.0; }
inline void clearMember(bool& v) { v = false; }
inline void clearMember(std::complex<double>& v) { v = {}; }
inline void clearMember(std::string& v) { v.clear(); }
inline void clearMember(EmptyMatrix&) {}
// Releases the block; records inside are destroyed last to first.
template <typename T> void clearMember(XMat<T>& m) { m.resize(0, 0); }
// Cubes and cell arrays lose their elements but keep the dimensions they report.
template <typename T> void clearMember(cube3d<T>& c) { static_cast<std::vector<T>&>(c).clear(); }
template <typename T> void clearMember(CellArray<T>& c) { static_cast<std::vector<T>&>(c).clear(); }
template <typename T>
    requires isRecord<T>
void clearMember(T& r)
{
    r.clear();
}

// ---- swap()

template <typename T> void swapMember(T& a, T& b) noexcept
{
    if constexpr (isRecord<T>) {
        a.swap(b);
    } else {
        using std::swap;
        swap(a, b);
    }
}

// ---- isempty (scalars and EmptyMatrix members are never asked)

inline bool memberIsEmpty(const std::string& s) { return s.empty(); }
template <typename T> bool memberIsEmpty(const XMat<T>& m) { return m.rows() == 0 || m.cols() == 0; }
template <typename T> bool memberIsEmpty(const cube3d<T>& c) { return static_cast<const std::vector<T>&>(c).empty(); }
template <typename T> bool memberIsEmpty(const CellArray<T>& c)
{
    return static_cast<const std::vector<T>&>(c).empty();
}
template <typename T>
    requires isRecord<T>
bool memberIsEmpty(const T& r)
{
    return isempty(r);
}

// ---- reading helpers

// The entry stored under name, or null when the name is absent. A name can only be
// present in a struct-kind container; the check stays for containers built by hand.
DynamicObject* presentEntry(DynamicObjContainer& container, const char* name);

// MATLAB's [] as a MAT file delivers it: a double matrix without elements.
bool isEmptyDouble(const DynamicObject* entry);

// A structure without fields where a matrix of records is expected: how an empty
// matrix of records (a 0 x 0 structure array) comes back from a MAT file. Every
// record written into a matrix has fields, so this never stands for an element.
bool isFieldlessStruct(const DynamicObject* entry);

// A cube takes the source's elements and dimensions; its guard words stay.
template <typename T> void assignCube(cube3d<T>& target, const cube3d<T>& source)
{
    static_cast<std::vector<T>&>(target).assign(source.begin(), source.end());
    target.d1 = source.d1;
    target.d2 = source.d2;
    target.d3 = source.d3;
}

// One cell of a cell array read as E, with the conversions of the leaf reads.
template <typename E> void readCellElement(DynamicObjContainer& cells, DynamicObject* item, E& element)
{
    if (item == nullptr)
        DynamicObjDetail::throwObjectDoesNotExist();
    if constexpr (std::is_same_v<E, EmptyMatrix>) {
        // Our own writer stores EmptyMatrix cells, which a MAT file returns as 0 x 0 doubles.
        if (!DynamicObjContainer::holds<EmptyMatrix>(item) && !isEmptyDouble(item))
            DynamicObjDetail::throwTypeMismatch(1);
    } else if constexpr (std::is_same_v<E, std::string>) {
        element = DynamicObjContainer::exactValue<std::string>(item);
    } else if constexpr (DynamicObjDetail::IsCube<E>::value) {
        assignCube(element, cells.getTypedObject<E>(item));
    } else {
        element = cells.getTypedObject<E>(item);
    }
}

// Cell k of the container replaces element k; the array grows to 1 x k where it is
// shorter and is never shortened, so elements past the container's end stay.
template <typename E> void readCells(DynamicObjContainer& cells, CellArray<E>& target)
{
    for (std::size_t k = 0; k < cells.items.size(); ++k) {
        DynamicObject* item = cells.items[k].get();
        if constexpr (DynamicObjDetail::IsCellArray<E>::value) {
            DynamicObjContainer& inner = cells.getTypedObject<DynamicObjContainer>(item);
            readCells(inner, target(k + 1));
        } else if (k < target.size()) {
            readCellElement(cells, item, target[k]);
        } else {
            // Grow only once the cell has been accepted.
            E value{};
            readCellElement(cells, item, value);
            target(k + 1) = std::move(value);
        }
    }
}

// A list of matrix lists (a cell of cells of matrices) read the way registration
// configurations need it: an element is added only when a matrix lands in it, so
// an empty trailing list adds nothing.
void readListOfMatrixLists(DynamicObjContainer& container, const char* name,
                           CellArray<CellArray<XMat<double>>>& target);

// ---- ConvToDynamic of one member

template <typename T> void writeField(DynamicObjContainer& container, const char* name, T& member)
{
    if constexpr (isRecord<T>) {
        member.ConvToDynamic(container.AddEmptyObj<DynamicObjContainer>(name));
    } else if constexpr (isRecordMatrix<T>) {
        XMat<DynamicObjContainer>& out = container.AddEmptyObj<XMat<DynamicObjContainer>>(name);
        out.resize(member.rows(), member.cols());
        for (Eigen::Index i = 0; i < member.rows(); ++i)
            for (Eigen::Index j = 0; j < member.cols(); ++j)
                member(i, j).ConvToDynamic(out(i, j));
    } else if constexpr (isRecordCells<T>) {
        DynamicObjContainer& cells = container.AddEmptyObj<DynamicObjContainer>(name);
        cells.mode = DynamicObjContainer::kCellMode;
        cells.rows = member.rows;
        cells.cols = member.cols;
        for (auto& element : member)
            element.ConvToDynamic(cells.AddEmptyObj<DynamicObjContainer>());
    } else if constexpr (DynamicObjDetail::IsCellArray<T>::value) {
        container.AddObjValue(name, member);
    } else {
        container.AddObjValue<T>(name, member);
    }
}

// ---- ConvFromDynamic of one member

template <typename T> void readField(DynamicObjContainer& container, const char* name, T& member)
{
    DynamicObject* entry = presentEntry(container, name);
    if (entry == nullptr)
        return;
    if constexpr (isRecord<T>) {
        if (isEmptyDouble(entry)) {
            member = T(EmptyMatrix());
            return;
        }
        member.ConvFromDynamic(container.getTypedObject<DynamicObjContainer>(entry));
    } else if constexpr (isRecordMatrix<T>) {
        using R = typename ElementOf<T>::type;
        if (isEmptyDouble(entry) || isFieldlessStruct(entry)) {
            member.resize(0, 0);
            return;
        }
        XMat<DynamicObjContainer>& source = container.getTypedObject<XMat<DynamicObjContainer>>(entry);
        if (source.size() != member.size())
            member = XMat<R>(source.rows(), source.cols());
        else
            member.resize(source.rows(), source.cols());
        // Row by row, as the engine has always filled structure arrays.
        for (Eigen::Index i = 0; i < source.rows(); ++i)
            for (Eigen::Index j = 0; j < source.cols(); ++j) {
                member(i, j).clear();
                member(i, j).ConvFromDynamic(source(i, j));
            }
    } else if constexpr (isRecordCells<T>) {
        using R = typename ElementOf<T>::type;
        DynamicObjContainer& cells = container.getTypedObject<DynamicObjContainer>(entry);
        const std::uint64_t count = cells.rows * cells.cols;
        member.rows = cells.rows;
        member.cols = cells.cols;
        member.resize(static_cast<std::size_t>(count));
        for (std::uint64_t k = 0; k < count; ++k) {
            if (k >= cells.items.size() || cells.items[static_cast<std::size_t>(k)] == nullptr)
                DynamicObjDetail::throwObjectDoesNotExist();
            DynamicObject* item = cells.items[static_cast<std::size_t>(k)].get();
            R& element = member[static_cast<std::size_t>(k)];
            if (isEmptyDouble(item))
                element = R(EmptyMatrix());
            else
                element.ConvFromDynamic(cells.getTypedObject<DynamicObjContainer>(item));
        }
    } else {
        if (isEmptyDouble(entry))
            return;
        if constexpr (DynamicObjDetail::IsCellArray<T>::value) {
            readCells(container.getTypedObject<DynamicObjContainer>(entry), member);
        } else if constexpr (DynamicObjDetail::IsCube<T>::value) {
            assignCube(member, container.getTypedObject<T>(entry));
        } else if constexpr (std::is_same_v<T, XMat<bool>>) {
            // A 1 x 1 logical comes back from a MAT file as a plain bool.
            if (DynamicObjContainer::holds<bool>(entry))
                member = XMat<bool>(1, 1, DynamicObjContainer::exactValue<bool>(entry));
            else
                member = container.getTypedObject<T>(entry);
        } else {
            member = container.getTypedObject<T>(entry);
        }
    }
}

} // namespace RecordFields
