/*
 * Images a spherical grid of theta, phi and range by delay-and-sum over antenna pairs. The first
 * call checks its inputs and stores in GeneratedData.Radar per-pair sample tables (float linear
 * indices and 16-bit fractions), pair weights and an optional box mask. Each later call
 * interpolates one buffered measurement through those tables in blocks of voxels, sums the
 * weighted pairs per voxel, then optionally normalises, masks and scales by range. Table entries
 * run pair fastest, then theta, phi and range, the column-major order of the image cube, so voxel
 * v's entries start at v times the pair count.
 */
#include <algorithm>
#include <cassert>
#include <cmath>

#include "Algorithms/Online/ImagingModel.h"
#include "Algorithms/Online/Model/HeldSignal.h"
#include "Algorithms/Runtime/Construction.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

using Complex = std::complex<double>;
using Result = std::tuple<cube3d<Complex>, cube3d<double>, XMat<double>, XMat<double>, XMat<double>,
                          CellArray<EmptyMatrix>, struct_GeneratedData&>;

// Sample indices are whole numbers held in single precision: exact up to 2^24.
constexpr double kExactSingleIndices = 16777216.0;

// The spherical grid: theta, phi and range rows.
struct Grid {
    // xi and yi are the angle axes that pointAt reads as theta and phi in radians; zi holds the
    // ranges.
    XMat<double> xi, yi, zi;
    Eigen::Index nx = 0, ny = 0, nz = 0;
    Eigen::Index directions() const { return nx * ny; }
    Eigen::Index voxels() const { return nx * ny * nz; }
};

Grid gridOf(const struct_Arena& Arena)
{
    const XMat<double>& a = Arena.axis;
    if (a.size() < 6)
        throw MatlabError("ImagingCombiner_Radar: Arena.axis must hold six limits");
    Grid g;
    // Arena.axis is read 1-based: elements 1 and 2 bound theta, 3 and 4 phi, 5 and 6 range, each
    // stepped by its own resolution.
    g.xi = colon(a(1), Arena.xi_res, a(2));
    g.yi = colon(a(3), Arena.yi_res, a(4));
    g.zi = colon(a(5), Arena.zi_res, a(6));
    g.nx = g.xi.size();
    g.ny = g.yi.size();
    g.nz = g.zi.size();
    return g;
}

// The Cartesian point at angles theta, phi (radians) and range R.
Eigen::Vector3d pointAt(double theta, double phi, double R)
{
    // Theta tilts from the z axis toward x and phi turns in the y-z plane: theta = phi = 0 gives
    // (0, 0, R).
    return {R * std::sin(theta), R * std::cos(theta) * std::sin(phi), R * std::cos(theta) * std::cos(phi)};
}

// Everything the tables need that outside input can break, checked before
// anything of GeneratedData.Radar is written.
void checkTableInputs(const struct_Cfg& Cfg, const struct_GeneratedData& GD, const Grid& g)
{
    const auto P = static_cast<double>(GD.Ants_Tx_Rx_Pairs.rows());
    // About 90 pair-voxel entries per kilobyte: 100 pairs over 9000 voxels estimate 10000 KB,
    // which must stay below the limit.
    if (static_cast<double>(g.voxels()) * P / 90 >= Cfg.Common.voxelPreCalculateMemoryKB)
        throw MatlabError("Memory restriction error in radar mode");
    if (g.voxels() == 0)
        throw MatlabError("ImagingCombiner_Radar: the arena holds no voxels");
    if (P == 0)
        throw MatlabError("ImagingCombiner_Radar: there are no antenna pairs to image");
    const double Nfft = GD.FreqToTime.Nfft;
    // The negated test also rejects NaN.
    if (!(Nfft >= 2) || Nfft != std::trunc(Nfft))
        throw MatlabError("ImagingCombiner_Radar: FreqToTime.Nfft must be a whole number of at least two samples");
    if (P * Nfft > kExactSingleIndices)
        throw MatlabError("ImagingCombiner_Radar: pairs x Nfft above 2^24 cannot be held as single-precision indices");
    if (Cfg.Radar.Dome.size() > 1)
        throw MatlabError("ImagingCombiner_Radar: Cfg.Radar.Dome must be empty or hold one range");
    const XMat<double>& L = Cfg.Radar.LimitImageToXYZ;
    if (L.size() != 0 && L.size() != 6)
        throw MatlabError("ImagingCombiner_Radar: Cfg.Radar.LimitImageToXYZ must be empty or hold six bounds");
    if (Cfg.Radar.Apodization.Mode > 0) {
        const XMat<double>& locations = GD.ants_array.locations;
        const XMat<double>& pairs = GD.Ants_Tx_Rx_Pairs;
        // pairWeights reads x and y of both antennas of each pair, so every entry must name a row
        // of locations.
        for (Eigen::Index k = 0; k < pairs.size(); ++k) {
            const double a = pairs.coeff(k);
            if (!(a >= 1 && a <= static_cast<double>(locations.rows())) || locations.cols() < 2)
                throw MatlabError(
                    "ImagingCombiner_Radar: a pair names an antenna without x and y in ants_array.locations");
        }
    }
}

