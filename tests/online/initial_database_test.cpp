// The generated data a reset builds: array definition and antenna simulation
// from MAT files, pairs, delay window, ports and antenna-gain calibration, and
// the preparations of the engines and estimators.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Algorithms/Runtime/MatFileHandler.h"
#include "online/OnlineTestSupport.h"
#include "online/standins/StandIns.h"
#include "support/ErrorOf.h"
#include "support/TempDir.h"

namespace {

using OnlineTest::row;
using OnlineTest::values;
using TestSupport::ErrorOf;
using V = std::vector<double>;

class InitialDatabase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StandIns::reset();
        Cfg.FreqToTime.Oversampling = 1;
        // Arena limits are [xmin xmax ymin ymax zmin zmax], so the arena centre is (0, 0, 0.4).
        // The radar calibration case in AntennaGainCalibrationPoint expects that point.
        Cfg.Arena.axis = row({-1, 1, -1, 1, 0.2, 0.6});
    }

    // An array-definition file written by the record's own writer.
    std::string writeArray()
    {
        struct_ants_array array;
        array.default_txrx_pairs = XMat<double>(2, 2);
        // The comma initializer fills row by row, giving pairs (1,2) and (3,4). values() lists
        // them column by column, which is why the test expects 1, 3, 2, 4.
        array.default_txrx_pairs << 1, 2, 3, 4;
        // Four antenna locations, every coordinate 0.5; the test checks only the row count.
        array.locations = XMat<double>(4, 3, 0.5);
        array.xa_vecn = row({1, 2});
        MatFileHandler mat;
        // The record is stored under the variable name "ants_array" so the loader can find it in
        // the file.
        array.ConvToDynamic(mat.container.AddEmptyObj<DynamicObjContainer>("ants_array"));
        const std::string path = dir.file("array_ants_array.mat");
        mat.Save(path);
        return path;
    }

    std::string writeSimulation(bool asEmptyMatrix)
    {
        MatFileHandler mat;
        if (asEmptyMatrix) {
            // Stores the simulation variable as a bare empty matrix rather than a struct.
            // AntennaSimulationFile expects this to load as one cleared, invalid element.
            mat.container.AddObjValue("ant_gain_sim_mat", XMat<double>());
        } else {
            struct_ant_gain_sim_mat sim;
            sim.freqs = row({1e9, 2e9});
            sim.Eth = XMat<std::complex<double>>(2, 2, std::complex<double>(1, 1));
            sim.ConvToDynamic(mat.container.AddEmptyObj<DynamicObjContainer>("ant_gain_sim_mat"));
        }
        const std::string path = dir.file("array_air_calib_sim.mat");
        mat.Save(path);
        return path;
    }

    // Resets gd to an empty record first, so nothing from an earlier build in the same test
    // carries over. It returns whatever prepareInitialDataBase returns, and the first test checks
    // that this is gd itself.
    struct_GeneratedData& build(const XMat<double>& pairs = XMat<double>())
    {
        gd = struct_GeneratedData(EmptyMatrix());
        return prepareInitialDataBase(Cfg, C, pairs, freqs, false, gd);
    }

    TestSupport::TempDir dir;
    struct_Cfg Cfg;
    struct_C C;
    // Three frequencies give the three columns of the ports and antenna-gain calibrations checked
    // below. MissingFilesAndBadFrequencies swaps this for a 2x2 matrix to force an error.
    XMat<double> freqs = row({1e9, 1.5e9, 2e9});
    struct_GeneratedData gd;
};

TEST_F(InitialDatabase, ArrayDefinitionAndDefaultPairs)
{
    Cfg.Common.arr_setup_file = writeArray();
    Cfg.Calib.PortsCalibFile = "ports";
    struct_GeneratedData& out = build();
    EXPECT_EQ(&out, &gd);
    // With no pairs argument, the pairs come from the array file's defaults.
    EXPECT_EQ(gd.Ants_Tx_Rx_Pairs, gd.ants_array.default_txrx_pairs);
    EXPECT_EQ(values(gd.Ants_Tx_Rx_Pairs), (V{1, 3, 2, 4}));
    EXPECT_EQ(gd.Ants_Locations.rows(), 4);
    // Both dependency keys record the array file path.
    EXPECT_EQ(gd.DependencyKey.ants_array, Cfg.Common.arr_setup_file);
    EXPECT_EQ(gd.DependencyKey.Ants_Locations, Cfg.Common.arr_setup_file);
    // The ports calibration still gets the pairs argument as given: empty.
    EXPECT_EQ(StandIns::callsOf("Calib_CalcPortsTransferFunction").back().index.size(), 0);
    // With no pairs passed in, the ports calibration is empty too.
    EXPECT_EQ(gd.Prep.Ports_Calibration.size(), 0);

    // Given pairs win, and the ports calibration then has a row per pair.
    build(row({5, 6}));
    // One given pair gives one calibration row, and its three columns match the three frequencies.
    EXPECT_EQ(values(gd.Ants_Tx_Rx_Pairs), (V{5, 6}));
    EXPECT_EQ(gd.Prep.Ports_Calibration.rows(), 1);
    EXPECT_EQ(gd.Prep.Ports_Calibration.cols(), 3);
}

