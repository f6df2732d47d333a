// Fixtures of the registration tests (and of the knock-knock tests that build
// on registration): antenna arrays and the configuration the driver reads.
#pragma once

#include <array>
#include <cmath>
#include <complex>
#include <vector>

#include "Algorithms/Records/structs.h"
#include "online/support/RowOf.h"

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

using OnlineTest::rowOf;

// A scene of point reflectors seen by the array moved by `offset`:
// S(p, f) = sum of a * exp(-j 2 pi f (|tx - P| + |P - rx|) / c), one row per
// pair and one column per frequency.
struct Reflector {
    double x, y, z, a;
};

inline XMat<std::complex<double>> sceneSignals(const struct_GeneratedData& gd, const XMat<double>& pairs,
                                               const XMat<double>& freqs, const std::vector<Reflector>& scene,
                                               const Antenna& offset)
{
    constexpr double c = 299792458.0, twoPi = 6.283185307179586;
    XMat<std::complex<double>> S(pairs.rows(), freqs.size(), std::complex<double>(0, 0));
    const auto at = [&](double antenna, const Reflector& r) {
        const auto k = static_cast<Eigen::Index>(antenna) - 1;
        const double dx = gd.Ants_Locations(k, 0) + offset.x - r.x, dy = gd.Ants_Locations(k, 1) + offset.y - r.y,
                     dz = gd.Ants_Locations(k, 2) + offset.z - r.z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    };
    for (Eigen::Index p = 0; p < pairs.rows(); ++p)
        for (const Reflector& r : scene) {
            const double path = at(pairs(p, 0), r) + at(pairs(p, 1), r);
            for (Eigen::Index f = 0; f < freqs.size(); ++f)
                S(p, f) += r.a * std::polar(1.0, -twoPi * freqs.data()[f] * path / c);
        }
    return S;
}

// Two rows of three antennas along y, the second `spacing` further along x;
// pairs inside each row, so row 2's pairs are row 1's moved along x.
inline struct_GeneratedData twinArray(double spacing)
{
    struct_GeneratedData gd;
    setAntennas(gd, {{0, 0, 0}, {0, 0.01, 0}, {0, 0.02, 0}, {spacing, 0, 0}, {spacing, 0.01, 0},
                     {spacing, 0.02, 0}});
    gd.Ants_Tx_Rx_Pairs = pairList({{1, 2}, {1, 3}, {2, 3}, {4, 5}, {4, 6}, {5, 6}});
    return gd;
}

// Registration along x at 1 to 10 cm/s, 10 frames a second. Motion comes from
// the external status; the detector's thresholds are out of reach.
inline struct_Cfg registrationCfg()
{
    struct_Cfg Cfg;
    Cfg.Common.AssumedFrameRate = 10;
    auto& r = Cfg.InertialRegistration;
    r.Enable = true;
    r.movement_axes = rowOf({1, 0, 0});
    r.minVelocity = 0.01;
    r.maxVelocity = 0.1;
    r.HashSize = 16;
    r.DerivateDesiredDiffValue_dBc = std::nan("");
    r.LLR_gain = rowOf({1, 0});
    r.LLR_Dy_Threshold = rowOf({0.5, 0});
    r.AccelerationWeight_dB = 0;
    r.MaxTraceback = 300;
    r.DetectLlrThreshold = 2;
    r.KeepSignalAccumulatedDiff_dBc = -200;
    r.DetectMovement.FrameLag = 1;
    r.DetectMovement.Threshold_dBc = rowOf({-1000, 1000});
    r.DetectMovement.MinFramesForDetection = rowOf({1000, 1000});
    r.DetectMovement.Mode = "both int and ext";
    r.DetectMovement.OverrideByUserEnable = true;
    r.DetectMovement.OverrideByUserLlrThreshFact = XMat<double>(2, 2, 1.0);
    return Cfg;
}

} // namespace RegistrationFixtures
