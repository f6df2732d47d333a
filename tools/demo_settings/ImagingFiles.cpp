#include "demo_settings/ImagingFiles.h"

#include <matio.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <utility>

#include "Core/Algo/Source/MatFileHandler.h"

// The values written here are documented with the rest of the demo's
// choices at the top of DemoSettings.cpp.

namespace DemoSettings {

const char* const DEVICE_MODEL = "kHome";

namespace {

constexpr int ANTENNAS = 24;
constexpr int GRID_COLUMNS = 6;
constexpr double ANTENNA_SPACING_M = 0.02;
constexpr double SPEED_OF_LIGHT = 299792458.0;
constexpr double PI = 3.141592653589793;

using Xalgo::XMat;

XMat<double> Row(std::initializer_list<double> values)
{
    XMat<double> row(1, values.size());
    Eigen::Index k = 0;
    for (double v : values)
        row(k++) = v;
    return row;
}

XMat<double> Range(double first, double step, double last)
{
    const auto n = static_cast<Eigen::Index>(std::floor((last - first) / step + 0.5)) + 1;
    XMat<double> row(1, static_cast<std::uint64_t>(n));
    for (Eigen::Index k = 0; k < n; ++k)
        row(k) = first + static_cast<double>(k) * step;
    return row;
}

// [min of x y z; max of x y z], as the arena keeps it.
XMat<double> Axis(double x0, double x1, double y0, double y1, double z0, double z1)
{
    XMat<double> axis(2, 3);
    axis << x0, y0, z0, x1, y1, z1;
    return axis;
}

XMat<double> PairRows(const std::vector<Korvat::Interface::AntennaPair>& pairs)
{
    XMat<double> rows(pairs.size(), 2);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        rows(static_cast<Eigen::Index>(i), 0) = pairs[i].tx;
        rows(static_cast<Eigen::Index>(i), 1) = pairs[i].rx;
    }
    return rows;
}

template <typename Record>
void Save(const std::string& path, const std::string& name, Record& record)
{
    Xalgo::MatFileHandler file;
    record.ConvToDynamic(file.container.AddEmptyObj(name));
    file.Save(path);
}

// The settings of a demo profile; the sensor profiles image in
// angle-angle-range axes (radians, metres) with the radar engine.
Xalgo::struct_Cfg ProfileCfg(const std::string& profile)
{
    const bool sensor = profile.rfind("Sensor", 0) == 0;
    Xalgo::struct_Cfg cfg;
    cfg.ConfigVersion = 1;
    cfg.ImagingEngine = sensor ? 3 : 1;
    if (sensor) {
        cfg.Arena.axis = Axis(-0.4, 0.4, -0.4, 0.4, 0.05, 0.5);
        cfg.Arena.xi_res = 0.2;
        cfg.Arena.yi_res = 0.2;
        cfg.Arena.zi_res = 0.05;
    } else {
        cfg.Arena.axis = Axis(-0.06, 0.06, -0.06, 0.06, 0.02, 0.12);
        cfg.Arena.xi_res = 0.02;
        cfg.Arena.yi_res = 0.02;
        cfg.Arena.zi_res = 0.02;
    }
    cfg.Common.InnerMediumEpsR = 1;
    cfg.Common.KeepMeasurements = true;
    cfg.Calib.fix_delay = 0;
    cfg.Calib.ReduceLeakage.alg_to_use = 0;
    cfg.Calib.SimAntsGain.wienerfilter_snr_db = 20;
    const double zMid = 0.5 * (cfg.Arena.axis(4) + cfg.Arena.axis(5));
    cfg.Calib.SimAntsGain.grid = {XMat<double>(0.0), XMat<double>(0.0), XMat<double>(zMid)};
    cfg.FreqToTime.TimeDomainMethod = 3;
    cfg.FreqToTime.Oversampling = 4;
    cfg.FreqToTime.use_nfft = false;
    cfg.FreqToTime.Window.name = "bh";
    cfg.DAS.voxelThreshold = 1e6;
    cfg.DAS.pulse_samples = 0;
    cfg.DAS.pathLossComp_Mode = 0;
    cfg.DAS.flag_use_coherent_factor = 0;
    cfg.DAS.SarSummationAngleDeg = 60;
    cfg.SingleTargetEst.TargetTypes = 1;
    cfg.SingleTargetEst.PipeSearchRegion.resize(3, 3);
    cfg.SingleTargetEst.PipeSearchRegion << 0.02, 0.02, 0.06, 0, 0.02, 0.04, 0, PI / 4, PI / 2;
    cfg.Grouping.flag_grouping_method = 0;
    cfg.imgProcessing.TemporalFilter.Type = "";
    cfg.imgProcessing.TemporalFilter.Window = Row({1, 1});
    cfg.imgProcessing.TemporalFilter.MTI_AvgDurationSec = 2;
    cfg.imgProcessing.TemporalFilter.WeightSubtractionNoiseLeveldBc = -20;
    cfg.imgProcessing.TemporalFilter.AssumedFrameRate = 10;
    cfg.imgProcessing.AssumedFrameRate = 10;
    cfg.imgProcessing.Threshold = 0;
    cfg.GetLocations.numTargets = 3;
    // The stain of a found target is measured in the image's own axes. The
    // polar sensor images (two pairs, 0.2 rad steps) cannot tell directions
    // apart: one reflector fills their whole angular extent, so a stain spans
    // every angle. A stain falls to 1/sqrt(2) at one resolution from its
    // centre; 2 pi keeps it above 0.98 of its peak over the default arena's
    // 0.8 rad and above 0.89 per angle over the widest one the session takes
    // (pi), so that a reflector's image at one edge takes its copy at the
    // other edge with it.
    // Along range a polar stain is a Gaussian fitted to the image's own range
    // response, the "bh" window's pulse over the profile's band B: 1.2 times
    // a Gaussian of standard deviation 1.12 c/2B just covers that response
    // from its peak down to its first null (4 c/2B away, -90 dB beyond).
    // 1.3 c/2B leaves room for a refined peak a centimetre or two off and for
    // the wider lobe of two echoes that merge: 9.7 cm on "Sensor" (2 GHz),
    // 49 cm on "SensorNarrow" (0.4 GHz). Its floor sits at the window's
    // sidelobes: a higher one takes its share off every voxel.
    // A first target then takes 1.2 exp(-(d/w)^2/2) of its own peak off a
    // second reflector d behind it: on "Sensor" 0.15 at 20 cm, 0.01 at 30 cm,
    // none beyond. A target is a peak of the image, so a second reflector is
    // listed, at its range, where its echo makes a peak of its own beside
    // the first one's lobe: for two of the demo's strength (images falling
    // as 1/R^2) in the default arena 10 & 40, 20 & 50 and 30 & 50 cm, and
    // 15 cm at 20 times with 39 cm at 40 times. Where its echo is only a
    // shoulder on the nearer one's lobe (20 & 40 cm) or the two merge into
    // one lobe (10 & 20, 40 & 50 cm) they are one target. A peak nearer a
    // listed target than c/2B is that target's lobe (a wiggle on its top on
    // a fine range step, or a ridge's other maximum across the angles).
    // Two echoes may beat into a small peak beside them: a peak no higher
    // than what the listed targets' echoes make there is their ripple,
    // whatever a stain leaves of it; one higher, or beyond every listed
    // target's main lobe, is listed. The block models an echo as the lobe
    // the image shows: the band's pulse through the window, out to its
    // first null (4 c/2B for "bh"), widened by the 0.2 c/2B measured on
    // the images. "SensorNarrow", whose c/2B is 37.5 cm, images every pair
    // of reflectors in its 45 cm deep default arena as one lobe and lists
    // one target; over a deeper arena it lists both where each has a peak
    // of its own.
    if (!sensor) {
        cfg.GetLocations.AssumedStainResolution = Row({0.02, 0.02, 0.02});
        cfg.GetLocations.AssumedStainFloordB = Row({-20, -20, -20, -20, -20, -20});
    } else {
        const double rangeCell = SPEED_OF_LIGHT / (2 * ProfileBandwidth_Hz(profile));
        cfg.GetLocations.AssumedStainResolution = Row({2 * PI, 2 * PI, 1.3 * rangeCell});
        cfg.GetLocations.AssumedStainFloordB = Row({-20, -20, -20, -20, -80, -80});
    }
    cfg.GetLocations.UseParabolicApproximation = true;
    return cfg;
}

void WriteArray(const std::string& path, const std::map<std::string, std::vector<Korvat::Interface::AntennaPair>>& pairs)
{
    Xalgo::struct_ants_array array;
    // Row i is antenna i; antenna 0 is a reference and never measured.
    const int rows = ANTENNAS - 1;
    array.locations.resize(rows, 3);
    array.xa_vecn.resize(rows, 3);
    array.ya_vecn.resize(rows, 3);
    array.za_vecn.resize(rows, 3);
    for (int i = 0; i < rows; ++i) {
        const Point p = AntennaPosition(i + 1);
        array.locations.row(i) << p.x, p.y, p.z;
        array.xa_vecn.row(i) << 1, 0, 0;
        array.ya_vecn.row(i) << 0, 1, 0;
        array.za_vecn.row(i) << 0, 0, 1;
    }
    const auto imaging = pairs.find("Imaging");
    if (imaging != pairs.end())
        array.default_txrx_pairs = PairRows(imaging->second);
    // One group per measured pair, so that a leakage estimate learns each
    // pair's own mean.
    std::set<std::pair<int, int>> seen;
    for (const auto& [profile, list] : pairs)
        for (const Korvat::Interface::AntennaPair& pair : list) {
            if (!seen.insert({std::min(pair.tx, pair.rx), std::max(pair.tx, pair.rx)}).second)
                continue;
            Xalgo::struct_sym_groups group;
            group.pairs = Row({static_cast<double>(pair.tx), static_cast<double>(pair.rx)});
            group.org_pairs_ind = XMat<double>(1.0);
            array.sym_groups.push_back(group);
        }
    array.sym_groups.rows = 1;
    array.sym_groups.cols = array.sym_groups.size();
    Save(path, "ants_array", array);
}

// Tables of ones: the ports add nothing over any demo band.
void WritePortsCalibration(const std::string& path)
{
    Xalgo::MatFileHandler file;
    const XMat<double> freqs = Range(5.9e9, 12.5e6, 8.1e9);
    const Eigen::Index n = freqs.cols(), rows = ANTENNAS - 1;
    XMat<double> antennas(1, static_cast<std::uint64_t>(rows));
    for (Eigen::Index k = 0; k < rows; ++k)
        antennas(k) = static_cast<double>(k + 1);
    file.container.AddObjValue("ants_inds", antennas);
    file.container.AddObjValue("sw_freqs", freqs);
    file.container.AddObjValue("switches_calib_mat_rx", XMat<std::complex<double>>(XMat<std::complex<double>>::Ones(rows, n)));
    file.container.AddObjValue("switches_calib_mat_tx", XMat<std::complex<double>>(XMat<std::complex<double>>::Ones(rows, n)));
    file.container.AddObjValue("switches_shorted_used", XMat<double>(XMat<double>::Ones(1, n)));
    file.Save(path);
}

// One pattern for every antenna, with no radial part: every pair's
// calibration factor then has one common phase, so that a point reflector
// images at its own voxel.
void WriteAntennaSimulation(const std::string& path)
{
    Xalgo::struct_ant_gain_sim_mat pattern = DemoAntennaPattern();
    Save(path, "ant_gain_sim_mat", pattern);
}

}  // namespace

