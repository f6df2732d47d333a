/*
 * Gives each processing test one temporary folder that serves as both the settings and the
 * database folder. SetUp fills it with a Tracker calibration and imaging profile plus the kHome
 * array definition and air antenna simulation files, and wires logging, ids, data and error access
 * into services. Tests optionally call DevSwitch, then create an algorithm over services,
 * configure it with SetUpAlgorithm and feed it Frame results. Modes reads the engine input dumps
 * in DebugOutput back in number order to list the engine mode of each call.
 */
#pragma once

// A processing algorithm's surroundings for tests: library services over a
// temporary settings folder, the profile's two configuration files, the
// array's data files, and frames.

#include <gtest/gtest.h>

#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "Algorithms/Records/structs.h"
#include "Algorithms/Runtime/MatFileHandler.h"
#include "Libraries/Infra/PropertyTree.h"
#include "Libraries/LibraryServices/ErrorAccessor.h"
#include "Libraries/LibraryServices/IDataAccessor.h"
#include "Libraries/LibraryServices/IdGenerator.h"
#include "Libraries/LibraryServices/ILogger.h"
#include "Libraries/LibraryServices/PropertyTreeConfig.h"
#include "Libraries/LibraryServices/Services.h"
#include "Libraries/Processing/IAlgorithm.h"
#include "online/standins/StandIns.h"
#include "support/TempDir.h"

