// The Tracker profile through the C interface on the simulated sensor, over
// the real online engine: a point reflector images at its own voxel, and the
// leakage learnt online is gone from the image.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Algorithms/Records/structs.h"
#include "Algorithms/Runtime/MatFileHandler.h"
#include "SenvaroAPI.h"
#include "demo_settings/DemoSettings.h"
#include "session/support/ApiFixture.h"
#include "support/MatBytes.h"
#include "support/MatFilesByMatio.h"
#include "support/OperationalLogReader.h"
#include "support/TempDir.h"

namespace SessionTest {
namespace {

// Configuration on top of the demo's Tracker profile (engine 1, "bh" window,
// analytic time signals, online leakage learnt from the measurements over a
// 10-frame window, no temporal filter or whitening, count normaliser):
//   Cartesian arena x -10..10 cm, y -10..5 cm, z 15..45 cm by 5 cm (no finer
//   than the band's 7.5 cm resolution, and distinct axis lengths so that a
//   swapped axis shows in the sizes), no edge taper;
//   a one-point antenna-gain grid (0, 0, 30 cm) inside it.
// The array's files are the demo's (ports calibration of ones), except its
// symmetric groups, one per Tracker pair, and the antenna simulation, stored
// empty so that the gain factor is all ones.
constexpr double kX0 = -0.10, kY0 = -0.10, kZ0 = 0.15, kStep = 0.05;
constexpr int kNx = 5, kNy = 4, kNz = 7;

XMat<double> Row(std::initializer_list<double> values)
{
    XMat<double> row(1, static_cast<Eigen::Index>(values.size()));
    std::copy(values.begin(), values.end(), row.data());
    return row;
}

void WriteTrackerConfiguration(const std::string& folder)
{
    struct_Cfg cfg;
    {
        MatFileHandler file;
        file.Load(folder + "/Tracker_calib.mat");
        StructBase::GetStructValue(file.container, "Cfg", cfg);
    }
    ASSERT_EQ(cfg.ImagingEngine, 1);
    cfg.Arena.axis_type = 1;
    cfg.Arena.axis = Row({kX0, kX0 + (kNx - 1) * kStep, kY0, kY0 + (kNy - 1) * kStep, kZ0, kZ0 + (kNz - 1) * kStep});
    cfg.Arena.xi_res = kStep;
    cfg.Arena.yi_res = kStep;
    cfg.Arena.zi_res = kStep;
    cfg.DAS.image_mask_win_rise = XMat<double>();
    cfg.Calib.SimAntsGain.grid = {XMat<double>(0.0), XMat<double>(0.0), XMat<double>(0.30)};
    for (const char* stage : {"/Tracker_imaging.mat", "/Tracker_calib.mat"}) {
        MatFileHandler file;
        cfg.ConvToDynamic(file.container.AddEmptyObj<DynamicObjContainer>("Cfg"));
        file.Save(folder + stage);
    }
    // One symmetric group per Tracker pair: each pair learns its own leakage.
    const std::string arrayFile = folder + "/XITData/ArrayDefs/" + DemoSettings::DEVICE_MODEL + "_ants_array.mat";
    struct_ants_array array;
    {
        MatFileHandler file;
        file.Load(arrayFile);
        StructBase::GetStructValue(file.container, "ants_array", array);
    }
    array.sym_groups = CellArray<struct_emp_sym_groups>();
    for (const Korvat::Interface::AntennaPair& pair : DemoSettings::ReadProfileAxes(folder, "Tracker").pairs) {
        struct_emp_sym_groups& group = array.sym_groups(array.sym_groups.size() + 1);
        group.pairs = Row({double(pair.tx), double(pair.rx)});
        group.org_pairs_ind = XMat<double>(1.0);
    }
    array.sym_groups.rows = 1;
    array.sym_groups.cols = array.sym_groups.size();
    {
        MatFileHandler file;
        array.ConvToDynamic(file.container.AddEmptyObj<DynamicObjContainer>("ants_array"));
        file.Save(arrayFile);
    }
    MatFileHandler simulation;
    simulation.container.AddObjValue("ant_gain_sim_mat", XMat<double>());
    simulation.Save(folder + "/XITData/AntennaSims/" + DemoSettings::DEVICE_MODEL + "_air_calib_sim.mat");
}

// Frames 1 and 2 hold only the coupling between each pair's antennas; frame 3
// adds the echo of a point reflector at `at`.
void WriteLeakageThenEcho(const std::string& folder, const DemoSettings::Point& at)
{
    DemoSettings::Scene scene;
    scene.spreadingLoss = false;
    scene.coupling = 0.5;
    scene.reflectorsAt = [at](int frame, double) {
        return frame < 2 ? std::vector<DemoSettings::Reflector>() : std::vector<DemoSettings::Reflector>{{at, 1.0}};
    };
    const DemoSettings::ProfileAxes axes = DemoSettings::ReadProfileAxes(folder, "Tracker");
    DemoSettings::WriteScenePhasorSet(folder + "/Phasors/Tracker", scene, axes.frequencies_Hz, axes.pairs, 3);
}

struct RawImage {
    int32_t sizes[3] = {-1, -1, -1};
    std::vector<double> values;
};

RawImage TrackerRawImage()
{
    RawImage result;
    double* image = nullptr;
    HiddenRawImage_struct request{&image, &result.sizes[0], &result.sizes[1], &result.sizes[2]};
    EXPECT_OK(Senvaro_Hidden(HIDDEN_FUNC_GET_RAW_IMAGE, &request));
    if (image)
        result.values.assign(image, image + long(result.sizes[0]) * result.sizes[1] * result.sizes[2]);
    return result;
}

TEST(TrackerImagingApi, PointReflectorImagesAtItsVoxelAfterOnlineLeakageSubtraction)
{
    SettingsFolder settings(3);
    ASSERT_NO_FATAL_FAILURE(WriteTrackerConfiguration(settings.folder()));
    struct Case {
        DemoSettings::Point at;
    };
    for (const Case& c : {Case{{0.05, -0.05, 0.30}}, Case{{-0.10, 0.0, 0.20}}}) {
        SCOPED_TRACE(std::to_string(c.at.x) + " " + std::to_string(c.at.y) + " " + std::to_string(c.at.z));
        WriteLeakageThenEcho(settings.folder(), c.at);
        const std::string config = settings.folder() + "/replay-Tracker.json";
        ASSERT_OK(Senvaro_Initialize(config.c_str()));
        ASSERT_OK(Senvaro_ConnectAny());
        ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_TRACKER));
        ASSERT_OK(Senvaro_Start());
        int32_t* bytes = nullptr;
        int32_t s1 = 0, s2 = 0, s3 = 0;
        double power = 0;
        EXPECT_REFUSED(Senvaro_GetRawImage(&bytes, &s1, &s2, &s3, &power),
                       "Capability not supported in this profile!");

