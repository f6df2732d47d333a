// The moving-target filter: a running background per buffered frame.

#include <gtest/gtest.h>

#include "online/preprocessing/PreprocessingFixtures.h"
#include "support/ErrorOf.h"

namespace {

using namespace PreprocessingTest;
using TestSupport::ErrorOf;

struct TemporalFilter : ::testing::Test
{
    struct_tfState state{EmptyMatrix()};
    struct_Cfg Cfg;
    XMat<struct_avgMeasurements> buffer{1, 3};

    void SetUp() override
    {
        Cfg.PreProcess.TemporalFilter.Type = "MTI";
        // Start flag 0: the rate is one frame over the window, 1/4.
        Cfg.PreProcess.TemporalFilter.MTI_AvgDurationWin = window("frames", 4);
        buffer(1) = record("Leakage", filled(2, 2, Cx(5, 5)));
        buffer(2) = record("Measurement", filled(2, 2, Cx(4, 0)));
        buffer(3) = record("Buffered", filled(2, 2, Cx(7, 0)));
    }
    void run()
    {
        auto [b, s] = SignalsTemporalFilter(buffer, state, afterFrames(3), Cfg);
        EXPECT_EQ(&b, &buffer);
        EXPECT_EQ(&s, &state);
    }
};

TEST_F(TemporalFilter, SeedsThenRemovesTheMovingBackground)
{
    run();
    EXPECT_TRUE(state.avgMeasurementsInitialized);
    ASSERT_EQ(state.avgMeasurements.size(), 2);
    EXPECT_EQ(state.avgMeasurements(2).S_mat, filled(2, 2, Cx(4, 0)));
    EXPECT_EQ(buffer(2).S_mat, filled(2, 2, Cx(4, 0)));

    buffer(2).S_mat = filled(2, 2, Cx(8, 4));
    run();
    // A + 0.25 (S - A) = 4 + (1, 1); the frame keeps 0.75 (S - A).
    EXPECT_EQ(state.avgMeasurements(2).S_mat, filled(2, 2, Cx(5, 1)));
    EXPECT_EQ(buffer(2).S_mat, filled(2, 2, Cx(3, 3)));
    EXPECT_EQ(buffer(1).S_mat, filled(2, 2, Cx(5, 5)));
    EXPECT_EQ(buffer(3).S_mat, filled(2, 2, Cx(7, 0)));
}

TEST_F(TemporalFilter, FirstFrameBehindTheLeakageSlotSeedsGrownAverages)
{
    // After a reset the averages are empty and the frame sits at position 2.
    Cfg.PreProcess.TemporalFilter.Type = "mti";
    run();
    EXPECT_EQ(state.avgMeasurements.rows(), 1);
    EXPECT_EQ(state.avgMeasurements(1).S_mat.size(), 0);

    // A frame at a position first met while filtering is seeded, not emptied.
    buffer(3).Tag = "Measurement";
    buffer(2).S_mat = filled(2, 2, Cx(8, 4));
    run();
    EXPECT_EQ(state.avgMeasurements(3).S_mat, filled(2, 2, Cx(7, 0)));
    EXPECT_EQ(buffer(3).S_mat, filled(2, 2, Cx(7, 0)));
    EXPECT_EQ(buffer(2).S_mat, filled(2, 2, Cx(3, 3)));
}

TEST_F(TemporalFilter, OffUnknownAndEmptyBuffers)
{
    Cfg.PreProcess.TemporalFilter.Type = "";
    run();
    EXPECT_FALSE(state.avgMeasurementsInitialized);
    EXPECT_EQ(state.avgMeasurements.size(), 0);

    Cfg.PreProcess.TemporalFilter.Type = "PhaseShift";
    EXPECT_EQ(ErrorOf([&] { run(); }), "Temporal command not supported");
    EXPECT_EQ(state.avgMeasurements.size(), 0);

    Cfg.PreProcess.TemporalFilter.Type = "Mti";
    run();
    XMat<struct_avgMeasurements> empty;
    SignalsTemporalFilter(empty, state, afterFrames(3), Cfg);
    EXPECT_FALSE(state.avgMeasurementsInitialized);
    EXPECT_EQ(state.avgMeasurements.size(), 2); // kept until reseeded
}

} // namespace