TEST_F(InitialDatabase, DelayWindowAndTimeSignals)
{
    StandIns::controls().longestDelay = 4e-9;
    StandIns::controls().shortestDelay = 1e-9;
    struct Case
    {
        double engine;
        bool required;
        V bounds;
        bool timeSignals;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Reading the cases: engine 0 needs time signals only when asked, while engine 1 needs them
    // even when not asked. Engine 5 does not need them. For example, engine 0 with required set
    // gives bounds [1e-9, inf] and the flag true.
    for (const Case& c : {Case{0, false, {1e-9, 4e-9}, false}, Case{0, true, {1e-9, inf}, true},
                          Case{1, false, {1e-9, 4e-9}, true}, Case{3, true, {1e-9, inf}, true},
                          Case{5, false, {1e-9, 4e-9}, false}}) {
        SCOPED_TRACE(c.engine);
        Cfg.ImagingEngine = c.engine;
        Cfg.FreqToTime.TimeSignalsRequired = c.required;
        build();
        EXPECT_EQ(values(gd.DelayBounds), c.bounds);
        EXPECT_EQ(gd.FreqToTime.TimeSignalsRequired, c.timeSignals);
        // The time-conversion settings are marked valid in every case.
        EXPECT_TRUE(gd.FreqToTime.valid);
    }
}

// Only engine 1 prepares DAS and only engine 3 prepares the radar combiner. The three other
// preparations run exactly once for every engine, each with buffer length 0.
TEST_F(InitialDatabase, PreparationsFollowTheEngine)
{
    struct Case
    {
        double engine;
        std::size_t das, radar;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{1, 1, 0}, Case{3, 0, 1}}) {
        SCOPED_TRACE(c.engine);
        // Resetting per case makes each call count refer to this case's build alone.
        StandIns::reset();
        Cfg.ImagingEngine = c.engine;
        build();
        EXPECT_EQ(StandIns::callsOf("Model_AlgDAS").size(), c.das);
        EXPECT_EQ(StandIns::callsOf("ImagingCombiner_Radar").size(), c.radar);
        for (const char* name : {"SingleTargetEstimator", "InertialRegistration", "knockKnockImaging"}) {
            const auto calls = StandIns::callsOf(name);
            ASSERT_EQ(calls.size(), 1u) << name;
            EXPECT_EQ(calls[0].bufferLength, 0) << name;
        }
        EXPECT_FALSE(StandIns::callsOf("knockKnockImaging")[0].flag);
        // Each preparation ran with its flag cleared and left it set.
        EXPECT_EQ(gd.SingleTargetEst.isInit, 1);
        EXPECT_EQ(gd.Knockknock.isInit, 1);
        // The radar and DAS init flags equal the expected call counts, 0 or 1.
        EXPECT_EQ(gd.Radar.isInit, c.radar);
        EXPECT_EQ(gd.DASArena.isInit, c.das);
    }
}

TEST_F(InitialDatabase, AntennaGainCalibrationPoint)
{
    // Without a simulation grid there is no antenna-gain calibration.
    build();
    // The factor is a 1x1 value of one, and the region calibration is never called.
    EXPECT_EQ(gd.Prep.AntSimCalibFactor, XMat<std::complex<double>>(1, 1, std::complex<double>(1, 0)));
    EXPECT_TRUE(StandIns::callsOf("CalibrateAntForRegion").empty());

    // A grid of three rows, x {0,2}, y {1,3} and z {4,6}, whose midpoints are (1, 2, 5).
    Cfg.Calib.SimAntsGain.grid = {row({0, 2}), row({1, 3}), row({4, 6})};
    struct Case
    {
        double engine;
        XMat<double> dome;
        V point;
    };
    // Engine 3 without a dome calibrates at the arena centre (0, 0, 0.4), and with a dome of 0.7
    // it uses z = 0.7 instead. Engine 0 calibrates at the grid midpoints (1, 2, 5).
    for (const Case& c : {Case{3, {}, {0, 0, 0.4}}, Case{3, XMat<double>(0.7), {0, 0, 0.7}},
                          Case{0, {}, {1, 2, 5}}}) {
        SCOPED_TRACE(c.engine);
        Cfg.ImagingEngine = c.engine;
        Cfg.Radar.Dome = c.dome;
        build(row({1, 2}));
        EXPECT_EQ(values(StandIns::callsOf("CalibrateAntForRegion").back().index), c.point);
        // One pair gives one row, and three frequencies give three columns.
        EXPECT_EQ(gd.Prep.AntSimCalibFactor.rows(), 1);
        EXPECT_EQ(gd.Prep.AntSimCalibFactor.cols(), 3);
    }
    // An arena without its six limits is refused rather than read past its end.
    Cfg.ImagingEngine = 3;
    Cfg.Radar.Dome = XMat<double>();
    Cfg.Arena.axis = row({0, 1});
    // ErrorOf returns "no error" when nothing is thrown, so this checks that the two-value arena
    // raises an error.
    EXPECT_NE(ErrorOf([&] { build(); }), "no error");
}

