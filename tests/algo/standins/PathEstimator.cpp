#include <cmath>

#include "algo/standins/PipelineStandIns.h"

namespace Xalgo {

// Straight paths through one medium without layers: transmit antenna to
// the point and on to the receive antenna, in samples.
struct_pair_to_voxel_path PathEstimator(double, double pointCount, const XMat<double>& x, const XMat<double>& y,
                                        const XMat<double>& z, const struct_Cfg& cfg, const struct_GeneratedData& data,
                                        const struct_C& constants, const struct_TargetModel*)
{
    PipelineStandIns::TheLog().calls["PathEstimator"]++;
    // pointCount arrives as a double and is truncated to a column count.
    const auto N = static_cast<Eigen::Index>(pointCount);
    const XMat<double>& pairs = data.Ants_Tx_Rx_Pairs;
    const XMat<double>& at = data.Ants_Locations;
    // A non-positive permittivity falls back to 1, the speed in vacuum.
    const double epsR = cfg.Common.InnerMediumEpsR > 0 ? cfg.Common.InnerMediumEpsR : 1.0;
    // Wave speed drops by the square root of epsR, so epsR = 4 halves it and doubles every delay.
    const double v = constants.Vacuum_Velocity / std::sqrt(epsR);
    struct_pair_to_voxel_path path;
    path.Ts_pair_to_voxel.resize(pairs.rows(), N);
    for (Eigen::Index p = 0; p < pairs.rows(); ++p)
        for (Eigen::Index j = 0; j < N; ++j) {
            auto distance = [&](double antenna) {
                // Antenna numbers in the pair table are one-based rows of Ants_Locations.
                const auto a = static_cast<Eigen::Index>(antenna) - 1;
                return std::hypot(at(a, 0) - x(j), at(a, 1) - y(j), at(a, 2) - z(j));
            };
            // Path length over speed gives seconds, and multiplying by Fs turns seconds into
            // samples.
            path.Ts_pair_to_voxel(p, j) = (distance(pairs(p, 0)) + distance(pairs(p, 1))) / v * data.FreqToTime.Fs;
        }
    path.inside_cup_validation_mat = XMat<double>::Ones(1, N);
    path.est_gain_to_point = XMat<double>::Ones(pairs.rows(), N);
    return path;
}

}  // namespace Xalgo
