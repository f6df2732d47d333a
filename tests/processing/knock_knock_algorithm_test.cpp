// The knock-knock algorithm: its start, image and motion snapshots, the
// external direction, the forced configuration and the RGB conversion.

#include "Libraries/Processing/SelkAlgorithmUtils.h"
#include "Libraries/Processing/SelkKnockKnockAlgorithm.h"
#include "processing/ProcessingTestSupport.h"
#include "support/ErrorOf.h"

namespace {

using Korvat::Processing::IAlgorithm;
using Korvat::Processing::SelkAlgorithmUtils;
using Korvat::Processing::SelkKnockKnockAlgorithm;
using Korvat::Processing::SelkKnockKnockAlgorithmData;
using ProcessingTest::Row;
using TestSupport::ErrorOf;
using Cube = cube3d<std::complex<double>>;
using Calls = std::vector<std::string>;

// Image k (from 0) of 4 x 5: entry (i, j) = 100 k + 10 i + j, imaginary 7.
CellArray<Cube> RgbImages(std::uint64_t rows = 4, std::uint64_t columns = 5, std::size_t count = 3)
{
    CellArray<Cube> images;
    for (std::size_t k = 0; k < count; ++k) {
        // Cube and cell indices here start at 1, while the snapshot below is read from 0.
        Cube c(rows, columns, 1);
        for (std::uint64_t i = 0; i < rows; ++i)
            for (std::uint64_t j = 0; j < columns; ++j)
                c(i + 1, j + 1, 1) = {100.0 * k + 10.0 * i + j, 7};
        images(k + 1) = c;
    }
    return images;
}

// Each test writes a DorodEruvo profile and starts the knock-knock algorithm in imaging mode over
// it. SetImage plants an engine image straight into the algorithm state without Process, so the
// snapshot code runs on known values.
class KnockKnock : public ProcessingTest::Fixture {
protected:
    void Start()
    {
        // Start uses its own profile name, so the Tracker files written by SetUp stay unused here.
        WriteProfile("DorodEruvo");
        algorithm = std::make_unique<SelkKnockKnockAlgorithm>(services);
        SetUpAlgorithm(*algorithm, "DorodEruvo");
        algorithm->Prepare(IAlgorithm::Imaging);
    }

    void SetImage(CellArray<Cube> images)
    {
        struct_data& img = algorithm->GetState().knockknockImg;
        img.images = std::move(images);
        // Four x values and five y values match the 4 x 5 images; xi_grid is a row and yi_grid a
        // column, yet both snapshot grids come out as n x 1.
        img.xi_grid = Row({0, 0.1, 0.2, 0.3});
        XMat<double> y(5, 1);
        y << 1, 2, 3, 4, 5;
        img.yi_grid = y;
    }

