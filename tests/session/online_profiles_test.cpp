// The Tracker and knock-knock profiles through the C interface on the
// simulated sensor, over the library's own online engine, replaying the
// demo's scenes: a slow application and a fast registration profile.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Algorithms/Records/structs.h"
#include "Algorithms/Runtime/MatFileHandler.h"
#include "demo_settings/DemoSettings.h"
#include "session/support/ApiFixture.h"

namespace SessionTest {
namespace {

// The library's own algorithms with a clock the test moves.
struct ClockSeam {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    ClockSeam()
    {
        Korvat::SessionSeams seams;
        seams.clock = clock;
        Korvat::SetSessionSeams(seams);
    }
    ~ClockSeam() { Korvat::SetSessionSeams(Korvat::DefaultSessionSeams()); }
};

int32_t TrackerTargetCount()
{
    TrackerTarget_struct* targets = nullptr;
    int32_t count = -1;
    EXPECT_OK(Senvaro_GetTrackerTargets(&targets, &count));
    return count;
}

// An application that idles after its first trigger: 90 s pass before its
// thirtieth target call, so the frame rate it measures rounds to 0. The
// tracker goes on, locks again after the reset that the measurement brings,
// and keeps its target.
TEST(OnlineProfiles, TrackerSurvivesASlowStart)
{
    constexpr int kTriggers = 45;
    ClockSeam seam;
    ApiFixture api(ApiFixture::Replay{"Tracker", kTriggers + 1});
    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_TRACKER));
    ASSERT_OK(Senvaro_Start());
    std::vector<int32_t> counts;
    for (int frame = 1; frame <= kTriggers; ++frame) {
        ASSERT_OK(Senvaro_Trigger()) << frame;
        seam.clock->AdvanceSeconds(frame == 1 ? 60.0 : 1.0);
        counts.push_back(TrackerTargetCount());
    }
    std::string seen;
    for (int32_t c : counts)
        seen += std::to_string(c);
    // Locked before the thirtieth call, and again for the last frames.
    EXPECT_NE(std::find(counts.begin(), counts.begin() + 29, 1), counts.begin() + 29) << seen;
    EXPECT_TRUE(std::all_of(counts.end() - 5, counts.end(), [](int32_t c) { return c == 1; })) << seen;
}

struct Movement {
    bool isMotion = false, start = false, end = false;
    int32_t direction = -1;
};

Movement MovementStatus()
{
    Movement m;
    bool velocityZero = false, velocityOne = false;
    EXPECT_OK(Senvaro_GetKnockKnockMovementStatus(&m.isMotion, &m.start, &m.end, &velocityZero, &velocityOne,
                                                  &m.direction));
    return m;
}

void SetMaxVelocity(const std::string& folder, double maxVelocity)
{
    for (const char* stage : {"/DorodEruvo_imaging.mat", "/DorodEruvo_calib.mat"}) {
        struct_Cfg cfg;
        {
            MatFileHandler file;
            file.Load(folder + stage);
            StructBase::GetStructValue(file.container, "Cfg", cfg);
        }
        cfg.InertialRegistration.maxVelocity = maxVelocity;
        MatFileHandler file;
        cfg.ConvToDynamic(file.container.AddEmptyObj<DynamicObjContainer>("Cfg"));
        file.Save(folder + stage);
    }
}

// The demo's wall sweep, registered by a profile whose fastest velocity lies
// below and above one antenna pitch per frame (20 mm at the 25 frames/s the
// knock-knock algorithm assumes: 0.5 m/s): both see the motion start, run to
// the right and end on the same frames.
TEST(OnlineProfiles, KnockKnockReportsMotionWhateverItsFastestVelocity)
{
    const DemoSettings::WallSweep& sweep = DemoSettings::DEMO_WALL_SWEEP;
    std::vector<std::vector<Movement>> runs;
    for (const double maxVelocity : {0.15, 1.0, 5.0}) {
        SCOPED_TRACE(maxVelocity);
        ApiFixture api(ApiFixture::Replay{"DorodEruvo", 1});
        SetMaxVelocity(api.settings.folder(), maxVelocity);
        ASSERT_OK(Senvaro_ConnectAny());
        ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_KNOCK_KNOCK));
        ASSERT_OK(Senvaro_Start());
        std::vector<Movement> rows;
        for (int frame = 1; frame <= sweep.Triggers(); ++frame) {
            ASSERT_OK(Senvaro_Trigger());
            rows.push_back(MovementStatus());
        }
        runs.push_back(rows);
    }
    const auto firstFrame = [](const std::vector<Movement>& rows, auto&& holds) {
        const auto at = std::find_if(rows.begin(), rows.end(), holds);
        return at == rows.end() ? 0 : static_cast<int>(at - rows.begin()) + 1;
    };
    for (std::size_t r = 0; r < runs.size(); ++r) {
        SCOPED_TRACE(r);
        const std::vector<Movement>& rows = runs[r];
        const int started = firstFrame(rows, [](const Movement& m) { return m.start; });
        const int right = firstFrame(rows, [](const Movement& m) { return m.direction == 1; });
        const int ended = firstFrame(rows, [](const Movement& m) { return m.end; });
        EXPECT_GE(started, sweep.stillBefore);
        EXPECT_LE(started, sweep.stillBefore + 2);
        EXPECT_GT(right, started);
        EXPECT_LT(right, ended);
        EXPECT_GT(ended, sweep.stillBefore + sweep.moving);
        for (std::size_t frame = 0; frame < rows.size(); ++frame) {
            SCOPED_TRACE(frame + 1);
            EXPECT_EQ(rows[frame].start, runs[0][frame].start);
            EXPECT_EQ(rows[frame].end, runs[0][frame].end);
            EXPECT_EQ(rows[frame].isMotion, runs[0][frame].isMotion);
            EXPECT_EQ(rows[frame].direction, runs[0][frame].direction);
        }
    }
}

}  // namespace
}  // namespace SessionTest
