/*
 * Checks how ImagingBlock turns its setters' units, names and file paths into configuration
 * fields. Most tests first call SetUpBlock, which leaves `block` with the kHome array and its data
 * loaded. The tests cover threshold scaling, Cartesian and polar arena conversions with their
 * round trips, temporal filter names, medium and reflection model switches, the paths Init derives
 * under the data folder, and which array names and calibration paths it refuses. They also check
 * that PrepareDB needs exactly one Measurement and one Leakage record. Several tests clear `dirty`
 * first, so the later check shows whether a setter marked the configuration as changed.
 */
#include "algo/block_fixture.h"

#include "Core/Algo/Source/MatFileHandler.h"

namespace Xalgo {
namespace {

using ConfigTest = BlockTest;

TEST_F(ConfigTest, ThresholdAndFactorScaleTheLocatorThreshold)
{
    SetUpBlock();
    // Cleared here so the last check shows that neither threshold setter sets the flag.
    block->dirty = false;
    block->setThreshold(0.5);
    // A threshold of 0.5 is stored as 0.7. A factor of 2 then gives 1.4, so the locator value is
    // the mapped threshold times the factor, while both getters return the raw inputs.
    EXPECT_DOUBLE_EQ(block->cfg.GetLocations.Threshold, 0.7);
    block->setThresholdFactor(2.0);
    EXPECT_DOUBLE_EQ(block->cfg.GetLocations.Threshold, 1.4);
    EXPECT_EQ(block->getThreshold(), 0.5);
    EXPECT_EQ(block->getThresholdFactor(), 2.0);
    EXPECT_FALSE(block->dirty);
}

TEST_F(ConfigTest, CartesianArenaInCentimetres)
{
    SetUpBlock();
    // Arguments are in centimetres as (min, max, resolution) for x, y and z in turn.
    block->SetArenaDimensions(-10, 10, 1, 0, 20, 2, 5, 50, 0.5);
    XMat<double> axis(2, 3);
    // The comma initializer fills by rows, so each column holds one axis's (min, max) in metres: x
    // (-0.1, 0.1), y (0, 0.2), z (0.05, 0.5).
    axis << -0.1, 0, 0.05, 0.1, 0.2, 0.5;
    EXPECT_TRUE(block->cfg.Arena.axis.isApprox(axis));
    EXPECT_DOUBLE_EQ(block->cfg.Arena.xi_res, 0.01);
    EXPECT_DOUBLE_EQ(block->cfg.Arena.yi_res, 0.02);
    EXPECT_DOUBLE_EQ(block->cfg.Arena.zi_res, 0.005);
    const XMat<double>& region = block->cfg.SingleTargetEst.PipeSearchRegion;
    // Row 0 of the pipe search region holds z min, z resolution and z max: 5 cm, 0.5 cm and 50 cm
    // become 0.05, 0.005 and 0.5.
    EXPECT_DOUBLE_EQ(region(0, 0), 0.05);
    EXPECT_DOUBLE_EQ(region(0, 1), 0.005);
    EXPECT_DOUBLE_EQ(region(0, 2), 0.5);
    double v[9];
    block->GetArenaDimensions(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    // The getter converts back to centimetres and returns the exact inputs.
    const double want[9] = {-10, 10, 1, 0, 20, 2, 5, 50, 0.5};
    for (int k = 0; k < 9; ++k)
        EXPECT_DOUBLE_EQ(v[k], want[k]) << k;
}

TEST_F(ConfigTest, ArenaWithoutSixAxisValues)
{
    // The getters leave their outputs and the polar setter does nothing;
    // the Cartesian setter makes the axis first.
    double v[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    block->GetArenaDimensions(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    block->GetArenaPolarDimensions(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(v[k], k + 1);
    block->SetArenaPolarDimensions(-30, 30, 10, -30, 30, 10, 5, 50, 5);
    EXPECT_FALSE(block->dirty);
    // The block was never set up here, so the polar setter had no axis to write into.
    EXPECT_EQ(block->cfg.Arena.axis.size(), 0);
    block->SetArenaDimensions(-10, 10, 1, 0, 20, 2, 5, 50, 0.5);
    EXPECT_EQ(block->cfg.Arena.axis.rows(), 2);
    EXPECT_EQ(block->cfg.Arena.axis.cols(), 3);
    // The Cartesian setter fills the 3x3 pipe search region even when starting from an empty
    // configuration.
    EXPECT_EQ(block->cfg.SingleTargetEst.PipeSearchRegion.size(), 9);
    EXPECT_TRUE(block->dirty);
}

TEST_F(ConfigTest, PolarArenaInDegreesAndCentimetres)
{
    SetUpBlock("Sensor");
    block->dirty = false;
    block->SetArenaPolarDimensions(-30, 30, 10, -20, 20, 5, 5, 50, 5);
    EXPECT_TRUE(block->dirty);
    // -30 degrees becomes -pi/6 radians. axis(5) is the z maximum in column-major order, and 50 cm
    // becomes 0.5 m.
    EXPECT_NEAR(block->cfg.Arena.axis(0), -3.141592653589793 / 6, 1e-15);
    EXPECT_NEAR(block->cfg.Arena.axis(5), 0.5, 1e-15);
    double v[9];
    block->GetArenaPolarDimensions(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    const double want[9] = {-30, 30, 10, -20, 20, 5, 5, 50, 5};
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR(v[k], want[k], 1e-12) << k;
}

TEST_F(ConfigTest, DynamicFilterByName)
{
    SetUpBlock();
    struct Case {
        int set;
        const char* text;
        int read;
    };
    // Filter 1 is named "MTIPhaseDerivative", filter 2 "MTI", and filter 0 clears the name to
    // empty.
    for (const Case& c : {Case{1, "MTIPhaseDerivative", 1}, Case{2, "MTI", 2}, Case{0, "", 0}}) {
        block->SetDynamicImageFilter(static_cast<ImagingBlock::eFilterType>(c.set));
        EXPECT_EQ(block->cfg.imgProcessing.TemporalFilter.Type, c.text);
        EXPECT_EQ(block->GetDynamicImageFilter(), c.read);
    }
    block->cfg.imgProcessing.TemporalFilter.Type = "Derivative";
    // The getter reads "Derivative" as 1, the same as "MTIPhaseDerivative".
    EXPECT_EQ(block->GetDynamicImageFilter(), 1);
    block->dirty = false;
    // An unknown filter number leaves the name unchanged, but the configuration is still marked
    // dirty.
    block->SetDynamicImageFilter(static_cast<ImagingBlock::eFilterType>(5));
    EXPECT_EQ(block->cfg.imgProcessing.TemporalFilter.Type, "Derivative");
    EXPECT_TRUE(block->dirty);
}

TEST_F(ConfigTest, MediumAndReflectionModel)
{
    SetUpBlock();
    block->SetMediumType(ImagingBlock::eConcrete);
    EXPECT_EQ(block->cfg.Common.InnerMediumEpsR, 3.5);
    // Choosing concrete switches the simulated antenna calibration to the concrete file.
    EXPECT_EQ(block->cfg.Calib.SimAntsGain.CalibFile, dir.str() + "/XITData/AntennaSims/kHome_concrete_calib_sim");
    EXPECT_EQ(block->cfg.FreqToTime.TimeDomainMethod, 1.0);
    block->dirty = false;
    // The refused medium leaves both the permittivity and the dirty flag as they were.
    EXPECT_XALGO_FAILS(block->SetMediumType(ImagingBlock::eBlocks), "Blocks not supported");
    EXPECT_FALSE(block->dirty);
    EXPECT_EQ(block->cfg.Common.InnerMediumEpsR, 3.5);

    block->cfg.DAS.TargetModel.Type = "Pipe";
    // Enabling the reflection model turns on single-target estimation and keeps the target type.
    // Disabling it turns estimation off and clears the type.
    block->ChangeReflModel(true);
    EXPECT_TRUE(block->cfg.SingleTargetEst.Enable);
    EXPECT_EQ(block->cfg.DAS.TargetModel.Type, "Pipe");
    block->ChangeReflModel(false);
    EXPECT_FALSE(block->cfg.SingleTargetEst.Enable);
    EXPECT_EQ(block->cfg.DAS.TargetModel.Type, "");
}

TEST_F(ConfigTest, InitLoadsTheConfigurationAndSetsTheDataPaths)
{
    SetUpBlock();
    EXPECT_EQ(block->cfg.ImagingEngine, 1);
    EXPECT_EQ(block->constants.Vacuum_Velocity, 299792458.0);
    EXPECT_EQ(block->arrayName, "kHome");
    const std::string D = dir.str();
    EXPECT_EQ(block->cfg.Common.arr_setup_file, D + "/XITData/ArrayDefs/kHome_ants_array");
    EXPECT_EQ(block->cfg.Calib.PortsCalibFile, D + "/XITData/PortsCalib/kHome_calib_sw");
    EXPECT_EQ(block->cfg.Calib.SimAntsGain.CalibFile, D + "/XITData/AntennaSims/kHome_air_calib_sim");
    EXPECT_EQ(block->generatedData.DependencyKey.ants_array, D + "/XITData/ArrayDefs/kHome_ants_array");
    // The kHome array defines 23 antennas.
    EXPECT_EQ(block->generatedData.ants_array.locations.rows(), 23);
    EXPECT_TRUE(block->prepared);
    EXPECT_EQ(block->leakage.rows(), 3);
    // The leakage has one row per antenna pair (3) and one column per frequency (41).
    EXPECT_EQ(block->leakage.cols(), 41);
    // Init ends with PrepareDB, which points the current measurement at record 0 and the leakage
    // at record 1.
    EXPECT_EQ(block->currentMeasurement, &block->measurements(0));
    EXPECT_EQ(block->leakageMeasurement, &block->measurements(1));
}

TEST_F(ConfigTest, ConfigurationWithoutConstantsKeepsTheDefaults)
{
    MatFileHandler file;
    struct_Cfg cfg;
    cfg.Calib.ShortedCalibFile = "sub/shorted";
    cfg.ConvToDynamic(file.container.AddEmptyObj("Cfg"));
    const std::string path = dir.file("NoConstants.mat");
    file.Save(path);
    // Set before Init so the test can show that a file without constants leaves it alone.
    block->constants.Vacuum_Velocity = 123;
    block->Init(path, "kHome");
    EXPECT_EQ(block->constants.Vacuum_Velocity, 123);
    // A relative shorted-calibration path is placed under XITData/ShortedCalib in the data folder.
    EXPECT_EQ(block->cfg.Calib.ShortedCalibFile, dir.str() + "/XITData/ShortedCalib/sub/shorted");
    EXPECT_EQ(block->cfg.Common.arr_setup_file, dir.str() + "/XITData/ArrayDefs/kHome_ants_array");
    EXPECT_EQ(block->cfg.Calib.PortsCalibFile, dir.str() + "/XITData/PortsCalib/kHome_calib_sw");
    EXPECT_TRUE(block->dirty);
}

TEST_F(ConfigTest, NamesThatWouldLeaveTheDataFolderAreRefused)
{
    // A configuration that does not exist shows that the name is refused
    // before any file is opened.
    for (const char* name : {"", "a/b", "..", "."}) {
        SCOPED_TRACE(name);
        EXPECT_XALGO_FAILS(block->Init(dir.file("missing"), name),
                           "The antenna array name must be one plain file name, not \"" + std::string(name) + "\"");
    }
    // The engine's texts end at a NUL.
    EXPECT_XALGO_FAILS(block->Init(dir.file("missing"), std::string("k\0x", 3)),
                       "The antenna array name must be one plain file name, not \"k");
    // The data folder here has no XITData files: the refusal comes before
    // the array definition would fail to load.
    TestSupport::TempDir bare;
    for (const char* shorted : {"../x", "a/../../x", "/etc/x"}) {
        SCOPED_TRACE(shorted);
        MatFileHandler file;
        struct_Cfg cfg;
        cfg.Calib.ShortedCalibFile = shorted;
        cfg.ConvToDynamic(file.container.AddEmptyObj("Cfg"));
        file.Save(bare.file("cfg.mat"));
        // A new block is used so the check below shows that a refused Init leaves both the array
        // name and the calibration path empty.
        ImagingBlock fresh(bare.str());
        EXPECT_XALGO_FAILS(fresh.Init(bare.file("cfg.mat"), "kHome"),
                           "Calib.ShortedCalibFile must be a relative path without \"..\", not \"" + std::string(shorted) +
                               "\"");
        EXPECT_EQ(fresh.arrayName, "");
        EXPECT_EQ(fresh.cfg.Calib.ShortedCalibFile, "");
    }
}

TEST_F(ConfigTest, PrepareNeedsOneMeasurementAndOneLeakage)
{
    SetUpBlock();
    struct Case {
        std::vector<const char*> tags;
        const char* text;
    };
    for (const Case& c :
         {Case{{"Measurement", "Measurement", "Leakage"}, "Imaging more than one measurement not supported."},
          Case{{"Measurement", "Leakage", "Leakage"}, "Imaging more than one measurement not supported."},
          Case{{"Measurement", "Other"}, "Imaging needs one measurement record tagged \"Measurement\" and one tagged \"Leakage\""}}) {
        // Each case uses a new block, so the tags are the only measurement records it has.
        ImagingBlock other(dir.str());
        other.measurements.resize(1, static_cast<Eigen::Index>(c.tags.size()));
        for (std::size_t k = 0; k < c.tags.size(); ++k)
            other.measurements(static_cast<Eigen::Index>(k)).Tag = c.tags[k];
        EXPECT_XALGO_FAILS(other.PrepareDB(), c.text);
        EXPECT_FALSE(other.prepared);
        // A refused PrepareDB leaves the block unprepared and without a current measurement.
        EXPECT_EQ(other.currentMeasurement, nullptr);
    }
}

}  // namespace
}  // namespace Xalgo
