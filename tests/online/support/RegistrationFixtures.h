// Fixtures of the registration tests (and of the knock-knock tests that build
// on registration): antenna arrays and the configuration the driver reads.
#pragma once

#include <array>
#include <vector>

#include "Algorithms/Records/structs.h"

namespace RegistrationFixtures {

struct Antenna {
    double x, y, z;
};

// Antenna locations with every antenna facing the same way (x, y, z axes);
// antenna k is row k.
inline void setAntennas(struct_GeneratedData& gd, const std::vector<Antenna>& antennas)
{
    const auto n = static_cast<Eigen::Index>(antennas.size());
    gd.Ants_Locations = XMat<double>(n, 3);
    gd.ants_array.xa_vecn = XMat<double>(n, 3, 0.0);
    gd.ants_array.ya_vecn = XMat<double>(n, 3, 0.0);
    gd.ants_array.za_vecn = XMat<double>(n, 3, 0.0);
    for (Eigen::Index k = 0; k < n; ++k) {
        const Antenna& a = antennas[static_cast<std::size_t>(k)];
        gd.Ants_Locations.row(k) << a.x, a.y, a.z;
        gd.ants_array.xa_vecn(k, 0) = gd.ants_array.ya_vecn(k, 1) = gd.ants_array.za_vecn(k, 2) = 1;
    }
}

inline XMat<double> pairList(const std::vector<std::array<double, 2>>& pairs)
{
    XMat<double> m(static_cast<Eigen::Index>(pairs.size()), 2);
    for (std::size_t i = 0; i < pairs.size(); ++i)
        m.row(static_cast<Eigen::Index>(i)) << pairs[i][0], pairs[i][1];
    return m;
}

inline XMat<double> rowOf(std::initializer_list<double> v)
{
    XMat<double> m(1, static_cast<Eigen::Index>(v.size()));
    std::copy(v.begin(), v.end(), m.data());
    return m;
}

} // namespace RegistrationFixtures
