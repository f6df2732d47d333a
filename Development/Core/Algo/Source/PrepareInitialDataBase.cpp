/*
 * Fills struct_GeneratedData once before frames are processed. It loads the array geometry,
 * routing and calibration files; sets pairs and the frequency-to-time parameters; builds the
 * arena, the image mask and the per-region antenna calibration factors; and optionally computes
 * paths and delay interpolation tables. It finishes with antenna groups, the single-target delay
 * table and radar initialisation. DependencyKey records where each piece came from. The order of
 * steps matters: Nfft must exist before the delay tables, the pairs before the calibration
 * factors, and the arena before path estimation.
 */
#include "Core/Algo/Source/ImagingDatabase.h"

#include <cmath>

#include "Core/Algo/Source/MatFileHandler.h"
#include "Core/Algo/Source/Pipelines.h"
#include "Core/Algo/Source/Runtime.h"
#include "Core/Algo/Source/SignalChain.h"

namespace Xalgo {

namespace {

// load appends ".mat" when the path holds no ".mat", and reads only these five variables, stopping
// at the first one the file lacks.
void LoadRouting(struct_sw_routing& routing, const std::string& path)
{
    load(routing.AsStructBase(), path, "ants_inds", "sw_freqs", "switches_calib_mat_rx", "switches_calib_mat_tx",
         "switches_shorted_used");
}

// An empty vector gives NaN rather than a division by zero.
double Mean(const XMat<double>& v)
{
    return v.size() == 0 ? std::nan("") : v.sum() / static_cast<double>(v.size());
}

}  // namespace

// From per-pair, per-voxel delays in samples, this builds one-based linear indices of the two
// neighbouring samples in a matrix with one row per pair, plus the fraction between them.
void CalcDelayInterpolationTables(const struct_Cfg& cfg, struct_GeneratedData& data)
{
    const Eigen::Index nP = data.Ants_Tx_Rx_Pairs.rows();
    struct_DASArena& arena = data.DASArena;
    const double N = data.FreqToTime.Nfft;
    XMat<double> T = arena.pair_to_voxel_path.Ts_pair_to_voxel;
    T = min(T, N);
    T = max(T, 1.0);
    // A delay above N - 1 would put its later sample past the last one, so
    // only 1 <= T <= N - 1 counts as valid.
    XMat<double> valid = ((T.array() >= 1.0) && (T.array() <= N - 1)).cast<double>();
    // When the flag is set, the mask multiplies the validity, so a voxel outside the cup counts as
    // invalid.
    if (cfg.Common.flag_inside_cup_validation > 0)
        valid = bsxfun(bsx_times, valid, arena.pair_to_voxel_path.inside_cup_validation_mat);
    for (Eigen::Index k = 0; k < T.size(); ++k)
        T(k) = (valid(k) != 0 ? T(k) * valid(k) : 0.0) + 1.0;
    const XMat<double> lo = fix(T);
    XMat<double> hi(static_cast<std::uint64_t>(T.rows()), static_cast<std::uint64_t>(T.cols()));
    for (Eigen::Index k = 0; k < T.size(); ++k)
        hi(k) = std::ceil(T(k));
    const double pairs = static_cast<double>(nP);
    arena.idx_low.resize(T.rows(), T.cols());
    arena.idx_hi.resize(T.rows(), T.cols());
    for (Eigen::Index c = 0; c < T.cols(); ++c)
        for (Eigen::Index r = 0; r < T.rows(); ++r) {
            arena.idx_low(r, c) = (lo(r, c) - 1) * pairs + static_cast<double>(r + 1);
            arena.idx_hi(r, c) = (hi(r, c) - 1) * pairs + static_cast<double>(r + 1);
        }
    arena.slope = T - lo;
}

void prepareInitialDataBase(const struct_Cfg& cfg, const struct_C& constants, XMat<double>& pairs,
                            const XMat<double>& freqs, bool, struct_GeneratedData& data)
{
    const std::string& arrayFile = cfg.Common.arr_setup_file;
    // Sw_Ant_mapping is cleared, so anything derived from an earlier array is not kept.
    if (!arrayFile.empty()) {
        struct_arr_data file;
        load(file.AsStructBase(), arrayFile, "ants_array");
        data.DependencyKey.ants_array = arrayFile;
        data.ants_array.locations = file.ants_array.locations;
        data.ants_array.xa_vecn = file.ants_array.xa_vecn;
        data.ants_array.za_vecn = file.ants_array.za_vecn;
        data.ants_array.ya_vecn = file.ants_array.ya_vecn;
        data.ants_array.default_txrx_pairs = file.ants_array.default_txrx_pairs;
        data.ants_array.sym_groups = file.ants_array.sym_groups;
        data.DependencyKey.Sw_Ant_mapping = arrayFile;
        data.Sw_Ant_mapping.resize(0, 0);
    }
    const std::string& portsFile = cfg.Calib.PortsCalibFile;
    if (!portsFile.empty()) {
        LoadRouting(data.sw_routing, portsFile);
        data.DependencyKey.sw_routing = portsFile;
    }
    // Ants_Locations follows ants_array even when no array file was loaded, keeping whatever
    // ants_array already held.
    data.DependencyKey.Ants_Locations = data.DependencyKey.ants_array;
    data.Ants_Locations = data.ants_array.locations;

    // pairs is in and out: an empty list is replaced by the array's default pairs, and that
    // replacement is also written back to the caller.
    if (pairs.size() == 0)
        pairs = data.ants_array.default_txrx_pairs;
    data.DependencyKey.Ants_Tx_Rx_Pairs = pairs;
    data.Ants_Tx_Rx_Pairs = pairs;

    // valid is cleared before the call, so if setFreqToTimeParams fails the parameters stay marked
    // invalid.
    data.FreqToTime.valid = false;
    if (cfg.FreqDecimation.Enable)
        error("Not implemented in current Zevide2D version!");
    data.DependencyKey.FreqDecimationParam.clear();
    data.FreqDecimationParams.resize(0, 0);

    const auto [Fs, Nfft] = setFreqToTimeParams(freqs, cfg, cfg.Common.Verbose >= 2.0);
    data.FreqToTime.Nfft = Nfft;
    data.FreqToTime.Fs = Fs;
    data.FreqToTime.valid = true;

    const std::string& simFile = cfg.Calib.SimAntsGain.CalibFile;
    if (!simFile.empty()) {
        struct_sim_calib sim;
        load(sim.AsStructBase(), simFile);
        data.Ant_sim_calib.ant_gain_sim_mat = sim.ant_gain_sim_mat;
        data.Ant_sim_calib.CalibFactorPerRegion = sim.CalibFactorPerRegion;
        data.Ant_sim_calib.ant_gain_sim_mat.valid = true;
        data.DependencyKey.Ant_sim_calib = simFile;
    }

    // The routing is loaded a second time into Ports_Calibration.ports, which is what
    // Calib_CalcPortsTransferFunction reads.
    if (!portsFile.empty()) {
        LoadRouting(data.Ports_Calibration.ports, portsFile);
        if (!cfg.Calib.ShortedCalibFile.empty()) {
            struct_filedata shorted;
            load(shorted.AsStructBase(), cfg.Calib.ShortedCalibFile);
            data.Ports_Calibration.freqs_shorted = shorted.FrequencyInHz;
            data.Ports_Calibration.S_shorted = shorted.S21MagnitudeInDbm;
        } else {
            // 12.5 MHz to 12 GHz in steps of 12.5 MHz, all ones.
            data.Ports_Calibration.S_shorted = ones(1, 960);
            data.Ports_Calibration.freqs_shorted.resize(1, 960);
            for (int k = 1; k <= 960; ++k)
                data.Ports_Calibration.freqs_shorted(k - 1) = (0.0125 * (k - 1) + 0.0125) * 1e9;
        }
    }

    data.DASArena = BuildArenaParams(cfg.Calib.SimAntsGain, cfg.Arena);

    XMat<double> centre(1, 3);
    // The centre is [0 0 -0.02]. The mask covers SarSummationAngleDeg plus or minus 5 degrees.
    centre << 0, 0, -2;
    centre *= 0.01;
    const double a = cfg.DAS.SarSummationAngleDeg;
    data.ImgMask = generate_image_mask(cfg, centre, a - 5, a + 5);

    const Eigen::Index nP = data.Ants_Tx_Rx_Pairs.rows();
    const XMat<std::complex<double>> O = XMat<std::complex<double>>::Ones(nP, freqs.cols());

    // M is the location used for the first calibration. For engine 3 without a dome it is the
    // midpoint of z: an axis ending in 0.1, 0.3 gives [0 0 0.2].
    XMat<double> M;
    if (cfg.ImagingEngine == 1.0) {
        M = data.DASArena.region_loc;
    } else if (cfg.ImagingEngine == 3.0) {
        if (cfg.Radar.Dome.size() > 0) {
            M = horzcat(0.0, 0.0, cfg.Radar.Dome);
        } else {
            if (cfg.Arena.axis.size() < 6)
                error("Arena.axis needs six values (minimum and maximum of x, y and z)");
            M = horzcat(0.0, 0.0, 0.5 * (cfg.Arena.axis(4) + cfg.Arena.axis(5)));
        }
    } else if (cfg.Calib.SimAntsGain.grid.empty()) {
        M = horzcat(0.0, 0.0, 1.0);
    } else {
        const auto& grid = cfg.Calib.SimAntsGain.grid;
        XMat<double> empty;
        M = horzcat(Mean(grid.size() > 0 ? grid[0] : empty), Mean(grid.size() > 1 ? grid[1] : empty),
                    Mean(grid.size() > 2 ? grid[2] : empty));
    }
    data.Ant_sim_calib.CalibFactorPerRegion =
        CalibrateAntForRegion(cfg.Calib.SimAntsGain, O, static_cast<double>(nP), data.Ant_sim_calib, M, 1.0, freqs,
                              cfg, data, constants);

    // Other engines recompute the factors for the arena's single region, replacing the ones just
    // computed.
    if (cfg.ImagingEngine != 3.0) {
        if (data.DASArena.region_loc.rows() > 1)
            error("More than 1 region is not implemented in current Zevide2D !");
        data.Ant_sim_calib.CalibFactorPerRegion =
            CalibrateAntForRegion(cfg.Calib.SimAntsGain, O, static_cast<double>(nP), data.Ant_sim_calib,
                                  data.DASArena.region_loc, 1.0, freqs, cfg, data, constants);
        const XMat<double>& voxels = data.DASArena.calib_region_inds(1);
        // Paths are estimated only for engine 1, with one region and fewer voxels than
        // voxelThreshold. The voxel numbers are one-based positions in the arena vectors.
        if (cfg.ImagingEngine == 1.0 && data.DASArena.region_loc.rows() == 1 &&
            static_cast<double>(voxels.cols()) < cfg.DAS.voxelThreshold) {
            const XMat<double> v = voxels;
            XMat<double> xs(1, static_cast<std::uint64_t>(v.size())), ys(xs), zs(xs);
            for (Eigen::Index k = 0; k < v.size(); ++k) {
                const auto i = static_cast<Eigen::Index>(v(k)) - 1;
                xs(k) = data.DASArena.xi_arena_vec(i);
                ys(k) = data.DASArena.yi_arena_vec(i);
                zs(k) = data.DASArena.zi_arena_vec(i);
            }
            data.DASArena.pair_to_voxel_path =
                PathEstimator(static_cast<double>(data.Ants_Locations.rows()), static_cast<double>(v.cols()), xs, ys,
                              zs, cfg, data, constants);
            // The interpolation tables read the Nfft set above and the paths just computed.
            if (cfg.DAS.pulse_samples == 0)
                CalcDelayInterpolationTables(cfg, data);
        }
    }

    const std::vector<struct_groups> groups =
        Func_CalcAntennasGroups(data, cfg.Grouping.medium_center, cfg.Grouping.medium_radius,
                                cfg.Grouping.symmetric_antennas_err_frac, true, cfg.Grouping);
    // Groups are stored as a 1xN cell.
    data.groups.assign(groups.begin(), groups.end());
    data.groups.rows = 1;
    data.groups.cols = groups.size();

    // Empty signals with rebuild set only fill data.SingleTargetEst; engine 3 also initialises
    // data.Radar.
    SingleTargetEstimator(XMat<std::complex<double>>(), freqs, cfg, data, constants, true);
    if (cfg.ImagingEngine == 3.0)
        ImagingCombiner_Radar(XMat<struct_Measurements>(), 0, cfg, data, constants, true);
}

}  // namespace Xalgo
