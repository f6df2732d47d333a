/*
 * Expands three axis vectors into full coordinate cubes, as a 3-D meshgrid in voxel order: element
 * (i, j, l) of the three cubes holds a(i), b(j) and c(l), the cube sizes being the lengths of a, b
 * and c.
 */
#pragma once

#include <tuple>

#include "Algorithms/Runtime/XMat.h"
#include "Algorithms/Runtime/cube3d.h"

// The three axis rows as nx x ny x nz cubes, first axis fastest (voxel order).
inline std::tuple<cube3d<double>, cube3d<double>, cube3d<double>> voxelCubes(const XMat<double>& a,
                                                                             const XMat<double>& b,
                                                                             const XMat<double>& c)
{
    const auto n1 = static_cast<std::uint64_t>(a.size());
    const auto n2 = static_cast<std::uint64_t>(b.size());
    const auto n3 = static_cast<std::uint64_t>(c.size());
    std::tuple<cube3d<double>, cube3d<double>, cube3d<double>> out{
        cube3d<double>(n1, n2, n3), cube3d<double>(n1, n2, n3), cube3d<double>(n1, n2, n3)};
    auto& [g1, g2, g3] = out;
    for (std::uint64_t l = 1; l <= n3; ++l)
        for (std::uint64_t j = 1; j <= n2; ++j)
            for (std::uint64_t i = 1; i <= n1; ++i) {
                // The cubes are indexed from 1 while coeff is 0-based, hence i - 1, j - 1 and l -
                // 1.
                g1(i, j, l) = a.coeff(i - 1);
                g2(i, j, l) = b.coeff(j - 1);
                g3(i, j, l) = c.coeff(l - 1);
            }
    return out;
}
