// Threshold, tracker acquisition threshold and dynamic image filter exports.
#include <gtest/gtest.h>

#include <limits>

#include "session/support/ApiFixture.h"

using namespace SessionTest;

namespace {

double Threshold()
{
    double value = -1;
    EXPECT_EQ(Senvaro_GetThreshold(&value), SENVARO_RESULT_SUCCESS) << Senvaro_GetErrorString();
    return value;
}

FILTER_TYPE Filter()
{
    FILTER_TYPE value = -1;
    EXPECT_EQ(Senvaro_GetDynamicImageFilter(&value), SENVARO_RESULT_SUCCESS) << Senvaro_GetErrorString();
    return value;
}

}  // namespace

TEST(ApiThreshold, ImagingBlockKeepsTheFractionAndRefusesOutOfBounds)
{
    ApiFixture api;
    ASSERT_OK(Senvaro_ConnectAny());
    EXPECT_REFUSED(Senvaro_SetThreshold(10), "This function works only in configured/calibrating/scanning state");
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));
    EXPECT_NEAR(Threshold(), 20.0, 1e-12);
    for (const double accepted : {0.0, 100.0, 37.5}) {
        EXPECT_OK(Senvaro_SetThreshold(accepted));
        EXPECT_NEAR(Threshold(), accepted, 1e-12);
    }
    EXPECT_NEAR(api.standIns.LastBlock().threshold, 0.375, 1e-15);
    for (const double refused : {100.5, -0.1, std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(refused);
        EXPECT_REFUSED(Senvaro_SetThreshold(refused), "Threshold is out of bounds");
        EXPECT_NEAR(Threshold(), 37.5, 1e-12);
    }
    EXPECT_REFUSED(Senvaro_SetTrackerAquisitionThreshold(50), "This function is only supported for tracker profile");
    ASSERT_OK(Senvaro_Start());
    EXPECT_OK(Senvaro_SetThreshold(12));
    EXPECT_NEAR(Threshold(), 12.0, 1e-12);
}

TEST(ApiThreshold, TrackerScalesByTheProfilesFactor)
{
    for (const char* factor : {"2.5", "0"}) {
        SCOPED_TRACE(factor);
        SettingsFolder settings;
        settings.SetProfileParameter("Tracker", "thresholdFactor", factor);  // "Tracker_thresholdFactor"
        StandIns standIns;
        standIns.Install();
        ASSERT_OK(Senvaro_Initialize(settings.WriteIniConfig("test.ini").c_str()));
        ASSERT_OK(Senvaro_ConnectAny());
        ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_TRACKER));
        EXPECT_EQ(Threshold(), 0.0);
        ASSERT_OK(Senvaro_SetThreshold(35));
        const double stored = standIns.trackers->back()->params.threshold;
        if (std::string(factor) == "0") {
            EXPECT_EQ(stored, 0.0);
            // No division by the zero factor.
            EXPECT_EQ(Threshold(), 0.0);
        } else {
            EXPECT_NEAR(stored, 0.35 * 2.5, 1e-15);
            EXPECT_NEAR(Threshold(), 35.0, 1e-12);
        }
        // The acquisition threshold reaches the tracker unchanged and unchecked.
        EXPECT_OK(Senvaro_SetTrackerAquisitionThreshold(-250.5));
        ASSERT_EQ(standIns.trackers->back()->acquisition.size(), 1u);
        EXPECT_EQ(standIns.trackers->back()->acquisition[0], -250.5);
        ASSERT_OK(Senvaro_Clean());
    }
}

TEST(ApiFilter, CodesAreCheckedBeforeTheSessionAndReadBack)
{
    ApiFixture api;
    EXPECT_REFUSED(Senvaro_SetDynamicImageFilter(3), "Invalid dynamic image filter");
    EXPECT_REFUSED(Senvaro_SetDynamicImageFilter(-1), "Invalid dynamic image filter");
    EXPECT_REFUSED(Senvaro_SetDynamicImageFilter(1), "Device must be connected before calling SetDynamicImageFilter");
    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));
    for (const FILTER_TYPE code : {SENVARO_FILTER_DERIVATIVE, SENVARO_FILTER_MTI, SENVARO_FILTER_NONE}) {
        SCOPED_TRACE(code);
        ASSERT_OK(Senvaro_SetDynamicImageFilter(code));
        EXPECT_EQ(Filter(), code);
    }
    ASSERT_OK(Senvaro_Start());
    EXPECT_REFUSED(Senvaro_SetDynamicImageFilter(2), "This function works only in configured state");
    EXPECT_EQ(Filter(), SENVARO_FILTER_NONE);
    // A code the block reports outside the three is refused on the way out.
    api.standIns.LastBlock().filter = 9;
    FILTER_TYPE untouched = 77;
    EXPECT_REFUSED(Senvaro_GetDynamicImageFilter(&untouched), "Invalid dynamic image filter");
    EXPECT_EQ(untouched, 77);
}

TEST(ApiFilter, TrackerTakesFilterNames)
{
    ApiFixture api;
    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_TRACKER));
    StandInTracker& tracker = *api.standIns.trackers->back();
    struct Case {
        FILTER_TYPE code;
        const char* name;
    };
    for (const Case& c : {Case{1, "Derivative"}, Case{2, "MTI"}, Case{0, ""}}) {
        SCOPED_TRACE(c.code);
        ASSERT_OK(Senvaro_SetDynamicImageFilter(c.code));
        EXPECT_EQ(tracker.filterName, c.name);
        EXPECT_EQ(Filter(), c.code);
    }
    tracker.filterName = "Median";
    FILTER_TYPE untouched = 77;
    EXPECT_REFUSED(Senvaro_GetDynamicImageFilter(&untouched), "Error getting dynamic filter type!");
}
