/*
 * Dump walks a container's named fields and then its numbered items, writing each label and
 * handing the value to DumpValue. DumpValue picks a printer by the value's runtime type and calls
 * back into Dump for nested containers, with a deeper indent. Scalars and matrices fit on their
 * label's line, while the children of a nested container follow on lines of their own.
 */
#pragma once

// The meaning of a value tree of the imaging block's engine as text: one line
// per value, children indented.

#include "Core/Algo/Source/DynamicObjContainer.h"
#include "Core/Algo/Source/XMat.h"

#include <cstdio>
#include <ostream>
#include <string>

namespace AlgoTest {

using namespace Xalgo;

// Seventeen significant digits are enough to tell any two distinct doubles apart, so differing
// values never print alike.
inline std::string Number(double v)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// The "+" is added only when the imaginary part is not negative, because a negative part prints
// its own minus: (1,-2) gives "1-2i" and (1,2) gives "1+2i".
inline std::string Number(cd v)
{
    return Number(v.real()) + (v.imag() < 0 ? "" : "+") + Number(v.imag()) + "i";
}

// Joins n elements with single spaces in storage order; an n of zero gives an empty string.
template <typename T>
inline std::string Elements(const T* data, std::size_t n)
{
    std::string s;
    for (std::size_t k = 0; k < n; ++k)
        s += (k ? " " : "") + Number(data[k]);
    return s;
}

// Declared ahead because Dump and DumpValue call each other for nested containers.
inline void Dump(std::ostream& out, const DynamicObjContainer& c, const std::string& indent);

// The cast is unchecked, so callers must first match v.Type() against T, as DumpValue does.
template <typename T>
inline const T& As(const DynamicObject& v)
{
    return static_cast<const TypedDynamicObject<T>&>(v).value;
}

inline void DumpValue(std::ostream& out, const DynamicObject& v, const std::string& indent)
{
    const std::type_info& t = v.Type();
    if (t == typeid(double)) {
        out << "double " << Number(As<double>(v)) << "\n";
    } else if (t == typeid(cd)) {
        out << "complex " << Number(As<cd>(v)) << "\n";
    } else if (t == typeid(bool)) {
        out << "bool " << (As<bool>(v) ? "true" : "false") << "\n";
    } else if (t == typeid(std::string)) {
        out << "string \"" << As<std::string>(v) << "\"\n";
    } else if (t == typeid(XMatD)) {
        const XMatD& m = As<XMatD>(v);
        out << "matrix " << m.rows() << "x" << m.cols() << " [" << Elements(m.data(), m.size()) << "]\n";
    } else if (t == typeid(XMatC)) {
        const XMatC& m = As<XMatC>(v);
        out << "complex matrix " << m.rows() << "x" << m.cols() << " [" << Elements(m.data(), m.size()) << "]\n";
    } else if (t == typeid(XMatB)) {
        const XMatB& m = As<XMatB>(v);
        out << "logical " << m.rows() << "x" << m.cols() << " [";
        // Booleans are written as 1 and 0 by hand, since Number has no bool overload.
        for (Eigen::Index k = 0; k < m.size(); ++k)
            out << (k ? " " : "") << (m(k) ? 1 : 0);
        out << "]\n";
    } else if (t == typeid(CubeD)) {
        const CubeD& c = As<CubeD>(v);
        out << "cube " << c.d1 << "x" << c.d2 << "x" << c.d3 << " [" << Elements(c.data(), c.size()) << "]\n";
    } else if (t == typeid(DynamicObjContainer)) {
        const DynamicObjContainer& c = As<DynamicObjContainer>(v);
        out << (c.mode == DynamicObjContainer::ArrayMode ? "cell\n" : "struct\n");
        Dump(out, c, indent + "  ");
    } else if (t == typeid(XMat<DynamicObjContainer>)) {
        const XMat<DynamicObjContainer>& m = As<XMat<DynamicObjContainer>>(v);
        out << "struct array " << m.rows() << "x" << m.cols() << "\n";
        // Elements go column by column with 1-based (row,column) labels, and each child's fields
        // are indented four spaces past the current level.
        for (Eigen::Index j = 0; j < m.cols(); ++j)
            for (Eigen::Index i = 0; i < m.rows(); ++i) {
                out << indent << "  (" << i + 1 << "," << j + 1 << "):\n";
                Dump(out, m(i, j), indent + "    ");
            }
    } else {
        // type_info::name is implementation-defined, so this line may read differently under
        // another compiler.
        out << "other " << t.name() << "\n";
    }
}

inline void Dump(std::ostream& out, const DynamicObjContainer& c, const std::string& indent)
{
    // Named fields print first in their stored order, then items with 1-based {k} labels; both use
    // the caller's indent, and DumpValue deepens it only for nested values.
    for (const auto& [name, holder] : c.fields) {
        out << indent << name << ": ";
        DumpValue(out, *holder, indent);
    }
    for (std::size_t k = 0; k < c.items.size(); ++k) {
        out << indent << "{" << k + 1 << "}: ";
        DumpValue(out, *c.items[k], indent);
    }
}


}  // namespace AlgoTest
