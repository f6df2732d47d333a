// Fixtures of the knock-knock tests: located measurements built directly, the
// buffer holding them, and a configuration whose stages run unwhitened.
#pragma once

#include <complex>
#include <functional>
#include <vector>

#include "Algorithms/Records/structs.h"
#include "online/support/RowOf.h"

namespace KnockKnockTest {

using OnlineTest::rowOf;
using Complex = std::complex<double>;

// Delays t0, t0 + dt, ... as a row.
inline XMat<double> timeAxis(Eigen::Index n, double t0 = 1e-9, double dt = 1e-10)
{
    XMat<double> t(1, n);
    for (Eigen::Index k = 0; k < n; ++k)
        t(0, k) = t0 + dt * static_cast<double>(k);
    return t;
}

// A measurement tagged "Buffered" at (x, y, z); value(pair, sample), both 0-based, fills S_mat_td.
inline struct_avgMeasurements located(double frame, double x, double y, double z, const XMat<double>& pairs,
                                      const XMat<double>& time,
                                      const std::function<Complex(Eigen::Index, Eigen::Index)>& value)
{
    struct_avgMeasurements m;
    m.Tag = "Buffered";
    m.FrameIndex = frame;
    m.Coordinates.Location = rowOf({x, y, z});
    m.Pairs = pairs;
    m.Time = time;
    m.Freqs = rowOf({6e9, 7e9, 8e9});
    m.S_mat_td = XMat<Complex>(pairs.rows(), time.size());
    for (Eigen::Index p = 0; p < pairs.rows(); ++p)
        for (Eigen::Index s = 0; s < time.size(); ++s)
            m.S_mat_td(p, s) = value(p, s);
    return m;
}

inline XMat<struct_avgMeasurements> bufferOf(const std::vector<struct_avgMeasurements>& ms)
{
    XMat<struct_avgMeasurements> b(1, static_cast<Eigen::Index>(ms.size()));
    std::copy(ms.begin(), ms.end(), b.data());
    return b;
}

// Knock-knock on, no whitening or background removal, 1 cm voxels, no snap.
inline struct_Cfg knockCfg()
{
    struct_Cfg Cfg;
    Cfg.Knockknock.Enable = true;
    Cfg.Knockknock.depth_range_optical = rowOf({0.05, 0.3});
    Cfg.Knockknock.TDWhitening.Mode = "off";
    Cfg.Knockknock.ImageResolution = rowOf({0.01, 0.01, 0.01});
    Cfg.Knockknock.SnapResolution = rowOf({0, 0, 0});
    Cfg.Knockknock.ProcessMethod = "none";
    return Cfg;
}

inline struct_C constants()
{
    struct_C C;
    C.Vacuum_Velocity = 299792458;
    return C;
}

// Generated data of one set of the given pair rows, at offset 0, with the window [lo, hi].
inline struct_GeneratedData oneSet(const XMat<double>& pairs, const XMat<double>& setRows, double lo, double hi)
{
    struct_GeneratedData gd;
    gd.Ants_Tx_Rx_Pairs = pairs;
    gd.Knockknock.PairSelect.PairIndexPerSet = setRows;
    gd.Knockknock.PairSelect.SetLocation = XMat<double>(setRows.rows(), 3, 0.0);
    gd.Knockknock.DelayBounds = rowOf({lo, hi});
    return gd;
}

} // namespace KnockKnockTest
