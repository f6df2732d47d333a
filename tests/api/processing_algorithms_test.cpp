// The Tracker profile and knock-knock scanning through the C interface on the
// simulated sensor, over the library's own processing algorithms and online
// engine, replaying the demo's scenes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "demo_settings/DemoSettings.h"
#include "session/support/ApiFixture.h"

namespace {

using SessionTest::ApiFixture;

struct ArenaAxis {
    double start = 0, end = 0, step = 0;
};

// The Tracker's targets lock onto the breathing reflector of the demo scene
// (the static one 2 m away is learnt as leakage). Frame 1 calibrates, frame 2
// hands over to imaging, and the tracker needs a few frames of evidence.
TEST(ProcessingAlgorithms, TrackerLocksOntoTheBreathingReflector)
{
    constexpr int kTriggers = 12;
    ApiFixture api(ApiFixture::Replay{"Tracker", kTriggers + 1});
    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_TRACKER));

    // The arena (degrees and centimetres) holds the reflector at least two
    // steps inside every face, at least 8 steps along every axis, each step
    // no coarser than 10 cm at the reflector.
    const DemoSettings::Point& at = DemoSettings::DEMO_BREATHING_REFLECTOR;
    const double range = 100 * std::sqrt(at.x * at.x + at.y * at.y + at.z * at.z);
    const double polar[3] = {std::asin(100 * at.x / range) * 180 / M_PI, std::atan(at.y / at.z) * 180 / M_PI, range};
    ArenaAxis axes[3];
    ASSERT_OK(Senvaro_GetArenaTheta(&axes[0].start, &axes[0].end, &axes[0].step));
    ASSERT_OK(Senvaro_GetArenaPhi(&axes[1].start, &axes[1].end, &axes[1].step));
    ASSERT_OK(Senvaro_GetArenaR(&axes[2].start, &axes[2].end, &axes[2].step));
    double tolerance_cm[3];
    for (int a = 0; a < 3; ++a) {
        SCOPED_TRACE(a);
        const ArenaAxis& axis = axes[a];
        ASSERT_GT(axis.step, 0);
        EXPECT_GE((axis.end - axis.start) / axis.step, 8 - 1e-9);
        EXPECT_GE(polar[a] - axis.start, 2 * axis.step);
        EXPECT_GE(axis.end - polar[a], 2 * axis.step);
        tolerance_cm[a] = a < 2 ? range * axis.step * M_PI / 180 : axis.step;
        EXPECT_LE(tolerance_cm[a], 10 + 1e-9);
    }

    ASSERT_OK(Senvaro_Start());
    int lockedAt = -1;
    TrackerTarget_struct target{};
    for (int frame = 1; frame <= kTriggers; ++frame) {
        ASSERT_OK(Senvaro_Trigger());
        TrackerTarget_struct* targets = nullptr;
        int32_t count = -1;
        ASSERT_OK(Senvaro_GetTrackerTargets(&targets, &count));
        if (count > 0 && lockedAt < 0) {
            lockedAt = frame;
            target = targets[0];
        }
        if (lockedAt < 0)
            EXPECT_EQ(count, 0) << frame;
        else
            EXPECT_EQ(count, 1) << frame;
    }
    ASSERT_GT(lockedAt, 2) << "the tracker never locked";
    EXPECT_NEAR(target.xCm, 100 * at.x, tolerance_cm[0]);
    EXPECT_NEAR(target.yCm, 100 * at.y, tolerance_cm[1]);
    EXPECT_NEAR(target.zCm, 100 * at.z, tolerance_cm[2]);
    EXPECT_GT(target.amplitude, 0);

    int32_t* slice = nullptr;
    int32_t size1 = 0, size2 = 0;
    double depth = 0, power = 0;
    ASSERT_OK(Senvaro_GetRawImageSlice(&slice, &size1, &size2, &depth, &power));
    ASSERT_GT(size1 * size2, 0);
    ASSERT_NE(slice, nullptr);
    EXPECT_NE(*std::max_element(slice, slice + size1 * size2), 0);
}

}  // namespace
