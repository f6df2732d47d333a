// Stud-finder targets: the network pieces, the intensity sums, the decision
// tables and the refusal of configurations that do not fit the measurement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ApiCallFrame.h"
#include "Libraries/KorvatLib/KorvatLib.h"
#include "Libraries/KorvatLib/KorvatLibUserError.h"
#include "Libraries/KorvatLib/StudFinder.h"
#include "Libraries/KorvatLib/StudFinderConfig.h"
#include "session/support/ApiFixture.h"

using namespace SessionTest;
using Korvat::KorvatLib;

namespace {

// Reads the library instance behind the exported calls from the global atomic; it is only usable
// while an ApiFixture holds the library initialised.
KorvatLib& TargetsSession()
{
    return *SenvaroApi::g_korvatApi.load();
}

Xalgo::XMat<double> Column(std::initializer_list<double> values)
{
    Xalgo::XMat<double> m(static_cast<Eigen::Index>(values.size()), 1);
    Eigen::Index i = 0;
    for (const double v : values)
        m(i++, 0) = v;
    return m;
}

// Each (tx, rx) pair becomes one row of a two-column matrix.
Xalgo::XMat<double> Pairs(std::initializer_list<std::pair<double, double>> rows)
{
    Xalgo::XMat<double> m(static_cast<Eigen::Index>(rows.size()), 2);
    Eigen::Index i = 0;
    for (const auto& [tx, rx] : rows) {
        m(i, 0) = tx;
        m(i++, 1) = rx;
    }
    return m;
}

// Every index in set must be below size.
std::vector<bool> Flags(std::initializer_list<int> set, std::size_t size)
{
    std::vector<bool> flags(size, false);
    for (const int i : set)
        flags[static_cast<std::size_t>(i)] = true;
    return flags;
}

// Only KorvatLibUserError is caught and its what() text returned; other exceptions propagate.
std::string TargetsUserError(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Korvat::KorvatLibUserError& e) {
        return e.what();
    }
    return "";
}

// An imaging session whose block holds three pairs with the given
// time-domain rows (four samples each, 1 ns apart).
struct StudSession {
    ApiFixture api;
    StandInImagingBlock* block = nullptr;

    explicit StudSession(const std::vector<std::vector<double>>& rows)
    {
        EXPECT_EQ(Senvaro_ConnectAny(), SENVARO_RESULT_SUCCESS);
        EXPECT_EQ(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING), SENVARO_RESULT_SUCCESS);
        block = &api.standIns.LastBlock();
        block->pairs = {{1, 2}, {1, 3}, {2, 3}};
        block->timeDomain = Korvat::ComplexMat(3, 4);
        for (Eigen::Index r = 0; r < 3; ++r)
            for (Eigen::Index c = 0; c < 4; ++c)
                block->timeDomain(r, c) = rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
    }

    // Uses at(), so a key missing from the debug dictionary throws std::out_of_range.
    std::string Dictionary(const std::string& key) { return TargetsSession().GetDebugDictionary().at(key); }
};

// A network whose weights are all zero: its output is 0.5 for every group.
Korvat::struct_NNCfg ZeroNetwork(int groups, double threshold)
{
    Korvat::struct_NNCfg nn;
    nn.x1_step1_xoffset = Column({0, 0});
    nn.x1_step1_gain = Column({1, 1});
    nn.x1_step1_ymin = -1;
    nn.b1 = Column({0, 0, 0});
    nn.IW1_1 = Xalgo::XMat<double>::Zero(3, 2);
    nn.L2W_1 = Xalgo::XMat<double>::Zero(1, 3);
    nn.b2 = 0;
    nn.matTimeIdx = 4;
    // The all-zero network always outputs 0.5. A threshold of 0.4 flags every group and 0.5 flags
    // none, so a group counts only when the output is strictly above the threshold.
    nn.a2Threshold = threshold;
    for (int g = 0; g < groups; ++g)
        nn.antGroups.push_back(Pairs({{1, 2}}));
    return nn;
}

}  // namespace

