// A configuration written by Octave (data/make_cfg_fixture.m) loads into the
// configuration record with the values the script set.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Algorithms/Runtime/MatFileHandler.h"
#include "records/RecordTestValues.h"

namespace {

// The fixture is found under SENVARO_TEST_SOURCE_DIR, or under the current directory when that
// variable is unset.
std::string fixture()
{
    const char* root = std::getenv("SENVARO_TEST_SOURCE_DIR");
    return std::string(root != nullptr ? root : ".") + "/tests/records/data/cfg_octave.mat";
}

// What the processing layer does with a profile: clear, then read the variable.
struct_Cfg loadProfile(const std::string& variable)
{
    MatFileHandler file;
    // The whole file is loaded again on each call, so each profile is read from a fresh container.
    file.Load(fixture());
    struct_Cfg cfg;
    cfg.clear();
    RecordFields::readField(file.container, variable.c_str(), cfg);
    return cfg;
}

// Checks that m is one row holding exactly the given values in order. The ASSERTs stop before
// indexing if the shape is wrong.
void expectRow(const XMat<double>& m, std::initializer_list<double> values)
{
    ASSERT_EQ(m.rows(), 1);
    ASSERT_EQ(m.cols(), static_cast<Eigen::Index>(values.size()));
    Eigen::Index k = 0;
    for (double v : values)
        EXPECT_EQ(m(0, k++), v);
}

TEST(RecordMatFile, OctaveConfigurationLoadsWithTheScriptsValues)
{
    const struct_Cfg cfg = loadProfile("Cfg");
    EXPECT_EQ(cfg.ConfigVersion, 3.0);
    EXPECT_EQ(cfg.ImagingEngine, 1.0);
    // Three elements and three columns, so the cell was read as a 1 x 3 row.
    EXPECT_EQ(cfg.Layers.size(), 3u);
    EXPECT_EQ(cfg.Layers.cols, 3u);

    expectRow(cfg.Arena.axis, {-1, 1, -2, 2, 0.5, 3});
    EXPECT_EQ(cfg.Arena.axis_type, 2.0);
    EXPECT_EQ(cfg.Arena.xi_res, 0.25);
    ASSERT_EQ(cfg.Arena.calib_region_inds.size(), 2u);
    // A cell of matrices. The second matrix has 2 rows, and (1, 0), counting from 0, is its second
    // row's first value, 5.
    expectRow(cfg.Arena.calib_region_inds[0], {1, 2, 3});
    EXPECT_EQ(cfg.Arena.calib_region_inds[1].rows(), 2);
    EXPECT_EQ(cfg.Arena.calib_region_inds[1](1, 0), 5.0);

    EXPECT_EQ(cfg.Calib.PortsCalibFile, "ports_calib.mat");
    EXPECT_EQ(cfg.Calib.PortsCalibVersion, 4.0);
    EXPECT_TRUE(cfg.Calib.OnlineLeakageSubtract.Enable);
    EXPECT_EQ(cfg.Calib.OnlineLeakageSubtract.combine_weights_method, "MRC_per_group");
    EXPECT_EQ(cfg.Calib.OnlineLeakageSubtract.ss_forget_factor, 0.95);
    EXPECT_FALSE(cfg.DigRotation.Enable);
    EXPECT_TRUE(cfg.MediaEst.Enable);

    EXPECT_EQ(cfg.FreqToTime.Nfft, 512.0);
    EXPECT_TRUE(cfg.FreqToTime.use_nfft);
    ASSERT_EQ(cfg.FreqToTime.Window.rows(), 1);
    ASSERT_EQ(cfg.FreqToTime.Window.cols(), 2);
    // A 1 x 2 matrix of records; each element gets its own fields from the file.
    EXPECT_EQ(cfg.FreqToTime.Window(0, 0).name, "hann");
    EXPECT_EQ(cfg.FreqToTime.Window(0, 1).name, "flat");
    expectRow(cfg.FreqToTime.Window(0, 1).freq, {3, 4, 5});

    ASSERT_EQ(cfg.Tracker.ArenaEntryExitEdges.size(), 1);
    EXPECT_TRUE(cfg.Tracker.ArenaEntryExitEdges(0, 0));
    expectRow(cfg.Tracker.DetectionThresholds, {6, 7, 8});

    ASSERT_EQ(cfg.imgProcessing.PolarizationCombinerType.size(), 2u);
    EXPECT_EQ(cfg.imgProcessing.PolarizationCombinerType[0], "max");
    EXPECT_EQ(cfg.imgProcessing.PolarizationCombinerType[1], "sum");

    EXPECT_TRUE(cfg.InertialRegistration.Enable);
    // A cell of cells of matrices: two outer elements, holding two and one inner matrices.
    const auto& pairs = cfg.InertialRegistration.OverrideSelectedPairs;
    ASSERT_EQ(pairs.size(), 2u);
    ASSERT_EQ(pairs[0].size(), 2u);
    expectRow(pairs[0][1], {3, 4});
    ASSERT_EQ(pairs[1].size(), 1u);
    expectRow(pairs[1][0], {5});

    // What the file does not hold stays cleared.
    EXPECT_TRUE(isempty(cfg.Radar));
    EXPECT_TRUE(isempty(cfg.DAS));
    // A scalar the file leaves out stays at its cleared 0.
    EXPECT_EQ(cfg.Calib.fix_delay, 0.0);
}

TEST(RecordMatFile, SmallerProfilesLeaveTheRestCleared)
{
    // A cleared record, used as the reference for the variables that set little or nothing.
    const struct_Cfg cleared{EmptyMatrix()};

    struct_Cfg expected{EmptyMatrix()};
    expected.ImagingEngine = 1;
    // CfgOnlyEngine sets just ImagingEngine, so all else must equal a cleared record.
    RecordTest::expectSameRecord(expected, loadProfile("CfgOnlyEngine"), "CfgOnlyEngine");

    RecordTest::expectSameRecord(cleared, loadProfile("CfgEmpty"), "CfgEmpty");

    // [] for a sub-record empties it whatever it held.
    MatFileHandler file;
    file.Load(fixture());
    struct_Cfg cfg;
    RecordTest::fillRecord(cfg);
    // Read into a filled record without clearing first, so the [] stored for Arena is the only
    // thing that empties Arena.
    RecordFields::readField(file.container, "CfgArenaEmpty", cfg);
    RecordTest::expectSameRecord(struct_Arena(EmptyMatrix()), cfg.Arena, "Arena");
    EXPECT_EQ(cfg.ConfigVersion, 2.0);
    // Calib is still non-empty after the read.
    EXPECT_FALSE(isempty(cfg.Calib));
}

} // namespace
