// Signals, antenna locations and the hidden calls through the exports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ApiCallFrame.h"
#include "session/support/ApiFixture.h"

using namespace SessionTest;

// Configuration pairs can be set while no fixture exists, before the library is initialised.
TEST(ApiHidden, ConfigurationPairsBeforeInitialisation)
{
    EXPECT_EQ(HIDDEN_FUNC_SET_CONFIG_PARAM, -73278843);
    HiddenConfigParam_struct pair{"Test.key", "1"};
    ASSERT_OK(Senvaro_Hidden(HIDDEN_FUNC_SET_CONFIG_PARAM, &pair));
    pair.value = "2";
    // Setting the same key again replaces its value instead of adding a second entry, as the size
    // check below shows.
    ASSERT_OK(Senvaro_Hidden(HIDDEN_FUNC_SET_CONFIG_PARAM, &pair));
    EXPECT_EQ(SenvaroApi::g_extraConfigParams.at("Test.key"), "2");

    // A null pair is refused, and so is a pair whose key or value is null.
    EXPECT_REFUSED(Senvaro_Hidden(HIDDEN_FUNC_SET_CONFIG_PARAM, nullptr), "Output parameter can't be null");
    HiddenConfigParam_struct nullKey{nullptr, "1"};
    EXPECT_REFUSED(Senvaro_Hidden(HIDDEN_FUNC_SET_CONFIG_PARAM, &nullKey), "Internal error: Type 1");
    HiddenConfigParam_struct nullValue{"Other.key", nullptr};
    EXPECT_REFUSED(Senvaro_Hidden(HIDDEN_FUNC_SET_CONFIG_PARAM, &nullValue), "Internal error: Type 1");
    // Still one entry, so none of the refused calls above stored a key.
    EXPECT_EQ(SenvaroApi::g_extraConfigParams.size(), 1u);

    HiddenFreqSignal_struct request{};
    EXPECT_REFUSED(Senvaro_Hidden(HIDDEN_FUNC_GET_SIGNAL_FREQ_DOMAIN, &request), "Senvaro library is not initialized");
    // An unknown selector is refused as an invalid parameter even with a null argument and before
    // initialisation, so the selector is checked before the argument and before the state.
    EXPECT_REFUSED(Senvaro_Hidden(static_cast<int32_t>(0xBAD0CB04), nullptr), "Invalid parameter");
    {
        ApiFixture api;
        // Inside an initialised session an unknown selector is still refused.
        EXPECT_REFUSED(Senvaro_Hidden(static_cast<int32_t>(0xBAD0CB05), &pair), "Invalid parameter");
        // The old decimal selector is no selector.
        EXPECT_REFUSED(Senvaro_Hidden(-1160721656, &pair), "Invalid parameter");
    }
    // g_extraConfigParams is a global that outlives the test, so the entry is removed by hand to
    // keep it out of later tests.
    SenvaroApi::g_extraConfigParams.clear();
}

TEST(ApiHidden, FrequencyDomainSignalOfTheLastFrame)
{
    ApiFixture api;
    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));
    xcomplex_struct* signal = nullptr;
    double* frequencies = nullptr;
    int32_t count = -1;
    const auto& pair = api.standIns.LastBlock().pairs.at(0);
    HiddenFreqSignal_struct request{pair.tx, pair.rx, &signal, &frequencies, &count};
    // Before Start the state is only configured, so even a complete request is refused.
    EXPECT_REFUSED(Senvaro_Hidden(HIDDEN_FUNC_GET_SIGNAL_FREQ_DOMAIN, &request),
                   "State must be calibrating or scanning before calling this function");
    // A null request gets the null-output message although the state is also wrong, so the output
    // checks run before the state check.
    EXPECT_REFUSED(Senvaro_Hidden(HIDDEN_FUNC_GET_SIGNAL_FREQ_DOMAIN, nullptr), "Output parameter can't be null");
    // A null count pointer alone is enough for a refusal.
    HiddenFreqSignal_struct noCount{pair.tx, pair.rx, &signal, &frequencies, nullptr};
    EXPECT_REFUSED(Senvaro_Hidden(HIDDEN_FUNC_GET_SIGNAL_FREQ_DOMAIN, &noCount), "Output parameter can't be null");

    ASSERT_OK(Senvaro_Start());
    ASSERT_OK(Senvaro_Trigger());
    ASSERT_OK(Senvaro_Hidden(HIDDEN_FUNC_GET_SIGNAL_FREQ_DOMAIN, &request));
    ASSERT_GT(count, 0);
    ASSERT_NE(signal, nullptr);
    // The frequency axis is in hertz, rises strictly from one bin to the next and starts above 1
    // MHz.
    for (int32_t i = 1; i < count; ++i)
        EXPECT_GT(frequencies[i], frequencies[i - 1]);
    EXPECT_GT(frequencies[0], 1e6);  // hertz
    // The simulated recorder delivers zero phasors.
    EXPECT_EQ(signal[count - 1].real, 0.0);
    EXPECT_EQ(signal[count - 1].imag, 0.0);
}

