// The online engine's front door and state machine over real records, with the
// later stages on stand-ins: reset, calibration, hand-over, frames and "final".

#include <gtest/gtest.h>

#include <cmath>

#include "online/OnlineTestSupport.h"
#include "online/standins/StandIns.h"
#include "records/RecordTestValues.h"
#include "support/ErrorOf.h"

namespace {

using OnlineTest::row;
using OnlineTest::values;
using TestSupport::ErrorOf;
using Names = std::vector<std::string>;
using V = std::vector<double>;

// Distinct ConfigVersion marks. Each recorded stage call and state.Cfg carry the version they ran
// under, so 1 means the calibration configuration and 2 the imaging one.
constexpr double kCalibCfg = 1, kImagingCfg = 2;

// Every test drives the engine through call() on one state, with one calibration and one imaging
// configuration. It then inspects the state and the calls StandIns recorded.
class OnlineImaging : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clears the recorded calls and controls, so counts such as countOf("ModelConstants")
        // start at zero in every test.
        StandIns::reset();
        calib.ConfigVersion = kCalibCfg;
        imaging.ConfigVersion = kImagingCfg;
        // Both configurations get the same Oversampling and axis_type. A reset runs under the
        // calibration one and frames run under the imaging one, so either may be in use.
        for (struct_Cfg* c : {&calib, &imaging}) {
            c->FreqToTime.Oversampling = 1;
            c->Arena.axis_type = 1;
        }
    }

    // Three pairs, four frequencies, every phasor `value`.
    static struct_avgMeasurements frame(std::complex<double> value, double firstPair = 1)
    {
        struct_avgMeasurements m;
        // Pairs row p is (firstPair + p, 10 + p). The default gives (1,10), (2,11), (3,12);
        // firstPair 5 gives (5,10), (6,11), (7,12), which no longer matches a calibration taken
        // with the default.
        m.Pairs = XMat<double>(3, 2);
        for (Eigen::Index p = 0; p < 3; ++p) {
            m.Pairs(p, 0) = firstPair + static_cast<double>(p);
            m.Pairs(p, 1) = 10 + static_cast<double>(p);
        }
        m.Freqs = row({1e9, 1.1e9, 1.2e9, 1.3e9});
        // Every entry of the 3 x 4 S_mat is value, so S_mat(0,0) tells which frame a slot holds.
        m.S_mat = XMat<std::complex<double>>(3, 4, value);
        m.SourceDir = "frames";
        return m;
    }

    void call(const std::string& mode, const struct_avgMeasurements& m = frame(1))
    {
        // The API returns a reference to the state it changed, plus a status word. The first check
        // proves it works in place on the fixture's state. An error raised by the engine leaves
        // call() before both checks, and ErrorOf captures it.
        auto [s, status] = apiKorvatOnlineImaging(state, mode, m, calib, imaging, input);
        EXPECT_EQ(&s, &state);
        EXPECT_EQ(status, "success");
    }

    StandIns::Call lastCallOf(const std::string& name)
    {
        // An absent call is a test failure but not a fatal one. The empty Call returned lets the
        // test go on and report further mismatches.
        const auto calls = StandIns::callsOf(name);
        if (calls.empty()) {
            ADD_FAILURE() << "no call of " << name;
            return {};
        }
        return calls.back();
    }

    std::size_t countOf(const std::string& name) { return StandIns::callsOf(name).size(); }

    struct_iState state;
    struct_Cfg calib, imaging;
    struct_online_imaging_input input;
};

// What an operational frame calls, in order (engine 1, no pan combining, nothing kept).
const Names kImagingFrameRoad = {"Func_RemoveUnusedAntennas", "Func_RemoveUnusedAntennas", "updateCurrentLocation",
                                 "LearningAccumulatorsUpdate", "MeasurementsPreprocessing", "InertialRegistration",
                                 "SignalBasedEstimators", "Model_AlgDAS", "ImagePostProcess", "ImageTargetTracker",
                                 "ImageBreathingTracker"};

