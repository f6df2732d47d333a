/*
 * Computes, for every transmit/receive antenna pair and every point given by X, Y and Z, the
 * 1-based sample at which an echo from that point arrives. It also returns unit gains, a per-point
 * validity row and, for point targets, path lengths per medium. PathEstimator checks the pair list
 * with readPairs, packs the points into a 3 x Np matrix and derives the propagation velocity. It
 * then passes them to pointModel or pipeModel according to TargetModel.Type, and both fill the
 * same fields of the returned path.
 */
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "Algorithms/Online/ImagingModel.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

using Path = struct_local_pair_to_voxel_path;

// Lengths are compared first, so std::equal never reads past the end of sb; the cast to unsigned
// char keeps std::tolower defined for negative char values.
bool equalsIgnoringCase(const std::string& a, const char* b)
{
    const std::string sb(b);
    return a.size() == sb.size() && std::equal(a.begin(), a.end(), sb.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Antenna coordinate c (0-based) of antenna a (1-based); missing columns are 0.
double coordinate(const XMat<double>& ants, Eigen::Index a, Eigen::Index c)
{
    return c < ants.cols() ? ants(a - 1, c) : 0.0;
}

struct Pairs {
    Eigen::Index n = 0;
    std::vector<Eigen::Index> tx, rx;
};

// The pair list as antenna numbers, every one checked against the antennas used.
Pairs readPairs(const XMat<double>& pairs, double Nants, const XMat<double>& ants)
{
    if (!(Nants >= 0) || Nants > static_cast<double>(ants.rows()))
        throw MatlabError("PathEstimator: more antennas asked for than Ants_Locations holds");
    Pairs out;
    out.n = pairs.rows();
    if (out.n > 0 && pairs.cols() < 2)
        throw MatlabError("PathEstimator: Ants_Tx_Rx_Pairs must hold a transmit and a receive antenna per row");
    for (Eigen::Index p = 0; p < out.n; ++p) {
        const double t = pairs(p, 0);
        const double r = pairs(p, 1);
        // Each number must be a whole value from 1 to Nants; a NaN fails the range test, and a
        // pair such as (2, 3.5) fails the floor test.
        if (!(t >= 1 && t <= Nants && r >= 1 && r <= Nants) || t != std::floor(t) || r != std::floor(r))
            throw MatlabError("PathEstimator: a pair names an antenna outside the antennas used");
        out.tx.push_back(static_cast<Eigen::Index>(t));
        out.rx.push_back(static_cast<Eigen::Index>(r));
    }
    return out;
}

// Straight-line model: the one-way delay from antenna a to point j is its distance over v, and a
// pair's sample is the sum of both one-way delays times Fs plus 1. For example distances 0.3 and
// 0.5 with v = 1e8 and Fs = 1e9 give (3e-9 + 5e-9) * 1e9 + 1 = 9.
void pointModel(Path& path, const Pairs& pairs, Eigen::Index Na, const XMat<double>& P, const XMat<double>& ants,
                double v, double Fs, Eigen::Index NL, XMat<double>& flags)
{
    const Eigen::Index Np = P.cols();
    XMat<double> Ta(Na, Np, 0.0);
    // Rm is indexed from 1 as (medium, point, antenna); only medium 1 receives distances, and the
    // NL further slices stay 0.
    cube3d<double> Rm(1 + NL, Np, Na, 0.0);
    for (Eigen::Index a = 1; a <= Na; ++a) {
        for (Eigen::Index j = 0; j < Np; ++j) {
            const double dx = P(0, j) - coordinate(ants, a, 0);
            const double dy = P(1, j) - coordinate(ants, a, 1);
            const double dz = P(2, j) - coordinate(ants, a, 2);
            const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
            Ta(a - 1, j) = d / v;
            Rm(1, j + 1, a) = d;
        }
        // Whenever at least one antenna is processed, the in-layer flags passed in are replaced by
        // ones for every point.
        flags = XMat<double>(1, Np, 1.0);
    }
    path.Ts_pair_to_voxel = XMat<double>(pairs.n, Np);
    for (Eigen::Index j = 0; j < Np; ++j)
        for (Eigen::Index p = 0; p < pairs.n; ++p)
            path.Ts_pair_to_voxel(p, j) = (Ta(pairs.tx[p] - 1, j) + Ta(pairs.rx[p] - 1, j)) * Fs + 1;
    path.est_gain_to_point = XMat<double>(pairs.n, Np, 1.0);
    path.inside_cup_validation_mat = XMat<double>(1, flags.size());
    for (Eigen::Index k = 0; k < flags.size(); ++k)
        path.inside_cup_validation_mat.coeffRef(k) = flags.coeff(k) != 0 ? 1.0 : 0.0;
    // Per medium, a pair's path is the transmit antenna's length plus the receive antenna's
    // length, stored under pair number p + 1.
    cube3d<double> Rp(1 + NL, Np, pairs.n, 0.0);
    for (Eigen::Index p = 0; p < pairs.n; ++p)
        for (Eigen::Index j = 1; j <= Np; ++j)
            for (Eigen::Index k = 1; k <= 1 + NL; ++k)
                Rp(k, j, p + 1) = Rm(k, j, pairs.tx[p]) + Rm(k, j, pairs.rx[p]);
    path.r_path_in_each_medium_ant = std::move(Rm);
    path.r_path_in_each_medium_pair = std::move(Rp);
}

// Treats the target as a line through each point along the pipe orientation; a pair's path is the
// shortest route from the transmit antenna to that line and on to the receive antenna, found by
// unfolding both perpendicular distances into one plane.
void pipeModel(Path& path, const Pairs& pairs, Eigen::Index Na, const XMat<double>& P, const XMat<double>& ants,
               double v, double Fs, const XMat<double>& orientation)
{
    const Eigen::Index Np = P.cols();
    if (orientation.rows() < 1 || orientation.cols() < 3)
        throw MatlabError("PathEstimator: the pipe orientation must hold three numbers");
    Eigen::Vector3d o(orientation(0, 0), orientation(0, 1), orientation(0, 2));
    const double norm = o.norm();
    if (!(norm > 0) || !std::isfinite(norm))
        throw MatlabError("PathEstimator: the pipe orientation has no direction");
    o /= norm;
    if (ants.cols() != 3 && Na > 0)
        throw MatlabError("PathEstimator: the pipe model needs antenna rows of x, y and z");
    XMat<double> D(Na, Np);
    std::vector<double> s(static_cast<std::size_t>(Na));
    for (Eigen::Index a = 0; a < Na; ++a) {
        const Eigen::Vector3d A(ants(a, 0), ants(a, 1), ants(a, 2));
        // s[a] is the antenna's position along the pipe; foot is the antenna projected onto the
        // plane through the origin normal to the pipe, where D measures its distance to the
        // point's own projection.
        s[a] = o.dot(A);
        const Eigen::Vector3d foot = A - s[a] * o;
        for (Eigen::Index j = 0; j < Np; ++j) {
            const Eigen::Vector3d p(P(0, j), P(1, j), P(2, j));
            const Eigen::Vector3d q = p - o.dot(p) * o;
            D(a, j) = (q - foot).norm();
        }
    }
    path.Ts_pair_to_voxel = XMat<double>(pairs.n, Np);
    for (Eigen::Index j = 0; j < Np; ++j)
        for (Eigen::Index p = 0; p < pairs.n; ++p) {
            const Eigen::Index t = pairs.tx[p] - 1;
            const Eigen::Index r = pairs.rx[p] - 1;
            // Example: perpendicular distances 0.3 and 0.4 and axial positions 0.5 and 0.2 give
            // sqrt(0.7^2 + 0.3^2) = sqrt(0.58), about 0.762 of path length.
            const double across = D(t, j) + D(r, j);
            const double along = s[t] - s[r];
            path.Ts_pair_to_voxel(p, j) = std::sqrt(across * across + along * along) / v * Fs + 1;
        }
    path.est_gain_to_point = XMat<double>(pairs.n, Np, 1.0);
    path.inside_cup_validation_mat = XMat<double>(1, Np, 1.0);
    path.r_path_in_each_medium_ant = cube3d<double>(0, 0, 0);
    path.r_path_in_each_medium_pair = cube3d<double>(0, 0, 0);
}

} // namespace

// The second argument is not read; Nants is truncated to a whole antenna count only after
// readPairs has checked it.
struct_local_pair_to_voxel_path PathEstimator(double Nants, double, const XMat<double>& X, const XMat<double>& Y,
                                              const XMat<double>& Z, const struct_Cfg& Cfg,
                                              const struct_GeneratedData& GeneratedData, const struct_C& C,
                                              const struct_TargetModel& TargetModel)
{
    const XMat<double>& ants = GeneratedData.Ants_Locations;
    const Pairs pairs = readPairs(GeneratedData.Ants_Tx_Rx_Pairs, Nants, ants);
    const auto Na = static_cast<Eigen::Index>(Nants);
    if (X.size() != Y.size() || X.size() != Z.size())
        throw MatlabError("Horzcat: all matrix columns must be the same");
    XMat<double> P(3, X.size());
    for (Eigen::Index j = 0; j < X.size(); ++j) {
        P(0, j) = X.coeff(j);
        P(1, j) = Y.coeff(j);
        P(2, j) = Z.coeff(j);
    }
    XMat<double> flags = isPointInInnerLayer(XMat<double>(P.transpose()), Cfg.Layers, true);
    flags.resize(1, flags.size());
    // Velocity in the inner medium: a relative permittivity of 4 halves the vacuum velocity.
    const double v = C.Vacuum_Velocity / std::sqrt(Cfg.Common.InnerMediumEpsR);
    const double Fs = GeneratedData.FreqToTime.Fs;
    const auto NL = static_cast<Eigen::Index>(Cfg.Layers.size());

    Path path;
    const std::string& type = TargetModel.Type;
    if (equalsIgnoringCase(type, "Pipe")) {
        // The pipe path has no layered or ray-traced form, so any layer or the ray tracer is
        // refused.
        if (Cfg.RayParams.RayTracerEnable || NL > 0)
            throw MatlabError("Pipe model cannot operate with ray tracer or multiple layers (hold on.. we are still "
                              "working on it)");
        pipeModel(path, pairs, Na, P, ants, v, Fs, TargetModel.PipeOrientation);
    } else if (type.empty() || equalsIgnoringCase(type, "GenericReflector")) {
        pointModel(path, pairs, Na, P, ants, v, Fs, NL, flags);
    } else {
        throw MatlabError("Unknown TargetModel.Type");
    }
    // With inside-cup validation off, the validity row from either model is replaced by ones for
    // every point.
    if (!Cfg.Common.flag_inside_cup_validation)
        path.inside_cup_validation_mat = XMat<double>(1, P.cols(), 1.0);
    return path;
}
