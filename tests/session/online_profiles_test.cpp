// The Tracker and knock-knock profiles through the C interface on the
// simulated sensor, over the library's own online engine, replaying the
// demo's scenes: a slow application and a fast registration profile.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
        std::vector<Movement> rows;
        ASSERT_NO_FATAL_FAILURE(RecordKnockKnockMovements(sweep.Triggers(), rows));
        runs.push_back(rows);
    }
    for (std::size_t r = 0; r < runs.size(); ++r) {
        SCOPED_TRACE(r);
        const std::vector<Movement>& rows = runs[r];
        ExpectASweepToTheRight(rows, sweep.stillBefore, sweep.moving);
        for (std::size_t frame = 0; frame < rows.size(); ++frame) {
            SCOPED_TRACE(frame + 1);
            EXPECT_EQ(rows[frame].start, runs[0][frame].start);
            EXPECT_EQ(rows[frame].end, runs[0][frame].end);
            EXPECT_EQ(rows[frame].isMotion, runs[0][frame].isMotion);
            EXPECT_EQ(rows[frame].direction, runs[0][frame].direction);
        }
    }
}


// A reflector breathing 5 mm at 0.25 Hz at `at`, in the demo's coupling and
// noise, over the Tracker's pairs.
void WriteBreathingReflector(const std::string& folder, const DemoSettings::Point& at, int frames)
{
    DemoSettings::Scene scene;
    scene.coupling = 0.05;
    scene.noiseSigma = 0.001;
    scene.noiseSeed = 20261215;
    scene.reflectorsAt = [at](int, double t) {
        DemoSettings::Point now = at;
        const double r = std::sqrt(at.x * at.x + at.y * at.y + at.z * at.z);
        const double breath = 0.005 * std::sin(2 * M_PI * 0.25 * t) / r;
        now.x += at.x * breath;
        now.y += at.y * breath;
        now.z += at.z * breath;
        return std::vector<DemoSettings::Reflector>{{now, 1.0}};
    };
    const DemoSettings::ProfileAxes axes = DemoSettings::ReadProfileAxes(folder, "Tracker");
    DemoSettings::WriteScenePhasorSet(folder + "/Phasors/Tracker", scene, axes.frequencies_Hz, axes.pairs, frames);
}

// Wherever in the demo's Tracker arena a breathing reflector sits, the
// tracker locks within two arena steps of it along every axis: no grating
// lobe of the array falls inside the arena.
TEST(OnlineProfiles, TrackerLocksOntoABreathingReflectorAnywhereInItsArena)
{
    constexpr int kTriggers = 12;
    SettingsFolder settings(kTriggers + 1);
    const std::string config = settings.folder() + "/replay-Tracker.json";
    const auto startTracker = [&config] {
        ASSERT_OK(Senvaro_Initialize(config.c_str()));
        ASSERT_OK(Senvaro_ConnectAny());
        ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_TRACKER));
    };
    // Degrees and centimetres.
    ArenaAxis axes[3];
    ASSERT_NO_FATAL_FAILURE(startTracker());
    ASSERT_NO_FATAL_FAILURE(ReadPolarArena(axes));
    Senvaro_Disconnect();
    Senvaro_Clean();
    // Places as fractions of each axis, from its start (0) to its end (1).
    struct Case {
        double theta, phi, r;
    };
    for (const Case& c : {Case{0.5, 0.5, 0.25}, Case{0.1, 0.5, 0.25}, Case{0.5, 0.1, 0.2}, Case{0.5, 0.9, 0.4},
                          Case{0.85, 0.15, 0.15}, Case{0.2, 0.8, 0.3}, Case{0.9, 0.1, 0.6}, Case{0.1, 0.9, 0.1}}) {
        double place[3];
        const double fraction[3] = {c.theta, c.phi, c.r};
        for (int a = 0; a < 3; ++a)
            place[a] = axes[a].start + fraction[a] * (axes[a].end - axes[a].start);
        const double theta = place[0] * M_PI / 180, phi = place[1] * M_PI / 180, r = place[2] / 100;
        const DemoSettings::Point at{r * std::sin(theta), r * std::cos(theta) * std::sin(phi),
                                     r * std::cos(theta) * std::cos(phi)};
        SCOPED_TRACE(std::to_string(at.x) + ", " + std::to_string(at.y) + ", " + std::to_string(at.z) + " m, " + std::to_string(place[0]) + " deg, " + std::to_string(place[1]) + " deg, " +
                     std::to_string(place[2]) + " cm");
        WriteBreathingReflector(settings.folder(), at, kTriggers + 1);
        ASSERT_NO_FATAL_FAILURE(startTracker());
        ASSERT_OK(Senvaro_Start());
        std::vector<TrackerTarget_struct> last;
        for (int frame = 1; frame <= kTriggers; ++frame) {
            ASSERT_OK(Senvaro_Trigger());
            TrackerTarget_struct* targets = nullptr;
            int32_t count = 0;
            ASSERT_OK(Senvaro_GetTrackerTargets(&targets, &count));
            last.assign(targets, targets + std::max(count, 0));
        }
        Senvaro_Disconnect();
        Senvaro_Clean();
        std::string seen;
        for (const TrackerTarget_struct& t : last)
            seen += "(" + std::to_string(t.xCm) + ", " + std::to_string(t.yCm) + ", " + std::to_string(t.zCm) + ") ";
        EXPECT_EQ(last.size(), 1u) << "targets at the last frame: " << seen;
        if (last.empty())
            continue;
        const TrackerTarget_struct& target = last.front();
        const double range = std::sqrt(target.xCm * target.xCm + target.yCm * target.yCm + target.zCm * target.zCm);
        const double found[3] = {std::asin(target.xCm / range) * 180 / M_PI,
                                 std::atan2(target.yCm, target.zCm) * 180 / M_PI, range};
        for (int a = 0; a < 3; ++a)
            EXPECT_LE(std::abs(found[a] - place[a]), 2 * axes[a].step) << "axis " << a << " at " << found[a];
    }
}

}  // namespace
}  // namespace SessionTest