TEST(StudFinderMath, NetworkPieces)
{
    // mapminmax of (3, 4), gains (2, 0.5), offsets (1, 2), ymin -1.
    const Xalgo::XMat<double> y = Korvat::mapminmax_apply(Column({3, 4}), Column({2, 0.5}), Column({1, 2}), Column({-1}));
    // The first row works out as (3 - 1) * 2 + (-1) = 3.
    EXPECT_EQ(y(0, 0), 3.0);
    // The second row works out as (4 - 2) * 0.5 + (-1) = 0.
    EXPECT_EQ(y(1, 0), 0.0);
    // Gains with three rows against two inputs throw std::invalid_argument.
    EXPECT_THROW(Korvat::mapminmax_apply(Column({3, 4}), Column({2, 0.5, 1}), Column({1}), Column({-1})),
                 std::invalid_argument);
    EXPECT_EQ(Korvat::tansig_apply(Column({0}))(0, 0), 0.0);
    EXPECT_EQ(Korvat::logsig_apply(Column({0}))(0, 0), 0.5);
    // octave: 2 / (1 + exp(-2)) - 1 = 0.761594155955765; 1 / (1 + exp(-1)) = 0.731058578630005
    EXPECT_NEAR(Korvat::tansig_apply(Column({1}))(0, 0), 0.761594155955765, 1e-15);
    EXPECT_NEAR(Korvat::logsig_apply(Column({1}))(0, 0), 0.731058578630005, 1e-15);
}

TEST(StudFinderMath, IntensityRatioPositions)
{
    const std::pair<double, int> cases[] = {
        {0.0, 3}, {-0.29, 3}, {0.3, 0}, {-0.3, 2}, {-0.6, 0}, {-0.7, 1}, {0.7, 5},
        {0.45, 4}, {0.6, 0},  {1.0, 0}, {-1.0, 0}, {NAN, 0},  {0.99, 5},
    };
    // Each entry is (ratio, expected position) for a second argument of 3. The ratios 0.3, 0.6,
    // -0.6, 1.0, -1.0 and NaN all give 0, while 0.0 gives 3.
    for (const auto& [ratio, position] : cases)
        EXPECT_EQ(Korvat::IntensitySumPosition(ratio, 3), position) << ratio;
    // With a second argument of 8, a ratio of -0.45 gives 7.
    EXPECT_EQ(Korvat::IntensitySumPosition(-0.45, 8), 7);
}