TEST_F(OnlineImaging, ScriptedSession)
{
    // Engine 1 takes the DAS branch, so Model_AlgDAS appears in each frame's calls and its
    // controlled images reach imgOut.
    imaging.ImagingEngine = 1;
    StandIns::Controls& c = StandIns::controls();
    // The controls set what the later stages return: a learned leakage of 7-1i everywhere, one 2 x
    // 2 x 1 DAS image built from {1, 2}, a quality of 0.5 and one group tagged "all pairs".
    c.learnedLeakage = XMat<std::complex<double>>(3, 4, std::complex<double>(7, -1));
    c.dasImages = {cube3d<std::complex<double>>(2, 2, 1, {1, 2})};
    c.dasQuality = {cube3d<double>(2, 2, 1, 0.5)};
    struct_groups group;
    group.Tag = "all pairs";
    c.dasGroups = {group};

    // A reset builds a 1 x 2 buffer indexed from 1: slot 1 is reserved for leakage and slot 2 for
    // the measurement, both with FrameIndex -1. The reset runs under the calibration configuration
    // and leaves the rotation angle NaN.
    call("reset");
    ASSERT_EQ(state.Measurements.rows(), 1);
    ASSERT_EQ(state.Measurements.cols(), 2);
    for (Eigen::Index k : {1, 2}) {
        EXPECT_EQ(state.Measurements(k).FrameIndex, -1);
        EXPECT_EQ(state.Measurements(k).AlignWithFirst, XMat<bool>(1, 2, true));
    }
    EXPECT_EQ(state.Measurements(1).Tag, "reserved for Leakage");
    EXPECT_EQ(state.Measurements(2).Tag, "reserved for Measurement");
    EXPECT_TRUE(std::isnan(state.Coordinates.RotationAngle_XY));
    EXPECT_EQ(state.Cfg.ConfigVersion, kCalibCfg);
    EXPECT_EQ(state.C.Vacuum_Velocity, 299792458.0);

    // Calibration frames are imaging frames under the calibration configuration;
    // with nothing kept the second overwrites the first.
    call("calib", frame(2));
    // "calib" is not kept as the state's mode. The frame runs as "imaging" under configuration 1,
    // and preprocessing receives index 2, the measurement slot.
    EXPECT_EQ(state.mode, "imaging");
    EXPECT_EQ(lastCallOf("MeasurementsPreprocessing").mode, "imaging");
    EXPECT_EQ(lastCallOf("MeasurementsPreprocessing").cfg, kCalibCfg);
    EXPECT_EQ(values(lastCallOf("MeasurementsPreprocessing").index), V{2});
    call("calib", frame(3));
    ASSERT_EQ(state.Measurements.cols(), 2);
    // The second calibration frame (value 3) replaced the first in slot 2, while FrameIndex
    // counted both frames.
    EXPECT_EQ(state.Measurements(2).Tag, "Measurement");
    EXPECT_EQ(state.Measurements(2).FrameIndex, 2);
    EXPECT_EQ(state.Measurements(2).S_mat(0, 0), std::complex<double>(3, 0));

    // The hand-over switches to the imaging configuration and copies the measurement's Pairs and
    // Freqs into calibData; frame(0) has the same pairs and frequencies as any default frame. It
    // also puts the learned leakage into slot 1 and restarts the frame counter at 0.
    call("prepare_for_imaging", frame(4));
    EXPECT_EQ(state.Cfg.ConfigVersion, kImagingCfg);
    EXPECT_EQ(state.mode, "reset_and_trans_calib_data");
    EXPECT_EQ(state.calibData.Pairs, frame(0).Pairs);
    EXPECT_EQ(state.calibData.Freqs, frame(0).Freqs);
    EXPECT_EQ(state.Measurements(1).Tag, "Leakage");
    EXPECT_EQ(state.Measurements(1).S_mat, c.learnedLeakage);
    EXPECT_EQ(values(state.indices_list_struct.leakage), V{1});
    EXPECT_EQ(state.imagingCounter, 0);

    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        // Clearing the record before each frame makes names() hold exactly this frame's calls.
        StandIns::calls().clear();
        call("imaging", frame(10.0 * k));
        EXPECT_EQ(StandIns::names(), kImagingFrameRoad);
        for (const StandIns::Call& made : StandIns::calls())
            EXPECT_EQ(made.cfg, kImagingCfg) << made.name;
        // FrameIndex and imagingCounter both count from the hand-over: 1, 2, 3.
        EXPECT_EQ(state.Measurements(2).FrameIndex, k);
        EXPECT_EQ(state.imagingCounter, k);
        ASSERT_EQ(state.imgOut.images.size(), 1u);
        // The DAS image reaches imgOut element for element, and the group tag becomes the image
        // tag.
        EXPECT_EQ(state.imgOut.images[0][1], std::complex<double>(1, 2));
        EXPECT_EQ(state.imgOut.image_tags, CellArray<std::string>({"all pairs"}));
        EXPECT_EQ(state.imgOut.axis_names, CellArray<std::string>({"X", "Y", "Z"}));
    }
    // With nothing kept, the buffer never grows past its two slots.
    EXPECT_EQ(state.Measurements.cols(), 2);

    StandIns::calls().clear();
    call("final");
    EXPECT_EQ(state.mode, "final");
    // The final call makes exactly one knockKnockImaging call, with flag set and bufferLength 2,
    // equal to the buffer's two columns.
    const auto knock = StandIns::callsOf("knockKnockImaging");
    ASSERT_EQ(knock.size(), 1u);
    EXPECT_TRUE(knock[0].flag);
    EXPECT_EQ(knock[0].bufferLength, 2);
}