    std::unique_ptr<SelkKnockKnockAlgorithm> algorithm;
};

TEST_F(KnockKnock, StartsWithoutAHandOverAndImagesEveryFrame)
{
    DevSwitch("SaveAlgInput");
    Start();
    // Prepare(Imaging) alone gives the reset call, and each frame then runs an imaging call with
    // no calibration or leakage step before it.
    algorithm->Process(Frame(1), nowhere);
    algorithm->Process(Frame(2), nowhere);
    EXPECT_EQ(Modes(), (Calls{"reset", "imaging", "imaging"}));
    // A mode value outside those the algorithm accepts is refused by Prepare.
    EXPECT_EQ(ErrorOf([&] { algorithm->Prepare(static_cast<IAlgorithm::Mode>(5)); }), "Unsupported mode");
}

TEST_F(KnockKnock, SnapshotOfTheEngineImage)
{
    Start();
    // With no image yet, the snapshot handle is empty rather than an error.
    EXPECT_TRUE(algorithm->TakeKnockKnockDataSnapshot(false).IsEmpty());
    SetImage(RgbImages());
    const auto handle = algorithm->TakeKnockKnockDataSnapshot(false);
    const SelkKnockKnockAlgorithmData& data = handle.GetData();
    ASSERT_EQ(data.image.Size1(), 4u);
    ASSERT_EQ(data.image.Size2(), 5u);
    ASSERT_EQ(data.image.Size3(), 3u);
    // Channel k, row i, column j reads 100 k + 10 i + j as a float, and the imaginary 7 is
    // dropped; for example, channel 2 at (0, 0) reads 200, which is also the first entry of slice
    // 2.
    for (std::uint64_t k = 0; k < 3; ++k)
        for (std::uint64_t i = 0; i < 4; ++i)
            for (std::uint64_t j = 0; j < 5; ++j)
                EXPECT_EQ(data.image(i, j, k), static_cast<float>(100 * k + 10 * i + j));
    EXPECT_EQ(data.image.GetSlice(2)[0], 200.0f);
    ASSERT_EQ(data.xGrid.Size1(), 4u);
    EXPECT_EQ(data.xGrid.Size2(), 1u);
    // The fourth x value, 0.3, is found at row 3 of the one-column grid.
    EXPECT_EQ(data.xGrid(3, 0, 0), 0.3);
    ASSERT_EQ(data.yGrid.Size1(), 5u);
    EXPECT_EQ(data.yGrid(4, 0, 0), 5);
}

TEST_F(KnockKnock, FinalizeRunsTheFinalPassFirst)
{
    DevSwitch("SaveAlgInput");
    Start();
    algorithm->Process(Frame(1), nowhere);
    // Passing true runs the final pass first, which shows up as a "final" dump; with no image
    // planted the handle is still empty.
    EXPECT_TRUE(algorithm->TakeKnockKnockDataSnapshot(true).IsEmpty());
    EXPECT_EQ(Modes(), (Calls{"reset", "imaging", "final"}));
    ASSERT_FALSE(StandIns::callsOf("knockKnockImaging").empty());
    EXPECT_TRUE(StandIns::callsOf("knockKnockImaging").back().flag);
}

TEST_F(KnockKnock, TheFourthSnapshotReusesTheFirstSlotAndAFailureFreesItsSlot)
{
    Start();
    SetImage(RgbImages());
    // After three snapshots, a fourth takes over the first slot, so the first handle then reports
    // "Invalid id" while the second stays readable.
    const auto first = algorithm->TakeKnockKnockDataSnapshot(false);
    const auto second = algorithm->TakeKnockKnockDataSnapshot(false);
    const auto third = algorithm->TakeKnockKnockDataSnapshot(false);
    EXPECT_EQ(first.GetData().image.Size1(), 4u);
    const auto fourth = algorithm->TakeKnockKnockDataSnapshot(false);
    EXPECT_EQ(ErrorOf([&] { first.GetData(); }), "Invalid id");
    EXPECT_EQ(second.GetData().image.Size2(), 5u);

    // Two channels are no RGB image. The failing call is repeated four times, more than the three
    // slots, and the good snapshot after it still succeeds, so a failure does not use up a slot.
    SetImage(RgbImages(4, 5, 2));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(ErrorOf([&] { algorithm->TakeKnockKnockDataSnapshot(false); }), "Not an RGB image");
    // 2 x 2 images with the default three channels are accepted.
    SetImage(RgbImages(2, 2));
    EXPECT_EQ(algorithm->TakeKnockKnockDataSnapshot(false).GetData().image.Size1(), 2u);
}

TEST(RgbConversion, RefusesWhatIsNoThreeChannelImage)
{
    struct_korvat_api_img img;
    const struct_xMetaData meta;
    SelkKnockKnockAlgorithmData data;
    // Image counts of 0, 2 and 4 are each refused.
    for (std::size_t count : {0u, 2u, 4u}) {
        img.images = RgbImages(4, 5, count);
        EXPECT_EQ(ErrorOf([&] { SelkAlgorithmUtils::ConvertToImageRgb(img, meta, data); }), "Not an RGB image");
    }
    // A second or third image smaller than the first would be read past its end.
    for (std::size_t smaller : {1u, 2u}) {
        img.images = RgbImages();
        // Channel smaller is swapped first for a 4 x 4 cube, then for a 4 x 5 x 0 cube, and both
        // hold fewer voxels than the 4 x 5 first channel.
        img.images[smaller] = RgbImages(4, 4, 1)[0];
        EXPECT_EQ(ErrorOf([&] { SelkAlgorithmUtils::ConvertToImageRgb(img, meta, data); }), "Not an RGB image");
        img.images[smaller] = Cube(4, 5, 0);
        EXPECT_EQ(ErrorOf([&] { SelkAlgorithmUtils::ConvertToImageRgb(img, meta, data); }), "Not an RGB image");
    }
    // Every refusal left data untouched, so its image is still empty.
    EXPECT_EQ(data.image.Size1(), 0u);

    // Larger channels are read with their own row stride.
    img.images = RgbImages();
    // Channel 1 becomes image 1 of a 6 x 7 set, so (3, 4) reads 100 + 30 + 4 = 134 through that
    // image's own seven-column stride, not the five-column stride of channel 0.
    img.images[1] = RgbImages(6, 7, 2)[1];
    // An empty x grid yields a 0 x 1 xGrid with no data pointer.
    img.xi_grid = XMat<double>();
    SelkAlgorithmUtils::ConvertToImageRgb(img, meta, data);
    EXPECT_EQ(data.image(3, 4, 1), 134.0f);
    EXPECT_EQ(data.xGrid.Size1(), 0u);
    EXPECT_EQ(data.xGrid.Size2(), 1u);
    EXPECT_EQ(data.xGrid.Data(), nullptr);
}

TEST_F(KnockKnock, MotionStatusSnapshots)
{
    Start();
    struct_iState& s = algorithm->GetState();
    // With registration disabled, or enabled but with an empty regState, the motion snapshot is
    // empty.
    s.Cfg.InertialRegistration.Enable = false;
    EXPECT_TRUE(algorithm->GetKnockKnockMotionStatus().IsEmpty());
    s.Cfg.InertialRegistration.Enable = true;
    s.regState = struct_regState(EmptyMatrix());
    EXPECT_TRUE(algorithm->GetKnockKnockMotionStatus().IsEmpty());

    // With pathLLRs [0 1; 4 0] and unit gains and thresholds, the snapshot reports "+Y" with
    // confidence 2. relativeVelocity is absent while no velocity is set, and lastTrajectory takes
    // the first trajectory entry, 0.25.
    s.Cfg.InertialRegistration.DetectLlrThreshold = 1;
    s.Cfg.InertialRegistration.LLR_gain = Row({1, 1});
    s.Cfg.InertialRegistration.LLR_Dy_Threshold = Row({1, 1});
    s.regState.pathLLRs = XMat<double>(2, 2);
    s.regState.pathLLRs << 0, 1, 4, 0;
    s.regState.MotionDetect.startMotion = true;
    s.regState.Trajectory = Row({0.25, 0.5});
    const auto handle = algorithm->GetKnockKnockMotionStatus();
    const auto& motion = handle.GetData();
    EXPECT_EQ(motion.direction, "+Y");
    EXPECT_EQ(motion.directionConfidence, 2);
    EXPECT_TRUE(motion.startMotion);
    EXPECT_FALSE(motion.isMotion);
    EXPECT_FALSE(motion.relativeVelocity.has_value());
    EXPECT_EQ(motion.lastTrajectory, 0.25);

    // Once realtiveVelocity holds values, relativeVelocity takes the first one, 1.
    s.regState.GlobalMotionDetect.realtiveVelocity = Row({1, 3});
    EXPECT_EQ(algorithm->GetKnockKnockMotionStatus().GetData().relativeVelocity, 1);
}

TEST_F(KnockKnock, ExternalDirection)
{
    Start();
    // A direction set from outside is stored as given and marks the state as moving.
    algorithm->SetKnockKnockMotionStatus("up");
    EXPECT_EQ(algorithm->GetState().regState.ExtMotionDetect.direction, "up");
    EXPECT_TRUE(algorithm->GetState().regState.ExtMotionDetect.isMotion);
}

TEST_F(KnockKnock, ConfigParamsForcesExactlyItsTwelveMembers)
{
    Start();
    // Nine of the twelve forced members get a value other than the forced one first;
    // Knockknock.Enable, InertialRegistration.Enable and AssumedFrameRate keep the profile's
    // values, AssumedFrameRate being 10.
    struct_Cfg before = algorithm->GetImagingCfg();
    before.Calib.ReduceLeakage.alg_to_use = 3;
    before.Calib.OnlineLeakageSubtract.Enable = true;
    before.PreProcess.TDWhitening.Mode = "full";
    before.PreProcess.FDWhitening.Mode = "full";
    before.Common.dont_use_specific_antennas_comb = {Row({1})};
    before.ImagingEngine = 1;
    before.SingleTargetEst.Enable = true;
    before.PanCombiner.pan_combining_method = "x";
    before.Common.SAR_Delta_XYZ_default = Row({1, 2, 3});
    algorithm->SetImagingCfg(before);
    algorithm->ConfigParams({});
    const struct_Cfg& after = algorithm->GetImagingCfg();
    EXPECT_EQ(after.Calib.ReduceLeakage.alg_to_use, -1);
    EXPECT_TRUE(after.Knockknock.Enable);
    EXPECT_TRUE(after.InertialRegistration.Enable);
    EXPECT_FALSE(after.Calib.OnlineLeakageSubtract.Enable);
    EXPECT_EQ(after.PreProcess.TDWhitening.Mode, "");
    EXPECT_EQ(after.PreProcess.FDWhitening.Mode, "");
    EXPECT_EQ(after.Common.AssumedFrameRate, 25);
    EXPECT_EQ(after.Common.dont_use_specific_antennas_comb.size(), 0u);
    EXPECT_EQ(after.ImagingEngine, 0);
    EXPECT_FALSE(after.SingleTargetEst.Enable);
    EXPECT_EQ(after.PanCombiner.pan_combining_method, "");
    EXPECT_EQ(after.Common.SAR_Delta_XYZ_default.size(), 0);

    // With those twelve put back, nothing else differs.
    struct_Cfg restored = after;
    // Copying the twelve members back from before and comparing with IsEqual shows that no other
    // member changed; each line of the report becomes its own test failure.
    restored.Calib.ReduceLeakage.alg_to_use = before.Calib.ReduceLeakage.alg_to_use;
    restored.Knockknock.Enable = before.Knockknock.Enable;
    restored.InertialRegistration.Enable = before.InertialRegistration.Enable;
    restored.Calib.OnlineLeakageSubtract.Enable = before.Calib.OnlineLeakageSubtract.Enable;
    restored.PreProcess.TDWhitening.Mode = before.PreProcess.TDWhitening.Mode;
    restored.PreProcess.FDWhitening.Mode = before.PreProcess.FDWhitening.Mode;
    restored.Common.AssumedFrameRate = before.Common.AssumedFrameRate;
    restored.Common.dont_use_specific_antennas_comb = before.Common.dont_use_specific_antennas_comb;
    restored.ImagingEngine = before.ImagingEngine;
    restored.SingleTargetEst.Enable = before.SingleTargetEst.Enable;
    restored.PanCombiner.pan_combining_method = before.PanCombiner.pan_combining_method;
    restored.Common.SAR_Delta_XYZ_default = before.Common.SAR_Delta_XYZ_default;
    std::vector<std::string> report;
    EXPECT_TRUE(struct_Cfg::IsEqual(before, restored, report, 0));
    for (const auto& line : report)
        ADD_FAILURE() << line;
    // The calibration configuration is not touched.
    EXPECT_EQ(algorithm->GetCalibCfg().Calib.ReduceLeakage.alg_to_use, 0);
}

}  // namespace
