// The Tracker profile and knock-knock scanning through the C exports, over the
// simulated sensor and the demo settings folder, with the real processing
// algorithms and the online engine's later stages on their stand-ins.

#include <gtest/gtest.h>

#include <filesystem>

#include "Algorithms/Online/EngineOutputs.h"
#include "processing/ProcessingTestSupport.h"
#include "session/support/ApiFixture.h"

namespace {

using ProcessingTest::Row;

// Developer mode, with every engine input dumped.
const char* const kDumpInputs = "[DevMode]\npassword=senvaro-developer\n[Debug]\nSaveAlgInput=1\n";

// Collects the mode of each engine input dump, Input_0.mat, Input_1.mat and so on, in number
// order; the scan stops at the first missing number, so a folder with no dumps gives an empty
// list.
std::vector<std::string> EngineModes(const std::string& folder)
{
    std::vector<std::string> modes;
    for (int n = 0;; ++n) {
        const std::string dump = folder + "/DebugOutput/Input_" + std::to_string(n) + ".mat";
        if (!std::filesystem::exists(dump))
            return modes;
        modes.push_back(ProcessingTest::ModeOf(dump));
    }
}

// Drops every "reset" entry but keeps the rest in order, so the expected list names only the
// working modes.
std::vector<std::string> WithoutResets(std::vector<std::string> modes)
{
    std::erase(modes, "reset");
    return modes;
}

TEST(ProcessingThroughTheExports, TrackerCalibratesHandsOverAndPublishesItsTargets)
{
    StandIns::reset();
    StandIns::Controls& c = StandIns::controls();
    c.learnedLeakage = XMat<std::complex<double>>(12, 51, std::complex<double>(0.1, 0));
    c.keepTargets = true;
    struct_Targets& t = c.targets;
    t.isLocked = XMat<bool>(4, 1, true);
    t.isValid = XMat<bool>(4, 1, true);
    // Slot 1 is locked but invalid, so the published targets skip it.
    t.isValid(1, 0) = false;
    t.Location = XMat<double>(4, 3);
    // The comma initialiser fills the matrix row by row: slot 0 sits at (0.1, 0.2, 1.0) and slot 3
    // at (0.0, 0.0, 0.5).
    t.Location << 0.1, 0.2, 1.0, 0.3, 0.1, 1.5, -0.2, 0.05, 2.0, 0.0, 0.0, 0.5;
    t.CurrIntensity = XMat<double>(4, 1);
    t.CurrIntensity << 0.5, 0.9, 0.7, 0.3;

    // The SaveAlgInput switch makes the engine dump each of its inputs, which EngineModes reads
    // back.
    SessionTest::ApiFixture api(kDumpInputs, false);
    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_TRACKER));
    ASSERT_OK(Senvaro_Start());
    ASSERT_OK(Senvaro_Trigger());
    ASSERT_OK(Senvaro_Trigger());
    EXPECT_EQ(WithoutResets(EngineModes(api.settings.folder())),
              (std::vector<std::string>{"calib", "prepare_for_imaging", "Imaging", "imaging"}));

    TrackerTarget_struct* targets = nullptr;
    int32_t count = -1;
    ASSERT_OK(Senvaro_GetTrackerTargets(&targets, &count));
    // Slots 1, 3 and 4 are locked and valid; the polar image's locations come
    // out Cartesian, in centimetres.
    ASSERT_EQ(count, 3);
    const int slots[3] = {0, 2, 3};
    for (int i = 0; i < 3; ++i) {
        // The expected coordinates come from locationConvertAxisType with these arguments and are
        // scaled by 100 to match the exported centimetres.
        const auto [x, y, z] =
            locationConvertAxisType(2, 1, t.Location(slots[i], 0), t.Location(slots[i], 1), t.Location(slots[i], 2));
        EXPECT_NEAR(targets[i].xCm, 100 * x, 1e-9);
        EXPECT_NEAR(targets[i].yCm, 100 * y, 1e-9);
        EXPECT_NEAR(targets[i].zCm, 100 * z, 1e-9);
        EXPECT_EQ(targets[i].amplitude, t.CurrIntensity(slots[i], 0));
    }
}

TEST(ProcessingThroughTheExports, KnockKnockImagesEveryFrameAndFinalisesOnRequest)
{
    StandIns::reset();
    struct_data& img = StandIns::controls().knockImage;
    // Images 1 to 3 hold 0, 0.25 and 0.5 in every element, and these become each pixel's red,
    // green and blue.
    for (int k = 0; k < 3; ++k)
        img.images(static_cast<std::uint64_t>(k + 1)) = cube3d<std::complex<double>>(4, 5, 1, {0.25 * k, 0});
    img.xi_grid = Row({-0.1, 0, 0.1, 0.2});
    img.yi_grid = Row({0.01, 0.02, 0.03, 0.04, 0.05});

    SessionTest::ApiFixture api(kDumpInputs, false);
    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_KNOCK_KNOCK));
    ASSERT_OK(Senvaro_Start());
    // Start alone already runs one imaging pass after the reset, with no trigger.
    EXPECT_EQ(EngineModes(api.settings.folder()), (std::vector<std::string>{"reset", "imaging"}));

    int32_t* pixels = nullptr;
    int32_t sizeX = 0, sizeY = 0;
    double left = 0, right = 0, bottom = 0, top = 0;
    ASSERT_OK(Senvaro_GetRawKnockKnockImage(&pixels, &sizeX, &sizeY, nullptr, &left, &right, &bottom, &top, true));
    EXPECT_EQ(EngineModes(api.settings.folder()).back(), "final");
    EXPECT_TRUE(StandIns::callsOf("knockKnockImaging").back().flag);
    EXPECT_EQ(sizeX, 4);
    EXPECT_EQ(sizeY, 5);
    // The bounds are the grids' ends in centimetres: xi from -0.1 to 0.2 gives -10 and 20, and yi
    // from 0.01 to 0.05 gives 1 and 5. In the pixel check below the casts truncate, so green is 63
    // from 63.75 and blue is 127 from 127.5, which packs to 63 × 256 + 127 = 16255.
    EXPECT_NEAR(left, -10, 1e-9);
    EXPECT_NEAR(right, 20, 1e-9);
    EXPECT_NEAR(bottom, 1, 1e-9);
    EXPECT_NEAR(top, 5, 1e-9);
    // Red 0, green 0.25, blue 0.5, packed by the session.
    EXPECT_EQ(pixels[0], (0 << 16) | (static_cast<int>(0.25 * 255) << 8) | static_cast<int>(0.5 * 255));
}

}  // namespace
