// Seeded k-means: starting centroids, Lloyd iterations, dropped clusters and the
// generator state handed on.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Algorithms/Online/KnockKnock/StudDetection.h"
#include "Algorithms/Runtime/IndexInterp.h"
#include "support/ErrorOf.h"

namespace {

using TestSupport::ErrorOf;

XMat<double> column(std::initializer_list<double> v)
{
    XMat<double> m(static_cast<Eigen::Index>(v.size()), 1);
    std::copy(v.begin(), v.end(), m.data());
    return m;
}

std::vector<double> values(const XMat<double>& m)
{
    return std::vector<double>(m.data(), m.data() + m.size());
}

constexpr double kTwo32 = 4294967296.0;

TEST(InitCentroitsForKMeans, UniformSpreadsTheCentroidsFromOneDraw)
{
    const auto [centroids, state] = initCentroitsForKMeans(column({3, 0, 10, 7}), 2, "uniform", 4321);
    EXPECT_EQ(values(centroids), (std::vector<double>{19556747260 / kTwo32, 41031583740 / kTwo32}));
    EXPECT_EQ(centroids(0, 0), 4.553410052321851);
    EXPECT_EQ(centroids(1, 0), 9.553410052321851);
    EXPECT_EQ(state, 3911349452.0);
}

TEST(InitCentroitsForKMeans, RandPicksDataRows)
{
    XMat<double> X(1, 2);
    X << 4, -1;
    const auto [centroids, state] = initCentroitsForKMeans(X, 3, "rand", 4321);
    ASSERT_EQ(centroids.rows(), 3);
    for (Eigen::Index i = 0; i < 3; ++i)
        EXPECT_EQ(values(XMat<double>(centroids.row(i))), values(X));
    EXPECT_EQ(state, std::get<1>(mXIT_rand(column({3, 1}), 4321)));
}

TEST(InitCentroitsForKMeans, RefusesUnknownNamesAndZeroRange)
{
    struct Case
    {
        const char* type;
        XMat<double> X;
        double K;
        const char* error;
    };
    for (const Case& c : {Case{"Rand", column({0, 1}), 2, "Un-supported type for K-Means initialization!!!"},
                          Case{"UNIFORM", column({0, 1}), 2, "Un-supported type for K-Means initialization!!!"},
                          Case{"uniform", column({2, 2, 2}), 2,
                               "K-Means uniform initialization needs a non-zero data range in every dimension!!!"},
                          Case{"uniform", column({5}), 1,
                               "K-Means uniform initialization needs a non-zero data range in every dimension!!!"},
                          Case{"rand", column({2, 2, 2}), 2, "no error"},
                          Case{"rand", column({0, 1}), 0.5, "K-Means needs at least one cluster and one point"},
                          Case{"rand", XMat<double>(0, 1), 2, "K-Means needs at least one cluster and one point"}}) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(ErrorOf([&] { initCentroitsForKMeans(c.X, c.K, c.type, 4321); }), c.error);
    }
    EXPECT_FALSE(kMeansUniformCanStart(XMat<double>(0, 1)));
}

TEST(KMeanCluster, FindsSeparatedGroupsAndHandsTheGeneratorOn)
{
    XMat<double> X(5, 2);
    X << 0, 0,
        10, 10,
        0, 2,
        11, 10,
        12, 10;
    const auto run = [&] { return kMeanCluster(X, 2, "uniform", 3, 20, -60, 4321); };
    const auto [C, a, cost, state, spread] = run();
    ASSERT_EQ(C.rows(), 2);
    EXPECT_EQ(values(C), (std::vector<double>{0, 11, 1, 10}));
    EXPECT_EQ(values(a), (std::vector<double>{1, 2, 1, 2, 2}));
    EXPECT_DOUBLE_EQ(cost, (1 + 1 + 1 + 0 + 1) / 5.0);
    EXPECT_EQ(values(spread), (std::vector<double>{1, 2.0 / 3}));
    // Two dimensions per repetition, three repetitions: six draws.
    EXPECT_EQ(state, std::get<1>(mXIT_rand(column({1, 6}), 4321)));
    // A second run repeats the first to the bit.
    const auto again = run();
    EXPECT_EQ(values(std::get<0>(again)), values(C));
    EXPECT_EQ(std::get<2>(again), cost);
    EXPECT_EQ(std::get<3>(again), state);
}

TEST(KMeanCluster, ClustersWithoutPointsAreDroppedAndTheAssignmentRenumbered)
{
    // Three clusters over two distinct values: the middle one gets no point. With
    // one iteration it is dropped by the last update; the assignment still names
    // only the kept clusters.
    for (const double iterations : {1.0, 10.0}) {
        SCOPED_TRACE(iterations);
        const auto [C, a, cost, state, spread] = kMeanCluster(column({0, 0, 10, 10}), 3, "uniform", 1, iterations, -60, 4321);
        EXPECT_EQ(values(C), (std::vector<double>{0, 10}));
        EXPECT_EQ(values(a), (std::vector<double>{1, 1, 2, 2}));
        EXPECT_EQ(values(spread), (std::vector<double>{0, 0}));
    }
}

TEST(KMeanCluster, RandOverOnePointKeepsOneCluster)
{
    // Every centroid is row 1; ties go to cluster 1, so the copies are dropped.
    const auto [C, a, cost, state, spread] = kMeanCluster(column({3}), 2, "rand", 1, 5, 0, 4321);
    EXPECT_EQ(values(C), (std::vector<double>{3}));
    EXPECT_EQ(values(a), (std::vector<double>{1}));
    EXPECT_EQ(cost, 0.0);
}

TEST(KMeanCluster, ConvergenceKeepsTheCentroidsThatGaveTheLastAssignment)
{
    // Starting centroids 4.55 and 9.55 put 7 in cluster 1; the first update (2.5,
    // 10) moves it to cluster 2. A threshold above any finite change stops right
    // after that second assignment, before another update would give (1, 8.5).
    const auto [C, a, cost, state, spread] = kMeanCluster(column({0, 1, 2, 7, 10}), 2, "uniform", 1, 50, 1e9, 4321);
    EXPECT_EQ(values(C), (std::vector<double>{2.5, 10}));
    EXPECT_EQ(values(a), (std::vector<double>{1, 1, 1, 2, 2}));
    EXPECT_DOUBLE_EQ(cost, 17.75 / 5);
    EXPECT_EQ(values(spread), (std::vector<double>{8.75 / 3, 4.5}));

    // Without convergence the iterations run on to the fixed point.
    const auto [C2, a2, cost2, state2, spread2] = kMeanCluster(column({0, 1, 2, 7, 10}), 2, "uniform", 1, 50, -1e9, 4321);
    EXPECT_EQ(values(C2), (std::vector<double>{1, 8.5}));
    EXPECT_DOUBLE_EQ(cost2, (1 + 0 + 1 + 2.25 + 2.25) / 5.0);
}

TEST(KMeanCluster, RefusesRunsWithoutRepetitionOrIteration)
{
    for (const auto& [reps, iters] : {std::pair{0.0, 5.0}, std::pair{1.0, 0.5}, std::pair{std::nan(""), 5.0}})
        EXPECT_EQ(ErrorOf([&] { kMeanCluster(column({0, 1}), 2, "uniform", reps, iters, -60, 4321); }),
                  "K-Means needs at least one repetition and one iteration");
}

} // namespace
