#pragma once

// Equality of two values of the online engine within a tolerance. Every
// comparison takes (left, right, report, tolerance) and returns true when the two
// are equal; otherwise it returns false and appends what differs to the report,
// never touching the entries already there. Doubles, floats and complex values are
// equal within the tolerance; everything else must match exactly. The records'
// own IsEqual (structs.h) is built from these, one field at a time.

#include <complex>
#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "Algorithms/Runtime/CellArray.h"
#include "Algorithms/Runtime/EmptyMatrix.h"
#include "Algorithms/Runtime/StringTree.h"
#include "Algorithms/Runtime/StructBase.h"
#include "Algorithms/Runtime/XMat.h"
#include "Algorithms/Runtime/XMatStructIsEqual.h"
#include "Algorithms/Runtime/cube3d.h"
#include "Libraries/Infra/Export.h"

// ---- single values: one "left = …, right = …" entry on a difference

SENVARO_EXPORT bool IsEqual(double left, double right, std::vector<std::string>& report, double tol);
SENVARO_EXPORT bool IsEqual(bool left, bool right, std::vector<std::string>& report, double tol);
SENVARO_EXPORT bool IsEqual(unsigned short left, unsigned short right, std::vector<std::string>& report, double tol);
SENVARO_EXPORT bool IsEqual(unsigned char left, unsigned char right, std::vector<std::string>& report, double tol);
SENVARO_EXPORT bool IsEqual(signed char left, signed char right, std::vector<std::string>& report, double tol);
SENVARO_EXPORT bool IsEqual(const std::string& left, const std::string& right, std::vector<std::string>& report,
                            double tol);
SENVARO_EXPORT bool IsEqual(const std::complex<double>& left, const std::complex<double>& right,
                            std::vector<std::string>& report, double tol);
// Two literals would otherwise be compared as pointers turned into bools.
bool IsEqual(const char* left, const char* right, std::vector<std::string>& report, double tol) = delete;

// ---- matrices and cubes: a size entry, or the count with the first and last
// differing element. Defined for the element types the records hold: matrices of
// double, float, bool, signed char, unsigned short and complex; cubes of double,
// unsigned char and complex.

template <typename T>
SENVARO_EXPORT bool XMatIsEqual(const XMat<T>& left, const XMat<T>& right, std::vector<std::string>& report,
                                double tol);
template <typename T>
SENVARO_EXPORT bool IsEqual(const cube3d<T>& left, const cube3d<T>& right, std::vector<std::string>& report,
                            double tol);

// ---- cell arrays: one rule for every cell type, each differing cell its own entry

template <typename T>
bool IsEqual(const CellArray<T>& left, const CellArray<T>& right, std::vector<std::string>& report, double tol);

template <typename T>
bool CellArrayMatIsEqual(const CellArray<T>& left, const CellArray<T>& right, std::vector<std::string>& report,
                         double tol)
{
    return IsEqual(left, right, report, tol);
}

template <typename T>
bool CellArrayCellArrayMatIsEqual(const CellArray<T>& left, const CellArray<T>& right,
                                  std::vector<std::string>& report, double tol)
{
    return IsEqual(left, right, report, tol);
}

template <typename S>
bool CellArrayStructIsEqual(const CellArray<S>& left, const CellArray<S>& right, std::vector<std::string>& report,
                            double tol)
{
    return IsEqual(left, right, report, tol);
}

namespace ValueEquality {

// Records derive privately from StructBase; is_base_of still sees it.
template <typename T> inline constexpr bool isRecord = std::is_base_of_v<StructBase, T>;

// The comparison of a value by its type: the one place where a member's type
// picks its comparer.
inline bool compare(const EmptyMatrix&, const EmptyMatrix&, std::vector<std::string>&, double)
{
    return true; // holds no value
}

template <typename T>
    requires isRecord<T>
bool compare(const T& left, const T& right, std::vector<std::string>& report, double tol)
{
    return T::IsEqual(left, right, report, tol);
}

template <typename T>
bool compare(const XMat<T>& left, const XMat<T>& right, std::vector<std::string>& report, double tol)
{
    if constexpr (isRecord<T>)
        return XMatStructIsEqual(left, right, report, tol);
    else
        return XMatIsEqual(left, right, report, tol);
}

// Single values, cubes and cell arrays.
template <typename T>
    requires(!isRecord<T>)
bool compare(const T& left, const T& right, std::vector<std::string>& report, double tol)
{
    return IsEqual(left, right, report, tol);
}

} // namespace ValueEquality

template <typename T>
bool IsEqual(const CellArray<T>& left, const CellArray<T>& right, std::vector<std::string>& report, double tol)
{
    // The cells' row and column shape plays no part, only how many there are.
    if (left.size() != right.size()) {
        report.push_back("Not same size. left = " + std::to_string(left.size()) +
                         " right = " + std::to_string(right.size()));
        return false;
    }
    if constexpr (std::is_same_v<T, EmptyMatrix>) {
        return true;
    } else {
        bool equal = true;
        std::vector<std::string> cell;
        for (std::size_t i = 0; i < left.size(); ++i) {
            if (!ValueEquality::compare(left[i], right[i], cell, tol)) {
                report.push_back(StringTree::createStringTree("At idx = " + std::to_string(i), cell));
                cell.clear();
                equal = false;
            }
        }
        return equal;
    }
}
