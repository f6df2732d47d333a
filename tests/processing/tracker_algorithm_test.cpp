// The tracker algorithm: its frame sequence, controls, targets and raw image,
// and what is left after a set-up whose reset failed.

#include <filesystem>

#include "Libraries/Processing/TrackerAlgorithm.h"
#include "Libraries/Processing/Zevide2DError.h"
#include "processing/ProcessingTestSupport.h"
#include "support/ErrorOf.h"

namespace {

using Korvat::Processing::ArenaParams;
using Korvat::Processing::IAlgorithm;
using Korvat::Processing::TrackerAlgorithm;
using ProcessingTest::Row;
using TestSupport::ErrorOf;
using Calls = std::vector<std::string>;

// Each test builds its own tracker on the fixture's services. Tests that need a failing set-up
// build it by hand instead of through Start.
class Tracker : public ProcessingTest::Fixture {
protected:
    // Set-up runs before Prepare selects calibration. Without a mode, Process throws "Mode is not
    // set", as the last test shows.
    void Start()
    {
        tracker = std::make_unique<TrackerAlgorithm>(services);
        SetUpAlgorithm(*tracker);
        tracker->Prepare(IAlgorithm::Calibration);
    }

    // Writes n locked, valid targets straight into the algorithm's state. Target k sits at (k + 1,
    // -(k + 1), 0.5k), so k = 2 is at (3, -3, 1).
    void SetTargets(const std::vector<double>& intensities)
    {
        struct_Targets& t = tracker->GetState().TrackerState.Targets;
        const auto n = static_cast<Eigen::Index>(intensities.size());
        t.isLocked = XMat<bool>(n, 1, true);
        t.isValid = XMat<bool>(n, 1, true);
        t.Location = XMat<double>(n, 3);
        t.CurrIntensity = XMat<double>(n, 1);
        for (Eigen::Index k = 0; k < n; ++k) {
            t.Location.row(k) << k + 1.0, -(k + 1.0), 0.5 * k;
            t.CurrIntensity(k, 0) = intensities[static_cast<std::size_t>(k)];
        }
        // With axis_type 1 the published locations equal these values unconverted, as
        // TargetsAtOrAboveTheThresholdArePublished checks.
        tracker->GetState().imgOut.axis_type = 1;
    }

    void SetThreshold(double threshold)
    {
        // Reads the current parameters first, so only the threshold changes when they are written
        // back.
        ArenaParams p;
        tracker->GetArenaParams(p);
        p.threshold = threshold;
        tracker->SetArenaParams(p);
    }

