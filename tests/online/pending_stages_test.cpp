// The product as built today: the driver over the pending stages, without any
// stand-in. An engine call must end in a clear engine error, not a crash.

#include <gtest/gtest.h>

#include "Algorithms/Online/Driver.h"
#include "Algorithms/Runtime/MatlabError.h"
#include "support/ErrorOf.h"

namespace {

TEST(PendingStages, AResetNamesTheFirstMissingStage)
{
    struct_iState state;
    struct_avgMeasurements m;
    m.Pairs = XMat<double>(1, 2, 1.0);
    m.Freqs = XMat<double>(1, 2, 1e9);
    const struct_Cfg Cfg;
    EXPECT_EQ(TestSupport::ErrorOf([&] { apiKorvatOnlineImaging(state, "reset", m, Cfg, Cfg, {}); }),
              "Func_RemoveUnusedAntennas: the imaging model and calibration is not available in this build");
    EXPECT_THROW(apiKorvatOnlineImaging(state, "imaging", m, Cfg, Cfg, {}), MatlabError);
}

} // namespace
