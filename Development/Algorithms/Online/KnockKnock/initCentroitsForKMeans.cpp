/*
 * Chooses starting centroids for kMeanCluster and tests whether the uniform start can be used. The
 * random start copies k data rows picked by an integer draw. The uniform start spaces k centroids
 * evenly over the range of each column. Both return the generator state after their draw, and
 * kMeanCluster passes it on to the next repetition.
 */
#include "Algorithms/Online/KnockKnock/StudDetection.h"

#include <cmath>

#include "Algorithms/Online/KeywordTable.h"
#include "Algorithms/Runtime/IndexInterp.h"
#include "Algorithms/Runtime/MatlabError.h"
#include "Algorithms/Runtime/Reductions.h"

namespace {

// Codes of the kMeanCluster keyword table.
enum InitType { Rand = 26, Uniform = 27 };

XMat<double> sizeOf(double rows, double cols)
{
    XMat<double> size(1, 2);
    size(0, 0) = rows;
    size(0, 1) = cols;
    return size;
}

} // namespace

bool kMeansUniformCanStart(const XMat<double>& X)
{
    if (X.rows() == 0)
        return false;
    // Column maxima and minima; a column with zero range would make the uniform step zero.
    const auto [hi, hiAt] = min_max_c(X, "max", 1);
    const auto [lo, loAt] = min_max_c(X, "min", 1);
    for (Eigen::Index d = 0; d < X.cols(); ++d)
        if (hi(0, d) - lo(0, d) == 0)
            return false;
    return true;
}

std::tuple<XMat<double>, double> initCentroitsForKMeans(const XMat<double>& X, double K,
                                                        const std::string& init_type, double seed)
{
    static const KeywordUser& types = KeywordTables::user("initCentroitsForKMeans");
    const int type = types.require(init_type);
    // K is truncated, so 2.7 gives 2 clusters; NaN and values below 1 are refused.
    const double k = std::trunc(K);
    if (!(k >= 1) || X.rows() == 0)
        throw MatlabError("K-Means needs at least one cluster and one point");

    // Any code other than Rand takes the uniform path.
    if (type == Rand) {
        auto [draws, next] = mXIT_integer_rand(sizeOf(k, 1), seed, static_cast<double>(X.rows()));
        XMat<double> centroids(static_cast<Eigen::Index>(k), X.cols());
        for (Eigen::Index i = 0; i < centroids.rows(); ++i)
            centroids.row(i) = X.row(static_cast<Eigen::Index>(draws(i, 0)));
        return {std::move(centroids), next};
    }

    // An evenly spaced sequence over a zero range has no count: refuse it.
    if (!kMeansUniformCanStart(X))
        throw MatlabError("K-Means uniform initialization needs a non-zero data range in every dimension!!!");
    const auto [hi, hiAt] = min_max_c(X, "max", 1);
    const auto [lo, loAt] = min_max_c(X, "min", 1);
    // With lo 0, hi 10 and k 4 the step is 2.5, and a draw of 0.4 gives centroids 1, 3.5, 6 and
    // 8.5; the one draw per column shifts all k centroids of that column alike.
    const XMat<double> step = (hi - lo) / k;
    auto [u, next] = mXIT_rand(sizeOf(1, static_cast<double>(X.cols())), seed);
    XMat<double> centroids(static_cast<Eigen::Index>(k), X.cols());
    for (Eigen::Index d = 0; d < X.cols(); ++d)
        for (Eigen::Index i = 0; i < centroids.rows(); ++i)
            centroids(i, d) = lo(0, d) + u(0, d) * step(0, d) + static_cast<double>(i) * step(0, d);
    return {std::move(centroids), next};
}
