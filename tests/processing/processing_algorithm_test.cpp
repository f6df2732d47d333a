// The processing algorithm base: profile files and the names of the array's
// data files, the measurement matrix, modes, the engine calls with their
// developer aids, and the wrapping of engine failures.

#include <cmath>
#include <filesystem>
#include <limits>

#include "Libraries/LibraryServices/IErrorAccessor.h"
#include "Libraries/Processing/TrackerAlgorithm.h"
#include "Libraries/Processing/XITDataFileFinder.h"
#include "Libraries/Processing/Zevide2DError.h"
#include "processing/ProcessingTestSupport.h"
#include "support/ErrorOf.h"

namespace {

using Korvat::Processing::Algorithm;
using Korvat::Processing::IAlgorithm;
using ProcessingTest::Row;
using TestSupport::ErrorOf;
using Calls = std::vector<std::string>;

// The base algorithm alone, as the knock-knock algorithm uses it.
class BaseAlgorithm : public Algorithm {
public:
    using Algorithm::Algorithm;
};

// Each test makes its own BaseAlgorithm over the fixture's services, and after a DevSwitch call a
// new one is made so it holds the rebuilt config.
class ProcessingAlgorithm : public ProcessingTest::Fixture {
protected:
    // Real part of the measurement for pair k and frequency j, both counted from 0.
    double S(Eigen::Index k, Eigen::Index j) { return algorithm->GetMeasurments().S_mat(k, j).real(); }

    // A fresh algorithm whose output image is x 1, y 3, z 2 with these six
    // voxels: its slice along x is 2 rows (z) by 3 columns (y).
    void UseSliceImage(const std::vector<double>& voxels)
    {
        algorithm = std::make_unique<BaseAlgorithm>(services);
        struct_data& img = algorithm->GetState().imgOut;
        // Voxel k sits at y = k mod 3 and z = k / 3, as the expected slices below show; for
        // example, voxel 4 is y 1, z 1.
        cube3d<std::complex<double>> cube(1, 3, 2);
        for (std::size_t k = 0; k < 6; ++k)
            cube[k] = voxels[k];
        img.images = {cube};
        img.xi_grid = Row({0});
        img.yi_grid = Row({1, 2, 3});
        img.zi_grid = Row({4, 5});
    }

