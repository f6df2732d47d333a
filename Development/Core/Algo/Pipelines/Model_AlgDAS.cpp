/*
 * Forms delay-and-sum images from a frequency-domain measurement. Model_AlgDAS calibrates the
 * measurement element by element and turns it into time signals. For each chunk of a region's
 * voxels it then takes each pair's delay to each voxel and samples the signals there by linear
 * interpolation (Func_CalcSignalValueInTime_AllPairs). It masks and weights those samples and sums
 * them per antenna group into numerators A and weights D. When prepared tables cover the whole
 * region with one group and unit weights, DasTableKernel computes the same sums in one call. Each
 * voxel is then npg * A / D, reshaped to the arena grid, and the workspace overload reuses the
 * caller's buffers and threads across frames.
 */
#include "Core/Algo/Pipelines/PipelineSteps.h"

#include <cmath>
#include <string>
#include <vector>

#include "Core/Algo/Source/Pipelines.h"
#include "Core/Algo/Source/Runtime.h"
#include "Core/Algo/Source/SignalChain.h"

namespace Xalgo {

namespace {

// Small margin added before truncating a voxel count computed in doubles, so a count that should
// be whole but lands just under it is not cut one short.
constexpr double kDasEps = 2.220446049250313e-15;

// A chunk size that is not a whole number of at least 1 would never advance
// or would cut voxels apart.
void CheckVoxelThreshold(double chunk)
{
    // The negated comparison makes NaN fail as well, since NaN >= 1.0 is false.
    if (!(chunk >= 1.0) || chunk != std::floor(chunk) || chunk > 1e15)
        error("DAS.voxelThreshold must be a whole number of voxels of at least 1, not " + std::to_string(chunk));
}

bool Holds(const XMatD& m, Eigen::Index rows, Eigen::Index cols) { return m.rows() == rows && m.cols() == cols; }

}  // namespace

// Each entry linearly interpolates row p between the 1-based samples at trunc(x) and ceil(x). For
// x = 3.25 it returns s3 + (s4 - s3) * 0.25, read from 0-based columns 2 and 3. A whole x gives
// that sample exactly because lo equals hi. The final flag is not read.
XMatC Func_CalcSignalValueInTime_AllPairs(const XMatC& signals, const XMatD& positions, bool)
{
    XMatC result(static_cast<std::uint64_t>(positions.rows()), static_cast<std::uint64_t>(positions.cols()));
    const double cols = static_cast<double>(signals.cols());
    const Eigen::Index R = signals.rows();
    for (Eigen::Index v = 0; v < positions.cols(); ++v)
        for (Eigen::Index p = 0; p < positions.rows(); ++p) {
            const double x = positions(p, v);
            // Negative and NaN positions fail the lo >= 1 test below and yield 0, so trunc versus
            // floor never matters for the result.
            const double lo = std::trunc(x);
            const double hi = std::ceil(x);
            // Row p of the signals only; a position that is not inside it
            // samples nothing.
            if (!(lo >= 1.0) || !(hi <= cols) || p >= R) {
                result(p, v) = {0.0, 0.0};
                continue;
            }
            const std::complex<double> a = signals(p, static_cast<Eigen::Index>(lo) - 1);
            const std::complex<double> b = signals(p, static_cast<Eigen::Index>(hi) - 1);
            result(p, v) = a + (b - a) * (x - lo);
        }
    return result;
}

DasResult Model_AlgDAS(const XMatC& S_mat, const XMatD& Freqs, const struct_Cfg& cfg,
                       const struct_GeneratedData& data, const struct_C& constants, double unused)
{
    // A fresh workspace on each call, so no buffers carry over between calls of this overload.
    FrameWorkspace workspace;
    return Model_AlgDAS(S_mat, Freqs, cfg, data, constants, unused, workspace);
}

DasResult Model_AlgDAS(const XMatC& S_mat, const XMatD& Freqs, const struct_Cfg& cfg,
                       const struct_GeneratedData& data, const struct_C& constants, double,
                       FrameWorkspace& workspace)
{
    const struct_DAS& das = cfg.DAS;
    CheckVoxelThreshold(das.voxelThreshold);
    // Pulse width in samples, with nonpositive values treated as 0. The offset loop below runs s
    // from -W/2 to W/2 in steps of 1. W = 0 gives one pass at 0, W = 4 gives five (-2..2), and W =
    // 3 gives four (-1.5, -0.5, 0.5, 1.5).
    const double W = das.pulse_samples > 0 ? das.pulse_samples : 0.0;
    // Cap on the path-loss weight as an amplitude ratio: a limit of 20 dB gives 10.
    const double gainLimit = std::pow(10.0, das.pathLossComp_GainLimit_dB / 20.0);
    const struct_DASArena& arena = data.DASArena;
    const auto nG = static_cast<Eigen::Index>(data.groups.size());
    const Eigen::Index nP = data.Ants_Tx_Rx_Pairs.rows();
    const double nAnt = static_cast<double>(data.Ants_Locations.rows());
    const Eigen::Index nR = arena.region_loc.rows();
    const double chunk = das.voxelThreshold;
    const double Nfft = data.FreqToTime.Nfft;

    // Group membership, and for each group its pairs in order.
    XMatD G = XMatD::Zero(nG, nP);
    std::vector<std::vector<Eigen::Index>> members(static_cast<std::size_t>(nG));
    for (Eigen::Index g = 0; g < nG; ++g)
        for (Eigen::Index k = 0; k < data.groups[g].org_pairs_ind.size(); ++k) {
            const double p = data.groups[g].org_pairs_ind(k);
            // Pair numbers are 1-based. A NaN or out-of-range entry stops with an error before G
            // is indexed.
            if (!(p >= 1.0 && p <= static_cast<double>(nP)))
                error("Antenna group " + std::to_string(g + 1) + " names pair " + std::to_string(p) + " of " +
                      std::to_string(nP));
            G(g, static_cast<Eigen::Index>(p) - 1) = 1.0;
        }
    for (Eigen::Index g = 0; g < nG; ++g)
        for (Eigen::Index p = 0; p < nP; ++p)
            if (G(g, p) != 0.0)
                members[static_cast<std::size_t>(g)].push_back(p);
    // Only a single group is handled past this point. Two or more groups throw the
    // scalar-conversion message.
    if (nG > 1)
        throw static_cast<const char*>(Msg::kScalarConversion);
    // With one group, npg is that group's count of distinct pairs and scales every image value.
    // With no groups it is NaN.
    const double npg = nG == 0 ? std::nan("") : G.sum();

    const Eigen::Index nV = static_cast<Eigen::Index>(arena.xi.size());
    // A accumulates complex sample sums and D the summed gains plus the Wiener term, per group and
    // voxel. Voxels no region visits keep 0 in both.
    XMatC A = XMatC::Zero(nG, nV);
    XMatD D = XMatD::Zero(nG, nV);
    const XMatC Q = XMatC::Zero(nG, nV);

    // Only region 0 is imaged: reaching the second region raises an error.
    for (Eigen::Index r = 0; r < nR; ++r) {
        if (r == 1)
            error("This mode is not supported in current Zevide2d imp");
        // A region without an index list gets an empty one, so n is 0 and no chunk runs.
        XMatD inds = arena.calib_region_inds.size() > static_cast<std::size_t>(r) ? arena.calib_region_inds[r]
                                                                                   : XMatD();
        // The element count: a 1 x 0 list holds no voxel.
        const Eigen::Index n = inds.size();
        const XMatC& calib = data.Ant_sim_calib.CalibFactorPerRegion;
        if (calib.rows() != S_mat.rows() || calib.cols() != S_mat.cols())
            error("The calibration factors are " + std::to_string(calib.rows()) + "x" + std::to_string(calib.cols()) +
                  " for a " + std::to_string(S_mat.rows()) + "x" + std::to_string(S_mat.cols()) + " measurement");
        if (S_mat.rows() != nP)
            error("The measurement has " + std::to_string(S_mat.rows()) + " pairs, the imaging database " +
                  std::to_string(nP));
        // The calibrated measurement lives in the workspace so its storage is reused between
        // frames. Calibration and measurement are multiplied by linear index, which is why their
        // shapes must match.
        XMatC& S = workspace.calibrated;
        S.resize(S_mat.rows(), S_mat.cols());
        for (Eigen::Index k = 0; k < S.size(); ++k)
            S(k) = S_mat(k) * calib(k);
        // Fills workspace.timeSignals, read below as T with one row per pair. The table paths
        // further require it to have Nfft columns.
        TimeDomainFromS(S, Freqs, cfg.FreqToTime.Window, Nfft, cfg.FreqToTime.TimeDomainMethod, false,
                        workspace.time, workspace.timeSignals, workspace.freqToTime);
        const XMatC& T = workspace.timeSignals;
        for (Eigen::Index k = 0; k < inds.size(); ++k)
            if (!(inds(k) >= 1.0 && inds(k) <= static_cast<double>(nV)))
                error("Region voxel " + std::to_string(inds(k)) + " is outside the arena's " + std::to_string(nV));

        // One chunk spans the whole region and there is one region. The prepared tables are
        // checked against all n region voxels, so they can apply only in this case.
        const bool singleChunk = chunk > static_cast<double>(n) && nR == 1;
        const struct_pair_to_voxel_path& prepared = arena.pair_to_voxel_path;
        // The prepared tables exist only for some engines and settings: use
        // them only when they cover this region's pairs and voxels.
        const bool usePrepared = singleChunk && Holds(prepared.Ts_pair_to_voxel, nP, n) &&
                                 Holds(prepared.est_gain_to_point, nP, n);
        // The index and slope tables carry no pulse offset, so they are used only when W is 0 and
        // each delay has a single sampling position.
        const bool useTables = usePrepared && W == 0.0 && Holds(arena.idx_low, nP, n) &&
                               Holds(arena.idx_hi, nP, n) && Holds(arena.slope, nP, n) &&
                               T.rows() == nP && static_cast<double>(T.cols()) == Nfft;
        // Weights are 1 when path-loss compensation is off or the ray tracer is on. Otherwise each
        // sample gets an inverse-gain weight below.
        const bool unitWeight = das.pathLossComp_Mode == 0.0 || cfg.RayParams.RayTracerEnable;

        // Fast path: the kernel fills one row of numerators and weights for all n voxels, and
        // these are added into group 0. The continue then skips the chunk loop for this region.
        if (useTables && unitWeight && nG == 1 && das.flag_use_coherent_factor == 0.0) {
            DasTables t;
            t.signals = &T;
            t.delays = &prepared.Ts_pair_to_voxel;
            t.idxLow = &arena.idx_low;
            t.idxHigh = &arena.idx_hi;
            t.slope = &arena.slope;
            t.gain = &prepared.est_gain_to_point;
            const XMatD noMask;
            t.insideMask = cfg.Common.flag_inside_cup_validation > 0 ? &prepared.inside_cup_validation_mat : &noMask;
            t.nfft = Nfft;
            t.wiener = das.wiener_factor;
            XMatC a(1, static_cast<std::uint64_t>(n));
            XMatD d(1, static_cast<std::uint64_t>(n));
            DasTableKernel(t, members[0], 0, n, a.data(), d.data(), 0, &workspace.pool);
            for (Eigen::Index j = 0; j < n; ++j) {
                // When the region holds as many voxels as the arena, position j is used as the
                // voxel itself. Otherwise the 1-based region index is converted.
                const auto v = n == nV ? j : static_cast<Eigen::Index>(inds(j)) - 1;
                A(0, v) += a(j);
                D(0, v) += d(j);
            }
            continue;
        }

        // Chunks are 1-based and inclusive. n = 10 with chunk 4 gives 1..4, 5..8 and 9..10, so k
        // is 4, 4 and 2.
        for (double Y = 1; Y <= static_cast<double>(n); Y += chunk) {
            const double e = std::min(static_cast<double>(n), Y + chunk - 1);
            const auto k = static_cast<Eigen::Index>(std::trunc(e - Y + 1 + kDasEps));
            const auto y0 = static_cast<Eigen::Index>(Y) - 1;
            XMatD x(1, static_cast<std::uint64_t>(k)), y(x), z(x);
            std::vector<Eigen::Index> ci(static_cast<std::size_t>(k));
            for (Eigen::Index j = 0; j < k; ++j) {
                ci[static_cast<std::size_t>(j)] = static_cast<Eigen::Index>(inds(y0 + j)) - 1;
                x(j) = arena.xi_arena_vec(ci[static_cast<std::size_t>(j)]);
                y(j) = arena.yi_arena_vec(ci[static_cast<std::size_t>(j)]);
                z(j) = arena.zi_arena_vec(ci[static_cast<std::size_t>(j)]);
            }
            // The prepared struct is taken whole, and the shape check below accepts it only when
            // it covers exactly this chunk. Otherwise delays and gains are estimated for the
            // chunk's points.
            const struct_pair_to_voxel_path path =
                usePrepared ? prepared
                            : PathEstimator(nAnt, static_cast<double>(k), x, y, z, cfg, data, constants);
            const XMatD& Ts = path.Ts_pair_to_voxel;
            const XMatD& gain = path.est_gain_to_point;
            if (!Holds(Ts, nP, k) || !Holds(gain, nP, k))
                error("The path tables do not hold " + std::to_string(nP) + " pairs by " + std::to_string(k) +
                      " voxels");

            XMatD weight;  // empty: the scalar 1
            std::vector<bool> validity(static_cast<std::size_t>(k), true);
            if (!unitWeight) {
                weight.resize(nP, k);
                for (Eigen::Index j = 0; j < k; ++j) {
                    int usable = 0;
                    for (Eigen::Index p = 0; p < nP; ++p) {
                        const double g = gain(p, j);
                        // A zero gain gives weight 0 instead of an infinite inverse. With an
                        // inversion factor of 2, g = 0.5 gives 4, while g = 0.01 gives 10000,
                        // which is cut to gainLimit.
                        weight(p, j) = g == 0.0 ? 0.0 : std::min(gainLimit, std::pow(g, -das.pathLossComp_InversionFactor));
                        usable += weight(p, j) != 0.0 ? 1 : 0;
                    }
                    // A voxel with fewer nonzero-weight pairs than the threshold adds nothing to
                    // A, but its weights still go into D. With unit weights every voxel stays
                    // valid.
                    validity[static_cast<std::size_t>(j)] = usable >= das.NumberOfPairsThreshold;
                }
            }
            const XMatD& inside = path.inside_cup_validation_mat;
            const bool masked = cfg.Common.flag_inside_cup_validation > 0;
            if (masked && !(inside.cols() == k && (inside.rows() == 1 || inside.rows() == nP)))
                error("The inside mask does not cover the chunk's voxels");

            for (double s = -W / 2; s <= W / 2; s += 1.0) {
                XMatD P(static_cast<std::uint64_t>(nP), static_cast<std::uint64_t>(k));
                XMatD M(P);
                for (Eigen::Index j = 0; j < k; ++j)
                    for (Eigen::Index p = 0; p < nP; ++p) {
                        const double pos = std::min(Ts(p, j) + s, Nfft);
                        // The later sample of a delay above Nfft - 1 lies
                        // past the signal: such a delay is invalid.
                        double m = pos >= 1.0 && pos <= Nfft - 1 ? 1.0 : 0.0;
                        if (masked)
                            m *= inside.rows() == 1 ? inside(0, j) : inside(p, j);
                        M(p, j) = m;
                        // Adding 1 turns the 0-based delay into the sampler's 1-based position, so
                        // a valid pos of 1..Nfft-1 reads columns within Nfft. Masked entries point
                        // at position 1, and M zeroes their samples below.
                        P(p, j) = pos * m + 1.0;
                        if (m == 0.0)
                            P(p, j) = 1.0;
                    }
                XMatC V;
                // Reached only when the fast path was refused for weights, group count or coherent
                // factor. W is 0 here, so the stored indices and slope stand for the single
                // offset.
                if (useTables) {
                    V.resize(nP, k);
                    for (Eigen::Index q = 0; q < V.size(); ++q)
                        V(q) = T(static_cast<Eigen::Index>(arena.idx_hi(q)) - 1) * arena.slope(q) +
                               T(static_cast<Eigen::Index>(arena.idx_low(q)) - 1) * (1.0 - arena.slope(q));
                } else {
                    V = Func_CalcSignalValueInTime_AllPairs(T, P, true);
                }
                for (Eigen::Index q = 0; q < V.size(); ++q) {
                    V(q) *= M(q);
                    if (weight.size() > 0)
                        V(q) *= weight(q);
                }
                // Summing over each group's pairs turns the nP x k samples into one value per
                // group and voxel. d sums the gains, weighted like the samples when weights apply.
                const XMatC a = G.cast<std::complex<double>>() * V;
                const XMatD d = G * (weight.size() > 0 ? XMatD(gain.cwiseProduct(weight)) : gain);
                const bool byPosition = k == nV && weight.size() == 0;
                for (Eigen::Index j = 0; j < k; ++j) {
                    const Eigen::Index v = byPosition ? j : ci[static_cast<std::size_t>(j)];
                    for (Eigen::Index g = 0; g < nG; ++g) {
                        if (validity[static_cast<std::size_t>(j)])
                            A(g, v) += a(g, j);
                        // The Wiener term is added once per group, voxel and pulse offset, so with
                        // W = 4 a voxel's D gains five of them.
                        D(g, v) += d(g, j) + das.wiener_factor;
                    }
                }
                // A nonzero coherent-factor flag stops with an error once the first offset's sums
                // are in.
                if (das.flag_use_coherent_factor != 0.0)
                    error(Msg::kNotSupportedCurrently);
            }
        }
    }

    CellArray<CubeC> images;
    for (Eigen::Index g = 0; g < nG; ++g) {
        XMatC row(1, static_cast<std::uint64_t>(nV));
        for (Eigen::Index v = 0; v < nV; ++v) {
            // For example, npg = 8, A = 2 and D = 4 give 4, while a voxel whose D is zero gives an
            // infinite or NaN value. With a pulse width the principal complex square root is
            // taken.
            row(v) = npg * A(g, v) / D(g, v);
            if (W > 0)
                row(v) = std::sqrt(row(v));
        }
        // Cells are numbered from 1, so group g fills cell g + 1, shaped like the arena grid.
        images(static_cast<std::uint64_t>(g + 1)) = reshape(row, arena.xi.d1, arena.xi.d2, arena.xi.d3);
    }
    CellArray<CubeC> quality;
    (void)Q;
    return DasResult(images, quality, arena.xi_region, arena.yi_region, arena.zi_region, arena.xi, arena.yi, arena.zi,
                     data.groups, XMatC());
}

}  // namespace Xalgo
