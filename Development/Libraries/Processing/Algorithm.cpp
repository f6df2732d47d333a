/*
 * Drives the online imaging engine through the processing-algorithm interface. Initialize loads
 * the imaging and calibration configs and the array file names from the settings folder. The
 * Config calls then set pairs and frequencies, and ConfigCommit sizes the measurement matrix and
 * resets the engine. Prepare picks a mode, Process lays each frame into the matrix and runs the
 * engine for that mode, and Finalize closes the run. Every engine call goes through
 * RunOnlineImaging, which can replay recorded inputs, save inputs and outputs, and time the call.
 * All state lives in one AlgorithmImpl.
 */
#include "Libraries/Processing/Algorithm.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "Algorithms/Online/Driver.h"
#include "Algorithms/Online/EngineOutputs.h"
#include "Algorithms/Records/structs.h"
#include "Algorithms/Runtime/MatFileHandler.h"
#include "Algorithms/Runtime/MatlabError.h"
#include "Libraries/Infra/FileSystem.h"
#include "Libraries/LibraryServices/IConfig.h"
#include "Libraries/LibraryServices/IDataAccessor.h"
#include "Libraries/LibraryServices/ILogger.h"
#include "Libraries/LibraryServices/RaiseError.h"
#include "Libraries/Processing/XITDataFileFinder.h"
#include "Libraries/Processing/Zevide2DError.h"

namespace Korvat::Processing {

using Korvat::Infra::FileSystem;

namespace {

// The power of a slice without signal: its peak 0 plus the engine's guard.
constexpr double kEmptySlicePower = 1e-16;

}  // namespace

struct AlgorithmImpl {
    std::string algorithmName;
    struct_iState iState;
    struct_Cfg CfgForCalib;
    struct_Cfg CfgForImaging;
    struct_avgMeasurements Measurement;
    // Empty until Prepare or SetMode; Process refuses to run while it is empty.
    std::optional<IAlgorithm::Mode> mode;
    std::string debugOutputFolder;
    // Position in the sorted list of recorded inputs; it is clamped to the last file.
    std::size_t replayIndex = 0;
    // Numbers the Input_ and Output_ debug files of one run, so input N and output N pair up.
    int runCounter = 0;
    bool profiling = false;
    bool readInput = false;
    bool saveInput = false;
    bool saveOutput = false;
    std::unique_ptr<XITDataFileFinder> fileFinder;
    XITDataFileset fileset;
    // Set while a commit's reset has not completed: the engine state may be
    // half-built and must be reset again before it is used.
    bool commitPending = false;
};

namespace {

// Reads the variable named Cfg from the .mat file at path into cfg, which is cleared first.
void LoadCfg(const std::string& path, struct_Cfg& cfg)
{
    MatFileHandler file;
    file.Load(path);
    cfg.clear();
    StructBase::GetStructValue(file.container, "Cfg", cfg);
}

// AddRecord takes a non-const record, so callers holding a const one must copy it first.
template <class Record>
void AddRecord(MatFileHandler& file, const char* name, Record& record)
{
    record.ConvToDynamic(file.container.AddEmptyObj<DynamicObjContainer>(name));
}

}  // namespace

Algorithm::Algorithm(Korvat::Interface::Services& services_) : services(services_), impl(new AlgorithmImpl) {}

Algorithm::~Algorithm() = default;

void Algorithm::Initialize(const std::string& arrayName, const std::string& algorithmName)
{
    // Both names come from outside (the device, the device database) and
    // become paths below the settings folder: refuse any that could leave it.
    if (!FileSystem::is_plain_file_name(arrayName))
        throw std::runtime_error("The antenna array name must be one plain file name, not \"" + arrayName + "\"");
    if (!FileSystem::is_contained_relative_path(algorithmName))
        throw std::runtime_error("The algorithm name must be a relative path without \"..\", not \"" + algorithmName +
                                 "\"");
    if (!services.dataAccessor)
        throw std::runtime_error("The processing algorithm needs the library's data accessor");
    AlgorithmImpl& d = *impl;
    d.algorithmName = algorithmName;
    const std::string folder = services.dataAccessor->GetSettingFolder();
    // For algorithm name "A", the files are A_imaging.mat and A_calib.mat in the settings folder.
    LoadCfg(FileSystem::join_path(folder, algorithmName + "_imaging.mat"), d.CfgForImaging);
    LoadCfg(FileSystem::join_path(folder, algorithmName + "_calib.mat"), d.CfgForCalib);
    d.fileFinder = std::make_unique<XITDataFileFinder>(folder, arrayName);
    // ConfigCommit copies these three names into both configs, so Initialize must come before it.
    d.fileset = {d.fileFinder->BuildArrayDefsFilename(), d.fileFinder->BuildPortsCalibrationFilename(),
                 d.fileFinder->BuildAntennaSimFilename_Default()};
    d.debugOutputFolder = FileSystem::join_path(folder, "DebugOutput");
    // Without a config, every debug switch stays false.
    if (services.config) {
        const Korvat::Interface::IConfig& config = *services.config;
        d.profiling = config.getDevValue<bool>("Debug_profiling", "imaging", false);
        d.readInput = config.getDevValue<bool>("Debug", "ReadAlgInput", false);
        d.saveInput = config.getDevValue<bool>("Debug", "SaveAlgInput", false);
        d.saveOutput = config.getDevValue<bool>("Debug", "SaveAlgOutput", false);
    }
}

void Algorithm::ConfigStart() {}

void Algorithm::ConfigAntennaPairs(const std::vector<Korvat::Interface::AntennaPair>& pairs)
{
    XMat<double>& p = impl->Measurement.Pairs;
    // The result is one row per pair: column 0 is tx and column 1 is rx. For example, 3 pairs give
    // a 3×2 matrix.
    p.resize(static_cast<Eigen::Index>(pairs.size()), 2);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        p(static_cast<Eigen::Index>(i), 0) = pairs[i].tx;
        p(static_cast<Eigen::Index>(i), 1) = pairs[i].rx;
    }
}

