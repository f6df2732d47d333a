// Winning-hypothesis scoring of the single-target estimator and the end points
// of a pipe on the arena box.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "Algorithms/Online/PostProcessing.h"
#include "support/ErrorOf.h"

namespace {

using C = std::complex<double>;
using TestSupport::ErrorOf;

XMat<double> pipeRow(std::initializer_list<double> v)
{
    // A 1 x n row from literals.
    XMat<double> m(1, static_cast<Eigen::Index>(v.size()));
    std::copy(v.begin(), v.end(), m.data());
    return m;
}

struct_Cfg methodCfg(const std::string& method)
{
    struct_Cfg Cfg;
    Cfg.SingleTargetEst.win_hypothesis_calc_method = method;
    return Cfg;
}

// Each group's org_pairs_ind holds row indices, counting from 1, into the per-pair value matrix.
// Assigning at size + 1 appends a group.
struct_GeneratedData groupsOf(std::initializer_list<XMat<double>> lists)
{
    struct_GeneratedData g;
    for (const XMat<double>& l : lists) {
        struct_groups group;
        group.org_pairs_ind = l;
        g.groups(g.groups.size() + 1) = group;
    }
    return g;
}

TEST(WinHypothesis, CoherentSumOverAllPairs)
{
    // Rows are pairs and columns are hypotheses: one pair, three hypotheses with magnitudes 1, 2
    // and 2. The tie between hypotheses 2 and 3 goes to the first, numbered from 1. A single pair
    // is fully coherent.
    XMat<C> vals(1, 3);
    vals << C(1, 0), C(0, 2), C(-2, 0);
    const auto [win, amp, coh] = calcWinHypothesis(vals, struct_GeneratedData(), methodCfg("coherent_all"));
    EXPECT_EQ(win, 2.0); // first of the tie
    EXPECT_EQ(amp, C(0, 2));
    EXPECT_DOUBLE_EQ(coh, 1.0);

    // Opposite pairs cancel everywhere: the first column, amplitude and coherence 0.
    XMat<C> cancel(2, 2);
    // Rows (1, 1) and (-1, -1): each column sums to zero.
    cancel << C(1, 0), C(1, 0), C(-1, 0), C(-1, 0);
    const auto [w0, a0, c0] = calcWinHypothesis(cancel, struct_GeneratedData(), methodCfg("coherent_all"));
    EXPECT_EQ(std::make_tuple(w0, a0, c0), std::make_tuple(1.0, C(0, 0), 0.0));

    // Pairs out of phase at the winner give a coherence below 1; an all-zero
    // winner gives NaN.
    XMat<C> mixed(2, 1);
    // 1 and i sum to magnitude √2 against a magnitude sum of 2, giving 1/√2. A column of zeros
    // gives NaN.
    mixed << C(1, 0), C(0, 1);
    EXPECT_NEAR(std::get<2>(calcWinHypothesis(mixed, struct_GeneratedData(), methodCfg("coherent_all"))),
                1 / std::sqrt(2.0), 1e-15);
    EXPECT_TRUE(std::isnan(std::get<2>(
        calcWinHypothesis(XMat<C>::Zero(2, 1), struct_GeneratedData(), methodCfg("coherent_all")))));
}

TEST(WinHypothesis, GroupsCombinedByPower)
{
    XMat<C> vals(3, 3);
    // Three pairs and three hypotheses. Group 1 holds pairs 1 and 2, group 2 holds pair 3, and
    // group 3 holds none. Column 2 has powers 1, 1 and 4, so its amplitude is √6; column 3 has
    // power 1 only.
    vals << C(0, 0), C(1, 0), C(0, 0), //
        C(0, 0), C(1, 0), C(0, 0),     //
        C(0, 0), C(2, 0), C(1, 0);
    const struct_GeneratedData groups = groupsOf({pipeRow({1, 2}), pipeRow({3}), XMat<double>()});
    const auto [amp, coh] = calcAmpAndCohFactPerHyp(vals, groups);
    EXPECT_EQ(amp(0, 0), 0.0);
    EXPECT_EQ(coh(0, 0), 0.0); // no power at all: 0, not NaN
    EXPECT_DOUBLE_EQ(amp(0, 1), std::sqrt(6.0));
    EXPECT_DOUBLE_EQ(coh(0, 1), 1.0);
    EXPECT_DOUBLE_EQ(coh(0, 2), 1.0);
    const auto [win, a, c] = calcWinHypothesis(vals, groups, methodCfg("non_coherent_weighted_sum_groups"));
    EXPECT_EQ(win, 2.0);
    EXPECT_EQ(a, C(std::sqrt(6.0), 0));
    EXPECT_DOUBLE_EQ(c, 1.0);

    // Opposite phases inside a group lower the coherence.
    XMat<C> opposite(2, 1);
    opposite << C(1, 0), C(-1, 0);
    // A group holding 1 and -1 has coherence 0.
    EXPECT_EQ(calcAmpAndCohFactPerHyp(opposite, groupsOf({pipeRow({1, 2})})).second(0, 0), 0.0);

    // No group at all: the first hypothesis with nothing.
    const auto [w0, a0, c0] = calcWinHypothesis(vals, struct_GeneratedData(),
                                                methodCfg("non_coherent_weighted_sum_groups"));
    EXPECT_EQ(std::make_tuple(w0, a0, c0), std::make_tuple(1.0, C(0, 0), 0.0));
}

TEST(WinHypothesis, Refusals)
{
    const XMat<C> vals = XMat<C>::Ones(2, 2);
    struct Case { struct_Cfg cfg; struct_GeneratedData groups; XMat<C> vals; const char* want; };
    struct_Cfg oneGroup = methodCfg("non_coherent_weighted_sum_groups");
    oneGroup.SingleTargetEst.UseOnlyGroupTag = "Pol11";
    // Method names match case-sensitively and an empty name is refused. A group tag filter
    // conflicts with the group method, a group index beyond the two value rows is refused, and
    // zero columns leave nothing to score.
    for (const Case& c : {
             Case{methodCfg("Coherent_all"), {}, vals, "Un-supported winning hypothesis calculation method!!!"},
             Case{methodCfg(""), {}, vals, "Un-supported winning hypothesis calculation method!!!"},
             Case{oneGroup, groupsOf({pipeRow({1})}), vals,
                  "calcWinHypothesis: SingleTargetEst.UseOnlyGroupTag cannot be used with "
                  "SingleTargetEst.win_hypothesis_calc_method \"non_coherent_weighted_sum_groups\""},
             Case{methodCfg("non_coherent_weighted_sum_groups"), groupsOf({pipeRow({1, 3})}), vals,
                  "calcAmpAndCohFactPerHyp: a group names a pair that was not evaluated"},
             Case{methodCfg("coherent_all"), {}, XMat<C>(2, 0), "calcWinHypothesis: no hypothesis to score"},
         }) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(ErrorOf([&] { calcWinHypothesis(c.vals, c.groups, c.cfg); }), c.want);
    }
}

