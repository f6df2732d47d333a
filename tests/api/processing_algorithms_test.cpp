// The Tracker profile and knock-knock scanning through the C interface on the
// simulated sensor, over the library's own processing algorithms and online
// engine, replaying the demo's scenes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "demo_settings/DemoSettings.h"
#include "session/support/ApiFixture.h"

namespace {

using SessionTest::ApiFixture;
using SessionTest::ArenaAxis;
using SessionTest::ExpectASweepToTheRight;
using SessionTest::Movement;
using SessionTest::RecordKnockKnockMovements;
using SessionTest::ReadPolarArena;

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
    ASSERT_NO_FATAL_FAILURE(ReadPolarArena(axes));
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

// Columns of the wall image (left to right) whose pixels all hold one packed
// colour, grouped into bands of neighbouring columns of the same colour: their
// centres in centimetres, by colour.
std::map<int32_t, std::vector<double>> FullHeightBands(const int32_t* image, int sizeX, int sizeY, double left_cm,
                                                       double right_cm)
{
    std::map<int32_t, std::vector<double>> bands;
    const double pitch = sizeX > 1 ? (right_cm - left_cm) / (sizeX - 1) : 0;
    int32_t previous = -1;
    int first = 0;
    for (int x = 0; x <= sizeX; ++x) {
        int32_t colour = -1;
        if (x < sizeX) {
            colour = image[x];
            for (int y = 1; y < sizeY && colour >= 0; ++y)
                if (image[y * sizeX + x] != colour)
                    colour = -1;
        }
        if (colour != previous || colour < 0) {
            if (previous >= 0)
                bands[previous].push_back(left_cm + pitch * (first + x - 1) / 2.0);
            first = x;
        }
        previous = colour;
    }
    return bands;
}

// The demo's wall sweep: the registration sees the motion start, decides it
// runs to the right (+x) and sees it end; the final wall image spans the swept
// range (x from the array's place before the sweep) and its studs are painted
// as full-height bands of one colour.
TEST(ProcessingAlgorithms, KnockKnockSweepAlongTheWallGivesItsImageAndStuds)
{
    const DemoSettings::WallSweep& sweep = DemoSettings::DEMO_WALL_SWEEP;
    ApiFixture api(ApiFixture::Replay{"DorodEruvo", 1});
    // Per frame: start and end of the motion, the direction (0 until the
    // registration decides it, then 1: right).
    std::vector<Movement> rows;
    ASSERT_NO_FATAL_FAILURE(RecordKnockKnockMovements(sweep.Triggers(), rows));
    const auto [started, right, ended] = ExpectASweepToTheRight(rows, sweep.stillBefore, sweep.moving);
    for (int frame = 1; frame <= sweep.Triggers(); ++frame) {
        SCOPED_TRACE(frame);
        const Movement& m = rows[static_cast<std::size_t>(frame - 1)];
        EXPECT_EQ(m.start, frame == started);
        EXPECT_EQ(m.end, frame == ended);
        EXPECT_EQ(m.isMotion, frame >= started && frame < ended);
        if (frame <= ended) {
            EXPECT_EQ(m.direction, frame >= right ? 1 : 0);
        }
    }

    int32_t* image = nullptr;
    int32_t sizeX = 0, sizeY = 0;
    bool fresh = false;
    double left = 0, rightEdge = 0, bottom = 0, top = 0;
    ASSERT_OK(Senvaro_GetRawKnockKnockImage(&image, &sizeX, &sizeY, &fresh, &left, &rightEdge, &bottom, &top, true));
    ASSERT_GT(sizeX, 1);
    ASSERT_GT(sizeY, 0);
    const double pitch = (rightEdge - left) / (sizeX - 1);
    EXPECT_LE(pitch, 1 + 1e-9);
    EXPECT_LE(left, 0.0);
    EXPECT_GE(rightEdge, 100 * sweep.moving * sweep.step);

    // One colour paints exactly two full-height bands, one at each stud (the
    // other class's colour may flank them where it replaced stud pixels).
    std::string seen;
    int studColours = 0;
    for (const auto& [colour, centres] : FullHeightBands(image, sizeX, sizeY, left, rightEdge)) {
        for (double c : centres)
            seen += std::to_string(colour) + " at " + std::to_string(c) + " cm; ";
        bool atStuds = centres.size() == 2;
        for (std::size_t k = 0; atStuds && k < 2; ++k)
            atStuds = std::abs(centres[k] - 100 * sweep.studX[k]) <= pitch + 1e-9;
        studColours += atStuds;
    }
    EXPECT_EQ(studColours, 1) << "full-height bands: " << seen;
}

}  // namespace
