// The LO leakage calibration run on software boards that show a leakage
// optimum per LO and lineup.
#include <gtest/gtest.h>

#include <cmath>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/CalibrationBlockLib.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanAnalogSynthModule.h"
#include "recordingblock/CalibrationBoardRig.h"
#include "recordingblock/RecordingBlockTestSupport.h"

using CalibrationTest::CalibrationBoard;
using CalibrationTest::Optimum;

namespace {

constexpr int kCalibratedKeys[] = {6000, 6080, 6160};

void ExpectOptimaStored(CalibrationBoard& board, int chips, double tolerance = 1e-3)
{
    for (int c = 0; c < chips; ++c)
        for (int key : kCalibratedKeys) {
            SCOPED_TRACE(testing::Message() << "chip " << c << ", LO " << key);
            const auto [i0, q0, i1, q1] = board.Stored(c, key);
            const auto [wantI0, wantQ0] = Optimum(0, 2 * key / 1000.0);
            const auto [wantI1, wantQ1] = Optimum(1, 2 * key / 1000.0);
            EXPECT_NEAR(i0, wantI0, tolerance);
            EXPECT_NEAR(q0, wantQ0, tolerance);
            EXPECT_NEAR(i1, wantI1, tolerance);
            EXPECT_NEAR(q1, wantQ1, tolerance);
        }
}

}  // namespace

TEST(CalibrationOnBoard, RecoversEveryLoAndLineupOptimumOfEveryChip)
{
    for (int chips : {1, 2}) {
        SCOPED_TRACE(chips);
        CalibrationBoard board(chips);
        CalibrationTest::Traces traces;
        CalibrationBlockLib::ExecuteCalibration(board.instrument);
        for (int c = 0; c < chips; ++c) {
            EXPECT_EQ(board.Board(c).Failure(), "");
            EXPECT_TRUE(board.Synth(c).GetDciDcqFlag());
            EXPECT_EQ(board.Synth(c).GetFreqTable().size(), 3u);
        }
        ExpectOptimaStored(board, chips);
        EXPECT_EQ(traces.Of("ExecuteCalibration").size(), 1u);
    }
}