// Saturated rather than wrapped: a position before the first sample reads it,
// one at or beyond Nfft reads (almost) the last.
unsigned short fractionOf(float fraction)
{
    const float scaled = fraction * 65536.0f;
    // Negative fractions (positions raised to sample 1) and NaN give 0; 0.25 gives 16384; 1 or
    // more gives 65535.
    if (!(scaled > 0))
        return 0;
    return scaled >= 65535.0f ? 65535 : static_cast<unsigned short>(scaled);
}

void buildInterpolator(const struct_Cfg& Cfg, const struct_GeneratedData& GD, const struct_C& C, const Grid& g,
                       struct_Interpolator& out)
{
    const Eigen::Index P = GD.Ants_Tx_Rx_Pairs.rows();
    const double Fs = GD.FreqToTime.Fs;
    const double n = std::sqrt(Cfg.Common.InnerMediumEpsR);
    std::vector<double> Rs(static_cast<std::size_t>(g.nz));
    for (Eigen::Index k = 0; k < g.nz; ++k)
        Rs[static_cast<std::size_t>(k)] = g.zi.coeff(k) / C.Vacuum_Velocity * n * 2 * Fs;

    // Pair delays are estimated once per direction at one reference range, the dome radius or the
    // middle of the range axis; each range then adds its own round-trip delay.
    const double R0 = Cfg.Radar.Dome.size() == 1 ? Cfg.Radar.Dome.coeff(0)
                                                 : (g.zi.coeff(0) + g.zi.coeff(g.nz - 1)) * 0.5;
    XMat<double> X(1, g.directions()), Y(1, g.directions()), Z(1, g.directions());
    for (Eigen::Index j = 0; j < g.ny; ++j)
        for (Eigen::Index i = 0; i < g.nx; ++i) {
            const Eigen::Vector3d p = pointAt(g.xi.coeff(i), g.yi.coeff(j), R0);
            const Eigen::Index d = i + g.nx * j;
            X.coeffRef(d) = p.x();
            Y.coeffRef(d) = p.y();
            Z.coeffRef(d) = p.z();
        }
    XMat<double> Ts = PathEstimator(static_cast<double>(GD.Ants_Locations.rows()),
                                    static_cast<double>(g.directions()), X, Y, Z, Cfg, GD, C, struct_TargetModel())
                          .Ts_pair_to_voxel;
    assert(Ts.rows() == P && Ts.cols() == g.directions());
    // Only the pairs' offsets from their mean depend on the direction.
    Ts.rowwise() -= Ts.colwise().mean();

    const auto Ps = static_cast<float>(P);
    const auto top = static_cast<float>(GD.FreqToTime.Nfft - 1);
    XMat<float> index(P * g.voxels(), 1);
    XMat<unsigned short> slope(P * g.voxels(), 1);
    Eigen::Index e = 0;
    for (Eigen::Index k = 0; k < g.nz; ++k)
        for (Eigen::Index d = 0; d < g.directions(); ++d)
            for (Eigen::Index p = 0; p < P; ++p, ++e) {
                const double position = Ts(p, d) + Rs[static_cast<std::size_t>(k)];
                if (!std::isfinite(position))
                    throw MatlabError("ImagingCombiner_Radar: a pair-to-voxel delay is not a finite number");
                const auto pos = static_cast<float>(position);
                // The lower sample is held to [1, Nfft - 1], so its upper neighbour one column on
                // stays inside a signal held to Nfft samples.
                const float H = std::min(std::max(std::floor(pos), 1.0f), top);
                // 1-based index of row p + 1, column H of the column-major pairs x Nfft signal: 4
                // pairs, p = 2 and pos 10.3 give H 10, index 9 * 4 + 3 = 39 and a fraction of
                // 19660 of 65536.
                index.coeffRef(e) = (H - 1.0f) * Ps + static_cast<float>(p + 1);
                slope.coeffRef(e) = fractionOf(pos - H);
            }
    out.Xq_floor = std::move(index);
    out.Slope = std::move(slope);
}

