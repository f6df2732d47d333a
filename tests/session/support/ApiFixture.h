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

// The knock-knock registration's movement flags, as the last frame left them.
struct Movement {
    bool isMotion = false, start = false, end = false;
    int32_t direction = -1;
};

inline Movement MovementStatus()
{
    Movement m;
    bool velocityZero = false, velocityOne = false;
    EXPECT_OK(Senvaro_GetKnockKnockMovementStatus(&m.isMotion, &m.start, &m.end, &velocityZero, &velocityOne,
                                                  &m.direction));
    return m;
}

struct ArenaAxis {
    double start = 0, end = 0, step = 0;
};

// The polar arena: theta and phi in degrees, r in centimetres.
inline void ReadPolarArena(ArenaAxis (&axes)[3])
{
    ASSERT_OK(Senvaro_GetArenaTheta(&axes[0].start, &axes[0].end, &axes[0].step));
    ASSERT_OK(Senvaro_GetArenaPhi(&axes[1].start, &axes[1].end, &axes[1].step));
    ASSERT_OK(Senvaro_GetArenaR(&axes[2].start, &axes[2].end, &axes[2].step));
}

}  // namespace SessionTest
