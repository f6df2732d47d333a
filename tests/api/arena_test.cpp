// The arena exports: bounds, states, the size limits over the profile's
// antenna pairs, and reading back, on the imaging block and on the tracker.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "session/support/ApiFixture.h"

using namespace SessionTest;

namespace {

// Refusal texts are compared verbatim.
constexpr char kOutOfBounds[] = "Arena parameters are out of bounds";
constexpr char kTooBig[] = "Arena is too big";
constexpr char kTooFine[] = "Arena resolution is too high! Give lower resolution or smaller arena values";

// Antenna groups of the Imaging profile giving `pairs` pairs: blocks of 20
// (one transmit antenna, 20 receive antennas and a reference), then single
// pairs.
std::string GroupsWithPairs(int pairs)
{
    // For example, 1001 pairs give 50 blocks of 20 and then one single pair.
    std::string groups;
    for (; pairs >= 20; pairs -= 20) {
        groups += "[{1}{";
        for (int rx = 2; rx <= 22; ++rx)
            groups += std::to_string(rx) + (rx < 22 ? "," : "");
        groups += "}]";
    }
    for (; pairs > 0; --pairs)
        groups += "[{3}{4,5}]";
    return groups;
}

struct Triple {
    double start = 0, end = 0, resolution = 0;
};

using Getter = SENVARO_RESULT (*)(double*, double*, double*);

// A failing getter is recorded as a test failure with the error text, and the triple then stays
// all zeros.
Triple Get(Getter getter)
{
    Triple t;
    EXPECT_EQ(getter(&t.start, &t.end, &t.resolution), SENVARO_RESULT_SUCCESS) << Senvaro_GetErrorString();
    return t;
}

void ExpectTriple(const Triple& t, double start, double end, double resolution)
{
    EXPECT_NEAR(t.start, start, 1e-9);
    EXPECT_NEAR(t.end, end, 1e-9);
    EXPECT_NEAR(t.resolution, resolution, 1e-9);
}

}  // namespace

TEST(ApiArena, BoundsAreInclusiveAndEveryOtherValueIsRefused)
{
    ApiFixture api;
    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_SENSOR));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    using Setter = SENVARO_RESULT (*)(double, double, double);
    struct Case {
        const char* name;
        Setter set;
        double start, end, resolution;
        bool accepted;
    };
    // X runs from -10 to 10 inclusive, with resolution 0.1 to 10. Z starts at 1, R ends at 1000, a
    // theta resolution of 0.5 is too fine, and phi starts at -90. Start must lie below end, and
    // NaN or infinite values are refused.
    const Case cases[] = {
        {"X full", Senvaro_SetArenaX, -10, 10, 10, true},
        {"X finest", Senvaro_SetArenaX, -1, 1, 0.1, true},
        {"X below", Senvaro_SetArenaX, -10.01, 10, 1, false},
        {"X above", Senvaro_SetArenaX, -5, 10.5, 1, false},
        {"X empty", Senvaro_SetArenaX, 2, 2, 1, false},
        {"X reversed", Senvaro_SetArenaX, 3, 2, 1, false},
        {"X too fine", Senvaro_SetArenaX, -5, 5, 0.05, false},
        {"X too coarse", Senvaro_SetArenaX, -5, 5, 11, false},
        {"Y full", Senvaro_SetArenaY, -10, 10, 10, true},
        {"Z full", Senvaro_SetArenaZ, 1, 20, 10, true},
        {"Z below", Senvaro_SetArenaZ, 0.5, 10, 1, false},
        {"R full", Senvaro_SetArenaR, 1, 1000, 10, true},
        {"R above", Senvaro_SetArenaR, 1, 1000.5, 10, false},
        {"Theta too fine", Senvaro_SetArenaTheta, -45, 45, 0.5, false},
        {"Phi below", Senvaro_SetArenaPhi, -91, 45, 1, false},
        {"NaN start", Senvaro_SetArenaX, nan, 5, 1, false},
        {"NaN end", Senvaro_SetArenaY, -5, nan, 1, false},
        {"NaN resolution", Senvaro_SetArenaZ, 1, 5, nan, false},
        {"NaN polar", Senvaro_SetArenaTheta, nan, nan, nan, false},
        {"infinite", Senvaro_SetArenaR, 1, std::numeric_limits<double>::infinity(), 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.accepted) {
            EXPECT_OK(c.set(c.start, c.end, c.resolution));
        } else {
            // Every refusal here uses the same text.
            EXPECT_REFUSED(c.set(c.start, c.end, c.resolution), kOutOfBounds);
        }
    }
}