void Algorithm::ConfigFrequencies(const std::vector<double>& frequencies)
{
    XMat<double>& f = impl->Measurement.Freqs;
    // Frequencies form a single row, for example 1×64.
    f.resize(1, static_cast<Eigen::Index>(frequencies.size()));
    std::copy(frequencies.begin(), frequencies.end(), f.data());
}

void Algorithm::ConfigCommit()
{
    ConfigCommit_SetCalibrationFiles();
    struct_avgMeasurements& m = impl->Measurement;
    const Eigen::Index n = m.Pairs.rows();
    // Taking the longer side accepts a row or a column vector. An empty matrix is given 0
    // explicitly, because a 1×0 one would otherwise yield 1.
    const Eigen::Index f = m.Freqs.size() == 0 ? 0 : std::max(m.Freqs.rows(), m.Freqs.cols());
    // One row per pair and one column per frequency; for example, 3 pairs and 64 frequencies give
    // 3×64.
    m.S_mat.resize(n, f);
    ClearMeasurement();
    // If the reset throws, the flag stays set, and the next Prepare, Process, Finalize or
    // Get2DImageSlice repeats the whole commit first.
    impl->commitPending = true;
    RunOnlineImaging("reset", struct_online_imaging_input());
    impl->commitPending = false;
}

void Algorithm::ConfigCommit_SetCalibrationFiles()
{
    // Both configs receive the same three file names.
    for (struct_Cfg* cfg : {&impl->CfgForImaging, &impl->CfgForCalib}) {
        cfg->Common.arr_setup_file = impl->fileset.arrayDefs;
        cfg->Calib.PortsCalibFile = impl->fileset.portsCalibration;
        cfg->Calib.SimAntsGain.CalibFile = impl->fileset.antennaSim;
    }
}

void Algorithm::Prepare(Mode mode)
{
    // Calibration only records the mode. The other two modes clear the matrix and run
    // prepare_for_imaging first. The mode is stored only after that succeeds, so a throw keeps the
    // previous one.
    if (mode != Calibration && mode != Imaging && mode != Leakage)
        throw std::runtime_error(kUnsupportedMode);
    if (mode != Calibration) {
        RecommitIfNeeded();
        ClearMeasurement();
        RunOnlineImaging("prepare_for_imaging", struct_online_imaging_input());
    }
    impl->mode = mode;
}

