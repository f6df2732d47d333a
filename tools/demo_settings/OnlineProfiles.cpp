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

struct_AvgWindow Window(const char* units, double value)
{
    struct_AvgWindow window;
    window.units = units;
    window.value = value;
    return window;
}

// Measurement preprocessing: a Blackman-Harris window over the whole sweep
// (its two corners are required), analytic time signals cut at the arena,
// online leakage learnt from the measurements themselves, no temporal filter
// and no whitening (the values they would use are given all the same).
void PreprocessingValues(struct_Cfg& cfg)
{
    cfg.FreqToTime.Oversampling = 2;
    cfg.FreqToTime.TimeDomainMethod = 3;
    cfg.FreqToTime.TimeSignalsRequired = false;
    cfg.FreqToTime.use_nfft = false;
    struct_BPMWinStrcut window;
    window.name = "bh";
    window.freq = Row({0, 1});
    cfg.FreqToTime.Window = XMat<struct_BPMWinStrcut>(window);
    cfg.Calib.fix_delay = 0;
    cfg.Calib.ShortedCalibFile = "";
    cfg.Calib.ReduceLeakage.alg_to_use = -1;
    cfg.Calib.OnlineLeakageSubtract.LearningWindow = Window("frames", 10);
    cfg.Calib.OnlineLeakageSubtract.use_measurement = "measurement";
    cfg.Calib.OnlineLeakageSubtract.combine_weights_method = "MRC_per_group";
    cfg.Calib.OnlineLeakageSubtract.a_symmetric_var_dB = -20;
    cfg.PreProcess.TemporalFilter.Type = "";
    cfg.PreProcess.TemporalFilter.MTI_AvgDurationWin = Window("sec", 2);
    cfg.PreProcess.TDWhitening.Mode = "";
    cfg.PreProcess.TDWhitening.AvgWindow = Window("frames", 10);
    cfg.PreProcess.TDWhitening.DiagLoading_dB = 0;
    cfg.PreProcess.TDWhitening.TimeAveragingWindowFactor = Row({4});
}

// Imaging model: air, straight paths, one group of all pairs, the count
// normaliser over prepared delay tables, and a two-step taper at the edges of
// the first two axes.
void ImagingModelValues(struct_Cfg& cfg)
{
    cfg.Common.InnerMediumEpsR = 1;
    cfg.Common.flag_inside_cup_validation = false;
    cfg.RayParams.RayTracerEnable = false;
    cfg.Grouping.flag_grouping_method = 0;
    cfg.Grouping.medium_center = Row({0, 0, 0});
    cfg.Grouping.medium_radius = 0;
    cfg.Grouping.symmetric_antennas_err_frac = 0;
    cfg.DAS.normalizeImage = true;
    cfg.DAS.wiener_factor = 0;
    cfg.DAS.pulse_samples = 0;
    cfg.DAS.pathLossComp_Mode = 0;
    cfg.DAS.SarSummationAngleDeg = XMat<double>();
    cfg.Calib.SimAntsGain.wienerfilter_snr_db = 20;
    cfg.Calib.SimAntsGain.Xpol_mode = false;
    cfg.Calib.SimAntsGain.polarization_material_epsr_change = XMat<double>();
}

// Image post-processing: every stage present but off, so the image reaches
// the trackers as formed.
void PostProcessingValues(struct_Cfg& cfg)
{
    struct_imgProcessing& p = cfg.imgProcessing;
    p.scaleImageByQuality = "";
    p.TemporalFilter.Type = "";
    p.TemporalFilter.MTI_AvgDurationSec = 2;
    p.TemporalFilter.PhaseFilter = false;
    p.TemporalFilter.Window = Row({1, 1});
    p.PolarizationCombinerType = CellArray<std::string>();
    p.SmoothImageWindow = Row({0, 0, 0});
    p.MultiplyFilteredImageByOriginal = false;
    p.compressImageAlongAxis = 0;
    p.compressImageMethod = "mean_abs";
    p.AbsoluteThresholddB = 0;
    p.Threshold = 0;
}

// Motion registration and pan imaging, for a hand-held sweep of 1 to 15 cm/s
// over the 20 mm antenna pitch: 1 to 21 frames of lag at 10 frames/s.
void MotionValues(struct_Cfg& cfg)
{
    cfg.PanCombiner.pan_combining_method = "";
    cfg.PanCombiner.rotation_angle = 0;
    cfg.PanCombiner.minimum_resolution = 0.001;
    cfg.PanCombiner.pan_allocation_method = "list_fixed_size";
    cfg.PanCombiner.pan_images_size = XMat<double>();
    cfg.PanCombiner.CombineCartesian = 0;
    struct_InertialRegistration& r = cfg.InertialRegistration;
    r.minVelocity = 0.01;
    r.maxVelocity = 0.15;
    r.HashSize = 32;
    r.DerivateDesiredDiffValue_dBc = -10;
    r.DiffDerivMetricUsingLsEnable = false;
    r.LLR_gain = Row({1, 1});
    r.LLR_Dy_Threshold = Row({1, 1});
    r.AccelerationWeight_dB = 0;
    r.MaxTraceback = 300;
    r.DetectLlrThreshold = 5;
    r.KeepSignalAccumulatedDiff_dBc = -200;
    r.RowAlignment = 0;
    r.RowAlignmentBufferSize = 100;
    r.LearningWindow = Window("frames", 10);
    r.EstimateOn = XMat<double>();
    r.direction_decision_bias_max_lags_ratio = 0.5;
    r.AutocompletePolicy = XMat<double>();
    r.OverrideSelectedPairs = CellArray<CellArray<XMat<double>>>();
    r.DebugMode = false;
    r.DebugShowPairs = false;
    r.PlaySound = false;
    r.DetectMovement.FrameLag = 1;
    r.DetectMovement.Threshold_dBc = Row({-20, -10});
    r.DetectMovement.MinFramesForDetection = Row({5, 2});
    r.DetectMovement.Mode = "internal";
    r.DetectMovement.OverrideByUserEnable = false;
    r.DetectMovement.OverrideByUserLlrThreshFact = XMat<double>(2, 2, 1.0);
}