namespace ProcessingTest {

// The two profile files differ only in ConfigVersion, so a test can tell which file a loaded
// configuration came from.
constexpr double kCalibVersion = 1, kImagingVersion = 2;
inline const char* const kArray = "kHome";

// Reports the one temporary folder as both settings and database folder, so every file the
// algorithm looks up resolves under the test's TempDir; attaching a device database does nothing.
class FolderAccessor : public Korvat::Interface::IDataAccessor {
public:
    explicit FolderAccessor(std::string folder) : folder_(std::move(folder)) {}
    std::string GetSettingFolder() const override { return folder_; }
    std::string GetDbFolder() const override { return folder_; }
    void AttachDeviceDb(const std::string&) override {}

private:
    std::string folder_;
};

// Keeps each log line as "function: message", dropping severity, file and line, so tests can match
// on the calling function's name.
class CaptureLogger : public Korvat::Interface::ILogger {
public:
    void WriteLog(Korvat::Interface::LogSeverity, const std::string& message, const char*, const char* function,
                  int32_t) override
    {
        lines.push_back(std::string(function) + ": " + message);
    }
    void flush() override {}
    std::vector<std::string> lines;
};

// Builds a 1 x n matrix, for example Row({1, 2}) is one row holding 1 and 2.
inline XMat<double> Row(const std::vector<double>& v)
{
    XMat<double> m(1, static_cast<Eigen::Index>(v.size()));
    std::copy(v.begin(), v.end(), m.data());
    return m;
}

// A configuration a reset passes with the stand-ins.
inline struct_Cfg ProfileCfg(double version)
{
    struct_Cfg cfg;
    cfg.ConfigVersion = version;
    cfg.FreqToTime.Oversampling = 1;
    cfg.Arena.axis_type = 1;
    cfg.Arena.axis = Row({-1, 1, -2, 2, 0.5, 3});
    cfg.Arena.xi_res = 0.1;
    cfg.Arena.yi_res = 0.2;
    cfg.Arena.zi_res = 0.3;
    cfg.Tracker.DetectionThresholds = Row({1, 2, 4, 8, 16, 32, 64});
    cfg.Common.AssumedFrameRate = 10;
    return cfg;
}

// Writes record as the single object named name into a new mat file at path, through its
// dynamic-container form.
template <class Record>
void SaveRecord(const std::string& path, const char* name, Record record)
{
    MatFileHandler file;
    record.ConvToDynamic(file.container.AddEmptyObj<DynamicObjContainer>(name));
    file.Save(path);
}

// Reads the "mode" entry of one engine input dump.
inline std::string ModeOf(const std::string& dump)
{
    MatFileHandler file;
    file.Load(dump);
    std::string mode;
    file.container.GetObjValue("mode", mode);
    return mode;
}

class Fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        StandIns::reset();
        // The leakage the calibration frame "learns", for the hand-over.
        StandIns::controls().learnedLeakage = XMat<std::complex<double>>(3, 4, std::complex<double>(0.5, 0));
        config = std::make_shared<Korvat::LibraryServices::PropertyTreeConfig>(tree);
        services.config = config;
        services.logger = logger;
        services.idGenerator = std::make_shared<Korvat::LibraryServices::IdGenerator>();
        services.dataAccessor = std::make_shared<FolderAccessor>(dir.str());
        // The error accessor is built last, once config, logger, id generator and data accessor
        // are already in services.
        services.errorAccessor = std::make_shared<Korvat::LibraryServices::ErrorAccessor>(100, services);
        // Every test starts with a Tracker profile and the kHome array files; tests that need
        // another profile write it themselves.
        WriteProfile("Tracker");
        WriteArrayFiles();
    }

    // One configuration in both files, told apart by their versions.
    void WriteProfile(const std::string& name, struct_Cfg calib = ProfileCfg(kCalibVersion),
                      struct_Cfg imaging = ProfileCfg(kImagingVersion))
    {
        // Files are named <name>_calib.mat and <name>_imaging.mat, so a name such as sub/Tracker
        // places them in that subfolder.
        SaveRecord(dir.file(name + "_calib.mat"), "Cfg", calib);
        SaveRecord(dir.file(name + "_imaging.mat"), "Cfg", imaging);
    }

    void WriteArrayFiles()
    {
        // Only the array definition and the air antenna simulation are written; no ports
        // calibration or concrete simulation file exists in the folder.
        std::filesystem::create_directories(dir.path() / "XITData" / "ArrayDefs");
        std::filesystem::create_directories(dir.path() / "XITData" / "AntennaSims");
        struct_ants_array array;
        // A 4 x 3 location matrix with every entry 0.5.
        array.locations = XMat<double>(4, 3, 0.5);
        SaveRecord(dir.file("XITData/ArrayDefs/kHome_ants_array.mat"), "ants_array", array);
        struct_ant_gain_sim_mat sim;
        sim.freqs = Row({1e9, 2e9});
        SaveRecord(dir.file("XITData/AntennaSims/kHome_air_calib_sim.mat"), "ant_gain_sim_mat", sim);
    }

    // Developer switches of section "Debug" (or another), set before the
    // algorithm is initialised.
    void DevSwitch(const std::string& key, const std::string& section = "Debug")
    {
        // Each call adds to the same tree and rebuilds the config with developer mode on, so
        // switches set by earlier calls stay set; an algorithm made before the call still holds
        // the old services.config.
        tree.AddValue(section + "." + key, true);
        config = std::make_shared<Korvat::LibraryServices::PropertyTreeConfig>(tree);
        config->enableDevMode();
        services.config = config;
    }

    // Three pairs, four frequencies.
    template <class Algorithm>
    void SetUpAlgorithm(Algorithm& algorithm, const std::string& profile = "Tracker")
    {
        // The pairs (1,10), (2,11), (3,12) and the four frequencies give the 3 x 4 measurement
        // matrix that Frame fills by default.
        algorithm.Initialize(kArray, profile);
        algorithm.ConfigStart();
        algorithm.ConfigAntennaPairs({{1, 10}, {2, 11}, {3, 12}});
        algorithm.ConfigFrequencies({1e9, 1.1e9, 1.2e9, 1.3e9});
        algorithm.ConfigCommit();
    }

    static std::vector<Korvat::Interface::PairMeasurements> Frame(std::complex<double> base, std::size_t pairs = 3,
                                                                  std::size_t phasors = 4)
    {
        // Pair k (from 0) is (k + 1, k + 10) and phasor j is base + 10 k + j, so Frame(100) puts
        // 123 at pair 2, phasor 3 and a test can read back where each value landed.
        std::vector<Korvat::Interface::PairMeasurements> frame(pairs);
        for (std::size_t k = 0; k < pairs; ++k) {
            frame[k].pair = {static_cast<int32_t>(k + 1), static_cast<int32_t>(k + 10)};
            for (std::size_t j = 0; j < phasors; ++j)
                frame[k].phasors.push_back(base + std::complex<double>(static_cast<double>(10 * k + j), 0));
        }
        return frame;
    }

    // The engine modes of every call so far, from the input dumps.
    std::vector<std::string> Modes() const
    {
        std::vector<std::string> modes;
        // Counts up from Input_0.mat and stops at the first missing number, so a gap hides every
        // later dump.
        for (int n = 0;; ++n) {
            const std::string dump = dir.file("DebugOutput/Input_" + std::to_string(n) + ".mat");
            if (!std::filesystem::exists(dump))
                return modes;
            modes.push_back(ModeOf(dump));
        }
    }

    // Declared first, dir is constructed before and destroyed after the members that use its
    // folder.
    TestSupport::TempDir dir;
    Korvat::Infra::PropertyTree tree;
    std::shared_ptr<Korvat::LibraryServices::PropertyTreeConfig> config;
    std::shared_ptr<CaptureLogger> logger = std::make_shared<CaptureLogger>();
    Korvat::Interface::Services services;
    // A default location for frames whose position a test does not care about; its dump holds an
    // empty displacement.
    Korvat::Interface::Location nowhere;
};

}  // namespace ProcessingTest