        ASSERT_OK(Senvaro_Trigger());
        const RawImage leakageOnly = TrackerRawImage();
        ASSERT_OK(Senvaro_Trigger());
        const RawImage echo = TrackerRawImage();
        Senvaro_Disconnect();
        Senvaro_Clean();

        ASSERT_EQ(echo.sizes[0], kNx);
        ASSERT_EQ(echo.sizes[1], kNy);
        ASSERT_EQ(echo.sizes[2], kNz);
        ASSERT_EQ(leakageOnly.values.size(), echo.values.size());
        const auto peak = std::max_element(echo.values.begin(), echo.values.end());
        const long ix = std::lround((c.at.x - kX0) / kStep), iy = std::lround((c.at.y - kY0) / kStep),
                   iz = std::lround((c.at.z - kZ0) / kStep);
        EXPECT_EQ(peak - echo.values.begin(), ix + kNx * (iy + kNy * iz));
        ASSERT_GT(*peak, 0.0);
        // The estimate restarts at the hand-over: frame 2 is its own first
        // estimate, and frame 3 keeps half of the echo.
        EXPECT_LT(*std::max_element(leakageOnly.values.begin(), leakageOnly.values.end()), 1e-9 * *peak);
    }
}

}  // namespace
}  // namespace SessionTest

