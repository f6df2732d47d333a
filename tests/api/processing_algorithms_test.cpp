// The Tracker profile and knock-knock scanning as the library is built: the
// real processing algorithms over the online engine, whose stages still to be
// built stop both at the engine's first reset with a text naming the missing
// stage.

#include <gtest/gtest.h>

#include "session/support/ApiFixture.h"

namespace {

const char* const kFirstMissingStage =
    "exception from apiKorvatOnlineImaging : exception (type 11MatlabError), text: [knockKnockImaging: knock-knock "
    "imaging and stud detection is not available in this build]";

TEST(ProcessingAlgorithms, TrackerAndKnockKnockStopAtTheFirstMissingEngineStage)
{
    SessionTest::ApiFixture api("", false);
    ASSERT_OK(Senvaro_ConnectAny());
    EXPECT_REFUSED(Senvaro_SetProfile(SENVARO_PROFILE_TRACKER), kFirstMissingStage);
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_KNOCK_KNOCK));
    EXPECT_REFUSED(Senvaro_Start(), kFirstMissingStage);
}

}  // namespace
