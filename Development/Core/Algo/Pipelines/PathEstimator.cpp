/*
 * Estimates, for each antenna pair and each point, the travel delay in samples, a gain (all ones
 * here), an inside mask and, for the reflector model, the path length in each medium. After
 * checking counts, coordinate lengths and that every pair names antennas 1..antennaCount, it
 * follows one of two models. In the pipe model the path reflects off a line along PipeOrientation.
 * In the point-reflector model, the default when Type is empty, the path runs straight to the
 * point and is split at one layer when there is one. Per-antenna one-way values are combined into
 * pair values by adding the transmit and receive rows picked through the 1-based pair table.
 */
#include "Core/Algo/Source/Pipelines.h"

#include <cmath>
#include <string>

#include "Core/Algo/Pipelines/PipelineSteps.h"
#include "Core/Algo/Source/Runtime.h"

namespace Xalgo {

namespace {

constexpr char kModeNotSupported[] = "This mode is not supported in current Zevide2D implementation";

// Euclidean distance from antenna row a, first three columns, to point column j of Q.
double Distance(const XMatD& at, Eigen::Index a, const XMatD& Q, Eigen::Index j)
{
    return std::sqrt((Q(0, j) - at(a, 0)) * (Q(0, j) - at(a, 0)) + (Q(1, j) - at(a, 1)) * (Q(1, j) - at(a, 1)) +
                     (Q(2, j) - at(a, 2)) * (Q(2, j) - at(a, 2)));
}

// Rows of M picked by the antenna numbers of one column of the pairs.
XMatD PairRows(const XMatD& M, const XMatD& pairs, int column)
{
    XMatD out(static_cast<std::uint64_t>(pairs.rows()), static_cast<std::uint64_t>(M.cols()));
    for (Eigen::Index p = 0; p < pairs.rows(); ++p)
        out.row(p) = M.row(static_cast<Eigen::Index>(pairs(p, column)) - 1);
    return out;
}

}  // namespace

struct_pair_to_voxel_path PathEstimator(double antennaCount, double pointCount, const XMatD& x, const XMatD& y,
                                        const XMatD& z, const struct_Cfg& cfg, const struct_GeneratedData& data,
                                        const struct_C& constants, const struct_TargetModel* targetModel)
{
    const XMatD& at = data.Ants_Locations;
    const XMatD& pairs = data.Ants_Tx_Rx_Pairs;
    // Negated comparisons make NaN counts fail. Counts are then truncated to integers.
    if (!(antennaCount >= 0) || !(pointCount >= 0))
        error("PathEstimator needs counts of at least 0");
    const auto A = static_cast<Eigen::Index>(antennaCount);
    const auto N = static_cast<Eigen::Index>(pointCount);
    if (A > at.rows() || (A > 0 && at.cols() < 3))
        error("PathEstimator: " + std::to_string(A) + " antennas asked, the array has " + std::to_string(at.rows()));
    if (x.size() != N || y.size() != N || z.size() != N)
        error("PathEstimator: " + std::to_string(N) + " points asked, the coordinates hold " +
              std::to_string(x.size()) + ", " + std::to_string(y.size()) + " and " + std::to_string(z.size()));
    if (pairs.size() > 0 && pairs.cols() < 2)
        error("PathEstimator: the antenna pairs need two columns");
    // Walks both pair columns by column-major linear index (row k % rows, column k / rows). Every
    // number must lie in 1..A, which keeps the PairRows lookups in range.
    for (Eigen::Index k = 0; k < pairs.rows() * (pairs.cols() >= 2 ? 2 : 0); ++k) {
        const double a = pairs(k % pairs.rows(), k / pairs.rows());
        if (!(a >= 1.0 && a <= static_cast<double>(A)))
            error("PathEstimator: pair antenna " + std::to_string(a) + " is not one of the " + std::to_string(A));
    }
    const Eigen::Index P = pairs.rows();
    const double Fs = data.FreqToTime.Fs;

    XMatD D = XMatD::Zero(A, N);
    XMatD Q(3, static_cast<std::uint64_t>(N));
    for (Eigen::Index j = 0; j < N; ++j) {
        Q(0, j) = x(j);
        Q(1, j) = y(j);
        Q(2, j) = z(j);
    }
    XMatB inside = isPointInInnerLayer(Q.transpose(), cfg.Layers).transpose();
    // Propagation speed in the inner medium, used to turn lengths into seconds.
    const double vInner = constants.Vacuum_Velocity / std::sqrt(cfg.Common.InnerMediumEpsR);
    const auto L = static_cast<Eigen::Index>(cfg.Layers.size());
    // A caller-given model overrides the configured one, as the pipe search does.
    const struct_TargetModel model = targetModel != nullptr ? *targetModel : cfg.DAS.TargetModel;

    struct_pair_to_voxel_path path;
    if (strcmpi(model.Type, "Pipe")) {
        if (cfg.RayParams.RayTracerEnable || L > 0)
            error("Pipe model cannot operate with ray tracer or multiple layers (hold on.. we are still working on "
                  "it)");
        path.inside_cup_validation_mat = XMatD::Ones(1, N);
        if (model.PipeOrientation.rows() < 1 || model.PipeOrientation.cols() < 3)
            error("The pipe model needs a direction of three elements in PipeOrientation");
        Eigen::RowVector3d w = model.PipeOrientation.row(0).head<3>();
        w /= w.norm();
        const Eigen::RowVectorXd t = w * Q;
        // Removes each point's component along the unit axis w, leaving its position in the plane
        // across the pipe.
        const XMatD Qp = Q - w.transpose() * t;
        XMatD E(static_cast<std::uint64_t>(A), static_cast<std::uint64_t>(N));
        for (Eigen::Index a = 0; a < A; ++a) {
            const Eigen::RowVector3d s = at.row(a).head<3>();
            const Eigen::Vector3d sp = (s - s.dot(w) * w).transpose();
            E.row(a) = (Qp.colwise() - sp).colwise().norm();
        }
        const XMatD Etx = PairRows(E, pairs, 0);
        const XMatD Erx = PairRows(E, pairs, 1);
        path.Ts_pair_to_voxel.resize(P, N);
        for (Eigen::Index p = 0; p < P; ++p) {
            const double ttx = at.row(static_cast<Eigen::Index>(pairs(p, 0)) - 1).head<3>().dot(w);
            const double trx = at.row(static_cast<Eigen::Index>(pairs(p, 1)) - 1).head<3>().dot(w);
            for (Eigen::Index j = 0; j < N; ++j) {
                const double e = Etx(p, j) + Erx(p, j);
                // The reflection path off the line is unfolded: the in-plane lengths add, and the
                // axial offset between transmitter and receiver is the other leg. For Etx = 3, Erx
                // = 1 and an axial offset of 3, the length is 5, divided by the speed and
                // multiplied by Fs to give samples.
                path.Ts_pair_to_voxel(p, j) = std::sqrt(e * e + (ttx - trx) * (ttx - trx)) / vInner * Fs;
            }
        }
        path.est_gain_to_point = XMatD::Ones(P, N);
        return path;
    }

    // An empty Type or GenericReflector falls through to the point model. Mirror and any other
    // type stop with an error.
    if (!model.Type.empty() && !strcmpi(model.Type, "GenericReflector")) {
        if (strcmpi(model.Type, "Mirror"))
            error(kModeNotSupported);
        error("Unknown TargetModel.Type");
    }
    // R stores one (L+1) x N slab per antenna. With one layer, point j's outside and inside
    // lengths sit at 2j and 2j+1 of the slab.
    CubeD R(static_cast<std::uint64_t>(L + 1), static_cast<std::uint64_t>(N), static_cast<std::uint64_t>(A));
    const double vLayer = L > 0 ? constants.Vacuum_Velocity / std::sqrt(cfg.Layers[0].EpsR) : 0.0;
    for (Eigen::Index a = 0; a < A; ++a) {
        if (L >= 2)
            error("Ray tracing must be enabled for more than 1 layer");
        const std::size_t base = static_cast<std::size_t>(a) * static_cast<std::size_t>((L + 1) * N);
        if (L == 0) {
            for (Eigen::Index j = 0; j < N; ++j) {
                const double d = Distance(at, a, Q, j);
                D(a, j) = d / vInner;
                R[base + static_cast<std::size_t>(j)] = d;
            }
            // No layer: one straight segment at the inner speed, and every point counts as inside.
            inside = XMatB::Constant(1, N, true);
        } else {
            const XMatD s = at.row(a).head<3>();
            // AE is the length outside the layer and TE the length inside. The mask is reassigned
            // for each antenna, so the one returned comes from the last antenna.
            auto [AE, TE, in] = CalcCrossPointTwoEps(s, Q, cfg.Layers);
            inside = in;
            for (Eigen::Index j = 0; j < N; ++j) {
                D(a, j) = TE(j) / vInner + AE(j) / vLayer;
                R[base + static_cast<std::size_t>(2 * j)] = AE(j);
                R[base + static_cast<std::size_t>(2 * j + 1)] = TE(j);
            }
        }
        // Path-loss compensation and fixed distance attenuation are refused, so the gains below
        // stay ones.
        if (cfg.DAS.pathLossComp_Mode > 0 || cfg.DAS.flag_fix_dis_att == 1)
            error(kModeNotSupported);
    }
    // A pair's delay is its transmit and receive one-way times summed and scaled by Fs. For
    // example, 2 ns plus 3 ns at Fs = 1 GHz gives 5 samples.
    path.Ts_pair_to_voxel = (PairRows(D, pairs, 0) + PairRows(D, pairs, 1)) * Fs;
    path.inside_cup_validation_mat = inside.cast<double>();
    path.est_gain_to_point = XMatD::Ones(P, N);
    // Per-pair lengths are the two antennas' slabs added element by element, in the same layout as
    // R.
    CubeD pairCube(static_cast<std::uint64_t>(L + 1), static_cast<std::uint64_t>(N), static_cast<std::uint64_t>(P));
    const std::size_t slab = static_cast<std::size_t>((L + 1) * N);
    for (Eigen::Index p = 0; p < P; ++p) {
        const std::size_t tx = static_cast<std::size_t>(pairs(p, 0) - 1) * slab;
        const std::size_t rx = static_cast<std::size_t>(pairs(p, 1) - 1) * slab;
        for (std::size_t e = 0; e < slab; ++e)
            pairCube[static_cast<std::size_t>(p) * slab + e] = R[tx + e] + R[rx + e];
    }
    path.r_path_in_each_medium_ant = std::move(R);
    path.r_path_in_each_medium_pair = std::move(pairCube);
    return path;
}

}  // namespace Xalgo