TEST(ApiHidden, RawImageMagnitudesInVoxelOrder)
{
    ApiFixture api;
    StartScanning(SENVARO_PROFILE_IMAGING);
    double* image = nullptr;
    int32_t sizes[3] = {-1, -1, -1};
    HiddenRawImage_struct request{&image, &sizes[0], &sizes[1], &sizes[2]};
    HiddenRawImage_struct noSize{&image, &sizes[0], nullptr, &sizes[2]};
    EXPECT_REFUSED(Senvaro_Hidden(HIDDEN_FUNC_GET_RAW_IMAGE, &noSize), "Output parameter can't be null");
    // Zero here shows that neither StartScanning nor the refused call above made the 3D image, so
    // the refusal comes before any image work.
    EXPECT_EQ(api.standIns.counter->Get("Block.Generate3DImage"), 0);
    ASSERT_OK(Senvaro_Hidden(HIDDEN_FUNC_GET_RAW_IMAGE, &request));
    EXPECT_EQ(sizes[0], 2);
    EXPECT_EQ(sizes[1], 3);
    EXPECT_EQ(sizes[2], 4);
    // With sizes 2, 3 and 4, voxel (x, y, z) sits at x + 2 * (y + 3 * z), so (1, 2, 3) is at 1 + 2
    // * 11 = 23. The values checked are one above their index.
    EXPECT_EQ(image[23], 24.0);  // voxel (1, 2, 3)
    EXPECT_EQ(image[0], 1.0);
}

TEST(ApiHidden, RawImageOfTheTracker)
{
    ApiFixture api;
    StartScanning(SENVARO_PROFILE_TRACKER);
    double* image = nullptr;
    int32_t sizes[3] = {-1, -1, -1};
    HiddenRawImage_struct request{&image, &sizes[0], &sizes[1], &sizes[2]};
    ASSERT_OK(Senvaro_Hidden(HIDDEN_FUNC_GET_RAW_IMAGE, &request));
    // On the tracker profile the image comes from the tracker, and its first value is 5.
    EXPECT_EQ(sizes[0], 2);
    EXPECT_EQ(image[0], 5.0);
    // A layout value of 2 makes the call fail with an internal error, and the output pointer keeps
    // the earlier buffer.
    api.standIns.trackers->back()->rawImageLayout = 2;
    EXPECT_REFUSED(Senvaro_Hidden(HIDDEN_FUNC_GET_RAW_IMAGE, &request), "Internal error: Type 1");
    EXPECT_EQ(image[0], 5.0);  // the earlier image stays
}

TEST(ApiSignals, TimeDomainSignalOfAPair)
{
    ApiFixture api;
    double* signal = nullptr;
    double* time = nullptr;
    int32_t count = -1;
    ASSERT_OK(Senvaro_ConnectAny());
    // Connected but with no profile set, the signal getter has no configuration to read from.
    EXPECT_REFUSED(Senvaro_GetSignal(1, 2, &signal, &time, &count),
                   "This function works only in configured/calibrating/scanning state");
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));
    const auto& pair = api.standIns.LastBlock().pairs.back();
    EXPECT_REFUSED(Senvaro_GetSignal(pair.tx, pair.rx, &signal, &time, nullptr), "Output parameter can't be null");
    ASSERT_OK(Senvaro_GetSignal(pair.tx, pair.rx, &signal, &time, &count));
    ASSERT_EQ(count, 3);
    // The block gives three samples, and the last one holds tx + rx at 2e-9 s.
    EXPECT_EQ(signal[2], pair.tx + pair.rx);
    EXPECT_EQ(time[2], 2e-9);
    // A pair the block does not hold is refused with an internal error.
    EXPECT_REFUSED(Senvaro_GetSignal(99, 98, &signal, &time, &count), "Internal error: Type 3, code 7");
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_TRACKER));
    EXPECT_REFUSED(Senvaro_GetSignal(pair.tx, pair.rx, &signal, &time, &count),
                   "This function can not be called in Tracker Profile");
}

TEST(ApiSignals, AntennaLocations)
{
    ApiFixture api;
    double x = -1, y = -1, z = -1;
    ASSERT_OK(Senvaro_ConnectAny());
    EXPECT_REFUSED(Senvaro_GetAntennaLocation(1, &x, &y, &z),
                   "This function works only in configured/calibrating/scanning state");
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));
    EXPECT_REFUSED(Senvaro_GetAntennaLocation(1, &x, nullptr, &z), "Output parameter can't be null");
    // Antennas 0, 5 and -3 lie outside the block's numbering, while 4 lies inside it.
    for (const int32_t outside : {0, 5, -3})
        EXPECT_REFUSED(Senvaro_GetAntennaLocation(outside, &x, &y, &z), "Internal error: Type 3, code 14");
    // x is still -1, so the refused calls wrote no output.
    EXPECT_EQ(x, -1.0);
    ASSERT_OK(Senvaro_GetAntennaLocation(4, &x, &y, &z));
    EXPECT_DOUBLE_EQ(x, 0.04);
    EXPECT_DOUBLE_EQ(y, -0.04);
    EXPECT_DOUBLE_EQ(z, 0.02);
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_TRACKER));
    EXPECT_REFUSED(Senvaro_GetAntennaLocation(1, &x, &y, &z), "This function can not be called in Tracker Profile");
}