TEST(StudFinderDecision, TablesAndTheIntensityRule)
{
    // These enums are indices into the stud flags, the 90-degree flags (4 wide) and the region
    // codes that the cases pass in and expect.
    enum { MM, MR, ML, UM, UR, UL };
    enum { LM, ML90, RM, MR90 };
    enum { L, M, R, L90, M90, R90 };
    struct Case {
        std::vector<bool> stud;
        std::vector<bool> flags90;
        std::vector<bool> metal;
        std::vector<double> sums;
        int32_t region;
        int position;
        int32_t type;
    };
    const std::vector<bool> none;
    const std::vector<double> noSums;
    const Case cases[] = {
        // Stud table (two stud detections, no 90-degree one).
        {Flags({UM, MM}, 6), none, none, noSums, M, 3, 2},
        {Flags({UM, MM, UL}, 6), none, none, noSums, L, 2, 2},
        {Flags({UM, MM, MR}, 6), none, none, noSums, R, 4, 2},
        {Flags({UM, MM}, 6), none, none, noSums, L90, -1, 2},
        {Flags({UL, ML}, 6), none, none, noSums, L, 1, 2},
        {Flags({UL, ML, MM}, 6), none, none, noSums, M, 2, 2},
        {Flags({UR, MR}, 6), none, none, noSums, L, 5, 2},
        {Flags({UM, MR}, 6), none, none, noSums, R, 4, 2},
        {Flags({UM, MR}, 6), none, none, noSums, L, -1, 2},
        {Flags({UL, MM}, 6), none, none, noSums, M, 2, 2},
        {Flags({UL, UR}, 6), none, none, noSums, M, -1, 2},
        // Combined table (stud and 90-degree detections).
        {Flags({UR}, 6), Flags({MR90}, 4), none, noSums, M90, 8, 3},
        {Flags({UM, MM}, 6), Flags({LM}, 4), none, noSums, M, 3, 2},
        {Flags({UR}, 6), Flags({LM}, 4), none, noSums, L90, 6, 3},
        {Flags({UR}, 6), Flags({RM}, 4), none, noSums, R90, 10, 3},
        {Flags({UR}, 6), Flags({RM}, 4), none, noSums, M, -1, 3},
        // One stud detection alone places nothing.
        {Flags({UR}, 6), none, none, noSums, R, -1, 0},
        // 90-degree table.
        {none, Flags({RM, LM}, 4), none, noSums, M90, -1, 3},
        {none, Flags({MR90, ML90}, 4), none, noSums, M90, 8, 3},
        {none, Flags({MR90, ML90}, 4), none, noSums, L90, -1, 3},
        {none, Flags({MR90, ML90, LM}, 4), none, noSums, M90, -1, 3},
        {none, Flags({MR90, ML90, RM}, 4), none, noSums, M90, -1, 3},
        {none, Flags({MR90}, 4), none, noSums, M90, 8, 3},
        {none, Flags({MR90, LM}, 4), none, noSums, L90, 7, 3},
        {none, Flags({ML90, RM}, 4), none, noSums, R90, 9, 3},
        {none, Flags({LM}, 4), none, noSums, L90, 6, 3},
        {none, Flags({RM}, 4), none, noSums, R90, 10, 3},
        // Intensity sums (two metal detections): r1 -0.7 and -0.45 both end
        // at 1 with metal UL and ML; r2 for the 90-degree regions.
        {none, none, Flags({UL, ML}, 6), {0.7, 0.3, 0, 1, 1, 1}, L, 1, 4},
        {none, none, Flags({UL, ML}, 6), {0.45, 0.55, 0, 1, 1, 1}, L, 1, 4},
        {none, none, Flags({UR, MR}, 6), {0, 0.55, 0.45, 1, 1, 1}, R, 5, 4},
        {none, none, Flags({UR, MR}, 6), {0, 0.55, 0.45, 0, 1, 0}, L90, 8, 4},
        // Fewer than six sums: no position rather than a read past them.
        {none, none, Flags({UL, ML}, 6), {0.7, 0.3, 0}, L, -1, 4},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        // The counts are taken from the same flag vectors, so each count always matches its
        // vector.
        const int32_t studCount = static_cast<int32_t>(std::count(c.stud.begin(), c.stud.end(), true));
        const int32_t count90 = static_cast<int32_t>(std::count(c.flags90.begin(), c.flags90.end(), true));
        const int32_t metalCount = static_cast<int32_t>(std::count(c.metal.begin(), c.metal.end(), true));
        const Korvat::StudDecision d = Korvat::DecideStudPosition(
            {c.stud, studCount, c.flags90, count90, c.metal, metalCount, c.sums, c.region});
        EXPECT_EQ(d.position, c.position);
        EXPECT_EQ(d.targetType, c.type);
    }
    // Studs on the right edge move the region to "R".
    const std::vector<bool> right = Flags({UR, MR}, 6);
    // Studs on the right edge move sumMaxRegion from L to R.
    EXPECT_EQ(Korvat::DecideStudPosition({right, 2, none, 0, none, 0, noSums, L}).sumMaxRegion, R);
    const std::vector<double> sums{0.7, 0.3, 0, 1, 1, 1};
    const std::vector<bool> metal = Flags({UL, ML, MM}, 6);
    // With three metal detections and these sums, the decision gives position 1, a centroid of
    // -0.7 and suspected position 1.
    const Korvat::StudDecision three = Korvat::DecideStudPosition({none, 0, none, 0, metal, 3, sums, L});
    EXPECT_EQ(three.position, 1);
    EXPECT_NEAR(three.centroid, -0.7, 1e-12);
    EXPECT_EQ(three.suspectedPos, 1);
}