TEST(ApiArena, SettersNeedTheConfiguredStateAndGettersAProfile)
{
    ApiFixture api;
    Triple t;
    // Both setters and getters are refused before connecting.
    EXPECT_REFUSED(Senvaro_SetArenaX(-5, 5, 1), "Device must be connected before calling SetArenaX");
    EXPECT_REFUSED(Senvaro_GetArenaTheta(&t.start, &t.end, &t.resolution),
                   "Device must be connected before calling GetArenaTheta");
    ASSERT_OK(Senvaro_ConnectAny());
    EXPECT_REFUSED(Senvaro_SetArenaR(1, 100, 1), "This function works only in configured state");
    EXPECT_REFUSED(Senvaro_GetArenaZ(&t.start, &t.end, &t.resolution),
                   "This function works only in configured/calibrating/scanning state");
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));
    ASSERT_OK(Senvaro_SetArenaY(-5, 5, 0.5));
    // Once scanning, setters are refused but getters still answer.
    ASSERT_OK(Senvaro_Start());
    EXPECT_REFUSED(Senvaro_SetArenaY(-4, 4, 1), "This function works only in configured state");
    ExpectTriple(Get(Senvaro_GetArenaY), -5, 5, 0.5);
}

TEST(ApiArena, CartesianSizeIsLimitedOverTheProfilesPairs)
{
    // One pair on each side of the size limit.
    for (const int pairs : {1000, 1001}) {
        SCOPED_TRACE(pairs);
        SettingsFolder settings;
        settings.SetProfileParameter("Imaging", "antennaGroups", GroupsWithPairs(pairs));
        StandIns standIns;
        standIns.Install();
        ASSERT_OK(Senvaro_Initialize(settings.WriteIniConfig("test.ini").c_str()));
        ASSERT_OK(Senvaro_ConnectAny());
        ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));
        // Confirms that the profile built exactly the requested number of pairs.
        ASSERT_EQ(standIns.LastBlock().pairs.size(), static_cast<size_t>(pairs));
        ASSERT_OK(Senvaro_SetArenaY(-10, 10, 1));
        ASSERT_OK(Senvaro_SetArenaZ(1, 16, 1));
        // The X range as it stood before the attempt.
        const Triple before = Get(Senvaro_GetArenaX);
        // 20 x 20 x 15 steps times the pairs: 6 000 000 cells pass.
        if (pairs == 1000) {
            EXPECT_OK(Senvaro_SetArenaX(-10, 10, 1));
            ExpectTriple(Get(Senvaro_GetArenaX), -10, 10, 1);
        } else {
            EXPECT_REFUSED(Senvaro_SetArenaX(-10, 10, 1), kTooBig);
            // A refusal leaves X as it was.
            ExpectTriple(Get(Senvaro_GetArenaX), before.start, before.end, before.resolution);
        }
        ExpectTriple(Get(Senvaro_GetArenaY), -10, 10, 1);
        ExpectTriple(Get(Senvaro_GetArenaZ), 1, 16, 1);
        ASSERT_OK(Senvaro_Clean());
    }
}

TEST(ApiArena, PolarResolutionIsLimitedOverThePairs)
{
    // N = 180 x 180 x 99.9 x pairs / 90: 35 964 with one pair, 71 928 with two.
    for (const int pairs : {1, 2}) {
        SCOPED_TRACE(pairs);
        SettingsFolder settings;
        // One pair and two pairs, as the comment above counts them.
        settings.SetProfileParameter("Sensor", "antennaGroups", pairs == 1 ? "[{2}{8,9}]" : "[{2}{8,9,10}]");
        StandIns standIns;
        standIns.Install();
        ASSERT_OK(Senvaro_Initialize(settings.WriteIniConfig("test.ini").c_str()));
        ASSERT_OK(Senvaro_ConnectAny());
        ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_SENSOR));
        ASSERT_OK(Senvaro_SetArenaPhi(-90, 90, 1));
        ASSERT_OK(Senvaro_SetArenaR(1, 1000, 10));
        if (pairs == 1) {
            EXPECT_OK(Senvaro_SetArenaTheta(-90, 90, 1));
            ExpectTriple(Get(Senvaro_GetArenaTheta), -90, 90, 1);
        } else {
            // 71 928 is over the limit.
            EXPECT_REFUSED(Senvaro_SetArenaTheta(-90, 90, 1), kTooFine);
            // The check judges the arena after the change.
            EXPECT_OK(Senvaro_SetArenaTheta(-45, 45, 1));
        }
        ExpectTriple(Get(Senvaro_GetArenaPhi), -90, 90, 1);
        ExpectTriple(Get(Senvaro_GetArenaR), 1, 1000, 10);
        ASSERT_OK(Senvaro_Clean());
    }
}

