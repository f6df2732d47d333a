// Model constants and the learning accumulators that set the rates of the
// adaptive stages.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Algorithms/Online/MeasurementPreprocessing.h"
#include "support/ErrorOf.h"

namespace {

using TestSupport::ErrorOf;

// Builds a 1 x n row in storage order from a vector.
XMat<double> accumulatorRow(std::vector<double> v)
{
    XMat<double> m(1, static_cast<Eigen::Index>(v.size()));
    for (std::size_t k = 0; k < v.size(); ++k)
        m.data()[k] = v[k];
    return m;
}

// Flattens a matrix in storage order so whole results can be compared with EXPECT_EQ.
std::vector<double> values(const XMat<double>& m)
{
    return std::vector<double>(m.data(), m.data() + m.size());
}

struct_AvgWindow windowOf(const std::string& units, double value)
{
    struct_AvgWindow w;
    w.units = units;
    w.value = value;
    return w;
}

// A reset accumulator, then `frames` updates with the given displacement.
struct_learningAccumulators afterFrames(int frames, const XMat<double>& delta, double frameRate = 20)
{
    struct_Cfg Cfg;
    Cfg.Common.AssumedFrameRate = frameRate;
    const struct_GeneratedData gd;
    const struct_C C;
    struct_learningAccumulators acc{EmptyMatrix()};
    const XMat<struct_avgMeasurements> buffer(1, 1);
    // This first update after the reset only initialises, so the loop below adds exactly `frames`
    // counted frames.
    LearningAccumulatorsUpdate(acc, buffer, delta, Cfg, gd, C);
    for (int k = 0; k < frames; ++k)
        LearningAccumulatorsUpdate(acc, buffer, delta, Cfg, gd, C);
    return acc;
}

TEST(ModelConstants, HoldThePhysicalConstantsAndNames)
{
    // Exact equality holds because the constants are fixed literals, not computed values.
    const struct_C C = ModelConstants();
    EXPECT_EQ(C.Vacuum_Velocity, 299792458.0);
    EXPECT_EQ(C.Eps0, 8.854187817620389e-12);
    EXPECT_EQ(C.Mu0, 1.2566370614359173e-06);
    EXPECT_EQ(C.XIT_Version, 8.0);
    EXPECT_EQ(XIT_Version(), 8.0);
    EXPECT_EQ(C.Format, 0.18);
    const std::vector<std::string> texts = {C.ConfigFilename,   C.MeasurementsFilename, C.DasResultsFilename,
                                            C.CalibModeRef,     C.CalibModeMirror,      C.CalibModeThru,
                                            C.CalibModeSwitchs, C.CalibModeNoRef,       C.FolderAntennaSims,
                                            C.FolderArrayDefs,  C.FolderMaterialEps,    C.FolderShortedCalib,
                                            C.FolderPortsCalib, C.ArrayConfocal,        C.ArrayPlanarXY};
    const std::vector<std::string> want = {"ModelConfig_Script", "LabMeasurements.mat", "DasResults.mat", "ref",
                                           "mirror", "thru", "switches", "noref", "AntennaSims", "ArrayDefs",
                                           "MaterialEps", "ShortedCalib", "PortsCalib", "ArrayConfocal",
                                           "ArrayPlanarXY"};
    EXPECT_EQ(texts, want);
    EXPECT_EQ(C.RCupSize1, 0);
    EXPECT_EQ(C.RCupSize6_egg, 0);
    EXPECT_EQ(C.CCupSize1.size(), 0);
    std::vector<std::string> report;
    // Tolerance 0: two separate calls must give identical constants.
    EXPECT_TRUE(struct_C::IsEqual(C, ModelConstants(), report, 0));
}

TEST(ModelConstants, MediaEstimationChangesNothing)
{
    struct_MediaEstState state;
    state.isInit = true;
    struct_GeneratedData gd;
    gd.DelayBounds = accumulatorRow({1, 2});
    // The result is empty, and state and gd come back as references to the arguments, with their
    // contents untouched.
    const auto [result, s, g] = MediaEstimation(XMat<struct_avgMeasurements>(), -1, state,
                                                struct_learningAccumulators(), struct_Cfg(), gd, ModelConstants());
    EXPECT_EQ(result.rows(), 0);
    EXPECT_EQ(result.cols(), 0);
    EXPECT_EQ(&s, &state);
    EXPECT_EQ(&g, &gd);
    EXPECT_TRUE(state.isInit);
    EXPECT_EQ(values(gd.DelayBounds), (std::vector<double>{1, 2}));
}

TEST(LearningAccumulators, FirstUpdateAfterAResetOnlyInitialises)
{
    struct_learningAccumulators acc{EmptyMatrix()};
    struct_avgMeasurements m;
    m.TimeStampPerPair = accumulatorRow({5, 5});
    struct_Cfg Cfg;
    Cfg.Common.AssumedFrameRate = 20;
    // Time stamps and a three-element displacement are present, yet this update after the reset
    // only sizes the accumulators and zeroes them.
    LearningAccumulatorsUpdate(acc, XMat<struct_avgMeasurements>(m), accumulatorRow({1, 1, 1}), Cfg, {}, {});
    EXPECT_EQ(acc.isInit, 1);
    EXPECT_TRUE(std::isnan(acc.PreviousTime));
    EXPECT_EQ(values(acc.Accum_Frame_Time_Length), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(values(acc.Delta_Frame_Time_Length), (std::vector<double>{0, 0, 0}));
}

TEST(LearningAccumulators, WithoutTimeStampsEachFrameTakesTheAssumedRate)
{
    // Three updates are counted. Slot 0 counts frames, 1 per update; slot 1 is time at 1/20 = 0.05
    // s per update; slot 2 is the length of (0.003, 0.004, 0), which is 0.005. Three updates give
    // 3, 0.15 and 0.015.
    const struct_learningAccumulators acc = afterFrames(3, accumulatorRow({0.003, 0.004, 0}));
    EXPECT_EQ(values(acc.Delta_Frame_Time_Length)[0], 1);
    EXPECT_DOUBLE_EQ(values(acc.Delta_Frame_Time_Length)[1], 0.05);
    EXPECT_DOUBLE_EQ(values(acc.Delta_Frame_Time_Length)[2], 0.005);
    EXPECT_EQ(values(acc.Accum_Frame_Time_Length)[0], 3);
    EXPECT_DOUBLE_EQ(values(acc.Accum_Frame_Time_Length)[1], 0.15);
    EXPECT_DOUBLE_EQ(values(acc.Accum_Frame_Time_Length)[2], 0.015);

    // No displacement: the length is unknown from then on.
    const struct_learningAccumulators noLength = afterFrames(2, XMat<double>());
    EXPECT_TRUE(std::isnan(values(noLength.Accum_Frame_Time_Length)[2]));
}

TEST(LearningAccumulators, TimeStampsGiveTheTimeBetweenFrames)
{
    struct_Cfg Cfg;
    Cfg.Common.AssumedFrameRate = 20;
    struct_learningAccumulators acc{EmptyMatrix()};
    XMat<struct_avgMeasurements> buffer(1, 3);
    // The first update after the reset only initialises, so the stamps are set afterwards.
    LearningAccumulatorsUpdate(acc, buffer, XMat<double>(), Cfg, {}, {});
    // Stamps of the first and last record; the middle one has none and is passed over.
    buffer(1).TimeStampPerPair = accumulatorRow({9.0, 9.0});
    buffer(3).TimeStampPerPair = accumulatorRow({9.9, 10.1});
    // Slot 3 has the last stamps and their mean is 10.0, which becomes PreviousTime. PreviousTime
    // was NaN, so this frame adds no time.
    LearningAccumulatorsUpdate(acc, buffer, XMat<double>(), Cfg, {}, {});
    EXPECT_EQ(values(acc.Delta_Frame_Time_Length)[1], 0);
    EXPECT_EQ(acc.PreviousTime, 10.0);
    buffer(3).TimeStampPerPair = accumulatorRow({10.0, 10.2});
    // The mean of 10.0 and 10.2 is 10.1, giving 10.1 - 10.0 = 0.1 s for this frame and for the
    // running total.
    LearningAccumulatorsUpdate(acc, buffer, XMat<double>(), Cfg, {}, {});
    EXPECT_NEAR(values(acc.Delta_Frame_Time_Length)[1], 0.1, 1e-12);
    EXPECT_NEAR(values(acc.Accum_Frame_Time_Length)[1], 0.1, 1e-12);

    // A stamp matrix whose mean is not one value is refused, and nothing changes.
    const struct_learningAccumulators before = acc;
    buffer(2).TimeStampPerPair = XMat<double>(2, 2, 11.0);
    EXPECT_EQ(ErrorOf([&] { LearningAccumulatorsUpdate(acc, buffer, XMat<double>(), Cfg, {}, {}); }),
              "This function works only with matrix of size 1");
    std::vector<std::string> report;
    // The accumulators match the copy taken before the call, so the size check comes before any
    // field is written.
    EXPECT_TRUE(struct_learningAccumulators::IsEqual(acc, before, report, 0));
}

TEST(LearningRate, FollowsTheWindowUnitAndStartFlag)
{
    struct Case { const char* units; double value; double flag; int frames; double rate; };
    const XMat<double> step = accumulatorRow({0.003, 0.004, 0});
    // Traced cases (A accumulated and D per-frame amount, both in window units): cm 10 after 1
    // frame has D = 0.5 cm, rate 0.5/10 = 0.05; frames 20 with flag 1 after 5 gives 1/5 = 0.2 and
    // after 40 gives 1/20; with flag 0, 1/20; SEC 1 with flag 1 gives 0.05/0.1 = 0.5; msec 200
    // gives 0.05/0.2 = 0.25; m 0.001 gives 5, capped at 1. A NaN flag behaves as 1, and units
    // ignore case.
    for (const Case& c : {Case{"cm", 10, 0, 1, 0.05}, Case{"frames", 20, 1, 5, 0.2}, Case{"frames", 20, 1, 40, 0.05},
                          Case{"frames", 20, 0, 5, 0.05}, Case{"SEC", 1, 1, 2, 0.5}, Case{"msec", 200, 0, 1, 0.25},
                          Case{"m", 0.001, 0, 1, 1}, Case{"frames", 20, std::nan(""), 5, 0.2}}) {
        SCOPED_TRACE(std::string(c.units) + " " + std::to_string(c.frames));
        const auto [r, A, D] =
            LearningAccumulatorsGetLearningRate(windowOf(c.units, c.value), afterFrames(c.frames, step), c.flag, {});
        EXPECT_NEAR(r, c.rate, 1e-12);
        EXPECT_GE(A, D);
    }
    // A and D come back in the window's unit: after 4 frames the length is 0.02 m = 2 cm and the
    // step is 0.005 m = 0.5 cm.
    const auto [r, A, D] = LearningAccumulatorsGetLearningRate(windowOf("cm", 10), afterFrames(4, step), 0, {});
    EXPECT_NEAR(A, 2.0, 1e-12);
    EXPECT_NEAR(D, 0.5, 1e-12);
}

TEST(LearningRate, ClearedAccumulatorsGiveOneForAnyUnit)
{
    for (const char* units : {"frames", "parsec", ""}) {
        // Cleared accumulators give rate 1 before the unit is looked at, so even an unknown or
        // empty unit raises no error.
        const auto [r, A, D] = LearningAccumulatorsGetLearningRate(windowOf(units, 10), {EmptyMatrix()}, 1, {});
        EXPECT_EQ(r, 1);
        EXPECT_EQ(A, 0);
        EXPECT_EQ(D, 0);
    }
}

TEST(LearningRate, RefusesUnknownUnitsAndUndefinedAmounts)
{
    const struct_learningAccumulators noLength = afterFrames(2, XMat<double>());
    // The unit is rejected by name, separately from the undefined-length error below.
    EXPECT_EQ(ErrorOf([&] { LearningAccumulatorsGetLearningRate(windowOf("parsec", 1), noLength, 1, {}); }),
              "unknown unit: parsec");
    for (const char* units : {"m", "CM"})
        EXPECT_EQ(ErrorOf([&] { LearningAccumulatorsGetLearningRate(windowOf(units, 1), noLength, 1, {}); }),
                  "Learning rate in LENGTH units is not defined (probably because delta_XYZ is not given)");
    // A NaN assumed frame rate with no stamps leaves time undefined, so time units fail.
    const struct_learningAccumulators noTime = afterFrames(2, XMat<double>(), std::nan(""));
    EXPECT_EQ(ErrorOf([&] { LearningAccumulatorsGetLearningRate(windowOf("msec", 1), noTime, 1, {}); }),
              "Learning rate in TIME units is not defined (probably because there are no time stamps / assumed "
              "frame rate)");
}

} // namespace
