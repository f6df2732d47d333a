// The Tracker profile and knock-knock scanning as the library is built: the
// real processing algorithms over the online engine, whose reset reaches none
// of the stages still to be built.

#include <gtest/gtest.h>

#include "session/support/ApiFixture.h"

namespace {

TEST(ProcessingAlgorithms, TrackerAndKnockKnockGetPastTheEnginesReset)
{
    SessionTest::ApiFixture api("", false);
    ASSERT_OK(Senvaro_ConnectAny());
    EXPECT_OK(Senvaro_SetProfile(SENVARO_PROFILE_TRACKER));
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_KNOCK_KNOCK));
    EXPECT_OK(Senvaro_Start());
}

}  // namespace