// Pair weights from the pairs' midpoints in x and y (apodization), unit RMS.
XMat<double> pairWeights(const struct_Cfg& Cfg, const struct_GeneratedData& GD)
{
    const XMat<double>& pairs = GD.Ants_Tx_Rx_Pairs;
    const XMat<double>& loc = GD.ants_array.locations;
    const Eigen::Index P = pairs.rows();
    Eigen::MatrixX2d m(P, 2);
    for (Eigen::Index p = 0; p < P; ++p)
        for (Eigen::Index c = 0; c < 2; ++c)
            m(p, c) = loc(static_cast<Eigen::Index>(pairs(p, 0)) - 1, c) +
                      loc(static_cast<Eigen::Index>(pairs(p, 1)) - 1, c);
    // Any apodization mode other than 1 stops here with an error.
    if (Cfg.Radar.Apodization.Mode != 1)
        throw MatlabError("Converting matrix to scalar that is not 1x1");
    constexpr double eps = 2.220446049250313e-16;
    Eigen::MatrixX2d u(P, 2);
    for (Eigen::Index c = 0; c < 2; ++c) {
        const double lo = m.col(c).minCoeff();
        const double hi = m.col(c).maxCoeff();
        // Each axis is mapped onto about [-1, 1]; eps keeps the division finite when all pairs
        // share one coordinate, which then maps to 0.
        u.col(c) = 2 * ((m.col(c).array() - lo + eps) / (hi - lo + 2 * eps)) - 1;
    }
    XMat<double> win(P, 1);
    for (Eigen::Index i = 0; i < P; ++i) {
        double shared = 0;
        for (Eigen::Index j = 0; j < P; ++j)
            shared += u(j, 0) == u(i, 0) && u(j, 1) == u(i, 1) ? 1 : 0;
        // Taper of 1 at the centre down to about 0.25 at each edge, so a corner pair gets about
        // 0.0625 before the division.
        win(i, 0) = (1 - 0.75 * std::abs(u(i, 0))) * (1 - 0.75 * std::abs(u(i, 1))) / shared;
    }
    // Scaled to a root mean square of 1.
    win /= std::sqrt(win.array().square().mean());
    return win;
}

cube3d<unsigned char> arenaMask(const XMat<double>& L, const Grid& g)
{
    // An empty limit gives an empty mask, which the caller takes as no masking.
    if (L.size() == 0)
        return cube3d<unsigned char>(0, 0, 0);
    const auto nx = static_cast<std::uint64_t>(g.nx), ny = static_cast<std::uint64_t>(g.ny),
               nz = static_cast<std::uint64_t>(g.nz);
    cube3d<unsigned char> mask(nx, ny, nz);
    std::size_t v = 0;
    for (Eigen::Index k = 0; k < g.nz; ++k)
        for (Eigen::Index j = 0; j < g.ny; ++j)
            for (Eigen::Index i = 0; i < g.nx; ++i, ++v) {
                const Eigen::Vector3d p = pointAt(g.xi.coeff(i), g.yi.coeff(j), g.zi.coeff(k));
                // 1 inside the closed box L1..L2, L3..L4, L5..L6 of Cartesian bounds, else 0.
                mask[v] = p.x() >= L.coeff(0) && p.x() <= L.coeff(1) && p.y() >= L.coeff(2) && p.y() <= L.coeff(3) &&
                          p.z() >= L.coeff(4) && p.z() <= L.coeff(5);
            }
    return mask;
}

void buildTables(const struct_Cfg& Cfg, struct_GeneratedData& GD, const struct_C& C, const Grid& g)
{
    checkTableInputs(Cfg, GD, g);
    struct_Interpolator tables;
    buildInterpolator(Cfg, GD, C, g, tables);
    struct_Radar& radar = GD.Radar;
    radar.Interpolator = tables;
    radar.win = XMat<double>(GD.Ants_Tx_Rx_Pairs.rows(), 1, 1.0);
    if (Cfg.Radar.Apodization.Mode > 0)
        radar.win = pairWeights(Cfg, GD);
    radar.ArenaMask = arenaMask(Cfg.Radar.LimitImageToXYZ, g);
    // Set last: if anything above throws, isInit stays 0 and the next call builds the tables
    // again.
    radar.isInit = 1;
}

