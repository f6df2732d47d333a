// Knock-knock whitening: running weights, the delay window in samples, the
// loading, and the background taken out of the input-dependent statistics.

#include <cmath>

#include <gtest/gtest.h>

#include "Algorithms/Online/KnockKnock/KnockKnockStages.h"
#include "online/knockknock/KnockKnockFixtures.h"
#include "online/support/RegistrationFixtures.h"
#include "support/ErrorOf.h"

namespace {

using namespace KnockKnockTest;
using RegistrationFixtures::pairList;

const XMat<double> kWhiteningPairs = pairList({{1, 2}, {1, 3}});

// Pair 1 has amplitude 1 and pair 2 amplitude 2 on samples 6 to 21 of 30
// (delays 1.5 to 3 ns); every other sample has amplitude 100.
struct_avgMeasurements windowed(double frame)
{
    return located(frame, 0, 0, 0, kWhiteningPairs, timeAxis(30), [](Eigen::Index p, Eigen::Index s) {
        return Complex(s >= 5 && s <= 20 ? static_cast<double>(p + 1) : 100.0, 0);
    });
}

struct Whitening {
    struct_knockknockState state{EmptyMatrix()};
    XMat<struct_avgMeasurements> buffer = bufferOf({windowed(1), windowed(2)});
    struct_Cfg Cfg = knockCfg();
    struct_GeneratedData gd;

    Whitening()
    {
        state.avg_factor = 1;
        Cfg.Knockknock.TDWhitening.Mode = "perpair";
        gd.Knockknock.DelayBounds = rowOf({1.5e-9, 3e-9});
    }
    CellArray<XMat<double>> run(const XMat<double>& background, const XMat<double>& positions)
    {
        auto [W, s] = Knockknock_PrepareWhitening(state, buffer, background, positions, Cfg, gd, constants());
        EXPECT_EQ(&s, &state);
        return W;
    }
};

TEST(KnockKnockWhitening, PerPairNormalisersOverTheWindow)
{
    struct Case {
        double loading_dB;
        double loading;
    };
    for (const Case& c : {Case{0, 1}, Case{-10, 0.1}}) {
        SCOPED_TRACE(c.loading_dB);
        Whitening s;
        s.Cfg.Knockknock.TDWhitening.DiagLoading_dB = c.loading_dB;
        const CellArray<XMat<double>> W = s.run(XMat<double>(2, 30, 0.0), rowOf({1, 2}));
        // Two accumulations from weight 1.
        EXPECT_DOUBLE_EQ(s.state.avg_factor, 1.0 / 3);
        // Mean powers 1 and 4 inside the window (b = [6, 21]); a zero background
        // leaves them as they are.
        ASSERT_EQ(W.size(), 1);
        ASSERT_EQ(W[0].size(), 2);
        EXPECT_NEAR(W[0](0, 0), 1 / std::sqrt(1 + c.loading * 2.5), 1e-12);
        EXPECT_NEAR(W[0](1, 0), 1 / std::sqrt(4 + c.loading * 2.5), 1e-12);
        EXPECT_EQ(s.state.whiteningNormalizer[0], W[0]);
    }
}

TEST(KnockKnockWhitening, BackgroundComesOffTheInputDependentStatistics)
{
    Whitening s;
    // A background of amplitude 0.5 on pair 1 only: 1 - 0.25 and 4 - 0 remain.
    XMat<double> B(2, 30, 0.0);
    B.row(0).setConstant(0.5);
    const CellArray<XMat<double>> W = s.run(B, rowOf({1}));
    EXPECT_NEAR(W[0](0, 0), 1 / std::sqrt(0.75 + (0.75 + 4) / 2), 1e-12);
    EXPECT_NEAR(W[0](1, 0), 1 / std::sqrt(4 + (0.75 + 4) / 2), 1e-12);
}

TEST(KnockKnockWhitening, OffNothingToAccumulateAndShortAxes)
{
    Whitening off;
    off.Cfg.Knockknock.TDWhitening.Mode = "off";
    const CellArray<XMat<double>> none = off.run(XMat<double>(2, 30, 0.0), rowOf({1, 2}));
    EXPECT_EQ(none.size(), 0);
    EXPECT_EQ(none.rows, 1);
    EXPECT_EQ(none.cols, 0);

    // No position: the normalisers of the last run stay.
    Whitening kept;
    kept.state.whiteningNormalizer = {XMat<double>(1, 1, 3.0)};
    kept.state.avg_factor = 0.125;
    const CellArray<XMat<double>> last = kept.run(XMat<double>(2, 30, 0.0), XMat<double>());
    ASSERT_EQ(last.size(), 1);
    EXPECT_EQ(last[0](0, 0), 3);
    EXPECT_EQ(kept.state.avg_factor, 0.125);

    Whitening single;
    single.buffer(1).Time = rowOf({1e-9});
    EXPECT_EQ(TestSupport::ErrorOf([&] { single.run(XMat<double>(2, 30, 0.0), rowOf({1})); }),
              "Expecting the measurement's Freqs and Time to hold at least two values each");
}

} // namespace
