/*
 * Runs k-means with repetitions. Each repetition starts from initCentroitsForKMeans and then
 * alternates assign and update until the relative change of the cost falls below the dB threshold
 * or the iteration limit is reached. The repetition with the lowest cost is kept, and its
 * per-cluster mean squared distance to the centroid is returned as the spread. The generator state
 * is threaded through every repetition and returned, so callers can chain runs. Because update
 * drops empty clusters, fewer than K centroids may come back.
 */
#include "Algorithms/Online/KnockKnock/StudDetection.h"

#include <cmath>
#include <vector>

#include "Algorithms/Runtime/MatlabError.h"

namespace {

using Index = Eigen::Index;

double squaredDistance(const XMat<double>& X, Index n, const XMat<double>& C, Index i)
{
    double d = 0;
    for (Index k = 0; k < X.cols(); ++k) {
        const double e = X(n, k) - C(i, k);
        d += e * e;
    }
    return d;
}

struct Repetition
{
    XMat<double> centroids;
    XMat<double> assignment; // 1-based cluster numbers
    double cost = 0;
};

// Each point to its nearest centroid (the lower number on ties); the mean squared
// distance of that assignment.
double assign(const XMat<double>& X, const XMat<double>& C, XMat<double>& a)
{
    double total = 0;
    for (Index n = 0; n < X.rows(); ++n) {
        Index best = 0;
        double bestDist = squaredDistance(X, n, C, 0);
        for (Index i = 1; i < C.rows(); ++i) {
            const double d = squaredDistance(X, n, C, i);
            if (d < bestDist) {
                best = i;
                bestDist = d;
            }
        }
        a(n, 0) = static_cast<double>(best + 1);
        total += bestDist;
    }
    return total / static_cast<double>(X.rows());
}

// Centroids become the means of their points; clusters left without points are
// dropped and the assignment renumbered to the clusters kept, so every number it
// holds names a cluster with points even when this is the last update.
void update(const XMat<double>& X, XMat<double>& C, XMat<double>& a)
{
    const Index K = C.rows();
    Eigen::MatrixXd sums = Eigen::MatrixXd::Zero(K, X.cols());
    std::vector<double> counts(static_cast<std::size_t>(K), 0.0);
    for (Index n = 0; n < X.rows(); ++n) {
        const Index i = static_cast<Index>(a(n, 0)) - 1;
        sums.row(i) += X.row(n);
        counts[static_cast<std::size_t>(i)] += 1;
    }
    std::vector<double> renumber(static_cast<std::size_t>(K), 0.0);
    Index kept = 0;
    for (Index i = 0; i < K; ++i) {
        if (counts[static_cast<std::size_t>(i)] == 0)
            continue;
        C.row(kept) = sums.row(i) / counts[static_cast<std::size_t>(i)];
        renumber[static_cast<std::size_t>(i)] = static_cast<double>(++kept);
    }
    // Kept clusters move to the front in order: with cluster 2 of 3 empty, cluster 3 becomes
    // cluster 2.
    C.conservativeResize(kept, Eigen::NoChange);
    for (Index n = 0; n < X.rows(); ++n)
        a(n, 0) = renumber[static_cast<std::size_t>(a(n, 0)) - 1];
}

} // namespace

std::tuple<XMat<double>, XMat<double>, double, double, XMat<double>>
kMeanCluster(const XMat<double>& X, double K, const std::string& init_type, double num_repetitions,
             double max_num_iter, double relative_converge_thresh_dB, double seed)
{
    // NaN counts and counts below 1 are refused; fractional counts are floored.
    if (!(num_repetitions >= 1) || !(max_num_iter >= 1))
        throw MatlabError("K-Means needs at least one repetition and one iteration");
    const double repetitions = std::floor(num_repetitions);
    const double iterations = std::floor(max_num_iter);

    Repetition best;
    for (double rep = 1; rep <= repetitions; ++rep) {
        Repetition r;
        std::tie(r.centroids, seed) = initCentroitsForKMeans(X, K, init_type, seed);
        r.assignment = XMat<double>(X.rows(), 1);
        double previous = 0;
        for (double it = 1; it <= iterations; ++it) {
            r.cost = assign(X, r.centroids, r.assignment);
            if (it > 1) {
                // The relative squared change of the cost: from 1.0 to 0.99 it is 1e-4 over
                // 0.99005, about -40 dB, which a threshold of -30 dB counts as converged. Equal
                // costs give -inf dB and stop. Two zero costs give NaN, which never passes, so the
                // loop runs on to the limit.
                const double change = (previous - r.cost) * (previous - r.cost);
                const double rel = change / (0.5 * (previous * previous + r.cost * r.cost));
                // Converged: the centroids stay those that gave this assignment.
                if (relative_converge_thresh_dB > 10 * std::log10(rel))
                    break;
            }
            previous = r.cost;
            // This runs after the test, so when the iteration limit ends the loop, the centroids
            // are updated from the last assignment while the cost still belongs to that
            // assignment.
            update(X, r.centroids, r.assignment);
        }
        // The first repetition with the smallest cost wins.
        if (rep == 1 || r.cost < best.cost)
            best = std::move(r);
    }

    // Spread of each kept cluster: the mean squared distance of its points to the final centroid.
    XMat<double> spread = XMat<double>::Zero(best.centroids.rows(), 1);
    std::vector<double> members(static_cast<std::size_t>(best.centroids.rows()), 0.0);
    for (Index n = 0; n < X.rows(); ++n) {
        const Index i = static_cast<Index>(best.assignment(n, 0)) - 1;
        spread(i, 0) += squaredDistance(X, n, best.centroids, i);
        members[static_cast<std::size_t>(i)] += 1;
    }
    for (Index i = 0; i < spread.rows(); ++i)
        spread(i, 0) /= members[static_cast<std::size_t>(i)];
    return {std::move(best.centroids), std::move(best.assignment), best.cost, seed, std::move(spread)};
}
