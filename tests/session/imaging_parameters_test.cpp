// Session operations that no export of this library reaches yet: dielectric
// constant, axis to reduce, the read-only values, frame rate and debug saving.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "ApiCallFrame.h"
#include "Libraries/KorvatLib/KorvatLib.h"
#include "Libraries/KorvatLib/KorvatLibUserError.h"
#include "session/support/ApiFixture.h"

using namespace SessionTest;

namespace {

Korvat::KorvatLib& Session()
{
    // Each call reads the pointer held in SenvaroApi::g_korvatApi afresh, so a lambda built before
    // a profile change still reaches whatever instance is current when it runs.
    return *SenvaroApi::g_korvatApi.load();
}

// The text a session call throws as a user error, "" for none.
std::string UserError(const std::function<void()>& call)
{
    // Only KorvatLibUserError is caught, so any other exception escapes and fails the test; an
    // expected "" therefore asserts that the call returned normally.
    try {
        call();
    } catch (const Korvat::KorvatLibUserError& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(SessionImagingParameters, DielectricConstantAndAxisAreBounded)
{
    ApiFixture api;
    ASSERT_OK(Senvaro_ConnectAny());
    // Before a profile is set the session is not configured, so even the valid value 2 is refused
    // by the state check before any bound is tested.
    EXPECT_EQ(UserError([] { Session().SetDielectricConstant(2); }),
              "This function works only in configured/calibrating/scanning state");
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));
    StandInImagingBlock& block = api.standIns.LastBlock();
    EXPECT_EQ(Session().GetAxisToReduce(), 3);  // Imaging profiles reduce along the third axis

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 0.99 and 30.5 sit just outside the accepted 1.0 and 30.0, so the range is inclusive at both
    // ends; NaN is listed because every comparison with it is false.
    for (const double refused : {0.99, 30.5, nan}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(UserError([&] { Session().SetDielectricConstant(refused); }), "Dielectric constant out of bounds");
    }
    // The counter is read after the refusals, so only the accepted values below can move it.
    const int dirtyBefore = api.standIns.counter->Get("Block.SetDirtyFlag");
    for (const double accepted : {1.0, 30.0, 4.5}) {
        EXPECT_EQ(UserError([&] { Session().SetDielectricConstant(accepted); }), "");
        EXPECT_EQ(Session().GetDielectricConstant(), accepted);
    }
    // 1 is the medium in force already, and so is 4.5 set again: neither
    // rebuilds the block.
    EXPECT_EQ(UserError([&] { Session().SetDielectricConstant(4.5); }), "");
    // Of 1.0, 30.0, 4.5 and 4.5 again, only 30.0 and the first 4.5 change the medium, giving
    // exactly 2 more dirty flags.
    EXPECT_EQ(api.standIns.counter->Get("Block.SetDirtyFlag"), dirtyBefore + 2);
    EXPECT_EQ(block.epsR, 4.5);

    // With 0 and 4 refused and 2 and the default 3 accepted, the axis lies in 1 to 3.
    for (const int refused : {0, 4})
        EXPECT_EQ(UserError([&] { Session().SetAxisToReduce(refused); }), "Axis to reduce is out of bounds");
    Session().SetAxisToReduce(2);
    EXPECT_EQ(Session().GetAxisToReduce(), 2);
    // No trigger has run yet, so the read-only values are what a fresh imaging block reports.
    EXPECT_EQ(Session().GetNumberOfTargets(), 0);
    EXPECT_EQ(Session().GetFrameRate(), 10.0);

    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_SENSOR));
    // The 2 set above does not survive a profile change; the sensor profile brings its own axis 1.
    EXPECT_EQ(Session().GetAxisToReduce(), 1);
}

TEST(SessionImagingParameters, TrackerProfileRefusesBlockOperationsFirst)
{
    ApiFixture api;
    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_TRACKER));
    const char* refusal = "This function can not be called in Tracker Profile";
    const std::function<void()> calls[] = {
        [] { Session().SetDielectricConstant(2); }, [] { Session().GetDielectricConstant(); },
        [] { Session().SetAxisToReduce(2); },       [] { Session().GetAxisToReduce(); },
        [] { Session().GetConfidenceFactor(); },    [] { Session().GetNumberOfTargets(); },
        [] { Session().GetFrameRate(); },           [] { Session().SetMeasurementFile("m.mat"); },
    };
    // Every listed call, getters and setters alike, must hit the profile check before any other
    // check.
    for (const auto& call : calls)
        EXPECT_EQ(UserError(call), refusal);
    // The filter setter is not in the list: cast from 3, it gets its own type error rather than
    // the Tracker refusal.
    EXPECT_EQ(UserError([] { Session().SetDynamicImageFilter(static_cast<Korvat::KorvatLib::ImagingFilterType>(3)); }),
              "Unknown dynamic filter type!");
}

TEST(SessionImagingParameters, DebugSavingNeedsAConfiguration)
{
    ApiFixture api;
    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));
    // These throw Interface::Error rather than the user error, so they are checked here instead of
    // through UserError.
    for (const auto& call : {std::function<void()>([] { Session().EnableDebugDataSaving(); }),
                             std::function<void()>([] { Session().DisableDebugDataSaving(); })}) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const Korvat::Interface::Error& e) {
            EXPECT_STREQ(e.what(), "Debug data saving had not been configured");
        }
    }
    Korvat::DebugDataSavingConfig config;
    config.path = api.settings.folder();
    config.imagingMeasurements = true;
    config.recorderPhasors = true;
    // Once a path and two kinds of data are configured, enabling and disabling no longer throw;
    // any exception would fail the test uncaught.
    Session().ConfigureDebugDataSaving(config);
    Session().EnableDebugDataSaving();
    Session().DisableDebugDataSaving();
}

TEST(SessionImagingParameters, RateMonitorWorksInEveryState)
{
    // No connection or profile is made, which shows the rate monitor needs no session state.
    ApiFixture api;
    // 2 Hz sampled at 32 Hz for 8 s.
    for (int k = 0; k < 256; ++k)
        Session().RateMonitorUpdateValue(std::sin(2 * M_PI * 2.0 * k / 32.0), 1.0 / 32.0);
    const auto [rate, ratio, peak] = Session().RateMonitorGetRate(8, 0.5, 5, 0.05);
    EXPECT_NEAR(rate, 2.0, 0.1);
    EXPECT_GT(ratio, 1.0);
    EXPECT_GT(peak, 0.0);
}
