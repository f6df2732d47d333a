/*
 * Builds the generated data that an online imaging session starts from, filling one record step by
 * step. The steps are the antenna array and pairs, delay bounds, frequency-to-time parameters,
 * antenna simulation, autofocus, ports calibration and antenna groups. Then come the
 * initialisation passes of the DAS or radar engine, the single-target estimator, inertial
 * registration and knock-knock imaging. Later steps receive the record after earlier ones stored
 * into it; for example, the gain calibration point for the DAS engine is the region location that
 * the DAS pass has just set. Each engine pass is called with an empty buffer after its isInit is
 * cleared, and the record it returns is assigned back to gd.
 */
#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "Algorithms/Online/Driver.h"
#include "Algorithms/Online/Driver/Values.h"
#include "Algorithms/Online/ImagingModel.h"
#include "Algorithms/Online/KnockKnock.h"
#include "Algorithms/Online/MotionRegistration.h"
#include "Algorithms/Online/PostProcessing.h"
#include "Algorithms/Runtime/MatFileHandler.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

using Buffer = XMat<struct_avgMeasurements>;

using DriverValues::meanOf;
using DriverValues::row;

// Loads ants_array from the MAT file and copies its pairs, locations, symmetry groups and axis
// vectors into gd. Both dependency keys record the file name, and the switch-to-antenna mapping is
// reset to empty.
void readArrayDefinition(const std::string& file, struct_GeneratedData& gd)
{
    MatFileHandler mat;
    mat.Load(file);
    struct_ants_array array;
    StructBase::GetStructValue(mat.container, "ants_array", array);
    gd.ants_array.default_txrx_pairs = array.default_txrx_pairs;
    gd.ants_array.locations = array.locations;
    gd.ants_array.sym_groups = array.sym_groups;
    gd.ants_array.xa_vecn = array.xa_vecn;
    gd.ants_array.ya_vecn = array.ya_vecn;
    gd.ants_array.za_vecn = array.za_vecn;
    gd.DependencyKey.ants_array = file;
    gd.DependencyKey.Sw_Ant_mapping = file;
    gd.Sw_Ant_mapping = XMat<double>();
}

// True when both the real and imaginary part of every entry are finite; an empty matrix passes.
bool simulatedGainsFinite(const XMat<std::complex<double>>& m)
{
    return std::all_of(m.data(), m.data() + m.size(),
                       [](const std::complex<double>& v) { return std::isfinite(v.real()) && std::isfinite(v.imag()); });
}

// Reads ant_gain_sim_mat into a local record first, so a file with non-finite Ephi or Eth gains
// throws before gd is changed.
void readAntennaSimulation(const std::string& file, struct_GeneratedData& gd)
{
    MatFileHandler mat;
    mat.Load(file);
    struct_Ant_sim_calib local;
    StructBase::GetStructValue(mat.container, "ant_gain_sim_mat", local.ant_gain_sim_mat(1));
    // A damaged gain spreads to every voxel of every image and ends as
    // garbage in the slices: refuse the file here, where it can be named.
    const struct_ant_gain_sim_mat& read = local.ant_gain_sim_mat(1);
    for (const auto& [name, gains] : {std::pair{"Ephi", &read.Ephi}, std::pair{"Eth", &read.Eth}})
        if (!simulatedGainsFinite(*gains))
            throw MatlabError(("Antenna simulation file " + file +
                               " holds gains that are not finite (ant_gain_sim_mat." + name + ")")
                                  .c_str());
    gd.Ant_sim_calib.ant_gain_sim_mat = local.ant_gain_sim_mat;
    struct_ant_gain_sim_mat& first = gd.Ant_sim_calib.ant_gain_sim_mat(1);
    // The first pattern is marked valid only when it is not empty.
    first.valid = !isempty(first);
    gd.DependencyKey.Ant_sim_calib = file;
}