    std::unique_ptr<BaseAlgorithm> algorithm;
};

TEST_F(ProcessingAlgorithm, InitializeLoadsBothProfileFilesAndNamesTheArrayFiles)
{
    algorithm = std::make_unique<BaseAlgorithm>(services);
    // Initialize reads Tracker_calib.mat and Tracker_imaging.mat into the two configurations and
    // derives the array file names from "kHome". A name is derived even when its file does not
    // exist, as for the ports calibration.
    algorithm->Initialize("kHome", "Tracker");
    EXPECT_EQ(algorithm->GetCalibCfg().ConfigVersion, ProcessingTest::kCalibVersion);
    EXPECT_EQ(algorithm->GetImagingCfg().ConfigVersion, ProcessingTest::kImagingVersion);
    const auto& files = algorithm->GetXITDataFileset();
    // The derived names carry no .mat extension.
    EXPECT_EQ(files.arrayDefs, dir.file("XITData/ArrayDefs/kHome_ants_array"));
    EXPECT_EQ(files.portsCalibration, dir.file("XITData/PortsCalib/kHome_calib_sw"));
    EXPECT_EQ(files.antennaSim, dir.file("XITData/AntennaSims/kHome_air_calib_sim"));
    EXPECT_EQ(algorithm->GetXITDataFileFinder()->BuildAntennaSimFilename_Concrete(),
              dir.file("XITData/AntennaSims/kHome_concrete_calib_sim"));

    // This copies the three names into both configurations.
    algorithm->ConfigCommit_SetCalibrationFiles();
    for (const struct_Cfg* cfg : {&algorithm->GetCalibCfg(), &algorithm->GetImagingCfg()}) {
        EXPECT_EQ(cfg->Common.arr_setup_file, files.arrayDefs);
        EXPECT_EQ(cfg->Calib.PortsCalibFile, files.portsCalibration);
        EXPECT_EQ(cfg->Calib.SimAntsGain.CalibFile, files.antennaSim);
    }

    // A file without "Cfg" leaves that configuration cleared.
    MatFileHandler other;
    // A calibration file without a Cfg object leaves the calibration configuration at its
    // defaults, version 0 and no thresholds, while the imaging file still loads.
    other.container.AddObjValue("NotCfg", 1.0);
    other.Save(dir.file("Bare_calib.mat"));
    ProcessingTest::SaveRecord(dir.file("Bare_imaging.mat"), "Cfg", ProcessingTest::ProfileCfg(ProcessingTest::kImagingVersion));
    algorithm->Initialize("kHome", "Bare");
    EXPECT_EQ(algorithm->GetCalibCfg().ConfigVersion, 0);
    EXPECT_EQ(algorithm->GetCalibCfg().Tracker.DetectionThresholds.size(), 0);
    EXPECT_EQ(algorithm->GetImagingCfg().ConfigVersion, ProcessingTest::kImagingVersion);
}

TEST_F(ProcessingAlgorithm, MissingProfileFileFailsWithItsPathAndKeepsTheEarlierConfiguration)
{
    algorithm = std::make_unique<BaseAlgorithm>(services);
    algorithm->Initialize("kHome", "Tracker");
    const std::string error = ErrorOf([&] { algorithm->Initialize("kHome", "Missing"); });
    // rfind at position 0 is 0 only when the message starts with the path; the imaging
    // configuration from the Tracker load survives the failure.
    EXPECT_EQ(error.rfind("Can't open mat file " + dir.file("Missing_imaging.mat"), 0), 0u) << error;
    EXPECT_EQ(algorithm->GetImagingCfg().ConfigVersion, ProcessingTest::kImagingVersion);
}

TEST_F(ProcessingAlgorithm, NamesThatCouldLeaveTheSettingsFolderAreRefusedBeforeAnyFileOpens)
{
    algorithm = std::make_unique<BaseAlgorithm>(services);
    // An array name must be one plain file name, so parent references, an empty name, a dot,
    // slashes and absolute paths are all refused.
    for (const char* array : {"../x", "", ".", "..", "a/b", "/etc"}) {
        const std::string error = ErrorOf([&] { algorithm->Initialize(array, "Tracker"); });
        EXPECT_EQ(error, std::string("The antenna array name must be one plain file name, not \"") + array + "\"");
    }
    // An algorithm name may hold subfolders but not "..", an absolute path or nothing.
    for (const char* name : {"../Tracker", "a/../../b", "/tmp/Tracker", ""}) {
        const std::string error = ErrorOf([&] { algorithm->Initialize("kHome", name); });
        EXPECT_EQ(error, std::string("The algorithm name must be a relative path without \"..\", not \"") + name +
                             "\"");
    }
    // None of the refused calls got as far as creating the file finder, which stays null.
    EXPECT_EQ(algorithm->GetXITDataFileFinder(), nullptr);
    // A name that stays below the folder is used as it is.
    std::filesystem::create_directories(dir.path() / "sub");
    WriteProfile("sub/Tracker");
    algorithm->Initialize("kHome", "sub/Tracker");
    EXPECT_EQ(algorithm->GetCalibCfg().ConfigVersion, ProcessingTest::kCalibVersion);
}

TEST_F(ProcessingAlgorithm, FramesLandInTheMeasurementMatrixByPosition)
{
    algorithm = std::make_unique<BaseAlgorithm>(services);
    SetUpAlgorithm(*algorithm);
    const auto& m = algorithm->GetMeasurments();
    // After setup S_mat is 3 pairs by 4 frequencies of zeros, and Pairs row 2 holds the third
    // pair, (3, 12).
    ASSERT_EQ(m.S_mat.rows(), 3);
    ASSERT_EQ(m.S_mat.cols(), 4);
    EXPECT_TRUE(m.S_mat.isZero());
    EXPECT_EQ(m.Pairs(2, 0), 3);
    EXPECT_EQ(m.Pairs(2, 1), 12);

    // Process before Prepare fails, and modes 0 and 4 are refused without setting any mode.
    EXPECT_EQ(ErrorOf([&] { algorithm->Process(Frame(1), nowhere); }), "Mode is not set");
    for (int bad : {0, 4}) {
        EXPECT_EQ(ErrorOf([&] { algorithm->Prepare(static_cast<IAlgorithm::Mode>(bad)); }), "Unsupported mode");
        EXPECT_FALSE(algorithm->GetMode());
    }
    algorithm->Prepare(IAlgorithm::Calibration);
    // Frame(100) puts 100 + 10 k + j at (k, j), for example 123 at (2, 3) and 112 at (1, 2).
    algorithm->Process(Frame(100), nowhere);
    EXPECT_EQ(S(0, 0), 100);
    EXPECT_EQ(S(2, 3), 123);
    EXPECT_EQ(S(1, 2), 112);

    // Fewer entries or phasors leave the rest as it was.
    algorithm->Process(Frame(200, 1, 2), nowhere);
    EXPECT_EQ(S(0, 1), 201);
    EXPECT_EQ(S(0, 2), 102);
    EXPECT_EQ(S(1, 0), 110);

    // More than configured is refused whole, before anything is written.
    const char* const tooLarge = "The frame holds more antenna pairs or more phasors per pair than were configured";
    // (4, 4) has one pair too many and (3, 5) one phasor too many; S(0, 0) still holds 200
    // afterwards, so neither frame wrote anything.
    EXPECT_EQ(ErrorOf([&] { algorithm->Process(Frame(300, 4, 4), nowhere); }), tooLarge);
    EXPECT_EQ(ErrorOf([&] { algorithm->Process(Frame(300, 3, 5), nowhere); }), tooLarge);
    EXPECT_EQ(S(0, 0), 200);
    EXPECT_EQ(S(2, 3), 123);
}

TEST_F(ProcessingAlgorithm, ModesAndTheirEngineCalls)
{
    DevSwitch("SaveAlgInput");
    algorithm = std::make_unique<BaseAlgorithm>(services);
    SetUpAlgorithm(*algorithm);
    algorithm->Prepare(IAlgorithm::Calibration);
    // Prepare(Calibration) alone runs the reset call.
    EXPECT_EQ(Modes(), Calls{"reset"});
    algorithm->Process(Frame(1), nowhere);
    // Between the calibration frame and the first leakage frame a prepare_for_imaging call
    // appears. The two leakage frames run Leakage_offline and then imaging, and Finalize adds
    // final, leaving the mode Imaging and the matrix zeroed.
    algorithm->Prepare(IAlgorithm::Leakage);
    EXPECT_TRUE(algorithm->GetMeasurments().S_mat.isZero());
    algorithm->Process(Frame(1), nowhere);
    algorithm->Process(Frame(1), nowhere);
    algorithm->Finalize();
    EXPECT_EQ(Modes(), (Calls{"reset", "calib", "prepare_for_imaging", "Leakage_offline", "imaging", "final"}));
    EXPECT_EQ(*algorithm->GetMode(), IAlgorithm::Imaging);
    EXPECT_TRUE(algorithm->GetMeasurments().S_mat.isZero());
}

TEST_F(ProcessingAlgorithm, LocationOfTheFrame)
{
    DevSwitch("SaveAlgInput");
    algorithm = std::make_unique<BaseAlgorithm>(services);
    SetUpAlgorithm(*algorithm);
    algorithm->Prepare(IAlgorithm::Calibration);
    algorithm->Process(Frame(1), nowhere);
    algorithm->Process(Frame(1), {0.5, -1, 2, true});
    // Input_0 is the reset dump, so the two frames are Input_1 and Input_2, and only the second
    // carries a displacement.
    struct_online_imaging_input input[2];
    for (int n = 0; n < 2; ++n) {
        MatFileHandler file;
        file.Load(dir.file("DebugOutput/Input_" + std::to_string(n + 1) + ".mat"));
        StructBase::GetStructValue(file.container, "online_imaging_input", input[n]);
    }
    EXPECT_EQ(input[0].Position.Displacement_XYZ.size(), 0);
    EXPECT_EQ(input[1].Position.Displacement_XYZ, Row({0.5, -1, 2}));
    EXPECT_EQ(input[1].Position.RotationAngle_XY, 0);
    EXPECT_FALSE(input[1].Position.isRelative);
}

TEST_F(ProcessingAlgorithm, EngineFailureIsALibraryErrorHandedToTheAccessorFirst)
{
    struct_Cfg calib = ProcessingTest::ProfileCfg(1);
    // ImagingEngine 7 in the calibration profile makes the engine call raise once a calibration
    // frame is processed.
    calib.ImagingEngine = 7;
    WriteProfile("Tracker", calib);
    DevSwitch("SaveAlgInput");
    DevSwitch("SaveAlgOutput");
    algorithm = std::make_unique<BaseAlgorithm>(services);
    SetUpAlgorithm(*algorithm);
    algorithm->Prepare(IAlgorithm::Calibration);
    const std::string want =
        "exception from apiKorvatOnlineImaging : exception (type 11MatlabError), text: [Unknown Cfg.ImagingEngine.]";
    try {
        algorithm->Process(Frame(1), nowhere);
        FAIL() << "no error";
    } catch (const Korvat::Processing::Zevide2DError& e) {
        EXPECT_EQ(std::string(e.what()), want);
    }
    int32_t index = 0;
    // The same error is also the accessor's newest entry, and it keeps its Zevide2DError type.
    const Korvat::Interface::Error* last = services.errorAccessor->GetLastError(boost::none, index);
    ASSERT_NE(last, nullptr);
    EXPECT_NE(dynamic_cast<const Korvat::Processing::Zevide2DError*>(last), nullptr);
    EXPECT_EQ(std::string(last->what()), want);

    // The failing call wrote only its input dump; the next call reuses its number.
    auto exists = [&](const char* name) { return std::filesystem::exists(dir.file(std::string("DebugOutput/") + name)); };
    // Input_0 and Output_0 come from the reset call, and the failing call wrote Input_1 but no
    // output. Finalize then reuses number 1 for its "final" input and writes Output_1, so no
    // Input_2 exists.
    EXPECT_TRUE(exists("Input_0.mat"));
    EXPECT_TRUE(exists("Output_0.mat"));
    EXPECT_TRUE(exists("Input_1.mat"));
    EXPECT_FALSE(exists("Output_1.mat"));
    algorithm->Finalize();
    EXPECT_TRUE(exists("Output_1.mat"));
    EXPECT_EQ(ProcessingTest::ModeOf(dir.file("DebugOutput/Input_1.mat")), "final");
    EXPECT_FALSE(exists("Input_2.mat"));
}

TEST_F(ProcessingAlgorithm, ReplayTakesRecordedInputsInNameOrderThenKeepsTheLast)
{
    // Inputs 0, 1, 10 and 2 are written out of order, and Output_5 shows that output files are not
    // replay inputs.
    std::filesystem::create_directories(dir.path() / "DebugOutput");
    for (int n : {0, 1, 10, 2}) {
        struct_avgMeasurements m;
        m.Pairs = XMat<double>(3, 2, 1.0);
        m.Freqs = Row({1e9, 1.1e9, 1.2e9, 1.3e9});
        m.S_mat = XMat<std::complex<double>>(3, 4, std::complex<double>(n, 0));
        ProcessingTest::SaveRecord(dir.file("DebugOutput/Input_" + std::to_string(n) + ".mat"), "Measurement", m);
    }
    ProcessingTest::SaveRecord(dir.file("DebugOutput/Output_5.mat"), "Measurement", struct_avgMeasurements());
    DevSwitch("ReadAlgInput");
    algorithm = std::make_unique<BaseAlgorithm>(services);
    SetUpAlgorithm(*algorithm);
    // The first value is read right after setup. The four frames then show 1, 10, 2 and 2 again:
    // name order puts 10 before 2, the last input repeats once they run out, and the frame's own
    // 50 never appears.
    std::vector<double> used{S(0, 0)};
    algorithm->Prepare(IAlgorithm::Calibration);
    for (int frame = 0; frame < 4; ++frame) {
        algorithm->Process(Frame(50), nowhere);
        used.push_back(S(0, 0));
    }
    EXPECT_EQ(used, (std::vector<double>{0, 1, 10, 2, 2}));
}

TEST_F(ProcessingAlgorithm, ReplayWithoutRecordedInputsNamesTheFolder)
{
    DevSwitch("ReadAlgInput");
    algorithm = std::make_unique<BaseAlgorithm>(services);
    algorithm->Initialize("kHome", "Tracker");
    // With ReadAlgInput on and no Input_*.mat, ConfigCommit fails and names the DebugOutput
    // folder.
    EXPECT_EQ(ErrorOf([&] { algorithm->ConfigCommit(); }),
              "No recorded engine input (Input_*.mat) to replay in " + dir.file("DebugOutput"));
}

TEST_F(ProcessingAlgorithm, DeveloperSwitchesNeedDeveloperMode)
{
    // Switches put into the tree without enableDevMode have no effect here: no dump folder is
    // created and nothing is logged.
    tree.AddValue("Debug.SaveAlgInput", true);
    tree.AddValue("Debug_profiling.imaging", true);
    services.config = std::make_shared<Korvat::LibraryServices::PropertyTreeConfig>(tree);
    algorithm = std::make_unique<BaseAlgorithm>(services);
    SetUpAlgorithm(*algorithm);
    EXPECT_FALSE(std::filesystem::exists(dir.file("DebugOutput")));
    EXPECT_TRUE(logger->lines.empty());

    // DevSwitch keeps the earlier Debug.SaveAlgInput, adds the profiling switch and turns on
    // developer mode, after which setup logs exactly one timing line from RunOnlineImaging.
    DevSwitch("imaging", "Debug_profiling");
    algorithm = std::make_unique<BaseAlgorithm>(services);
    SetUpAlgorithm(*algorithm);
    ASSERT_EQ(logger->lines.size(), 1u);
    EXPECT_EQ(logger->lines[0].rfind("RunOnlineImaging: Time to run onlineImaging: ", 0), 0u) << logger->lines[0];
}

TEST_F(ProcessingAlgorithm, SliceOfTheRawImageComesOutLastColumnFirst)
{
    // The largest voxel, 306, maps to 255 and the others scale by 255 / 306 with the fraction
    // dropped, so 51 gives 42 and 153 gives 127. The slice is handed out column by column, last
    // column first: 127 255, then 85 212, then 42 170.
    UseSliceImage({51, 102, 153, 204, 255, 306});
    std::vector<int> out;
    int rows = 0, columns = 0;
    double power = 0;
    const double depth = algorithm->Get2DImageSlice(out, rows, columns, power, 1, "rms", 0);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(columns, 3);
    // Scaled slice [42 85 127; 170 212 255].
    EXPECT_EQ(out, (std::vector<int>{127, 255, 85, 212, 42, 170}));
    // The reported power is the largest voxel, 306.
    EXPECT_EQ(power, 306);
    EXPECT_EQ(depth, 5);
}

// A damaged image (a NaN or an infinity from a damaged settings file) must
// not reach the integer scale: every value stays within 0-255, a voxel that
// is not finite reads 0, and the power stays a positive number.
TEST_F(ProcessingAlgorithm, SliceOfAnImageWithVoxelsThatAreNotFiniteStaysInRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<double> voxels;
        std::vector<int> want;  // last column first, as handed out
    };
    for (const Case& c : {
             // A NaN at y 1, z 0 reads 0 while the rest scale as before. An infinity turns every
             // voxel to 0, yet the power stays finite and positive.
             Case{"one NaN", {51, nan, 153, 204, 255, 306}, {127, 255, 0, 212, 42, 170}},
             Case{"all NaN", {nan, nan, nan, nan, nan, nan}, {0, 0, 0, 0, 0, 0}},
             Case{"one infinity", {51, inf, 153, 204, 255, 306}, {0, 0, 0, 0, 0, 0}},
         }) {
        SCOPED_TRACE(c.name);
        UseSliceImage(c.voxels);
        std::vector<int> out;
        int rows = 0, columns = 0;
        double power = 0;
        algorithm->Get2DImageSlice(out, rows, columns, power, 1, "max", 0);
        for (const int v : out)
            EXPECT_TRUE(v >= 0 && v <= 255) << v;
        EXPECT_EQ(out, c.want);
        EXPECT_TRUE(std::isfinite(power) && power > 0) << power;
    }
}

}  // namespace