TEST_F(OnlineImaging, FrontDoorRefusesWordsItDoesNotKnow)
{
    // Matching is exact apart from letter case. A leading space, a suffix, the empty word or an
    // unknown word is refused before any reset, so the state stays empty and no stage is called.
    for (const char* mode : {"Collect", "", " reset", "resetx"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(ErrorOf([&] { call(mode); }), "Un-supported mode!!!");
        EXPECT_TRUE(isempty(state));
        EXPECT_TRUE(StandIns::calls().empty());
    }
}

TEST_F(OnlineImaging, ModeWordsMatchInAnyCaseAndPassTheCallersText)
{
    // One mode word, with what state.mode, the last preprocessing call and state.Cfg should each
    // show afterwards.
    struct Case
    {
        const char* word;
        const char* stateMode;  // iState.mode afterwards
        const char* prepMode;   // the mode preprocessing saw last
        double cfg;             // the configuration it saw
    };
    // Letter case is ignored when choosing the mode. Leakage_offline is stored in its own spelling
    // whatever the caller wrote, reset and imaging words keep the caller's text, and a calib word
    // becomes "imaging". Reset and calib words run under configuration 1, the others under 2.
    for (const Case& c : {Case{"Leakage_offline", "Leakage_offline", "Leakage_offline", kImagingCfg},
                          Case{"leakage_offline", "Leakage_offline", "Leakage_offline", kImagingCfg},
                          Case{"LEAKAGE_OFFLINE", "Leakage_offline", "Leakage_offline", kImagingCfg},
                          Case{"Reset", "Reset", "Reset", kCalibCfg}, Case{"reset", "reset", "reset", kCalibCfg},
                          Case{"Imaging", "Imaging", "Imaging", kImagingCfg},
                          Case{"CALIB", "imaging", "imaging", kCalibCfg}}) {
        SCOPED_TRACE(c.word);
        // A fresh state and record for each case. Each non-reset word therefore also meets the
        // empty-state reset, and the last preprocessing call is the frame's own.
        state = struct_iState();
        StandIns::reset();
        call(c.word);
        EXPECT_EQ(state.mode, c.stateMode);
        EXPECT_EQ(lastCallOf("MeasurementsPreprocessing").mode, c.prepMode);
        EXPECT_EQ(lastCallOf("MeasurementsPreprocessing").cfg, c.cfg);
        EXPECT_EQ(state.Cfg.ConfigVersion, c.cfg);
    }
}

TEST_F(OnlineImaging, FirstFrameOnAnEmptyStateResetsThenProcessesIt)
{
    // On an empty state the frame first triggers one reset (one ModelConstants call). The frame
    // then lands in slot 2 as frame 1, with no calibration data and call status 0.
    call("imaging", frame(5));
    EXPECT_EQ(countOf("ModelConstants"), 1u);
    EXPECT_EQ(state.Measurements(2).Tag, "Measurement");
    EXPECT_EQ(state.Measurements(2).FrameIndex, 1);
    EXPECT_EQ(state.Measurements(2).SourceDir, "frames");
    EXPECT_TRUE(isempty(state.calibData));
    EXPECT_EQ(state.Status.lastCallStatus, 0);
}

TEST_F(OnlineImaging, HandOverNeedsACalibrationMeasurement)
{
    call("reset");
    const std::size_t resets = countOf("ModelConstants");
    // After a bare reset, slot 2 is still "reserved for Measurement", so the hand-over refuses
    // before resetting. ModelConstants is not called again and the calibration configuration
    // stays.
    EXPECT_EQ(ErrorOf([&] { call("prepare_for_imaging"); }),
              "Expecting at least one measurement that labeled: Measurement!!!");
    EXPECT_EQ(countOf("ModelConstants"), resets);
    EXPECT_EQ(state.Cfg.ConfigVersion, kCalibCfg);

    // A tag in other letters is no calibration measurement.
    state.Measurements(2).Tag = "measurement";
    EXPECT_EQ(ErrorOf([&] { call("prepare_for_imaging"); }),
              "Expecting at least one measurement that labeled: Measurement!!!");
}

TEST_F(OnlineImaging, HandOverKeepsTheFirstCalibrationDataAndChecksThePairs)
{
    StandIns::controls().learnedLeakage = XMat<std::complex<double>>(3, 4, std::complex<double>(1, 1));
    call("reset");
    call("calib");
    call("prepare_for_imaging");
    // calibData from the first hand-over; a later calibration and hand-over with the same pairs
    // must leave it unchanged.
    const XMat<double> firstPairs = state.calibData.Pairs;
    call("calib", frame(1, 1));
    call("prepare_for_imaging", frame(1, 1));
    EXPECT_EQ(state.calibData.Pairs, firstPairs);

    // Imaging with other pairs fails at the end of an otherwise complete reset.
    EXPECT_EQ(ErrorOf([&] { call("prepare_for_imaging", frame(1, 5)); }),
              "Pairs of calibration stage doesnt match to the imaging stage!!!");
    // The reset is complete by the time the pair check fails: the imaging configuration is
    // installed and slot 1 is back to "reserved for Leakage".
    EXPECT_EQ(state.Cfg.ConfigVersion, kImagingCfg);
    EXPECT_EQ(state.Measurements(1).Tag, "reserved for Leakage");
}

TEST_F(OnlineImaging, CalibrationDataComesFromTheLastMeasurementSlot)
{
    // Five slots, with "Measurement" in slots 2 and 5. The data must come from slot 5, the later
    // one, and the leakage must come from prepState rather than from any slot.
    state.Measurements = OnlineTest::buffer({{"Leakage"}, {"Measurement"}, {"Buffered"}, {"x"}, {"Measurement"}});
    state.Measurements(2).Pairs = row({1, 2});
    state.Measurements(5).Pairs = row({5, 6});
    state.Measurements(5).Freqs = row({3e9});
    state.prepState.OnlineLeakage.leakage = XMat<std::complex<double>>(1, 1, std::complex<double>(2, 3));
    const struct_calibData data = onlineImaging_extractCalibrationData(state);
    EXPECT_EQ(values(data.Pairs), (V{5, 6}));
    EXPECT_EQ(values(data.Freqs), (V{3e9}));
    EXPECT_EQ(data.OnlineLeakage.leakage, state.prepState.OnlineLeakage.leakage);
}

TEST_F(OnlineImaging, ResetWithoutFrequenciesFailsAfterRebuildingTheBuffer)
{
    // A frame with Pairs but no Freqs. The reset refuses it only after rebuilding the two-slot
    // buffer.
    struct_avgMeasurements m = frame(1);
    m.Freqs = XMat<double>();
    EXPECT_EQ(ErrorOf([&] { call("reset", m); }),
              "onlineImaging reset should be done with Measurement including Pairs and Freqs. Otherwise, skip reset");
    EXPECT_EQ(state.Measurements.cols(), 2);
    EXPECT_EQ(state.Measurements(2).Tag, "reserved for Measurement");
    // The half-reset state is not empty, so the next frame does not reset again.
    const std::size_t resets = countOf("ModelConstants");
    call("imaging");
    EXPECT_EQ(countOf("ModelConstants"), resets);
}

TEST_F(OnlineImaging, AnUnknownModeOnlyRecordsItself)
{
    call("reset");
    state.Coordinates.RotationAngle_XY = 0; // NaN never compares equal
    // The expected record is the state before the call with only mode and lastCallStatus changed.
    // Any other field the call touched would show up as a difference.
    struct_iState before = state;
    StandIns::calls().clear();
    // onlineImaging is called directly, without the front door's word check, so the unknown word
    // reaches the mode dispatch.
    onlineImaging(state, "Bogus", frame(9), imaging, input);
    EXPECT_TRUE(StandIns::calls().empty());
    before.mode = "Bogus";
    before.Status.lastCallStatus = 1;
    RecordTest::expectSameRecord(before, state, "iState");
}

TEST_F(OnlineImaging, LeakageFramesAverageIntoTheLeakageSlot)
{
    // Frames run under the configuration the reset installed.
    calib.Calib.ReduceLeakage.average_offline_leakage_enable = true;
    call("reset");
    StandIns::calls().clear();
    // Frames of 2+4i and 4+0i average to 3+2i in every entry of slot 1. Both count as frames, yet
    // no image is produced.
    call("Leakage_offline", frame({2, 4}));
    call("Leakage_offline", frame({4, 0}));
    EXPECT_EQ(state.Measurements(1).Tag, "Leakage");
    EXPECT_EQ(state.Measurements(1).S_mat, XMat<std::complex<double>>(3, 4, std::complex<double>(3, 2)));
    EXPECT_EQ(state.Measurements(1).FrameIndex, 2);
    EXPECT_EQ(state.imagingCounter, 2);
    EXPECT_TRUE(state.imgOut.images.empty());
    // Leakage frames neither move the sensor nor register motion.
    EXPECT_EQ(countOf("updateCurrentLocation"), 0u);
    EXPECT_EQ(countOf("InertialRegistration"), 0u);
}

TEST_F(OnlineImaging, PrerecordedLeakageOnlyRetagsTheSlot)
{
    // With a prerecorded file named, leakage frames only retag slot 1. Its index stays under
    // reserved_for_leakage, the leakage list and S_mat stay empty, and the frame still counts.
    calib.Calib.PrerecodedLeakageFileName = "leakage.mat";
    calib.Calib.ReduceLeakage.average_offline_leakage_enable = true;
    call("reset");
    call("Leakage_offline", frame(2));
    EXPECT_EQ(state.Measurements(1).Tag, "Leakage");
    EXPECT_EQ(values(state.indices_list_struct.reserved_for_leakage), V{1});
    EXPECT_EQ(state.indices_list_struct.leakage.size(), 0);
    EXPECT_EQ(state.Measurements(1).S_mat.size(), 0);
    EXPECT_EQ(state.imagingCounter, 1);
}

TEST_F(OnlineImaging, DeferredImagingStoresAndEstimatesWithoutAnImage)
{
    imaging.Common.deferImagingToFinal = 1;
    imaging.ImagingEngine = 1;
    // Both frames go through the estimators, but the DAS engine runs only once, from the reset on
    // the empty state.
    call("imaging", frame(1));
    call("imaging", frame(2));
    EXPECT_TRUE(state.imgOut.images.empty());
    EXPECT_EQ(countOf("SignalBasedEstimators"), 2u);
    EXPECT_EQ(countOf("Model_AlgDAS"), 1u); // the reset's preparation only
    // Deferred imaging keeps every frame: two kept, one reserved.
    EXPECT_EQ(state.Measurements.cols(), 4);
    // The kept frames sit in slots 2 and 3, after the leakage slot.
    EXPECT_EQ(values(state.indices_list_struct.buffered), (V{2, 3}));
}

TEST_F(OnlineImaging, KnockKnockRunsOnlyWhenRegistrationUpdatedTheTrajectory)
{
    imaging.Knockknock.Enable = true;
    imaging.Knockknock.TriggerFromInertialRegistration = true;
    StandIns::controls().knockImage.images = {cube3d<std::complex<double>>(1, 1, 1)};
    // The first frame's reset makes the only knockKnockImaging call. Without a registration update
    // the frame itself makes none, and knockknockImg stays empty.
    call("imaging");
    EXPECT_TRUE(state.knockknockImg.images.empty());
    EXPECT_EQ(countOf("knockKnockImaging"), 1u); // the reset's preparation

    // The registration state returned now reports an updated trajectory, a recommendation to keep
    // and the end of a motion. The next frame therefore produces the knock image with flag set.
    StandIns::controls().setRegState = true;
    StandIns::controls().regState.TrajectoryUpdateFlag = true;
    StandIns::controls().regState.recommendToKeep = true;
    StandIns::controls().regState.GlobalMotionDetect.endMotion = true;
    call("imaging");
    EXPECT_EQ(state.knockknockImg.images.size(), 1u);
    EXPECT_TRUE(lastCallOf("knockKnockImaging").flag);
}

TEST_F(OnlineImaging, AnOperationalFrameNeedsALeakageSlot)
{
    call("reset");
    // Slot 1 is retagged and the index lists are updated to match, so no slot is tagged for
    // leakage.
    state.Measurements(1).Tag = "Buffered";
    updateIndicesListStruct(XMat<double>(1.0), "Buffered", state.Measurements, state.indices_list_struct);
    EXPECT_EQ(ErrorOf([&] { call("imaging", frame(6)); }),
              "internal bug - there should be exactly one lkg measurement (or reserved place for lkg) in xwall "
              "iState.Measurements database");
    // The refusal comes after preprocessing stored frame 6 in slot 2. Preprocessing ran twice,
    // once for the reset and once for this frame.
    EXPECT_EQ(state.Measurements(2).Tag, "Measurement");
    EXPECT_EQ(state.Measurements(2).S_mat(0, 0), std::complex<double>(6, 0));
    EXPECT_EQ(countOf("MeasurementsPreprocessing"), 2u);
}

TEST_F(OnlineImaging, PanCombiningAndFinalStripImage)
{
    // Engine 3 with On_Strip combining; the controls return a 1 x 1 x 1 radar image and two strip
    // images.
    imaging.ImagingEngine = 3;
    imaging.PanCombiner.pan_combining_method = "On_Strip";
    imaging.PanCombiner.CombineCartesian = 1;
    StandIns::controls().radarImage = cube3d<std::complex<double>>(1, 1, 1, {5, 0});
    StandIns::controls().stripImage.images = {cube3d<std::complex<double>>(1, 1, 1), cube3d<std::complex<double>>()};
    call("imaging");
    // The radar image is polar, so it goes to Cartesian axes before combining.
    EXPECT_EQ(countOf("imageConvertToCartesian"), 1u);
    EXPECT_EQ(countOf("panCombineOnStrip"), 1u);
    EXPECT_EQ(state.onlineImage.image_tags, CellArray<std::string>({"Radar"}));

    // "Final" in capitals still selects final. The full strip is read, both strip images become
    // the output, and the status is 0.
    call("Final");
    EXPECT_EQ(lastCallOf("getImageFromStrip").mode, "full_strip");
    EXPECT_EQ(state.imgOut.images.size(), 2u);
    EXPECT_EQ(state.Status.lastCallStatus, 0);

    imaging.PanCombiner.pan_combining_method = "";
    // Without a combining method, a fresh session's final produces no image.
    state = struct_iState();
    call("imaging");
    call("final");
    EXPECT_TRUE(state.imgOut.images.empty());
}

} // namespace
