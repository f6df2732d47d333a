/*
 * Renders a value tree as sorted, indented text so it can be compared as an exact string. dump
 * starts at the root with no indent. dumpContainer lists a container's children, by position in
 * cell mode and by sorted name otherwise. dumpEntry prints one line per value, choosing the form
 * by testing the stored type in a fixed order. For containers and struct arrays it calls back into
 * dumpContainer with more indent. All numbers go through num, so a value prints the same way
 * wherever it appears.
 */
#pragma once

// Text form of a value tree for golden files and readable failures: one line per
// value, names sorted, children indented.

#include <algorithm>
#include <complex>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "Algorithms/Runtime/DynamicObjContainer.h"

namespace ValueTreeTest {

inline std::string num(double v)
{
    char buf[40];
    // %.17g keeps enough digits to tell any two doubles apart: 2.5 prints "2.5" and 0.1 prints
    // "0.10000000000000001".
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

inline std::string num(const std::complex<double>& v)
{
    // num prints its own minus sign, so "+" is added only for a non-negative imaginary part, and
    // -0.0 counts as negative through signbit. For example 1-2i gives "1" + "-2" + "i", and 3+0i
    // gives "3+0i".
    return num(v.real()) + (v.imag() < 0 || (v.imag() == 0 && std::signbit(v.imag())) ? "" : "+") + num(v.imag()) + "i";
}

template <typename It> std::string list(It begin, It end)
{
    std::string out;
    for (It it = begin; it != end; ++it) {
        if (!out.empty())
            out += ' ';
        // Complex elements keep both parts; every other element is printed as a double, so bool
        // prints 0 or 1 and unsigned char prints 0 to 255 rather than a character.
        if constexpr (std::is_same_v<std::decay_t<decltype(*it)>, std::complex<double>>)
            out += num(*it);
        else
            out += num(static_cast<double>(*it));
    }
    return out;
}

// Declared ahead because dumpEntry and dumpContainer call each other.
void dumpEntry(std::ostringstream& out, const std::string& indent, const std::string& label, DynamicObject* e);

inline void dumpContainer(std::ostringstream& out, const std::string& indent, const DynamicObjContainer& c)
{
    if (c.mode == DynamicObjContainer::kCellMode) {
        // Cell labels are 1-based positions in items, so the third item is "{3}"; named items are
        // not listed in this mode.
        for (std::size_t k = 0; k < c.items.size(); ++k)
            dumpEntry(out, indent, "{" + std::to_string(k + 1) + "}", c.items[k].get());
        return;
    }
    std::vector<std::string> names;
    for (const auto& item : c.namedItems)
        names.push_back(item.first);
    // Sorting makes the text independent of the iteration order of namedItems.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names)
        dumpEntry(out, indent, n, c.namedItems.at(n).get());
}

template <typename T> std::string shape(const XMat<T>& m)
{
    return std::to_string(m.rows()) + "x" + std::to_string(m.cols());
}
template <typename T> std::string shape(const cube3d<T>& c)
{
    return std::to_string(c.d1) + "x" + std::to_string(c.d2) + "x" + std::to_string(c.d3);
}

inline void dumpEntry(std::ostringstream& out, const std::string& indent, const std::string& label, DynamicObject* e)
{
    using C = std::complex<double>;
    using D = DynamicObjContainer;
    out << indent << label << ": ";
    if (e == nullptr) {
        out << "null\n";
    } else if (D::holds<double>(e)) {
        out << "double " << num(D::exactValue<double>(e)) << "\n";
    } else if (D::holds<C>(e)) {
        out << "complex " << num(D::exactValue<C>(e)) << "\n";
    } else if (D::holds<bool>(e)) {
        out << "bool " << (D::exactValue<bool>(e) ? "true" : "false") << "\n";
    } else if (D::holds<float>(e)) {
        out << "float " << num(D::exactValue<float>(e)) << "\n";
    } else if (D::holds<std::string>(e)) {
        out << "string \"" << D::exactValue<std::string>(e) << "\"\n";
    } else if (D::holds<EmptyMatrix>(e)) {
        out << "EmptyMatrix\n";
    } else if (D::holds<XMat<double>>(e)) {
        const auto& m = D::exactValue<XMat<double>>(e);
        out << "XMat<double> " << shape(m) << " [" << list(m.data(), m.data() + m.size()) << "]\n";
    } else if (D::holds<XMat<C>>(e)) {
        const auto& m = D::exactValue<XMat<C>>(e);
        out << "XMat<complex> " << shape(m) << " [" << list(m.data(), m.data() + m.size()) << "]\n";
    } else if (D::holds<XMat<bool>>(e)) {
        const auto& m = D::exactValue<XMat<bool>>(e);
        out << "XMat<bool> " << shape(m) << " [" << list(m.data(), m.data() + m.size()) << "]\n";
    } else if (D::holds<cube3d<double>>(e)) {
        const auto& c = D::exactValue<cube3d<double>>(e);
        out << "cube3d<double> " << shape(c) << " [" << list(c.begin(), c.end()) << "]\n";
    } else if (D::holds<cube3d<C>>(e)) {
        const auto& c = D::exactValue<cube3d<C>>(e);
        out << "cube3d<complex> " << shape(c) << " [" << list(c.begin(), c.end()) << "]\n";
    } else if (D::holds<cube3d<unsigned char>>(e)) {
        const auto& c = D::exactValue<cube3d<unsigned char>>(e);
        out << "cube3d<uint8> " << shape(c) << " [" << list(c.begin(), c.end()) << "]\n";
    } else if (D::holds<D>(e)) {
        const D& c = D::exactValue<D>(e);
        // The header shows the stored rows and cols, not the number of items.
        if (c.mode == D::kCellMode)
            out << "cell " << c.rows << "x" << c.cols << "\n";
        else
            out << "struct\n";
        dumpContainer(out, indent + "  ", c);
    } else if (D::holds<XMat<D>>(e)) {
        const auto& m = D::exactValue<XMat<D>>(e);
        out << "struct array " << shape(m) << "\n";
        // Elements are walked column by column with 1-based labels, so a 2x2 array prints (1,1),
        // (2,1), (1,2), (2,2); each element's fields sit two spaces deeper than its label.
        for (Eigen::Index j = 0; j < m.cols(); ++j)
            for (Eigen::Index i = 0; i < m.rows(); ++i) {
                out << indent << "  (" << i + 1 << "," << j + 1 << "):\n";
                dumpContainer(out, indent + "    ", m(i, j));
            }
    } else {
        // Any other stored type prints its typeid name, which varies by compiler, so expectations
        // build the same text with typeid.
        out << "other type " << e->typeInfo->name() << "\n";
    }
}

inline std::string dump(const DynamicObjContainer& c)
{
    std::ostringstream out;
    dumpContainer(out, "", c);
    return out.str();
}

} // namespace ValueTreeTest
