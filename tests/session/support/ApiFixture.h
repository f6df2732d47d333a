#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// Connects, starts the knock-knock profile and triggers `frames` frames,
// keeping the movement flags after each.
inline void RecordKnockKnockMovements(int frames, std::vector<Movement>& rows)
{
    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_KNOCK_KNOCK));
    ASSERT_OK(Senvaro_Start());
    for (int frame = 1; frame <= frames; ++frame) {
        ASSERT_OK(Senvaro_Trigger());
        rows.push_back(MovementStatus());
    }
}

// The 1-based frames where a sweep's motion starts, turns right (+x) and
// ends; 0 for one that never came.
struct SweepFrames {
    int started = 0, right = 0, ended = 0;
};

// The frames of a sweep after `stillBefore` still frames and `moving` moving
// ones, checked: the motion starts within two frames of the first move, runs
// to the right and ends once the detector has seen still frames after the
// last move.
inline SweepFrames ExpectASweepToTheRight(const std::vector<Movement>& rows, int stillBefore, int moving)
{
    const auto firstFrame = [&rows](auto&& holds) {
        int frame = 0;
        for (const Movement& m : rows) {
            ++frame;
            if (holds(m))
                return frame;
        }
        return 0;
    };
    SweepFrames f;
    f.started = firstFrame([](const Movement& m) { return m.start; });
    f.right = firstFrame([](const Movement& m) { return m.direction == 1; });
    f.ended = firstFrame([](const Movement& m) { return m.end; });
    EXPECT_GE(f.started, stillBefore);
    EXPECT_LE(f.started, stillBefore + 2);
    EXPECT_GT(f.right, f.started);
    EXPECT_LT(f.right, f.ended);
    EXPECT_GT(f.ended, stillBefore + moving);
    return f;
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