cube3d<Complex> image(const XMat<struct_avgMeasurements>& buffer, const XMat<double>& position,
                      const struct_GeneratedData& GD, const Grid& g)
{
    // position(0) is a 1-based measurement number and is truncated, so 2.7 reads measurement 2; an
    // empty position reads as 0 and is rejected.
    const double at = position.size() > 0 ? position.coeff(0) : 0.0;
    if (!(at >= 1 && at < static_cast<double>(buffer.size()) + 1))
        throw MatlabError("ImagingCombiner_Radar: the position names no measurement of the buffer");
    const XMat<Complex>& S = buffer(static_cast<std::uint64_t>(at)).S_mat_td;
    const Eigen::Index P = GD.Ants_Tx_Rx_Pairs.rows();
    if (S.size() == 0)
        throw MatlabError("ImagingCombiner_Radar: the measurement holds no time-domain signals");
    if (S.rows() != P)
        throw MatlabError("ImagingCombiner_Radar: the time-domain signals need one row per antenna pair");
    const struct_Radar& radar = GD.Radar;
    const XMat<float>& Xq = radar.Interpolator.Xq_floor;
    const XMat<unsigned short>& slope = radar.Interpolator.Slope;
    // Tables of another grid or pair set: the pair sum cannot give one value per voxel.
    if (Xq.size() != P * g.voxels() || slope.size() != Xq.size())
        throw MatlabError("Error. reshape must preserve number of elements!");
    if (radar.win.size() != P)
        throw MatlabError("ImagingCombiner_Radar: the pair weights were built for other antenna pairs");

    XMat<Complex> padded;
    // Signals cut shorter than Nfft are extended so that every table index, up to Nfft, lands
    // inside.
    const XMat<Complex>& Sp = heldToLength(S, GD.FreqToTime.Nfft, padded);
    const Eigen::VectorXcd win = Eigen::Map<const Eigen::VectorXd>(radar.win.data(), P).cast<Complex>();
    cube3d<Complex> img(static_cast<std::uint64_t>(g.nx), static_cast<std::uint64_t>(g.ny),
                        static_cast<std::uint64_t>(g.nz));
    // A block of voxels at a time, so that the samples stay small and in cache
    // instead of one pairs x voxels matrix a frame.
    constexpr Eigen::Index kBlock = 2048;
    XMat<float> xq;
    XMat<unsigned short> w;
    XMat<Complex> out;
    for (Eigen::Index v0 = 0; v0 < g.voxels(); v0 += kBlock) {
        // The last block may be shorter: 5000 voxels give 2048, 2048 and 904.
        const Eigen::Index nb = std::min(kBlock, g.voxels() - v0);
        xq.resize(nb * P, 1);
        w.resize(nb * P, 1);
        std::copy_n(Xq.data() + v0 * P, nb * P, xq.data());
        std::copy_n(slope.data() + v0 * P, nb * P, w.data());
        // out becomes pairs x nb, one column of interpolated pair samples per voxel; its transpose
        // times win gives each voxel's weighted pair sum.
        MexRadarInterp(Sp, xq, static_cast<double>(P), w, out);
        const Eigen::VectorXcd sums = out.transpose() * win;
        std::copy_n(sums.data(), nb, img.data() + v0);
    }
    return img;
}

} // namespace

std::tuple<cube3d<Complex>, cube3d<double>, XMat<double>, XMat<double>, XMat<double>, CellArray<EmptyMatrix>,
           struct_GeneratedData&>
ImagingCombiner_Radar(const XMat<struct_avgMeasurements>& Measurements, const XMat<double>& position,
                      const struct_Cfg& Cfg, struct_GeneratedData& GeneratedData, const struct_C& C)
{
    struct_GeneratedData& GD = GeneratedData;
    const Grid g = gridOf(Cfg.Arena);
    // The first call only builds the tables and returns empty outputs; imaging starts with the
    // next call.
    if (GD.Radar.isInit == 0) {
        buildTables(Cfg, GD, C, g);
        return Result{cube3d<Complex>(0, 0, 0), cube3d<double>(0, 0, 0), XMat<double>(), XMat<double>(),
                      XMat<double>(), CellArray<EmptyMatrix>(), GD};
    }

    cube3d<Complex> img = image(Measurements, position, GD, g);
    const auto P = static_cast<double>(GD.Ants_Tx_Rx_Pairs.rows());
    // Normalisation divides by the pair count, not by the sum of the weights.
    if (Cfg.Radar.normalizeImage)
        for (Complex& v : img)
            v /= P;
    // Each voxel's count is set to the pair count, before and apart from the mask.
    cube3d<double> count(img.size(1), img.size(2), img.size(3), P);
    if (!GD.Radar.ArenaMask.empty())
        img = times(img, GD.Radar.ArenaMask);
    const double f = Cfg.Radar.spaceLossInversionFactor;
    if (f != 0) {
        const std::size_t layer = static_cast<std::size_t>(g.directions());
        for (std::size_t v = 0; v < img.size(); ++v) {
            // Range is the slowest index, so voxel v lies at range v / (nx * ny): with 200
            // directions, voxel 450 uses zi's third range.
            const double R = g.zi.coeff(static_cast<Eigen::Index>(v / layer));
            img[v] *= std::pow(R, f);
            // The image grows as R^f while the count falls as R^(-2f).
            count[v] *= std::pow(R, -2 * f);
        }
    }
    return Result{std::move(img), std::move(count), g.xi, g.yi, g.zi, CellArray<EmptyMatrix>(), GD};
}