TEST(PipeEndPoints, CrossingsWithTheArenaBox)
{
    // The box is xmin, xmax, ymin, ymax, zmin, zmax: x and y in [-1, 1], z in [0, 2]. Each result
    // row is a crossing point.
    const XMat<double> box = pipeRow({-1, 1, -1, 1, 0, 2});
    // P is a point on the pipe and D its direction.
    struct Case { XMat<double> P, D, want; };
    XMat<double> along(2, 3), diagonal(2, 3), outside(2, 3);
    along << -1, 0, 1, 1, 0, 1;
    diagonal << -1, -0.5, 1, 0.5, 1, 1;
    outside << -1, 0, 0.5, 1, 0, 1.5;
    // Direction (1, 1, 0) from (0, 0.5, 1) leaves through x = -1 at y = -0.5 and through y = 1 at
    // x = 0.5. Scaling D to (3, 3, 0) gives the same points.
    for (const Case& c : {Case{pipeRow({0, 0, 1}), pipeRow({1, 0, 0}), along}, Case{pipeRow({0, 0.5, 1}), pipeRow({1, 1, 0}), diagonal},
                          Case{pipeRow({0, 0.5, 1}), pipeRow({3, 3, 0}), diagonal},
                          // P outside the box, on the line: entry and exit only.
                          Case{pipeRow({5, 0, 3.5}), pipeRow({2, 0, 1}), outside}}) {
        SCOPED_TRACE(testing::Message() << c.P << " / " << c.D);
        // In the outside case, the line x = 5 + 2t, z = 3.5 + t meets x = -1 at z = 0.5 and x = 1
        // at z = 1.5.
        const XMat<double> got = convertPipeTo2Points(c.P, c.D, box);
        ASSERT_EQ(got.rows(), 2);
        EXPECT_TRUE(got.isApprox(c.want, 1e-12)) << got;
    }
    // A box bound off the 1e-6 grid is taken onto it, and the crossing with it.
    const XMat<double> nudged = convertPipeTo2Points(pipeRow({0, 0, 1}), pipeRow({1, 0, 0}), pipeRow({-1 - 4e-7, 1, -1, 1, 0, 2}));
    // -1 - 4e-7 rounds to -1 on the 1e-6 grid, so the entry point is exactly -1.
    EXPECT_DOUBLE_EQ(nudged(0, 0), -1.0);

    const std::string missed = "We expect only 2 point to fall on the edges of the arena!!! A possible reason is that "
                               "the pipe Z or offset from center search range exceed the arena.";
    EXPECT_EQ(ErrorOf([&] { convertPipeTo2Points(pipeRow({0, 0, 1}), pipeRow({1, 1, 0}), box); }), missed); // edges
    // A zero direction defines no line and fails with the same message.
    EXPECT_EQ(ErrorOf([&] { convertPipeTo2Points(pipeRow({0, 0, 1}), pipeRow({0, 0, 0}), box); }), missed);
    EXPECT_EQ(ErrorOf([&] { convertPipeTo2Points(pipeRow({0, 5, 1}), pipeRow({1, 0, 0}), box); }), missed); // misses
    // A 2 x 3 box fails its scalar conversion.
    EXPECT_EQ(ErrorOf([&] { convertPipeTo2Points(pipeRow({0, 0, 1}), pipeRow({1, 0, 0}), XMat<double>::Ones(2, 3)); }),
              "Converting matrix to scalar that is not 1x1");
    // A five-value box is refused by the size check.
    EXPECT_EQ(ErrorOf([&] { convertPipeTo2Points(pipeRow({0, 0, 1}), pipeRow({1, 0, 0}), pipeRow({-1, 1, -1, 1, 0})); }),
              "convertPipeTo2Points: a point and a direction of 3 values and an arena of 6 are needed");
}

} // namespace
