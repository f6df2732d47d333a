// Advanced parameters, the feature mask, the rate monitor and the version
// text through the exports.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <string>

#include "session/support/ApiFixture.h"

using namespace SessionTest;

TEST(ApiVersion, ReadsBeforeInitialisationAndKeepsItsAddress)
{
    const char* version = nullptr;
    // The version can be read before any initialization.
    ASSERT_OK(Senvaro_GetVersion(&version));
    const std::string text = version;
    // 46 characters: the 6-character prefix followed by 40 lowercase hex digits.
    ASSERT_EQ(text.size(), 46u);
    EXPECT_EQ(text.substr(0, 6), "1.2.2_");
    for (const char c : text.substr(6))
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c)) && !std::isupper(static_cast<unsigned char>(c)))
            << text;
    const char* again = nullptr;
    ApiFixture api;
    ASSERT_OK(Senvaro_GetVersion(&again));
    // The same pointer after initialization, so the text is not rebuilt.
    EXPECT_EQ(again, version);
    EXPECT_REFUSED(Senvaro_GetVersion(nullptr), "Output parameter can't be null");
}

TEST(ApiAdvancedParameters, SettersAndGetters)
{
    ApiFixture api;
    double value = -1;
    // A null name is refused with the same text as a null output.
    EXPECT_REFUSED(Senvaro_SetAdvancedParameter(nullptr, 1), "Output parameter can't be null");
    EXPECT_REFUSED(Senvaro_GetAdvancedParameter("FrameRate", nullptr), "Output parameter can't be null");
    EXPECT_REFUSED(Senvaro_GetAdvancedParameter("FrameRate", &value),
                   "Device must be connected before calling GetFrameRate");
    // Unlike FrameRate, CalibMode is readable before connecting.
    EXPECT_OK(Senvaro_GetAdvancedParameter("CalibMode", &value));
    EXPECT_EQ(value, 0.0);
    ASSERT_OK(Senvaro_ConnectAny());
    // Connected but with no profile set yet.
    EXPECT_REFUSED(Senvaro_GetAdvancedParameter("FrameRate", &value),
                   "This function works only in configured/calibrating/scanning state");
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));

    struct SetCase {
        const char* name;
        double value;
        const char* refusal;  // null: accepted
        // The value read back after the attempt, which shows that a refusal keeps the previous
        // value.
        double readBack;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // AxisToReduce is truncated, so 2.9 gives 2 and 3.5 gives 3. DielectricConstant is bounded 1
    // to 30 inclusive. Names are case-sensitive, and ConfidenceFactor can be read but not set.
    const SetCase cases[] = {
        {"AxisToReduce", 2.9, nullptr, 2},
        {"AxisToReduce", 3.5, nullptr, 3},
        {"AxisToReduce", 0.5, "Axis to reduce is out of bounds", 3},
        {"AxisToReduce", nan, "Axis to reduce is out of bounds", 3},
        {"AxisToReduce", 4294967298.0, "Axis to reduce is out of bounds", 3},  // would wrap to 2
        {"AxisToReduce", -1e300, "Axis to reduce is out of bounds", 3},
        {"DielectricConstant", 1.0, nullptr, 1.0},
        {"DielectricConstant", 30.0, nullptr, 30.0},
        {"DielectricConstant", 0.99, "Dielectric constant out of bounds", 30.0},
        {"DielectricConstant", 30.01, "Dielectric constant out of bounds", 30.0},
        {"dielectricconstant", 2.0, "Invalid parameter name", 30.0},
        {"ConfidenceFactor", 2.0, "Invalid parameter name", 30.0},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
        if (c.refusal)
            EXPECT_REFUSED(Senvaro_SetAdvancedParameter(c.name, c.value), c.refusal);
        else
            EXPECT_OK(Senvaro_SetAdvancedParameter(c.name, c.value));
        // Misspelled and read-only names read back DielectricConstant, which shows it still holds
        // 30.
        const char* readName = std::string(c.name) == "AxisToReduce" ? "AxisToReduce" : "DielectricConstant";
        ASSERT_OK(Senvaro_GetAdvancedParameter(readName, &value));
        EXPECT_EQ(value, c.readBack);
    }
    for (const char* name : {"ConfidenceFactor", "NumberOfTargets", "FrameRate", "CalibMode"})
        EXPECT_OK(Senvaro_GetAdvancedParameter(name, &value)) << name;
    // The last read was CalibMode, which gives 0.
    EXPECT_EQ(value, 0.0);
    value = -1;
    EXPECT_REFUSED(Senvaro_GetAdvancedParameter("Threshold", &value), "Invalid parameter name");
    // A refused read leaves the output untouched.
    EXPECT_EQ(value, -1.0);

    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_TRACKER));
    // The tracker profile refuses advanced setters.
    EXPECT_REFUSED(Senvaro_SetAdvancedParameter("AxisToReduce", 2), "This function can not be called in Tracker Profile");
}