// Knock-knock imaging of a wall along the sweep: depths 2 to 20 cm, 1 cm
// voxels filled 2 cm around each location in the wall's plane, per-pair
// whitening over the background-free signals, three principal components as
// colours, and studs of 4 cm sought among 3 colour classes.
void KnockKnockValues(struct_Cfg& cfg)
{
    struct_Knockknock& k = cfg.Knockknock;
    k.TriggerFromInertialRegistration = true;
    k.depth_range_optical = Row({0.02, 0.2});
    k.RemoveBackground = true;
    k.LimitArenaTo = XMat<double>();
    k.pack_data_matrix_Enable = true;
    k.useOnlyNewMsrForTdwAccEnable = false;
    k.TDWhitening.Mode = "perpair";
    k.TDWhitening.TimeAveragingWindowFactor = Row({4});
    k.TDWhitening.DiagLoading_dB = 0;
    k.ImageResolution = Row({0.01, 0.01, 0.01});
    k.SnapResolution = Row({0.02, 0.02, 0});
    k.MapVectorsDepth2Z = false;
    k.ProcessMethod = "pca3";
    struct_Stud& s = k.Stud;
    s.Enable = true;
    s.num_rgb_clusters = 3;
    s.init_type = "uniform";
    s.num_repetitions = 3;
    s.max_num_iter = 50;
    s.relative_converge_thresh_dB = -40;
    s.num_studs_at_img = Row({1, 2, 3});
    s.min_dist_between_studs = 0.06;
    s.min_dist_for_stud_detect = 0.2;
    s.min_part_of_y_for_stud = Row({0.5});
    s.diff_x_cost_thresh_for_use_rgb_cost = 0.005;
    s.max_stud_std = 0.05;
    s.stud_width = 0.03;
    s.bias_for_more_x_clusters = 0;
    s.studs_separation = 0.406;
}

// Trackers and target estimation over the polar arena (resolutions in its
// units, a tenth of a radian or metre): three slots, magnitudes over the
// noise level, the peak refined between grid points; breathing and the
// single-target estimate off.
void TrackerValues(struct_Cfg& cfg)
{
    struct_Tracker& t = cfg.Tracker;
    t.numTrackedTargets = 3;
    t.AssumedPeakResolution = Row({0.1, 0.1, 0.1});
    t.AssumedStainResolution = Row({0.1, 0.1, 0.1});
    t.AssumedStainFloordB = Row({-40, -40, -40, -40, -40, -40});
    t.MaxVelocity = 1;
    t.RmsAccelarationPerSec = 1;
    t.DisregardImageThreshold = 0;
    t.BabiesCompetitionFactor = Row({1, 1});
    t.ArenaEntryExitEdges = XMat<bool>(1, 6, false);
    t.IntensityAvgWinDuration = 1;
    t.LocationDisplaySmoothingTime = 0.5;
    t.NoiseLevelIntegrationTime = 10;
    t.NormalizeNoiseLevel = true;
    t.SpatialNoiseLevel = false;
    t.TreatImageAsLLR = false;
    t.UseParabolicApproximation = true;
    cfg.ImageBreathingTracker.Enable = false;
    cfg.SingleTargetEst.Enable = false;
}

// What the driver and the engine's stages read, common to both profiles.
struct_Cfg CommonCfg()
{
    struct_Cfg cfg;
    cfg.ConfigVersion = 1;
    cfg.Common.AssumedFrameRate = 10;
    PreprocessingValues(cfg);
    ImagingModelValues(cfg);
    PostProcessingValues(cfg);
    MotionValues(cfg);
    cfg.Tracker.DetectionThresholds = Row({12, 9, 1, 0.5, 0, 2, 0.9});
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
    // The two rows of pairs (transmitters 1 and 22) have their two-way phase
    // centres 8 cm apart along y, so every reflector has a grating lobe of
    // equal height sin(phi) = lambda / 8 cm, about 0.53 rad, away (6-8 GHz).
    // Phi spans 0.48 rad, less than that: no lobe of a reflector inside the
    // arena falls inside it. Theta has no such lobe (2 cm along x).
    cfg.Arena.axis = Row({-0.56, 0.56, -0.24, 0.24, 0.3, 3});
    cfg.Arena.xi_res = 0.08;
    cfg.Arena.yi_res = 0.06;
    cfg.Arena.zi_res = 0.1;
    cfg.Calib.SimAntsGain.grid = {XMat<double>(0.0), XMat<double>(0.0), XMat<double>(1.5)};
    cfg.Common.voxelPreCalculateMemoryKB = 1e6;
    cfg.DAS.image_mask_win_rise = Row({0.16, 0.12});
    cfg.Calib.OnlineLeakageSubtract.Enable = true;
    cfg.Common.storeMeasurementBeforeLkgSubtraction = false;
    TrackerValues(cfg);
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
    KnockKnockValues(cfg);
    // Registration hashes the frames as they were before leakage subtraction.
    cfg.Common.storeMeasurementBeforeLkgSubtraction = true;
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