TEST(StudFinderSession, SumsPickTheStrongestGroup)
{
    // Peaks within the first three samples: pair (1,2) 3, (1,3) 2, (2,3) 5.
    StudSession s({{1, 3, 0, 9}, {2, -1, 0, 0}, {0, 0, 5, 0}});
    Korvat::struct_maxIntensitySumCfg cfg;
    // 3.9 acts as three samples here, as the peak of 3 for pair (1,2) shows: its fourth sample, 9,
    // is not counted.
    cfg.maxTimeIdx = 3.9;
    cfg.antGroups.push_back(Pairs({{1, 2}}));
    cfg.antGroups.push_back(Pairs({{1, 2}, {1, 3}}));
    cfg.antGroups.push_back(Pairs({{2, 3}}));
    cfg.antGroups.push_back(Xalgo::XMat<double>(0, 2));
    // Before any sums are run, the dictionary reports Invalid.
    EXPECT_EQ(s.Dictionary("SumMaxRegion"), "Invalid");
    // The groups sum to 3, 3 + 2 = 5, 5 and 0. The tie goes to the first 5, at index 1, which
    // reports as M.
    TargetsSession().GetStudTarget_Sums(cfg);  // sums 3, 5, 5, 0: the first 5 wins
    EXPECT_EQ(s.Dictionary("SumMaxRegion"), "M");

    Korvat::struct_maxIntensitySumCfg empty;
    TargetsSession().GetStudTarget_Sums(empty);
    // With no groups the region falls back to L.
    EXPECT_EQ(s.Dictionary("SumMaxRegion"), "L");

    // Sample counts outside the signal, and pairs that are no numbers, are
    // refused.
    const char* refusal = "Stud finder configuration does not match the measurement";
    // 0.5 is below one sample, 5.0 is beyond the 4 samples of the signal, and NaN is not a count;
    // all three are refused.
    for (const double count : {0.5, 5.0, static_cast<double>(NAN)}) {
        cfg.maxTimeIdx = count;
        EXPECT_EQ(TargetsUserError([&] { TargetsSession().GetStudTarget_Sums(cfg); }), refusal) << count;
    }
    Korvat::struct_maxIntensitySumCfg badPair;
    badPair.maxTimeIdx = 2;
    badPair.antGroups.push_back(Pairs({{NAN, 2}}));
    EXPECT_EQ(TargetsUserError([&] { TargetsSession().GetStudTarget_Sums(badPair); }), refusal);
    // A one-column matrix cannot hold a (tx, rx) pair, so it is refused in the same way.
    badPair.antGroups[0] = Xalgo::XMat<double>::Zero(1, 1);
    EXPECT_EQ(TargetsUserError([&] { TargetsSession().GetStudTarget_Sums(badPair); }), refusal);
}

TEST(StudFinderSession, ZeroNetworkOutputsOneHalf)
{
    StudSession s({{1, 3, 0, 9}, {2, -1, 0, 0}, {0, 0, 5, 0}});
    const Korvat::StudNetworkResult all = TargetsSession().RunStudFinderNeuralNetwork(ZeroNetwork(3, 0.4));
    EXPECT_EQ(all.flags, std::vector<bool>(3, true));
    EXPECT_EQ(all.count, 3);
    EXPECT_TRUE(all.anyDetected);
    const Korvat::StudNetworkResult none = TargetsSession().RunStudFinderNeuralNetwork(ZeroNetwork(3, 0.5));
    EXPECT_EQ(none.flags, std::vector<bool>(3, false));
    EXPECT_FALSE(none.anyDetected);
    const Korvat::StudNetworkResult empty = TargetsSession().RunStudFinderNeuralNetwork(ZeroNetwork(0, 0.4));
    // With zero groups the flags are empty.
    EXPECT_TRUE(empty.flags.empty());

    // A group whose pair count does not fit the network's inputs.
    Korvat::struct_NNCfg wrong = ZeroNetwork(1, 0.4);
    wrong.antGroups[0] = Pairs({{1, 2}, {1, 3}});
    // A two-pair group does not fit the network's two inputs and is refused with the user error.
    EXPECT_EQ(TargetsUserError([&] { TargetsSession().RunStudFinderNeuralNetwork(wrong); }),
              "Stud finder configuration does not match the measurement");
    Korvat::struct_NNCfg twoOutputs = ZeroNetwork(1, 0.4);
    twoOutputs.L2W_1 = Xalgo::XMat<double>::Zero(2, 3);
    try {
        TargetsSession().RunStudFinderNeuralNetwork(twoOutputs);
        ADD_FAILURE() << "no failure";
    } catch (const char* text) {
        EXPECT_STREQ(text, "Can't convert a matrix with more than one element to scalar");
    }
}