void Algorithm::Process(const std::vector<Korvat::Interface::PairMeasurements>& measurements,
                        const Korvat::Interface::Location& location)
{
    if (!impl->mode)
        throw std::runtime_error(kModeNotSet);
    RecommitIfNeeded();
    struct_online_imaging_input input;
    LayFrame(measurements, location, input);
    switch (*impl->mode) {
    case Imaging:
        RunOnlineImaging("imaging", input);
        break;
    case Leakage:
        RunOnlineImaging("Leakage_offline", input);
        // Leakage runs for one frame only; later frames are imaged.
        impl->mode = Imaging;
        break;
    case Calibration:
        RunOnlineImaging("calib", input);
        break;
    default:
        throw std::runtime_error(kUnsupportedMode);
    }
}

void Algorithm::Finalize()
{
    // Clears the measurement and runs "final"; the mode is left as it was.
    RecommitIfNeeded();
    ClearMeasurement();
    RunOnlineImaging("final", struct_online_imaging_input());
}

void Algorithm::LayFrame(const std::vector<Korvat::Interface::PairMeasurements>& measurements,
                         const Korvat::Interface::Location& location, struct_online_imaging_input& input)
{
    // Entry k goes to row k and phasor j to column j. Cells the frame does not cover keep their
    // values, which are zero after a commit, Prepare or Finalize.
    XMat<std::complex<double>>& s = impl->Measurement.S_mat;
    // Checked whole before anything is written: a frame that does not fit the
    // configured pairs and frequencies is refused, never laid in part.
    bool fits = static_cast<Eigen::Index>(measurements.size()) <= s.rows();
    // With a 3×64 matrix, a frame with 4 entries or an entry with 65 phasors is refused.
    for (const auto& entry : measurements)
        fits = fits && static_cast<Eigen::Index>(entry.phasors.size()) <= s.cols();
    if (!fits)
        throw std::runtime_error("The frame holds more antenna pairs or more phasors per pair than were configured");
    for (std::size_t k = 0; k < measurements.size(); ++k) {
        const auto& phasors = measurements[k].phasors;
        for (std::size_t j = 0; j < phasors.size(); ++j)
            s(static_cast<Eigen::Index>(k), static_cast<Eigen::Index>(j)) = phasors[j];
    }
    // Without a set location, the input's position is left at its default. With one, the position
    // is absolute with no rotation.
    if (location.isSet) {
        XMat<double> xyz(1, 3);
        xyz << location.x, location.y, location.z;
        input.Position.Displacement_XYZ = xyz;
        input.Position.RotationAngle_XY = 0;
        input.Position.isRelative = false;
    }
}

void Algorithm::ClearMeasurement()
{
    impl->Measurement.S_mat.setZero();
}

void Algorithm::RecommitIfNeeded()
{
    if (impl->commitPending)
        ConfigCommit();
}

