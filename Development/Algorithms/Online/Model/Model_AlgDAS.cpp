/*
 * Forms a delay-and-sum image and a quality cube for each group of antenna pairs over the arena's
 * voxels. The first call resets the arena and image mask and, when there is a single region whose
 * path estimate fits the memory budget and pulse_samples is 0, stores 16-bit sample index and
 * fraction tables for its voxels. Later calls take one buffered measurement and, region by region,
 * interpolate every pair at each listed voxel, either from those tables in blocks of voxels or
 * from delays computed in memory-bounded chunks. Group sums and weights add into thread-local G x
 * V accumulators, which are divided at the end into one image per group.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Algorithms/Online/ImagingModel.h"
#include "Algorithms/Online/MeasurementPreprocessing.h"
#include "Algorithms/Online/Model/HeldSignal.h"
#include "Algorithms/Runtime/MatlabError.h"
#include "Libraries/Infra/WorkerPool.h"

namespace {

using Complex = std::complex<double>;
using DasResult = std::tuple<CellArray<cube3d<Complex>>, CellArray<cube3d<double>>, XMat<double>, XMat<double>,
                          XMat<double>, CellArray<struct_groups>, XMat<Complex>, struct_GeneratedData&>;

// True when voxel weights come from the path's estimated gains rather than from each group's pair
// count.
bool gainNormaliser(const struct_Cfg& Cfg)
{
    return Cfg.DAS.pathLossComp_Mode != 0 || Cfg.RayParams.RayTracerEnable;
}

[[noreturn]] void delayNotANumber()
{
    throw MatlabError("Model_AlgDAS: a pair-to-voxel delay is not a finite number");
}

// The voxels of region 1 as stored by the reset: coordinates at the voxel numbers.
XMat<double> pick(const XMat<double>& v, const XMat<double>& numbers)
{
    XMat<double> out(1, numbers.size());
    for (Eigen::Index k = 0; k < numbers.size(); ++k) {
        const double n = numbers.coeff(k);
        if (!(n >= 1 && n <= static_cast<double>(v.size())))
            throw MatlabError("Model_AlgDAS: a region lists a voxel outside the arena");
        out.coeffRef(k) = v.coeff(static_cast<Eigen::Index>(n) - 1);
    }
    return out;
}

// Lower sample index and weight of the next one, in 16 bits, for every pair and
// voxel of the stored path.
void buildTables(struct_PathEstimator& PE, double Nfft)
{
    const XMat<double>& Ts = PE.pair_to_voxel_path.Ts_pair_to_voxel;
    const Eigen::Index P = Ts.rows();
    // idx_16bit stays 0 unless the index table below is filled.
    PE.idx_16bit = 0;
    if (Ts.size() == 0)
        throw MatlabError("Converting matrix to scalar that is not 1x1");
    XMat<double> Q(Ts.rows(), Ts.cols());
    double largest = 0;
    for (Eigen::Index j = 0; j < Ts.cols(); ++j)
        for (Eigen::Index p = 0; p < P; ++p) {
            const double t = Ts(p, j);
            if (!std::isfinite(t))
                delayNotANumber();
            // Delays held to samples 1..Nfft, the same hold that limitPositions applies on the
            // chunked path.
            Q(p, j) = std::max(std::min(t, Nfft), 1.0);
            // 1-based index of row p + 1, column floor(Q) of a column-major P x Nfft signal: P =
            // 8, p = 2 and Q = 12.5 give 3 + 11 * 8 = 91.
            const double lin = static_cast<double>(p + 1) + (std::trunc(Q(p, j)) - 1) * static_cast<double>(P);
            largest = std::max(largest, lin);
        }
    // Every index must fit unsigned short; all are checked before idx_low or slope is written.
    if (largest >= 65536)
        throw MatlabError("All doubles in idx_low should be less then 2^16");
    PE.idx_low = XMat<unsigned short>(Ts.rows(), Ts.cols());
    PE.slope = XMat<unsigned short>(Ts.rows(), Ts.cols());
    for (Eigen::Index j = 0; j < Ts.cols(); ++j)
        for (Eigen::Index p = 0; p < P; ++p) {
            const double fl = std::trunc(Q(p, j));
            const double lin = static_cast<double>(p + 1) + (fl - 1) * static_cast<double>(P);
            PE.idx_low(p, j) = static_cast<unsigned short>(lin);
        }
    PE.idx_16bit = 1;
    // Fraction to the next sample in 1/65536 units: Q 12.5 gives 32768; a Q of exactly Nfft gives
    // 0, so the upper sample the interpolator clamps there carries no weight.
    for (Eigen::Index k = 0; k < Q.size(); ++k)
        PE.slope.coeffRef(k) = static_cast<unsigned short>(std::trunc((Q.coeff(k) - std::trunc(Q.coeff(k))) * 65536.0));
}

void resetMode(const struct_Cfg& Cfg, struct_GeneratedData& GD, const struct_C& C)
{
    GD.DASArena = Cfg.Arena;
    GD.DASArena = BuildArenaParams(Cfg.Calib.SimAntsGain, GD.DASArena);
    struct_PathEstimator& PE = GD.PathEstimator;
    // Cleared first: every early return below leaves frames on the chunked path, which computes
    // delays itself.
    PE.isInterpolatorPrecalculated = false;
    GD.ImgMask = cube3d<double>(0, 0, 0);
    if (Cfg.ImagingEngine > 0) {
        const XMat<double> centre = XMat<double>(Eigen::RowVector3d(0, 0, -2) * 0.01);
        const XMat<double>& sar = Cfg.DAS.SarSummationAngleDeg;
        if (sar.size() == 0)
            GD.ImgMask = generate_image_mask(Cfg, centre, XMat<double>(), XMat<double>());
        else
            GD.ImgMask = generate_image_mask(Cfg, centre, XMat<double>(sar.array() - 5.0),
                                             XMat<double>(sar.array() + 5.0));
    }
    const struct_Arena& A = GD.DASArena;
    const double P = static_cast<double>(GD.Ants_Tx_Rx_Pairs.rows());
    const double m1 = A.calib_region_inds.empty() ? 0.0 : static_cast<double>(A.calib_region_inds(1).cols());
    // Estimated kilobytes of region 1's stored path: 1000 voxels, 100 pairs and no gain normaliser
    // give 1000 * 100 * 0.004 = 400.
    const double E = m1 * P * (gainNormaliser(Cfg) ? 0.03 : 0.004);
    // Tables are kept only for a single region whose estimate stays strictly below the budget.
    if (A.region_loc.rows() != 1 || !(Cfg.Common.voxelPreCalculateMemoryKB > E))
        return;
    const XMat<double>& I = A.calib_region_inds(1);
    PE.pair_to_voxel_path = PathEstimator(static_cast<double>(GD.Ants_Locations.rows()), m1,
                                          pick(A.xi_arena_vec, I), pick(A.yi_arena_vec, I), pick(A.zi_arena_vec, I),
                                          Cfg, GD, C, struct_TargetModel());
    // With pulse samples no tables are built and the flag stays false, so frames use the chunked
    // path.
    if (Cfg.DAS.pulse_samples != 0)
        return;
    buildTables(PE, GD.FreqToTime.Nfft);
    // Without the gain normaliser, frames here read only the tables and, with cup validation, the
    // validation matrix, so the per-voxel delays, gains and path lengths are cut to 1x1 values.
    if (!gainNormaliser(Cfg)) {
        struct_local_pair_to_voxel_path& path = PE.pair_to_voxel_path;
        path.est_gain_to_point = XMat<double>(1.0);
        path.r_path_in_each_medium_ant = cube3d<double>(1, 1, 1, 1.0);
        path.r_path_in_each_medium_pair = cube3d<double>(1, 1, 1, 1.0);
        path.Ts_pair_to_voxel = XMat<double>(1.0);
    }
    PE.isInterpolatorPrecalculated = true;
}

// Positions held to the signal's samples; a non-finite one has no sample.
XMat<double> limitPositions(const XMat<double>& Ts, double T)
{
    XMat<double> out(Ts.rows(), Ts.cols());
    for (Eigen::Index k = 0; k < Ts.size(); ++k) {
        if (!std::isfinite(Ts.coeff(k)))
            delayNotANumber();
        // A delay before the first sample reads sample 1; one past the signal reads the last.
        out.coeffRef(k) = std::max(std::min(Ts.coeff(k), T), 1.0);
    }
    return out;
}

XMat<double> validation(const struct_local_pair_to_voxel_path& path, Eigen::Index rows, Eigen::Index cols)
{
    const XMat<double>& v = path.inside_cup_validation_mat;
    XMat<double> out(rows, cols);
    // Broadcast like bsxfun: a full matrix as is, a scalar everywhere, a 1 x cols row per column,
    // a rows x 1 column per row; any other shape throws.
    if (v.rows() == rows && v.cols() == cols)
        return v;
    if (v.size() == 1)
        return XMat<double>(rows, cols, v.coeff(0));
    if (v.rows() == 1 && v.cols() == cols) {
        for (Eigen::Index j = 0; j < cols; ++j)
            out.col(j).setConstant(v(0, j));
        return out;
    }
    if (v.cols() == 1 && v.rows() == rows) {
        for (Eigen::Index j = 0; j < cols; ++j)
            out.col(j) = v.col(0);
        return out;
    }
    throw MatlabError("Bsxfun: non-singleton dimensions of the two input arrays must match each other");
}

cube3d<double> shapedLike(const cube3d<double>& mask)
{
    // Every element is written by the image loop, since V must equal the mask's size.
    return cube3d<double>(mask.size(1), mask.size(2), mask.size(3));
}

// Voxels a block of the tables' pass covers.
constexpr Eigen::Index kDasBlock = 256;
// Pair-voxel samples of a frame from which its pass spreads over the cores;
// below, a frame is done before the workers would have woken.
constexpr double kDasSpreadSamples = 1 << 20;

// Sample blocks of this thread's passes, kept from frame to frame: a full one
// and the region's last, shorter one.
XMat<Complex>& dasBlockSamples(Eigen::Index cols)
{
    thread_local XMat<Complex> full, last;
    // Each buffer keeps its own storage, so alternating full and last blocks does not reallocate
    // every time.
    return cols == kDasBlock ? full : last;
}

// Each voxel listed once: blocks of the list then add into columns of their own.
bool listsEachVoxelOnce(const XMat<double>& I, Eigen::Index V)
{
    std::vector<bool> seen(static_cast<std::size_t>(V), false);
    for (Eigen::Index k = 0; k < I.size(); ++k) {
        // Entries must lie in 1..V; the caller checks this before calling.
        const auto v = static_cast<std::size_t>(I.coeff(k)) - 1;
        if (seen[v])
            return false;
        seen[v] = true;
    }
    return true;
}

// body(first, end) over [0, n) in pieces, on the engine's workers when `spread`.
void forVoxelPieces(bool spread, Eigen::Index n, const std::function<void(Eigen::Index, Eigen::Index)>& body)
{
    if (!spread) {
        body(0, n);
        return;
    }
    // Pieces of kDasBlock voxels: n = 1000 gives 4 pieces, the last covering [768, 1000).
    const auto pieces = static_cast<std::size_t>((n + kDasBlock - 1) / kDasBlock);
    Korvat::Infra::WorkerPool::shared().run(pieces, [&](std::size_t k) {
        const Eigen::Index first = static_cast<Eigen::Index>(k) * kDasBlock;
        body(first, std::min(first + kDasBlock, n));
    });
}

} // namespace

std::tuple<CellArray<cube3d<Complex>>, CellArray<cube3d<double>>, XMat<double>, XMat<double>, XMat<double>,
           CellArray<struct_groups>, XMat<Complex>, struct_GeneratedData&>
Model_AlgDAS(const XMat<struct_avgMeasurements>& Measurements, const XMat<double>& position, const struct_Cfg& Cfg,
             struct_GeneratedData& GeneratedData, const struct_C& C, double, std::string)
{
    struct_GeneratedData& GD = GeneratedData;
    // The first call only resets state and returns empty outputs; imaging starts with the next
    // call.
    if (GD.DASArena.isInit == 0) {
        resetMode(Cfg, GD, C);
        GD.DASArena.isInit = 1;
        return DasResult{CellArray<cube3d<Complex>>(), CellArray<cube3d<double>>(), XMat<double>(), XMat<double>(),
                      XMat<double>(), CellArray<struct_groups>(), XMat<Complex>(), GD};
    }

    const double budget = Cfg.Common.voxelPreCalculateMemoryKB;
    if (!(budget > 0))
        throw MatlabError("Model_AlgDAS: Cfg.Common.voxelPreCalculateMemoryKB must be a positive number of kilobytes");
    // position(1) is the 1-based number of the measurement to image.
    const struct_avgMeasurements& M = Measurements(static_cast<std::uint64_t>(position(1)));
    const struct_Arena& A = GD.DASArena;
    const CellArray<struct_groups>& groups = GD.groups;
    const Eigen::Index P = GD.Ants_Tx_Rx_Pairs.rows();
    const auto G = static_cast<Eigen::Index>(groups.size());
    const Eigen::Index V = A.xi_arena_vec.size();
    const auto R = static_cast<std::uint64_t>(A.region_loc.rows());

    // Row g marks with 1 the pairs of group g; a pair listed twice in a group counts once in n.
    XMat<double> mask(G, P, 0.0);
    for (Eigen::Index g = 0; g < G; ++g)
        for (Eigen::Index k = 0; k < groups[g].org_pairs_ind.size(); ++k) {
            const double q = groups[g].org_pairs_ind.coeff(k);
            if (!(q >= 1 && q <= static_cast<double>(P)) || q != std::floor(q))
                throw MatlabError("Model_AlgDAS: a group names a pair outside the antenna pairs");
            mask(g, static_cast<Eigen::Index>(q) - 1) = 1;
        }
    const Eigen::VectorXd n = mask.rowwise().sum();
    const struct_PathEstimator& PE = GD.PathEstimator;
    // A large frame (tables over many voxels) spreads its pass over the cores;
    // every voxel is still summed in the same order, so the image is the same.
    const bool spread = PE.isInterpolatorPrecalculated &&
                        static_cast<double>(P) * static_cast<double>(V) >= kDasSpreadSamples;
    // This thread's accumulators from its last frame: an arena of the same size
    // reuses their pages. Every element is set to 0 before it is summed into.
    // (References, so that the workers' pieces reach this thread's matrices.)
    thread_local XMat<Complex> keptAcc;
    thread_local XMat<double> keptW;
    XMat<Complex>& Acc = keptAcc;
    XMat<double>& W = keptW;
    Acc.resize(G, V);
    W.resize(G, V);
    forVoxelPieces(spread, V, [&](Eigen::Index first, Eigen::Index end) {
        Acc.middleCols(first, end - first).setZero();
        W.middleCols(first, end - first).setZero();
    });
    // Voxels per chunk on the untabled path, at P / 90 KB each: a 1000 KB budget with 90 pairs
    // gives chunks of 1000 voxels.
    const double L = std::ceil(budget / (static_cast<double>(P) / 90.0));
    const bool gain = gainNormaliser(Cfg);
    const double wiener = Cfg.DAS.wiener_factor;
    const XMat<Complex> maskC = mask.cast<Complex>();
    XMat<Complex> X;
    XMat<Complex> padded;

    for (std::uint64_t r = 1; r <= R; ++r) {
        XMat<Complex> regionSignal;
        const XMat<Complex>* S = &M.S_mat_td;
        // With several regions, each region's signals are recalibrated from the frequency data and
        // brought to the time domain again; a single region uses the stored time-domain signals.
        if (R > 1) {
            const XMat<Complex> calibrated =
                CalibrateAntForRegion(Cfg.Calib.SimAntsGain, M.S_mat, static_cast<double>(P), GD.Ant_sim_calib,
                                      A.region_loc, static_cast<double>(r), M.Freqs, Cfg, GD, C);
            regionSignal = std::get<0>(TimeDomainFromS(calibrated, M.Freqs, Cfg.FreqToTime.Window(1),
                                                       GD.FreqToTime.Nfft, Cfg.FreqToTime.TimeDomainMethod));
            S = &regionSignal;
        }
        if (S->size() == 0)
            throw MatlabError("Model_AlgDAS: the measurement holds no time-domain signals");
        if (S->rows() != P)
            throw MatlabError("Model_AlgDAS: the time-domain signals need one row per antenna pair");
        const double T = static_cast<double>(S->cols());
        const XMat<double>& I = A.calib_region_inds(r);
        // The region's voxel count, whether its list is a row or a column.
        const auto m = static_cast<double>(I.size() == 0 ? 0 : std::max(I.rows(), I.cols()));

        // Adds the samples X of the voxels I(first + 1 .. first + cols) to the
        // accumulators; path columns [pathFirst, pathFirst + cols) belong to them.
        const auto accumulate = [&](const XMat<Complex>& samples, Eigen::Index first,
                                    const struct_local_pair_to_voxel_path& path, Eigen::Index pathFirst) {
            const Eigen::Index cols = samples.cols();
            const XMat<Complex>* Xs = &samples;
            XMat<Complex> checked;
            if (Cfg.Common.flag_inside_cup_validation) {
                const XMat<double>& v = path.inside_cup_validation_mat;
                // A validation matrix with several columns holds one column per path column, so
                // this block's columns are cut out; a scalar or single column applies as is.
                const XMat<double> slice = v.cols() > 1 ? XMat<double>(v.middleCols(pathFirst, cols)) : v;
                struct_local_pair_to_voxel_path part;
                part.inside_cup_validation_mat = slice;
                const XMat<double> factors = validation(part, samples.rows(), cols);
                checked = XMat<Complex>(samples.array() * factors.cast<Complex>().array());
                Xs = &checked;
            }
            // G x cols group sums: each group adds only its own pairs' samples.
            const XMat<Complex> sums = maskC * *Xs;
            XMat<double> norms;
            if (gain)
                norms = XMat<double>((mask * path.est_gain_to_point.middleCols(pathFirst, cols)).array() + wiener);
            for (Eigen::Index j = 0; j < cols; ++j) {
                // Columns map through the region list, so a voxel listed in several regions adds
                // once for each.
                const auto v = static_cast<Eigen::Index>(I.coeff(first + j)) - 1;
                for (Eigen::Index g = 0; g < G; ++g) {
                    Acc(g, v) += sums(g, j);
                    W(g, v) += gain ? norms(g, j) : n(g) + wiener;
                }
            }
        };

        if (PE.isInterpolatorPrecalculated) {
            // The region in one pass, a block of voxels at a time so that the
            // samples stay small and in cache instead of one P x V matrix a frame.
            if (PE.idx_low.rows() != P || PE.idx_low.cols() != static_cast<Eigen::Index>(m) ||
                PE.idx_low.size() != PE.slope.size())
                throw MatlabError("Model_AlgDAS: the interpolation tables were built for other antenna pairs");
            // Checked here because listsEachVoxelOnce and the accumulators index by these numbers.
            for (Eigen::Index k = 0; k < I.size(); ++k)
                if (!(I.coeff(k) >= 1 && I.coeff(k) <= static_cast<double>(V)))
                    throw MatlabError("Model_AlgDAS: a region lists a voxel outside the arena");
            const XMat<Complex>& Sp = heldToLength(*S, GD.FreqToTime.Nfft, padded);
            const Eigen::Index cols = PE.idx_low.cols();
            const auto block = [&](std::size_t b) {
                const Eigen::Index c0 = static_cast<Eigen::Index>(b) * kDasBlock;
                const Eigen::Index nb = std::min(kDasBlock, cols - c0);
                XMat<Complex>& samples = dasBlockSamples(nb);
                // Tables are column-major P x m, so voxel column c0 starts at entry c0 * P.
                dasInterpColumns(Sp, PE.idx_low.data() + c0 * P, PE.slope.data() + c0 * P, P, nb, samples);
                accumulate(samples, c0, PE.pair_to_voxel_path, c0);
            };
            const auto blocks = static_cast<std::size_t>((cols + kDasBlock - 1) / kDasBlock);
            // Workers write accumulator columns in parallel only when no two blocks share a voxel;
            // otherwise the blocks run in order on this thread.
            if (spread && listsEachVoxelOnce(I, V)) {
                Korvat::Infra::WorkerPool::shared().run(blocks, block);
            } else {
                for (std::size_t b = 0; b < blocks; ++b)
                    block(b);
            }
            continue;
        }
        // Chunks of L list entries: m = 2500 and L = 1000 give 1..1000, 1001..2000 and 2001..2500.
        for (double start = 1; start <= m; start += L) {
            const double e = std::min(start + L - 1, m);
            XMat<double> voxels(1, static_cast<Eigen::Index>(e - start + 1));
            for (Eigen::Index k = 0; k < voxels.size(); ++k)
                voxels.coeffRef(k) = I.coeff(static_cast<Eigen::Index>(start) - 1 + k);
            const struct_local_pair_to_voxel_path chunkPath =
                PathEstimator(static_cast<double>(GD.Ants_Locations.rows()), static_cast<double>(voxels.size()),
                              pick(A.xi_arena_vec, voxels), pick(A.yi_arena_vec, voxels),
                              pick(A.zi_arena_vec, voxels), Cfg, GD, C, struct_TargetModel());
            // Delays for this chunk only, so memory stays within the budget, held to the signal's
            // length before interpolation.
            X = Mex_CalcSignalValueInTime_AllPairs(*S, limitPositions(chunkPath.Ts_pair_to_voxel, T));
            accumulate(X, static_cast<Eigen::Index>(start) - 1, chunkPath, 0);
        }
    }

    DasResult out{CellArray<cube3d<Complex>>(), CellArray<cube3d<double>>(), A.xi_region, A.yi_region, A.zi_region,
               groups, XMat<Complex>(), GD};
    const cube3d<double>& imgMask = GD.ImgMask;
    // Each group's image is cut from V accumulator columns in the mask's shape, so the counts must
    // match.
    if (G > 0 && static_cast<std::size_t>(V) != imgMask.size())
        throw MatlabError("Error. reshape must preserve number of elements!");
    for (Eigen::Index g = 0; g < G; ++g) {
        // Division by W averages over the pairs; without normalizeImage the group's pair count
        // scales the result back up.
        const double f = Cfg.DAS.normalizeImage ? 1.0 : n(g);
        cube3d<Complex> image(imgMask.size(1), imgMask.size(2), imgMask.size(3));
        cube3d<double> quality = shapedLike(imgMask);
        forVoxelPieces(spread, V, [&](Eigen::Index first, Eigen::Index end) {
            for (Eigen::Index v = first; v < end; ++v) {
                Complex value = Acc(g, v) / Complex(W(g, v), 0) * Complex(f, 0);
                // With pulse samples, the value is replaced by its complex square root.
                if (Cfg.DAS.pulse_samples > 0)
                    value = std::sqrt(value);
                image[v] = value;
                // Quality is the summed weight, zero where the image mask is zero.
                quality[v] = W(g, v) * imgMask[v];
            }
        });
        // Cells are 1-based: group g goes to cell g + 1.
        std::get<0>(out)(g + 1) = std::move(image);
        std::get<1>(out)(g + 1) = std::move(quality);
    }
    return out;
}
