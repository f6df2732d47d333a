#pragma once

#include <gtest/gtest.h>

#include <string>

#include "SenvaroAPI.h"
#include "session/support/SessionTestSupport.h"

namespace SessionTest {

// The library initialised over a fresh settings folder of the simulated
// device, with the stand-ins installed; cleaned up at the end.
struct ApiFixture {
    StandIns standIns;
    SettingsFolder settings;

    explicit ApiFixture(const std::string& extraIni = "", bool install = true)
    {
        if (install)
            standIns.Install();
        Initialize(extraIni);
    }
    // The library's own algorithms (no stand-ins) replaying the demo's phasor
    // set of `profile`, written with `frames` frames.
    struct Replay {
        std::string profile;
        int frames;
    };
    explicit ApiFixture(const Replay& replay) : settings(replay.frames)
    {
        const std::string config = settings.folder() + "/replay-" + replay.profile + ".json";
        EXPECT_EQ(Senvaro_Initialize(config.c_str()), SENVARO_RESULT_SUCCESS) << Senvaro_GetErrorString();
    }
    ~ApiFixture() { Senvaro_Clean(); }

    void Initialize(const std::string& extraIni)
    {
        const std::string config = settings.WriteIniConfig("test.ini", extraIni);
        ASSERT_EQ(Senvaro_Initialize(config.c_str()), SENVARO_RESULT_SUCCESS) << Senvaro_GetErrorString();
    }

    static APP_STATUS Status()
    {
        APP_STATUS status = -1;
        double param = -1;
        EXPECT_EQ(Senvaro_GetStatus(&status, &param), SENVARO_RESULT_SUCCESS) << Senvaro_GetErrorString();
        return status;
    }
};

// The result and last-error text of one exported call.
#define EXPECT_REFUSED(call, text)                                        \
    do {                                                                  \
        EXPECT_EQ((call), SENVARO_RESULT_FAILURE) << #call;               \
        EXPECT_STREQ(Senvaro_GetErrorString(), (text)) << #call;          \
    } while (false)

#define ASSERT_OK(call) ASSERT_EQ((call), SENVARO_RESULT_SUCCESS) << #call << ": " << Senvaro_GetErrorString()
#define EXPECT_OK(call) EXPECT_EQ((call), SENVARO_RESULT_SUCCESS) << #call << ": " << Senvaro_GetErrorString()

// Connects, sets the profile, starts and triggers one frame.
inline void StartScanning(APP_PROFILE profile)
{
    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(Senvaro_SetProfile(profile));
    ASSERT_OK(Senvaro_Start());
    ASSERT_OK(Senvaro_Trigger());
}

}  // namespace SessionTest