namespace SessionTest {
namespace {

// Sets `profile` from the replay configuration of `replay` in `settings`,
// whose profile file a test has spoilt: the set-up is refused with `status`
// (null: the refusal's own words), and each refusal the log holds begins as
// `meant` does, past `key`.
void ExpectRefusedAtSetProfile(const SettingsFolder& settings, const std::string& replay, APP_PROFILE profile,
                               const char* status, const std::string& meant, const std::string& key)
{
    const std::string config = settings.folder() + "/replay-" + replay + ".json";
    ASSERT_OK(Senvaro_Initialize(config.c_str()));
    ASSERT_OK(Senvaro_ConnectAny());
    EXPECT_REFUSED(Senvaro_SetProfile(profile), status != nullptr ? status : meant.c_str());
    Senvaro_Disconnect();
    Senvaro_Clean();
    std::vector<std::string> logged;
    for (const TestSupport::OperationalLogRecord& record : TestSupport::ReadOperationalLogFolder(settings.logFolder()))
        if (record.message.find("is refused") != std::string::npos)
            logged.push_back(record.message);
    ASSERT_FALSE(logged.empty());
    for (const std::string& message : logged) {
        // Log records are cut at a fixed length.
        const std::string said = message.substr(message.find("Mat file "));
        EXPECT_GT(said.size(), meant.find(key) + key.size()) << said;
        EXPECT_EQ(meant.substr(0, said.size()), said);
    }
}

// A profile's MAT file with a structure array appended that declares ten
// million elements in a few hundred bytes.
TEST(TrackerImagingApi, AProfileFileWithAnOversizedStructureArrayIsRefusedAtSetProfile)
{
    SettingsFolder settings(1);
    const std::string file = settings.folder() + "/Tracker_imaging.mat";
    const TestSupport::MatBytes::OversizedArray oversized = TestSupport::MatBytes::OversizedArrays().front();
    {
        std::ofstream out(file, std::ios::binary | std::ios::app);
        out << oversized.file.substr(128);  // the variable, without the header
    }
    // A failure of the online engine's reader is an internal error at the C
    // interface; the reader's own words go to the log.
    ExpectRefusedAtSetProfile(settings, "Tracker", SENVARO_PROFILE_TRACKER, "Internal error: Type 1",
                              "Mat file " + file + " is refused: " + oversized.refusal, "holds");
}

// A profile file of another MAT version in place of each engine's own.
TEST(TrackerImagingApi, AProfileFileOfAnotherMatVersionIsRefusedAtSetProfile)
{
    struct Case {
        const char* replay;
        APP_PROFILE profile;
        const char* file;
        const char* named;  // as the engine names the file
        const char* status;
    };
    for (const Case& c :
         {Case{"Tracker", SENVARO_PROFILE_TRACKER, "Tracker_imaging.mat", "Tracker_imaging.mat", "Internal error: Type 1"},
          Case{"Imaging", SENVARO_PROFILE_IMAGING, "Imaging.mat", "Imaging", nullptr}}) {
        TestSupport::TempDir made;
        for (const TestSupport::OtherMatVersion& k : TestSupport::OtherMatVersions(made.str(), "Cfg")) {
            SCOPED_TRACE(std::string(c.file) + ", " + k.what);
            SettingsFolder settings(1);
            const std::string file = settings.folder() + "/" + c.file;
            std::filesystem::copy_file(k.path, file, std::filesystem::copy_options::overwrite_existing);
            ExpectRefusedAtSetProfile(settings, c.replay, c.profile, c.status,
                                      "Mat file " + settings.folder() + "/" + c.named + " is refused: " + k.refusal,
                                      "version");
        }
    }
}

}  // namespace
}  // namespace SessionTest