Point AntennaPosition(int antenna)
{
    const double column = antenna % GRID_COLUMNS - (GRID_COLUMNS - 1) / 2.0;
    const double row = antenna / GRID_COLUMNS - (ANTENNAS / GRID_COLUMNS - 1) / 2.0;
    return {column * ANTENNA_SPACING_M, row * ANTENNA_SPACING_M, 0.0};
}

Xalgo::struct_ant_gain_sim_mat DemoAntennaPattern()
{
    Xalgo::struct_ant_gain_sim_mat p;
    p.index_prm.theta_st = 0;
    p.index_prm.theta_df = 5;
    p.index_prm.theta_n = 37;
    p.index_prm.phi_st = 0;
    p.index_prm.phi_df = 5;
    p.index_prm.phi_n = 72;
    p.freqs = Row({1e9, 12e9});
    p.Eth.resize(37 * 72, 2);
    p.Ephi.resize(37 * 72, 2);
    for (int ph = 0; ph < 72; ++ph) {
        const double phi = ph * 5 * PI / 180;
        p.Eth.middleRows(ph * 37, 37).setConstant(std::cos(phi));
        p.Ephi.middleRows(ph * 37, 37).setConstant(-std::sin(phi));
    }
    p.flag_use_er = 0;
    p.Er_flag = false;
    p.valid = false;
    return p;
}

