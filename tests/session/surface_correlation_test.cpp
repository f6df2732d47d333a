// The surface-correlation test over the stand-in block's time signals.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "ApiCallFrame.h"
#include "Libraries/KorvatLib/KorvatLib.h"
#include "Libraries/KorvatLib/StudFinderConfig.h"
#include "session/support/ApiFixture.h"

using namespace SessionTest;
using Cplx = std::complex<double>;

namespace {

// Builds a matrix from row vectors. The column count comes from the first row, so an empty list
// gives a 0 by 0 matrix.
Xalgo::XMat<double> Rows(const std::vector<std::vector<double>>& rows)
{
    Xalgo::XMat<double> m(rows.size(), rows.empty() ? 0 : rows.front().size());
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
            m(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)) = rows[r][c];
    return m;
}

// The Sensor profile's two pairs get the given signals (8 samples each).
struct CorrelationRig {
    ApiFixture api;
    StandInImagingBlock* block = nullptr;
    std::vector<double> ants[2];

    CorrelationRig()
    {
        EXPECT_EQ(Senvaro_ConnectAny(), SENVARO_RESULT_SUCCESS);
        EXPECT_EQ(Senvaro_SetProfile(SENVARO_PROFILE_SENSOR), SENVARO_RESULT_SUCCESS) << Senvaro_GetErrorString();
        block = &api.standIns.LastBlock();
        for (int i = 0; i < 2; ++i)
            ants[i] = {static_cast<double>(block->pairs.at(i).tx), static_cast<double>(block->pairs.at(i).rx)};
    }

    // Keys each signal by its pair's (tx, rx) in `raw`, where the block's time-domain
    // preprocessing picks them up.
    void Signals(const std::vector<Cplx>& first, const std::vector<Cplx>& second)
    {
        block->raw[{block->pairs[0].tx, block->pairs[0].rx}] = first;
        block->raw[{block->pairs[1].tx, block->pairs[1].rx}] = second;
    }

    // Rows of `antIndices` name entries of `ants` as 1 and 2, and every row gets the same
    // correlation threshold. The sample indices 5 and 8 refer to positions in the 8-sample
    // signals.
    Korvat::struct_correlationGroupCfg Group(const std::vector<std::vector<double>>& antIndices, double threshold,
                                             double percentage)
    {
        Korvat::struct_correlationGroupCfg g;
        g.name = "g";
        g.ants = Rows({ants[0], ants[1]});
        g.antIndices = Rows(antIndices);
        g.corrThreshold = Xalgo::XMat<double>(antIndices.size(), 1);
        g.corrThreshold.setConstant(threshold);
        g.percentageThreshold = percentage;
        g.std_idx = 5;
        g.final_idx = 8;
        g.corr_idx = 8;
        return g;
    }

    // Calls the live API object. It writes each group's correlatingCount back into `cfg`, which is
    // why the tests read the counts after the call.
    bool Run(Korvat::struct_correlationCfg& cfg) { return SenvaroApi::g_korvatApi.load()->IsFullArrayCorrelating(cfg); }
};

const std::vector<Cplx> kE1 = {1, 0, 0, 0, 0, 0, 0, 0};
const std::vector<Cplx> kE2 = {0, 1, 0, 0, 0, 0, 0, 0};

}  // namespace