TEST(ApiArena, PolarAndCartesianShareTheBlocksRanges)
{
    ApiFixture api;
    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_SENSOR));
    ASSERT_OK(Senvaro_SetArenaR(10, 500, 5));
    // Theta is read but not checked.
    const Triple theta = Get(Senvaro_GetArenaTheta);
    const Triple phi = Get(Senvaro_GetArenaPhi);
    ASSERT_OK(Senvaro_SetArenaTheta(-30, 30, 2));
    ExpectTriple(Get(Senvaro_GetArenaR), 10, 500, 5);
    ExpectTriple(Get(Senvaro_GetArenaPhi), phi.start, phi.end, phi.resolution);
    ExpectTriple(Get(Senvaro_GetArenaTheta), -30, 30, 2);
    (void)theta;
    // Z and R are the same range of the block.
    ExpectTriple(Get(Senvaro_GetArenaZ), 10, 500, 5);
}

TEST(ApiArena, TrackerTakesPolarRangesInItsUnits)
{
    ApiFixture api;
    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_TRACKER));
    ASSERT_OK(Senvaro_SetArenaR(100, 500, 5));
    ExpectTriple(Get(Senvaro_GetArenaR), 100, 500, 5);
    ASSERT_OK(Senvaro_SetArenaTheta(-30, 30, 2));
    ExpectTriple(Get(Senvaro_GetArenaTheta), -30, 30, 2);
    const Korvat::TrackerArenaParams& params = api.standIns.trackers->back()->params;
    EXPECT_NEAR(params.Triple(5)[1], 5.0, 1e-12);  // metres
    EXPECT_NEAR(params.Triple(3)[0], -30 * M_PI / 180, 1e-12);  // radians

    // Cartesian setters pass on their bounds alone and change nothing.
    const Triple x = Get(Senvaro_GetArenaX);
    // Accepted but not applied.
    EXPECT_OK(Senvaro_SetArenaX(-2, 2, 1));
    ExpectTriple(Get(Senvaro_GetArenaX), x.start, x.end, x.resolution);
}

TEST(ApiArena, KnockKnockWithoutAnImagingProfileIsRefused)
{
    ApiFixture api;
    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_KNOCK_KNOCK));
    Triple t;
    const char* text =
        "SetArenaX needs an imaging profile; the current profile has no imaging block (set an imaging or sensor "
        "profile first)";
    EXPECT_REFUSED(Senvaro_SetArenaX(-5, 5, 1), text);
    // Getters and other imaging setters fail too, without a text check.
    EXPECT_EQ(Senvaro_GetArenaX(&t.start, &t.end, &t.resolution), SENVARO_RESULT_FAILURE);
    EXPECT_EQ(Senvaro_SetThreshold(10), SENVARO_RESULT_FAILURE);
    EXPECT_EQ(Senvaro_SetDynamicImageFilter(1), SENVARO_RESULT_FAILURE);

    // After an imaging profile the knock-knock profile acts on its block.
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));
    ASSERT_OK(Senvaro_SetArenaX(-4, 4, 1));
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_KNOCK_KNOCK));
    // The range set under the imaging profile is still read back.
    ExpectTriple(Get(Senvaro_GetArenaX), -4, 4, 1);
    ASSERT_OK(Senvaro_Start());
    ASSERT_OK(Senvaro_Trigger());
    EXPECT_EQ(api.standIns.counter->Get("KnockKnock.Process"), 2);
}
