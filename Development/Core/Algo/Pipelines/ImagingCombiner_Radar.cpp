/*
 * Forms a complex delay-and-sum radar image on an angle-angle-range grid built from Arena.axis. A
 * call with init runs Prepare, which stores into data.Radar.Interpolator two sample indices and an
 * interpolation slope per pair and voxel, plus optional apodization weights. Later calls read one
 * measurement's time-domain signals through those tables, interpolate linearly, weight, sum over
 * pairs and scale by range. The grid and the stored tables must match between the init call and
 * the imaging calls.
 */
#include "Core/Algo/Source/Pipelines.h"

#include <cmath>
#include <string>

#include "Core/Algo/Pipelines/PipelineSteps.h"
#include "Core/Algo/Source/Runtime.h"

namespace Xalgo {

namespace {

constexpr double kEps = 2.220446049250313e-16;
// The table index of a pair and voxel whose delay lies outside the sampled window.
constexpr double kOutsideWindow = 0;

// Computes pair delays once, on a sphere of radius Dome or of the mid range when no dome is set,
// at angles xi (index i) and yi (index j). Range enters later through zs.
void Prepare(const struct_Cfg& cfg, struct_GeneratedData& data, const struct_C& constants, const XMatD& xi,
             const XMatD& yi, const XMatD& zs, const XMatD& zi)
{
    const Eigen::Index nx = xi.size(), ny = yi.size(), nz = zi.size();
    const double nAnt = static_cast<double>(data.Ants_Locations.rows());
    double r0;
    if (cfg.Radar.Dome.size() > 0)
        r0 = static_cast<double>(cfg.Radar.Dome);
    else
        r0 = nz > 0 ? (zi(0) + zi(nz - 1)) * 0.5 : std::nan("");
    XMatD x(1, static_cast<std::uint64_t>(nx * ny)), y(x), z(x);
    for (Eigen::Index j = 0; j < ny; ++j)
        for (Eigen::Index i = 0; i < nx; ++i) {
            const Eigen::Index m = i + j * nx;
            x(m) = r0 * std::sin(xi(i));
            y(m) = r0 * std::cos(xi(i)) * std::sin(yi(j));
            z(m) = r0 * std::cos(xi(i)) * std::cos(yi(j));
        }
    XMatD Ts = PathEstimator(nAnt, static_cast<double>(nx * ny), x, y, z, cfg, data, constants).Ts_pair_to_voxel;
    if (Ts.rows() > 0)
        Ts.rowwise() -= Ts.colwise().mean();
    const Eigen::Index nPairs = data.Ants_Tx_Rx_Pairs.rows();
    const double Nfft = data.FreqToTime.Nfft;
    const Eigen::Index nV = nx * ny * nz;
    XMatD ceilIdx(static_cast<std::uint64_t>(nPairs), static_cast<std::uint64_t>(nV));
    XMatD floorIdx(ceilIdx), slope(ceilIdx);
    // Delays count samples from the first one (delay 0 reads sample 1). A delay
    // outside the sampled window gets the index 0 in both tables: the signals
    // are periodic in the window, so nothing beyond it is worth extrapolating.
    for (Eigen::Index p = 0; p < nPairs; ++p)
        for (Eigen::Index k = 0; k < nz; ++k)
            for (Eigen::Index m = 0; m < nx * ny; ++m) {
                const Eigen::Index v = m + k * nx * ny;
                const double q = zs(k) + Ts(p, m);
                if (!(q >= 0 && q <= Nfft - 1)) {
                    slope(p, v) = ceilIdx(p, v) = floorIdx(p, v) = kOutsideWindow;
                    continue;
                }
                // Worked case with 4 pairs, p = 0 and q = 2.3: Xq = 3.3, hi = 4, lo = 3, slope
                // about 0.3, ceil index 13 and floor index 9, so sample 3 gets weight 0.7 and
                // sample 4 gets 0.3. The clamps keep both indices between 1 and Nfft; q = 0 gives
                // lo = 1, hi = 2 and slope 0.
                const double Xq = q + 1;
                const double hi = std::max(std::min(std::ceil(Xq), Nfft), 2.0);
                const double lo = std::min(std::max(std::trunc(Xq), 1.0), Nfft - 1);
                slope(p, v) = (q - (lo - 1)) / (hi - lo + 1e-6);
                // Builds a linear 1-based index into the signal matrix, stored column-major with
                // one row per pair: (sample - 1) * nPairs + pair.
                ceilIdx(p, v) = (hi - 1) * static_cast<double>(nPairs) + static_cast<double>(p + 1);
                floorIdx(p, v) = (lo - 1) * static_cast<double>(nPairs) + static_cast<double>(p + 1);
            }
    struct_Interpolator& in = data.Radar.Interpolator;
    // Flattens the tables column-major, so entry p + v * nPairs belongs to pair p and voxel v, the
    // order the imaging loop reads.
    in.Xq_ceil = ceilIdx.reshaped(ceilIdx.size(), 1);
    in.Xq_floor = floorIdx.reshaped(floorIdx.size(), 1);
    in.Slope = slope.reshaped(slope.size(), 1);

    const double apod = cfg.Radar.Apodization;
    if (apod > 0) {
        const XMatD& L = data.ants_array.locations;
        const XMatD& pairs = data.Ants_Tx_Rx_Pairs;
        XMatD Pm(static_cast<std::uint64_t>(nPairs), 2);
        for (Eigen::Index p = 0; p < nPairs; ++p) {
            const auto tx = static_cast<Eigen::Index>(pairs(p, 0)) - 1, rx = static_cast<Eigen::Index>(pairs(p, 1)) - 1;
            if (tx < 0 || rx < 0 || tx >= L.rows() || rx >= L.rows() || L.cols() < 2)
                error("Apodization: pair " + std::to_string(p + 1) + " names an antenna the array lacks");
            // A pair's position is the sum of its transmit and receive antenna coordinates.
            Pm(p, 0) = L(tx, 0) + L(rx, 0);
            Pm(p, 1) = L(tx, 1) + L(rx, 1);
        }
        XMatD w = XMatD::Ones(nPairs, 1);
        if (apod == 1.0 && nPairs > 0) {
            XMatD Qm(Pm);
            for (Eigen::Index c = 0; c < 2; ++c) {
                const double mn = Pm.col(c).minCoeff(), mx = Pm.col(c).maxCoeff();
                for (Eigen::Index p = 0; p < nPairs; ++p)
                    Qm(p, c) = 2 * (Pm(p, c) - mn + kEps) / (mx - mn + 2 * kEps) - 1;
            }
            for (Eigen::Index p = 0; p < nPairs; ++p) {
                int cnt = 0;
                for (Eigen::Index o = 0; o < nPairs; ++o)
                    cnt += Qm(o, 0) == Qm(p, 0) && Qm(o, 1) == Qm(p, 1) ? 1 : 0;
                // The taper falls to 0.25 per axis at the edges. Pairs sharing a position split
                // their weight, so two coincident pairs each get half.
                w(p) = (1 - 0.75 * std::abs(Qm(p, 0))) * (1 - 0.75 * std::abs(Qm(p, 1))) / std::max(cnt, 1);
            }
        }
        // Scales the weights to unit RMS; any other positive Apodization keeps all ones.
        data.Radar.win = w / std::sqrt(w.squaredNorm() / static_cast<double>(std::max<Eigen::Index>(nPairs, 1)));
    }
    if (cfg.Radar.LimitImageToXYZ.size() > 0)
        error("Not supported in current Zevide2D implementation");
    // Clears any arena mask, so the imaging call skips the mask step.
    data.Radar.ArenaMask = CubeD();
}

}  // namespace

RadarImage ImagingCombiner_Radar(const XMat<struct_Measurements>& measurements, int index, const struct_Cfg& cfg,
                                 struct_GeneratedData& data, const struct_C& constants, bool init)
{
    const XMatD& axis = cfg.Arena.axis;
    if (axis.size() < 6)
        error("Arena.axis needs six values (first axis, second axis and range limits)");
    const XMatD xi = colon(axis(0), cfg.Arena.xi_res, axis(1));
    const XMatD yi = colon(axis(2), cfg.Arena.yi_res, axis(3));
    const XMatD zi = colon(axis(4), cfg.Arena.zi_res, axis(5));
    const Eigen::Index nx = xi.size(), ny = yi.size(), nz = zi.size();
    const double n = std::sqrt(cfg.Common.InnerMediumEpsR);
    const double c = constants.Vacuum_Velocity;
    const double Fs = data.FreqToTime.Fs;
    XMatD zs(1, static_cast<std::uint64_t>(nz));
    for (Eigen::Index k = 0; k < nz; ++k)
        zs(k) = ((zi(k) / c) * n) * 2 * Fs;
    if (init) {
        Prepare(cfg, data, constants, xi, yi, zs, zi);
        return RadarImage();
    }

    // index is 1-based.
    if (index < 1 || index > measurements.size())
        error("Radar image of measurement " + std::to_string(index) + " of " + std::to_string(measurements.size()));
    const XMatC& S = measurements(index - 1).S_mat_td;
    const struct_Interpolator& in = data.Radar.Interpolator;
    const Eigen::Index entries = in.Slope.size();
    if (in.Xq_floor.size() != entries || in.Xq_ceil.size() != entries)
        error("The radar interpolation tables differ in size");
    if (entries != S.rows() * nx * ny * nz)
        error(Msg::kReshapeCube);
    // The tables index the signals linearly: refuse signals shorter than the
    // ones they were prepared for.
    for (Eigen::Index e = 0; e < entries; ++e) {
        // Entries marked outside the window skip the range check.
        if (in.Xq_floor(e) == kOutsideWindow && in.Xq_ceil(e) == kOutsideWindow)
            continue;
        if (!(in.Xq_floor(e) >= 1 && in.Xq_ceil(e) >= 1 && in.Xq_floor(e) <= static_cast<double>(S.size()) &&
              in.Xq_ceil(e) <= static_cast<double>(S.size())))
            error("The radar tables address sample " + std::to_string(std::max(in.Xq_floor(e), in.Xq_ceil(e))) +
                  " of signals holding " + std::to_string(S.size()));
    }
    const Eigen::Index nP = S.rows();
    const bool apod = cfg.Radar.Apodization > 0;
    const XMatD& win = data.Radar.win;
    // The weights must form a vector with at least one entry per pair.
    if (apod && (win.size() != std::max(win.rows(), win.cols()) || win.size() < nP))
        error("Error! this implementation does not support non vector apodization window");
    CubeC I(static_cast<std::uint64_t>(nx), static_cast<std::uint64_t>(ny), static_cast<std::uint64_t>(nz));
    for (Eigen::Index v = 0; v < nx * ny * nz; ++v) {
        std::complex<double> a{0.0, 0.0};
        for (Eigen::Index p = 0; p < nP; ++p) {
            // Matches the flattened table order: entry v * nP + p.
            const Eigen::Index e = v * nP + p;
            if (in.Xq_floor(e) == kOutsideWindow)
                continue;
            std::complex<double> y = S(static_cast<Eigen::Index>(in.Xq_floor(e)) - 1) * (1 - in.Slope(e)) +
                                     S(static_cast<Eigen::Index>(in.Xq_ceil(e)) - 1) * in.Slope(e);
            if (apod)
                y *= win(p);
            a += y;
        }
        I[static_cast<std::size_t>(v)] = a;
    }
    const CubeD& mask = data.Radar.ArenaMask;
    if (mask.size() > 0) {
        if (mask.size() < I.size())
            error("The radar arena mask is smaller than the image");
        for (std::size_t v = 0; v < I.size(); ++v)
            I[v] *= mask[v];
    }
    // Multiplies each range slice by R^f; for example, f = 2 and R = 3 give a factor of 9.
    const double f = cfg.Radar.spaceLossInversionFactor;
    if (f != 0.0)
        for (Eigen::Index k = 0; k < nz; ++k) {
            const double s = std::pow(zi(k), f);
            for (Eigen::Index m = 0; m < nx * ny; ++m)
                I[static_cast<std::size_t>(m + k * nx * ny)] *= s;
        }
    // Quality is all ones, and the last element is an empty cell array.
    CubeC quality(I.d1, I.d2, I.d3, std::complex<double>(1.0, 0.0));
    return RadarImage(std::move(I), std::move(quality), xi, yi, zi, CellArray<double>());
}

}  // namespace Xalgo
