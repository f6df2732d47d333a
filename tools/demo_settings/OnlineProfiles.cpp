#include "demo_settings/OnlineProfiles.h"

#include "Algorithms/Records/structs.h"
#include "Algorithms/Runtime/MatFileHandler.h"
#include "Libraries/Processing/KnockKnockShape.h"

// The values written here are documented with the rest of the demo's
// choices at the top of DemoSettings.cpp.

namespace DemoSettings {

namespace {

XMat<double> Row(std::initializer_list<double> values)
{
    XMat<double> row(1, static_cast<Eigen::Index>(values.size()));
    std::copy(values.begin(), values.end(), row.data());
    return row;
}

// What the driver and the tracker's controls read, common to both profiles.
struct_Cfg CommonCfg()
{
    struct_Cfg cfg;
    cfg.ConfigVersion = 1;
    cfg.Common.AssumedFrameRate = 10;
    cfg.FreqToTime.Oversampling = 2;
    cfg.FreqToTime.TimeDomainMethod = 3;
    struct_BPMWinStrcut window;
    window.name = "bh";
    cfg.FreqToTime.Window = XMat<struct_BPMWinStrcut>(window);
    cfg.Calib.OnlineLeakageSubtract.LearningWindow.units = "frames";
    cfg.Calib.OnlineLeakageSubtract.LearningWindow.value = 10;
    cfg.InertialRegistration.DetectLlrThreshold = 5;
    cfg.InertialRegistration.LLR_gain = Row({1, 1});
    cfg.InertialRegistration.LLR_Dy_Threshold = Row({1, 1});
    cfg.Tracker.DetectionThresholds = Row({12, 9, 6, 3, 10, 0.5, 0.9});
    return cfg;
}

// Tracking in front of the sensor: polar arena (theta and phi in radians,
// range in metres), delay-and-sum imaging, online leakage learnt during
// calibration for the hand-over.
struct_Cfg TrackerCfg()
{
    struct_Cfg cfg = CommonCfg();
    cfg.ImagingEngine = 1;
    cfg.Arena.axis_type = 2;
    cfg.Arena.axis = Row({-0.6, 0.6, -0.6, 0.6, 0.3, 3});
    cfg.Arena.xi_res = 0.1;
    cfg.Arena.yi_res = 0.1;
    cfg.Arena.zi_res = 0.1;
    cfg.Calib.SimAntsGain.grid = {XMat<double>(0.0), XMat<double>(0.0), XMat<double>(1.5)};
    cfg.Common.voxelPreCalculateMemoryKB = 1e6;
    cfg.Calib.OnlineLeakageSubtract.Enable = true;
    cfg.Calib.OnlineLeakageSubtract.use_measurement = "measurement";
    cfg.Calib.ReduceLeakage.alg_to_use = -1;
    return cfg;
}

// Knock-knock along a wall: the twelve values its algorithm would force (at
// the scene's frame rate), knock-knock on over the measured pairs, and
// registration along x.
struct_Cfg KnockKnockCfg(const std::vector<Korvat::Interface::AntennaPair>& pairs)
{
    struct_Cfg cfg = CommonCfg();
    Korvat::Processing::ApplyKnockKnockShape(cfg, cfg.Common.AssumedFrameRate);
    cfg.Arena.axis_type = 1;
    cfg.Arena.axis = Row({-0.2, 0.2, -0.2, 0.2, 0.02, 0.1});
    cfg.Arena.xi_res = 0.01;
    cfg.Arena.yi_res = 0.01;
    cfg.Arena.zi_res = 0.01;
    cfg.InertialRegistration.movement_axes = Row({1, 0, 0});
    cfg.Knockknock.Pairs = XMat<double>(static_cast<Eigen::Index>(pairs.size()), 2);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        cfg.Knockknock.Pairs(static_cast<Eigen::Index>(i), 0) = pairs[i].tx;
        cfg.Knockknock.Pairs(static_cast<Eigen::Index>(i), 1) = pairs[i].rx;
    }
    return cfg;
}

}  // namespace

const std::vector<std::string>& OnlineProfiles()
{
    static const std::vector<std::string> names = {"Tracker", "DorodEruvo"};
    return names;
}

void WriteOnlineProfiles(const std::string& folder,
                         const std::map<std::string, std::vector<Korvat::Interface::AntennaPair>>& pairsByProfile)
{
    for (const std::string& profile : OnlineProfiles()) {
        const auto pairs = pairsByProfile.find(profile);
        struct_Cfg cfg = profile == "Tracker" ? TrackerCfg()
                                              : KnockKnockCfg(pairs == pairsByProfile.end()
                                                                  ? std::vector<Korvat::Interface::AntennaPair>()
                                                                  : pairs->second);
        // Both profiles run on the calibration file's configuration: the
        // tracker hands it over to imaging, knock-knock never switches.
        for (const char* stage : {"_imaging.mat", "_calib.mat"}) {
            MatFileHandler file;
            cfg.ConvToDynamic(file.container.AddEmptyObj<DynamicObjContainer>("Cfg"));
            file.Save(folder + "/" + profile + stage);
        }
    }
}

}  // namespace DemoSettings