void Algorithm::RunOnlineImaging(const std::string& mode, const struct_online_imaging_input& input)
{
    AlgorithmImpl& d = *impl;
    const std::string number = std::to_string(d.runCounter);
    if (d.readInput) {
        std::vector<std::string> names;
        std::error_code ec;
        // The error_code form turns a missing or unreadable folder into an empty list, which the
        // check below reports.
        for (const auto& entry : std::filesystem::directory_iterator(d.debugOutputFolder, ec)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file(ec) && name.size() >= 10 && name.rfind("Input_", 0) == 0 &&
                name.compare(name.size() - 4, 4, ".mat") == 0)
                names.push_back(name);
        }
        if (names.empty())
            throw std::runtime_error("No recorded engine input (Input_*.mat) to replay in " + d.debugOutputFolder);
        // Names sort as text, so Input_10 comes before Input_2.
        std::sort(names.begin(), names.end());
        // Once replayIndex passes the end, the last file is replayed again.
        const std::string& name = names[std::min(d.replayIndex, names.size() - 1)];
        ++d.replayIndex;
        MatFileHandler file;
        file.Load(FileSystem::join_path(d.debugOutputFolder, name));
        // The replayed measurement replaces the configured one in place.
        StructBase::GetStructValue(file.container, "Measurement", d.Measurement);
    }
    if (d.saveInput || d.saveOutput)
        FileSystem::create_directory(d.debugOutputFolder);
    if (d.saveInput) {
        MatFileHandler file;
        // The input is copied because AddRecord needs a non-const record.
        struct_online_imaging_input in = input;
        AddRecord(file, "iState", d.iState);
        AddRecord(file, "Measurement", d.Measurement);
        AddRecord(file, "online_imaging_input", in);
        AddRecord(file, "CfgForCalib", d.CfgForCalib);
        AddRecord(file, "CfgForImaging", d.CfgForImaging);
        file.container.AddObjValue("mode", mode);
        file.Save(FileSystem::join_path(d.debugOutputFolder, "Input_" + number + ".mat"));
    }
    const auto start = std::chrono::steady_clock::now();
    // Only MatlabError is turned into a library error through RaiseError; any other exception
    // propagates unchanged.
    try {
        apiKorvatOnlineImaging(d.iState, mode, d.Measurement, d.CfgForCalib, d.CfgForImaging, input);
    } catch (const MatlabError& e) {
        Korvat::Interface::RaiseError(
            services, Zevide2DError(Korvat::Interface::ErrorSrcInfo::Here(__FILE__, "RunOnlineImaging", __LINE__), e,
                                    "exception from apiKorvatOnlineImaging"));
    }
    // The timing starts after the input was saved, so it covers only the engine call.
    if (d.profiling && services.logger &&
        services.logger->ShouldLogSeverity(Korvat::Interface::LogSeverity::DEBUG)) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        services.logger->WriteLog(Korvat::Interface::LogSeverity::DEBUG,
                                  "Time to run onlineImaging: " + std::to_string(elapsed) + " ms", __FILE__,
                                  "RunOnlineImaging", __LINE__);
    }
    if (d.saveOutput) {
        MatFileHandler file;
        AddRecord(file, "iState", d.iState);
        file.Save(FileSystem::join_path(d.debugOutputFolder, "Output_" + number + ".mat"));
    }
    // The counter is reached only when the engine call did not throw past this method.
    ++d.runCounter;
}

// Fills out column by column, from the last column to the first, top to bottom within each column.
// For a 2×3 slice the order is (0,2),(1,2),(0,1),(1,1),(0,0),(1,0). Returns depth.
double Algorithm::Get2DImageSlice(std::vector<int>& out, int& rows, int& columns, double& power, int axis,
                                  const std::string& method, double)
{
    RecommitIfNeeded();
    const auto [slice, depth, peak, status] = apiKorvatGetRawImageSlice(impl->iState.imgOut, axis, method, threshold);
    rows = static_cast<int>(slice.rows());
    columns = static_cast<int>(slice.cols());
    out.clear();
    out.reserve(static_cast<std::size_t>(slice.size()));
    // A voxel that is not finite reads 0, as in the raw image: a NaN has no
    // integer value. Such a slice reports the power of an all-zero one.
    for (Eigen::Index c = slice.cols() - 1; c >= 0; --c)
        for (Eigen::Index r = 0; r < slice.rows(); ++r) {
            const double v = slice(r, c);
            // Values are clamped, then truncated: 12.7 gives 12, -3 gives 0, and 300 gives 255.
            out.push_back(std::isfinite(v) ? static_cast<int>(std::clamp(v, 0.0, 255.0)) : 0);
        }
    power = std::isfinite(peak) ? peak : kEmptySlicePower;
    return depth;
}

// Returns a mutable reference; changes to it feed the next engine run.
struct_avgMeasurements& Algorithm::GetMeasurments() { return impl->Measurement; }
struct_iState& Algorithm::GetState() { return impl->iState; }
const struct_Cfg& Algorithm::GetCalibCfg() const { return impl->CfgForCalib; }
const struct_Cfg& Algorithm::GetImagingCfg() const { return impl->CfgForImaging; }
void Algorithm::SetCfgForCalib(const struct_Cfg& cfg) { impl->CfgForCalib = cfg; }
void Algorithm::SetImagingCfg(struct_Cfg cfg) { impl->CfgForImaging = std::move(cfg); }
// Sets the mode without Prepare's checks or its engine call.
void Algorithm::SetMode(Mode mode) { impl->mode = mode; }
const std::optional<IAlgorithm::Mode>& Algorithm::GetMode() const { return impl->mode; }
const XITDataFileFinder* Algorithm::GetXITDataFileFinder() const { return impl->fileFinder.get(); }
const XITDataFileset& Algorithm::GetXITDataFileset() const { return impl->fileset; }

}  // namespace Korvat::Processing