const std::vector<std::string>& ImagingBlockProfiles()
{
    static const std::vector<std::string> names = {"Imaging", "ImagingSmallPairs", "Sensor", "SensorNarrow",
                                                   "WideBand"};
    return names;
}

void AppendMeasurements(const std::string& matFile, const std::string& name,
                        std::vector<Xalgo::struct_Measurements> records)
{
    if (records.empty())
        throw std::runtime_error("no measurement records to write to " + matFile);
    std::vector<Xalgo::DynamicObjContainer> trees(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        records[i].ConvToDynamic(trees[i]);
    std::vector<std::string> fieldNames;
    for (const auto& entry : trees[0].fields)
        fieldNames.push_back(entry.first);
    std::vector<const char*> fields;
    for (const std::string& f : fieldNames)
        fields.push_back(f.c_str());

    mat_t* file = Mat_Open(matFile.c_str(), MAT_ACC_RDWR);
    if (file == nullptr)
        throw std::runtime_error("cannot open " + matFile);
    std::size_t dims[2] = {1, records.size()};
    matvar_t* array =
        Mat_VarCreateStruct(name.c_str(), 2, dims, fields.data(), static_cast<unsigned>(fields.size()));
    Xalgo::MatFileHandler writer;
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::vector<matvar_t*> values;
        writer.CreateElements(file, values, trees[i]);
        for (std::size_t f = 0; f < values.size() && f < fields.size(); ++f)
            Mat_VarSetStructFieldByIndex(array, f, i, values[f]);
    }
    const int written = Mat_VarWrite(file, array, MAT_COMPRESSION_NONE);
    Mat_VarFree(array);
    Mat_Close(file);
    if (written != 0)
        throw std::runtime_error("cannot write " + name + " to " + matFile);
}