TEST(ApiFeatures, BoardFeaturesLessThoseDisabled)
{
    int32_t features = -1;
    EXPECT_REFUSED(SenvaroAPI_GetSupportedFeatures(&features), "Senvaro library is not initialized");
    ApiFixture api;
    EXPECT_REFUSED(SenvaroAPI_GetSupportedFeatures(nullptr), "Output parameter can't be null");
    // Initialized but not yet connected.
    EXPECT_REFUSED(SenvaroAPI_GetSupportedFeatures(&features), "Device must be connected before calling GetSupportedFeatures");
    EXPECT_REFUSED(SenvaroAPI_DisableFeature(1), "Device must be connected before calling DisableFeature");
    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(SenvaroAPI_GetSupportedFeatures(&features));
    EXPECT_EQ(features, 15);  // the simulated board is a kHome
    // Clearing bit 2 of 15 leaves 13.
    ASSERT_OK(SenvaroAPI_DisableFeature(2));
    ASSERT_OK(SenvaroAPI_GetSupportedFeatures(&features));
    EXPECT_EQ(features, 13);
    // 4|16 is 20. Clearing bit 4 of 13 gives 9, and bit 16 was never set, so it changes nothing.
    ASSERT_OK(SenvaroAPI_DisableFeature(4 | 16));
    ASSERT_OK(SenvaroAPI_GetSupportedFeatures(&features));
    EXPECT_EQ(features, 9);

    // A new session starts with every feature again.
    ASSERT_EQ(Senvaro_Clean(), SENVARO_RESULT_SUCCESS);
    // Clean ended the old session, and an empty path starts a new one.
    api.Initialize("");
    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(SenvaroAPI_GetSupportedFeatures(&features));
    EXPECT_EQ(features, 15);
}

TEST(ApiRateMonitor, FindsTheRateOfTheValuesFed)
{
    double rate = -1, ratio = -1, peak = -1;
    // Refused before initialization.
    EXPECT_REFUSED(SenvaroAPI_RateMonitorUpdateValue(1, 0.1), "Senvaro library is not initialized");
    ApiFixture api;
    // A null ratio is refused like any other null output.
    EXPECT_REFUSED(SenvaroAPI_RateMonitorGetRate(&rate, nullptr, &peak, 8, 0.5, 5, 0.05),
                   "Output parameter can't be null");
    // No device needed: 1.5 Hz sampled at 32 Hz for 8 s.
    for (int k = 0; k < 256; ++k)
        ASSERT_OK(SenvaroAPI_RateMonitorUpdateValue(std::cos(2 * M_PI * 1.5 * k / 32.0), 1.0 / 32.0));
    ASSERT_OK(SenvaroAPI_RateMonitorGetRate(&rate, &ratio, &peak, 8, 0.5, 5, 0.05));
    // The measured rate lies within 0.1 Hz of the fed 1.5 Hz.
    EXPECT_NEAR(rate, 1.5, 0.1);
    EXPECT_GT(ratio, 1.0);
    EXPECT_GT(peak, 0.0);
}