TEST(SurfaceCorrelation, GroupAndGlobalFractionsMustBeExceeded)
{
    CorrelationRig rig;
    rig.Signals(kE1, kE2);  // orthogonal: rows naming both pairs give 0
    Korvat::struct_correlationCfg cfg;
    // Rows pairing a signal with itself correlate fully, but the row {1, 2} pairs the two
    // orthogonal signals. That gives 3 of 4 here, a fraction of 0.75, which exceeds 0.5.
    cfg.groups.push_back(rig.Group({{1, 1}, {2, 2}, {1, 1}, {1, 2}}, 0.9, 0.5));  // 3 of 4
    cfg.groups.push_back(rig.Group({{1, 1}, {2, 2}, {2, 2}, {1, 1}}, 0.9, 0.5));  // 4 of 4
    struct Case {
        double global;
        bool want;
    };
    // Globally 7 of 8 rows count, giving 0.875. That passes 0.8 but fails both 0.9 and an equal
    // 0.875, so the global fraction must be strictly exceeded.
    for (const Case& c : {Case{0.8, true}, Case{0.9, false}, Case{0.875, false}}) {
        SCOPED_TRACE(c.global);
        cfg.globalPercentage = c.global;
        EXPECT_EQ(rig.Run(cfg), c.want);
        EXPECT_EQ(cfg.groups[0].correlatingCount, 3);
        EXPECT_EQ(cfg.groups[1].correlatingCount, 4);
    }
    // A group fraction equal to its threshold fails the whole test.
    cfg.globalPercentage = 0.1;
    // The group fraction 3 / 4 now equals its threshold, so the test fails even though the global
    // requirement is low.
    cfg.groups[0].percentageThreshold = 0.75;
    EXPECT_FALSE(rig.Run(cfg));
}

TEST(SurfaceCorrelation, CorrelationOfSignalPairs)
{
    CorrelationRig rig;
    const std::vector<Cplx> s = {Cplx(1, 2), Cplx(-3, 1), Cplx(0.5, 0), Cplx(2, -2), 0, 0, 0, 0};
    std::vector<Cplx> negated;
    for (const Cplx& v : s)
        negated.push_back(-v);
    struct Case {
        const char* name;
        std::vector<Cplx> first, second;
        double threshold;
        bool counts;
    };
    // "negated" counts, so the sign of the correlation does not stop a match. The all-zero signal
    // yields NaN, which fails even a zero threshold.
    const Case cases[] = {
        {"identical, threshold reached exactly", s, s, 1.0 - 1e-12, true},
        {"negated", s, negated, 0.999999, true},
        {"orthogonal", kE1, kE2, 1e-9, false},
        {"zero signal is NaN", kE1, std::vector<Cplx>(8, 0.0), 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.Signals(c.first, c.second);
        Korvat::struct_correlationCfg cfg;
        cfg.groups.push_back(rig.Group({{1, 2}}, c.threshold, 0.0));
        cfg.globalPercentage = 0.0;
        // With both percentages at 0, one counting row gives 1 / 1 > 0 and the run succeeds. No
        // counting row gives 0 / 1, which is not above 0.
        EXPECT_EQ(rig.Run(cfg), c.counts);
        EXPECT_EQ(cfg.groups[0].correlatingCount, c.counts ? 1 : 0);
    }
}

TEST(SurfaceCorrelation, EmptyRecordsAndNoiseTailsOfOneSampleNeverCorrelate)
{
    CorrelationRig rig;
    rig.Signals(kE1, kE1);
    Korvat::struct_correlationCfg none;
    // With no groups at all, the run reports no correlation.
    EXPECT_FALSE(rig.Run(none));

    Korvat::struct_correlationCfg emptyRows;
    emptyRows.groups.push_back(rig.Group({{1, 1}}, 0.5, 0.0));
    emptyRows.groups.push_back(rig.Group({}, 0.5, 0.0));
    // Rows({}) yields 0 by 0, so the empty group is given two columns explicitly. A group with no
    // rows then makes the whole run fail, even though the other group passes.
    emptyRows.groups[1].antIndices = Xalgo::XMat<double>(0, 2);
    EXPECT_FALSE(rig.Run(emptyRows));

    Korvat::struct_correlationCfg special;
    special.doSpecialLeakage = true;
    special.groups.push_back(rig.Group({{1, 1}, {1, 2}}, 0.0, 0.0));
    special.groups[0].std_idx = 8;  // a tail of one sample: NaN deviation
    EXPECT_FALSE(rig.Run(special));
    EXPECT_EQ(special.groups[0].correlatingCount, 0);
    // Without doLeakage, the special-leakage path does not run the block's time-domain
    // preprocessing.
    EXPECT_EQ(rig.api.standIns.counter->Get("Block.MeasurementsPreprocessingTD"), 0);

    special.doLeakage = true;
    rig.Run(special);
    EXPECT_EQ(rig.api.standIns.counter->Get("Block.MeasurementsPreprocessingTD"), 1);
}