TEST_F(InitialDatabase, AntennaSimulationFile)
{
    Cfg.Calib.SimAntsGain.CalibFile = writeSimulation(false);
    build();
    // The simulation always loads as a one-element array, here holding the file's valid record.
    ASSERT_EQ(gd.Ant_sim_calib.ant_gain_sim_mat.size(), 1u);
    EXPECT_TRUE(gd.Ant_sim_calib.ant_gain_sim_mat[0].valid);
    EXPECT_EQ(values(gd.Ant_sim_calib.ant_gain_sim_mat[0].freqs), (V{1e9, 2e9}));
    EXPECT_EQ(gd.DependencyKey.Ant_sim_calib, Cfg.Calib.SimAntsGain.CalibFile);

    // Stored as an empty matrix: one cleared element, not valid.
    Cfg.Calib.SimAntsGain.CalibFile = writeSimulation(true);
    build();
    ASSERT_EQ(gd.Ant_sim_calib.ant_gain_sim_mat.size(), 1u);
    EXPECT_FALSE(gd.Ant_sim_calib.ant_gain_sim_mat[0].valid);
    EXPECT_TRUE(isempty(gd.Ant_sim_calib.ant_gain_sim_mat[0]));

    // A file without the variable is no error either.
    Cfg.Calib.SimAntsGain.CalibFile = writeArray();
    build();
    ASSERT_EQ(gd.Ant_sim_calib.ant_gain_sim_mat.size(), 1u);
    EXPECT_FALSE(gd.Ant_sim_calib.ant_gain_sim_mat[0].valid);
}

TEST_F(InitialDatabase, MissingFilesAndBadFrequencies)
{
    const std::string missing = dir.file("no_such_array");
    Cfg.Common.arr_setup_file = missing;
    // The message names the missing path exactly as configured.
    EXPECT_EQ(ErrorOf([&] { build(); }), "Can't open mat file " + missing);

    // With the array path empty, the build gets past the file step. A 2x2 frequency matrix is then
    // refused with the scalar-conversion message, while the 1x3 row used elsewhere passes.
    Cfg.Common.arr_setup_file = "";
    freqs = XMat<double>(2, 2, 1e9);
    EXPECT_EQ(ErrorOf([&] { build(); }), "Converting matrix to scalar that is not 1x1");
}

// A damaged simulation (a gain that is not finite) would turn every image
// into NaNs; it is refused when the data is built, naming the file.
TEST_F(InitialDatabase, AntennaSimulationWithGainsThatAreNotFiniteIsRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* field;
        std::complex<double> value;
    };
    // Each case spoils one element, (1,0), of one field: a NaN real part in Ephi, an infinite
    // imaginary part in Eth, or a negative infinite real part in Ephi.
    for (const Case& c : {Case{"Ephi", {nan, 0}}, Case{"Eth", {0, inf}}, Case{"Ephi", {-inf, 1}}}) {
        SCOPED_TRACE(c.field);
        struct_ant_gain_sim_mat sim;
        sim.freqs = row({1e9, 2e9});
        sim.Eth = XMat<std::complex<double>>(2, 2, std::complex<double>(1, 1));
        sim.Ephi = XMat<std::complex<double>>(2, 2, std::complex<double>(0, 1));
        (std::string(c.field) == "Ephi" ? sim.Ephi : sim.Eth)(1, 0) = c.value;
        MatFileHandler mat;
        sim.ConvToDynamic(mat.container.AddEmptyObj<DynamicObjContainer>("ant_gain_sim_mat"));
        // The same file name is written in every case, and the expected message must name both
        // that path and the spoiled field.
        const std::string path = dir.file("damaged_sim.mat");
        mat.Save(path);
        Cfg.Calib.SimAntsGain.CalibFile = path;
        EXPECT_EQ(ErrorOf([&] { build(); }), "Antenna simulation file " + path +
                                                 " holds gains that are not finite (ant_gain_sim_mat." + c.field +
                                                 ")");
    }
}

} // namespace