void WriteImagingBlockData(const std::string& folder,
                           const std::map<std::string, std::vector<Korvat::Interface::AntennaPair>>& pairsByProfile)
{
    const std::string xit = folder + "/XITData";
    for (const char* sub : {"/ArrayDefs", "/PortsCalib", "/AntennaSims"})
        std::filesystem::create_directories(xit + sub);
    const std::string model = DEVICE_MODEL;
    WriteArray(xit + "/ArrayDefs/" + model + "_ants_array.mat", pairsByProfile);
    WritePortsCalibration(xit + "/PortsCalib/" + model + "_calib_sw.mat");
    WriteAntennaSimulation(xit + "/AntennaSims/" + model + "_air_calib_sim.mat");

    for (const std::string& profile : ImagingBlockProfiles()) {
        const std::string path = folder + "/" + profile + ".mat";
        Xalgo::MatFileHandler file;
        Xalgo::struct_Cfg cfg = ProfileCfg(profile);
        cfg.ConvToDynamic(file.container.AddEmptyObj("Cfg"));
        Xalgo::struct_C constants;
        constants.Vacuum_Velocity = SPEED_OF_LIGHT;
        constants.ConvToDynamic(file.container.AddEmptyObj("C"));
        file.Save(path);
        std::vector<Xalgo::struct_Measurements> records(2);
        records[0].Tag = "Measurement";
        records[1].Tag = "Leakage";
        AppendMeasurements(path, "Measurements", std::move(records));
    }
}

}  // namespace DemoSettings