// Where the simulated antenna gains are calibrated for.
XMat<double> calibrationPoint(const struct_Cfg& Cfg, const struct_GeneratedData& gd)
{
    // DAS engine: the region location that the DAS initialisation pass stored in gd.
    if (Cfg.ImagingEngine == 1)
        return gd.DASArena.region_loc;
    if (Cfg.ImagingEngine == 3) {
        const XMat<double>& dome = Cfg.Radar.Dome;
        // Radar engine with a dome: the point is 0, 0 followed by the dome values; for example, a
        // dome of 0.4 gives the row 0, 0, 0.4.
        if (dome.size() != 0) {
            std::vector<double> point = {0, 0};
            point.insert(point.end(), dome.data(), dome.data() + dome.size());
            return row(point);
        }
        if (Cfg.Arena.axis.size() < 6)
            throw MatlabError("Expecting Cfg.Arena.axis to hold six limits");
        // Without a dome, z is the midpoint of the fifth and sixth arena limits; for example,
        // limits 0.2 and 1.0 give 0.6.
        return row({0, 0, (Cfg.Arena.axis.data()[4] + Cfg.Arena.axis.data()[5]) * 0.5});
    }
    // Other engines: the means of the three simulation grid axes, concatenated into one row.
    const CellArray<XMat<double>>& grid = Cfg.Calib.SimAntsGain.grid;
    if (grid.size() < 3)
        throw MatlabError("Expecting Cfg.Calib.SimAntsGain.grid to hold x, y and z");
    std::vector<double> point;
    for (std::size_t k = 0; k < 3; ++k) {
        const XMat<double> m = mean(grid[k]);
        point.insert(point.end(), m.data(), m.data() + m.size());
    }
    return row(point);
}

} // namespace