    // Held by pointer so a test can destroy the tracker while its result handles live on.
    std::unique_ptr<TrackerAlgorithm> tracker;
};

TEST_F(Tracker, CalibratesOnTheFirstFrameAndHandsOverOnTheSecond)
{
    DevSwitch("SaveAlgInput");
    Start();
    for (int k = 0; k < 3; ++k)
        tracker->Process(Frame(k), nowhere);
    // Frame 0 calibrates, frame 1 dumps two inputs for the hand-over and frame 2 images; the
    // leading reset comes before any frame.
    EXPECT_EQ(Modes(), (Calls{"reset", "calib", "prepare_for_imaging", "Imaging", "imaging"}));
    EXPECT_EQ(*tracker->GetMode(), IAlgorithm::Imaging);
}

TEST_F(Tracker, AcquisitionThresholdScalesTheFirstThreeAndCompounds)
{
    Start();
    tracker->SetAquisitionThreshold(50);
    EXPECT_EQ(tracker->GetCalibCfg().Tracker.DetectionThresholds, Row({1, 2, 4, 8, 16, 32, 64}));
    tracker->SetAquisitionThreshold(0);
    EXPECT_EQ(tracker->GetCalibCfg().Tracker.DetectionThresholds, Row({0.5, 1, 2, 8, 16, 32, 64}));
    // 0 halved what 50 left, and each call at 100 multiplies by 1.5, so 0.5 × 1.5 × 1.5 = 1.125.
    // Only the first three values move.
    tracker->SetAquisitionThreshold(100);
    tracker->SetAquisitionThreshold(100);
    EXPECT_EQ(tracker->GetCalibCfg().Tracker.DetectionThresholds, Row({1.125, 2.25, 4.5, 8, 16, 32, 64}));
    // Controls change the calibration configuration; the hand-over carries it.
    EXPECT_EQ(tracker->GetImagingCfg().ConfigVersion, ProcessingTest::kImagingVersion);
    // The calibration frame and the hand-over carry the calibration configuration into both the
    // imaging configuration and the state.
    tracker->Process(Frame(1), nowhere);
    tracker->Process(Frame(2), nowhere);
    EXPECT_EQ(tracker->GetImagingCfg().Tracker.DetectionThresholds, Row({1.125, 2.25, 4.5, 8, 16, 32, 64}));
    EXPECT_EQ(tracker->GetState().Cfg.Tracker.DetectionThresholds(1), 1.125);
}

// The commit's reset drops the calibration frame the hand-over needs: the
// next frame calibrates again instead of failing on every frame.
TEST_F(Tracker, AControlBetweenCalibrationAndHandOverCalibratesAgain)
{
    DevSwitch("SaveAlgInput");
    Start();
    tracker->Process(Frame(1), nowhere);
    // This control lands after calibration and before the hand-over, which is why the dumps show a
    // second reset and calib.
    tracker->SetAquisitionThreshold(0);
    for (int k = 0; k < 3; ++k)
        tracker->Process(Frame(k), nowhere);
    EXPECT_EQ(Modes(),
              (Calls{"reset", "calib", "reset", "calib", "prepare_for_imaging", "Imaging", "imaging"}));
    // The threshold set between frames reached the imaging configuration.
    EXPECT_EQ(tracker->GetImagingCfg().Tracker.DetectionThresholds(1), 0.5);

    // During imaging a control keeps imaging, on a freshly reset engine.
    tracker->SetAssumedFrameRate(5);
    tracker->Process(Frame(1), nowhere);
    EXPECT_EQ(Modes().back(), "imaging");
}

TEST_F(Tracker, TooFewDetectionThresholdsAreRefused)
{
    // The profile holds only two thresholds, and the refused control must leave them as they were.
    struct_Cfg calib = ProcessingTest::ProfileCfg(1);
    calib.Tracker.DetectionThresholds = Row({1, 2});
    WriteProfile("Tracker", calib);
    Start();
    EXPECT_EQ(ErrorOf([&] { tracker->SetAquisitionThreshold(10); }),
              "Cfg.Tracker.DetectionThresholds must hold at least three values");
    EXPECT_EQ(tracker->GetCalibCfg().Tracker.DetectionThresholds, Row({1, 2}));
}

TEST_F(Tracker, ArenaSetterAppliesThePolarTriplesOnly)
{
    DevSwitch("SaveAlgInput");
    Start();
    ArenaParams p;
    tracker->GetArenaParams(p);
    EXPECT_EQ(p.X.minimum, -1);
    EXPECT_EQ(p.Z.resolution, 0.3);
    EXPECT_EQ(p.threshold, 0);
    ArenaParams cartesian = p;
    // The Cartesian triples are ignored: the dumps hold only resets and the calibration axis keeps
    // its values.
    cartesian.X = {-9, 9, 1};
    cartesian.Y = {-8, 8, 1};
    cartesian.Z = {0, 7, 1};
    tracker->SetArenaParams(cartesian);
    EXPECT_EQ(Modes(), (Calls{"reset", "reset", "reset", "reset"}));
    EXPECT_EQ(tracker->GetCalibCfg().Arena.axis, Row({-1, 1, -2, 2, 0.5, 3}));

    p.Theta = {-20, 20, 2};
    p.Phi = {-10, 10, 1};
    p.R = {0.1, 4, 0.05};
    p.threshold = 0.25;
    tracker->SetArenaParams(p);
    ArenaParams q;
    tracker->GetArenaParams(q);
    // After the polar triples are set, the getter reports X from Theta, here -20.
    EXPECT_EQ(q.X.minimum, -20);
    EXPECT_EQ(q.Theta.maximum, 20);
    EXPECT_EQ(q.Phi.resolution, 1);
    EXPECT_EQ(q.R.maximum, 4);
    EXPECT_EQ(q.threshold, 0.25);
}

TEST_F(Tracker, FrameRateAndFilterGoThroughACommit)
{
    Start();
    tracker->SetAssumedFrameRate(12.5);
    EXPECT_EQ(tracker->GetState().Cfg.Common.AssumedFrameRate, 12.5);
    tracker->SetDynamicImageFilter("MTI");
    EXPECT_EQ(tracker->GetDynamicImageFilter(), "MTI");
    // Filter names are matched case by case, and a refused name leaves the previous filter in
    // place.
    EXPECT_EQ(ErrorOf([&] { tracker->SetDynamicImageFilter("mti"); }), "Filter type not found");
    EXPECT_EQ(tracker->GetDynamicImageFilter(), "MTI");
}

TEST_F(Tracker, TargetsAtOrAboveTheThresholdArePublished)
{
    Start();
    SetThreshold(0.5);
    // At threshold 0.5 the 0.5 and 0.9 targets pass. These are targets 1 and 2, so row 0 has x 2,
    // and row 1 has y -3 and z 1.
    SetTargets({0.2, 0.5, 0.9});
    const auto handle = tracker->GetTrackerTargets();
    const auto& data = handle.GetData();
    ASSERT_EQ(data.numberOfTargets, 2u);
    ASSERT_EQ(data.targets.Size1(), 2u);
    EXPECT_EQ(data.targets.Size2(), 4u);
    EXPECT_EQ(data.targets(0, 3, 0), 0.5);
    EXPECT_EQ(data.targets(1, 3, 0), 0.9);
    EXPECT_EQ(data.targets(0, 0, 0), 2);
    EXPECT_EQ(data.targets(1, 1, 0), -3);
    EXPECT_EQ(data.targets(1, 2, 0), 1);

    // This threshold is above every intensity, so the result has no rows but still has four
    // columns.
    SetThreshold(1);
    SetTargets({0.2, 0.5, 0.9});
    const auto none = tracker->GetTrackerTargets();
    EXPECT_EQ(none.GetData().numberOfTargets, 0u);
    EXPECT_EQ(none.GetData().targets.Size1(), 0u);
    EXPECT_EQ(none.GetData().targets.Size2(), 4u);
}

TEST_F(Tracker, TheThirdResultReusesTheFirstSlot)
{
    Start();
    SetTargets({0.7});
    const auto first = tracker->GetTrackerTargets();
    const auto second = tracker->GetTrackerTargets();
    EXPECT_EQ(first.GetData().numberOfTargets, 1u);
    // With two slots, the third result takes the first handle's slot.
    const auto third = tracker->GetTrackerTargets();
    EXPECT_EQ(ErrorOf([&] { first.GetData(); }), "Invalid id");
    EXPECT_EQ(second.GetData().numberOfTargets, 1u);
    EXPECT_EQ(third.GetData().numberOfTargets, 1u);
    // Handles keep the pool alive after the algorithm is gone.
    tracker.reset();
    EXPECT_EQ(third.GetData().targets(0, 3, 0), 0.7);
}

TEST_F(Tracker, AFailingAccessorLeavesThePoolWritable)
{
    Start();
    SetTargets({0.7, 0.8});
    // There is one validity flag for two targets, so the accessor throws each time.
    tracker->GetState().TrackerState.Targets.isValid = XMat<bool>(1, 1, true);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(ErrorOf([&] { tracker->GetTrackerTargets(); }), "Matrix dimensions must agree.");
    // Three failures would use up both slots unless each one released its slot; the next call
    // publishes normally.
    SetTargets({0.7, 0.8});
    EXPECT_EQ(tracker->GetTrackerTargets().GetData().numberOfTargets, 2u);
}

TEST_F(Tracker, RawImage)
{
    Start();
    // With a zero location row, the raw image comes back empty with no storage.
    tracker->GetState().Coordinates.Location = Row({0, 0, 0});
    const auto empty = tracker->GetRawImage();
    EXPECT_EQ(empty.Size1() * empty.Size2() * empty.Size3(), 0u);
    EXPECT_EQ(empty.Data(), nullptr);

    cube3d<std::complex<double>> cube(2, 3, 4);
    for (std::size_t k = 0; k < cube.size(); ++k)
        cube[k] = {static_cast<double>(k), 1};
    tracker->GetState().imgOut.images = {cube};
    const auto image = tracker->GetRawImage();
    ASSERT_EQ(image.Size1(), 2u);
    ASSERT_EQ(image.Size3(), 4u);
    EXPECT_EQ(image.Order(), 1);
    // The cube counts from 1 and the image from 0, so (2, 3, 4) of a 2 × 3 × 4 cube is the image's
    // last element (1, 2, 3).
    EXPECT_EQ(image(1, 2, 3), cube(2, 3, 4));
}

// A set-up whose reset fails leaves a tracker the session still holds: every
// later call ends in an error until a commit succeeds.
TEST_F(Tracker, AfterAFailedResetEveryCallFailsUntilACommitSucceeds)
{
    // Without this array file the set-up's reset cannot open it, so SetUpAlgorithm throws.
    std::filesystem::remove(dir.file("XITData/ArrayDefs/kHome_ants_array.mat"));
    DevSwitch("SaveAlgInput");
    tracker = std::make_unique<TrackerAlgorithm>(services);
    EXPECT_THROW(SetUpAlgorithm(*tracker), Korvat::Processing::Zevide2DError);
    const std::string missing = "Can't open mat file ";
    auto fails = [&](const std::function<void()>& f) {
        const std::string error = ErrorOf(f);
        EXPECT_NE(error.find(missing), std::string::npos) << error;
    };
    ArenaParams p;
    fails([&] { tracker->GetArenaParams(p); });
    fails([&] { tracker->SetArenaParams(p); });
    fails([&] { tracker->SetAquisitionThreshold(10); });
    fails([&] { tracker->GetTrackerTargets(); });
    fails([&] { tracker->GetRawImage(); });
    fails([&] { tracker->GetDynamicImageFilter(); });
    std::vector<int> out;
    int rows = 0, columns = 0;
    double power = 0;
    fails([&] { tracker->Get2DImageSlice(out, rows, columns, power, 1, "rms", 0); });
    // Prepare never ran, so no mode is set, and this check comes before the missing file is
    // touched.
    EXPECT_EQ(ErrorOf([&] { tracker->Process(Frame(1), nowhere); }), "Mode is not set");
    tracker->SetMode(IAlgorithm::Calibration);
    // With a mode set, the frame's commit hits the missing file.
    fails([&] { tracker->Process(Frame(1), nowhere); });

    // Once the file is there, the next frame commits first and runs.
    WriteArrayFiles();
    tracker->Process(Frame(1), nowhere);
    // The failed attempts dumped nothing; only the successful commit's reset and the calibration
    // frame show.
    EXPECT_EQ(Modes(), (Calls{"reset", "calib"}));
}

}  // namespace