struct_GeneratedData& prepareInitialDataBase(const struct_Cfg& Cfg, const struct_C& C, const XMat<double>& pairs,
                                             const XMat<double>& freqs, bool, struct_GeneratedData& GeneratedData)
{
    struct_GeneratedData& gd = GeneratedData;
    const bool timeSignalsWanted = Cfg.FreqToTime.TimeSignalsRequired;

    if (!Cfg.Common.arr_setup_file.empty())
        readArrayDefinition(Cfg.Common.arr_setup_file, gd);
    // The location key and locations are copied even when no setup file was read, so they then
    // take whatever gd.ants_array already held.
    gd.DependencyKey.Ants_Locations = gd.DependencyKey.ants_array;
    gd.Ants_Locations = gd.ants_array.locations;

    // Empty caller pairs fall back to the array's default pairs. The copy is stored both as the
    // dependency key and as the pairs in use.
    const XMat<double>& used = pairs.size() != 0 ? pairs : gd.ants_array.default_txrx_pairs;
    const XMat<double> pairsUsed = used;
    gd.DependencyKey.Ants_Tx_Rx_Pairs = pairsUsed;
    gd.Ants_Tx_Rx_Pairs = pairsUsed;

    // FreqToTime stays marked invalid until Fs and Nfft are set below.
    gd.FreqToTime.valid = false;
    const auto [longest, shortest] = getMaximumArenaDelay(Cfg, gd, C, Cfg.Common.Verbose);
    // getMaximumArenaDelay returns (longest, shortest), but the stored row is ordered shortest
    // then longest.
    gd.DelayBounds = row({shortest, longest});

    // The DAS and radar engines always require time signals; other engines keep the configured
    // flag.
    gd.FreqToTime.TimeSignalsRequired =
        (Cfg.ImagingEngine == 1 || Cfg.ImagingEngine == 3) ? true : timeSignalsWanted;
    // This tests the configured flag, not the forced one above. When it is set, the upper bound is
    // lifted; for example, (2e-9, 8e-9) becomes (2e-9, inf).
    if (timeSignalsWanted)
        gd.DelayBounds(0, 1) = std::numeric_limits<double>::infinity();

    const auto [Fs, Nfft] = setFreqToTimeParams(freqs, Cfg, Cfg.Common.Verbose >= 2);
    gd.FreqToTime.Fs = Fs;
    gd.FreqToTime.Nfft = Nfft;
    gd.FreqToTime.valid = true;

    if (!Cfg.Calib.SimAntsGain.CalibFile.empty())
        readAntennaSimulation(Cfg.Calib.SimAntsGain.CalibFile, gd);

    // The centre frequency is zeroed before Autofocus_Clear, which receives the mean of freqs.
    gd.AfDb.Aux.f_center = 0;
    const double centre = meanOf(freqs);
    gd.AfDb = &Autofocus_Clear(gd.AfDb, Cfg, C, 0, centre);

    // The ports calibration gets the pairs as the caller gave them, empty or not.
    if (!Cfg.Calib.PortsCalibFile.empty())
        gd.Prep.Ports_Calibration = std::get<0>(Calib_CalcPortsTransferFunction(
            Cfg.Calib.PortsCalibFile, Cfg.Calib.ShortedCalibFile, freqs, false, pairs, Cfg.Calib.PortsCalibVersion));
    else
        gd.Prep.Ports_Calibration = XMat<std::complex<double>>();
    gd.Prep.storeMeasurementBeforeLkgSubtraction = Cfg.Common.storeMeasurementBeforeLkgSubtraction;

    gd.groups = Func_CalcAntennasGroups(gd, Cfg.Grouping.medium_center, Cfg.Grouping.medium_radius,
                                        Cfg.Grouping.symmetric_antennas_err_frac, true, Cfg.Grouping);

    if (Cfg.ImagingEngine == 1) {
        gd.DASArena.isInit = 0;
        // Element 7 of the DAS result is the updated generated data; this pass runs with an empty
        // buffer and position 0.
        gd = &std::get<7>(Model_AlgDAS(Buffer(), XMat<double>(0.0), Cfg, gd, C, 0, ""));
    }

    // The gain factor defaults to a 1 x 1 unity value. With a simulation grid,
    // CalibrateAntForRegion receives a pairs-by-frequencies matrix of ones and the pair count.
    gd.Prep.AntSimCalibFactor = XMat<std::complex<double>>(1, 1, std::complex<double>(1, 0));
    if (!Cfg.Calib.SimAntsGain.grid.empty()) {
        const Eigen::Index n = gd.Ants_Tx_Rx_Pairs.rows();
        const XMat<std::complex<double>> ones(n, freqs.cols(), std::complex<double>(1, 0));
        gd.Prep.AntSimCalibFactor =
            CalibrateAntForRegion(Cfg.Calib.SimAntsGain, ones, static_cast<double>(n), gd.Ant_sim_calib,
                                  calibrationPoint(Cfg, gd), 1.0, freqs, Cfg, gd, C);
    }

    gd.SingleTargetEst.isInit = 0;
    // Element 1 of the estimator's result is the generated data. MediaEstData is only marked
    // uninitialised here.
    gd = &std::get<1>(SingleTargetEstimator(Buffer(), 0, Cfg, gd, C));
    gd.MediaEstData.isInit = 0;

    // The radar record is reset for every engine but initialised only for the radar engine.
    gd.Radar = struct_Radar(EmptyMatrix());
    if (Cfg.ImagingEngine == 3) {
        gd.Radar.isInit = 0;
        gd = &std::get<6>(ImagingCombiner_Radar(Buffer(), freqs, Cfg, gd, C));
    }

    gd.inertialReg = struct_inertialReg(EmptyMatrix());
    {
        Buffer buffer;
        struct_regState regState{EmptyMatrix()};
        // The returned registration state and buffer go to locals that end with this block; only
        // the generated data is kept.
        auto [r, b, g] = InertialRegistration(regState, struct_learningAccumulators(EmptyMatrix()), buffer, Cfg, gd, C,
                                              struct_indices_list_struct(EmptyMatrix()));
        regState = &r;
        buffer = &b;
        gd = &g;
    }

    gd.Knockknock.isInit = 0;
    {
        struct_knockknockState state{EmptyMatrix()};
        gd = &std::get<2>(knockKnockImaging(state, Buffer(), Cfg, gd, C, struct_indices_list_struct(EmptyMatrix()),
                                            false));
    }
    return gd;
}
