/*
 * Chooses which colour class holds the studs and how many there are. Every (class, count)
 * hypothesis is tested for its stud count, its gaps and, optionally, its row coverage. Failing
 * hypotheses get a fixed penalty on their cost, each class takes its cheapest count, and the
 * classes are ranked by that cost. Confidence falls as the spread of the chosen stud positions
 * grows.
 */
#include "Algorithms/Online/KnockKnock/StudDetection.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Algorithms/Runtime/Construction.h"
#include "Algorithms/Runtime/MatlabError.h"
#include "Algorithms/Runtime/Reductions.h"
#include "Algorithms/Runtime/SortSet.h"

namespace {

using Index = Eigen::Index;

// A hypothesis that failed a test keeps its cost plus this.
constexpr double kInvalidPenalty = 10000;

// Studs kept as asked and every neighbour gap wider than the minimum.
bool gapsValid(const XMat<double>& studs, double count, double minGap)
{
    // kMeanCluster may drop empty clusters, so fewer studs than asked fails; positions 3, 10 and 5
    // with a minimum gap of 1.5 sort to gaps 2 and 5 and pass.
    if (static_cast<double>(studs.rows()) != count)
        return false;
    if (studs.size() < 2)
        return true;
    const XMat<double> column = Eigen::Map<const Eigen::MatrixXd>(studs.data(), studs.size(), 1);
    const XMat<double> sorted = std::get<0>(sort_mat_with_idx(column));
    for (Index i = 1; i < sorted.rows(); ++i)
        if (!(sorted(i, 0) - sorted(i - 1, 0) > minGap))
            return false;
    return true;
}

// Every stud must cover at least the configured share of the image rows.
bool coverageValid(const XMat<double>& studOf, double count, const XMat<double>& classPixels, const XMat<double>& y,
                   const XMat<double>& yi_grid, const XMat<double>& minShare)
{
    for (double j = 1; j <= count; ++j) {
        std::vector<double> ys;
        // B holds the stud number of each class pixel, and classPixels maps that pixel to its row
        // of y; NaN rows are ignored.
        for (Index m = 1; m <= studOf.size(); ++m)
            if (studOf(m) == j && !std::isnan(y(static_cast<Index>(classPixels(m)))))
                ys.push_back(y(static_cast<Index>(classPixels(m))));
        if (ys.empty())
            return false;
        std::sort(ys.begin(), ys.end());
        double rows = 0;
        // Share of grid rows a stud touches: 12 of 20 rows gives 0.6, which passes a minimum of
        // 0.5.
        for (Index r = 1; r <= yi_grid.size(); ++r)
            if (std::binary_search(ys.begin(), ys.end(), yi_grid(r)))
                rows += 1;
        if (scalar(minShare) > rows / static_cast<double>(yi_grid.size()))
            return false;
    }
    return true;
}

} // namespace

std::tuple<double, double, double, double>
selectStudCluster(const CellArray<XMat<double>>& S, const CellArray<XMat<double>>& B, const XMat<double>& Cost,
                  const XMat<double>& W, const XMat<double>& y, const CellArray<XMat<double>>& P,
                  const XMat<double>& yi_grid, const struct_Cfg& Cfg)
{
    const struct_Stud& stud = Cfg.Knockknock.Stud;
    const Index nK = Cost.rows(), L = Cost.cols();
    XMat<double> valid = XMat<double>::Zero(nK, L);
    for (Index k = 0; k < nK; ++k)
        for (Index l = 0; l < L; ++l) {
            const double n = stud.num_studs_at_img(l + 1);
            const std::size_t cell = static_cast<std::size_t>(k + l * nK);
            bool ok = gapsValid(S[cell], n, stud.min_dist_between_studs);
            if (ok && stud.min_part_of_y_for_stud.size() != 0 && n >= 1)
                ok = coverageValid(B[cell], n, P[static_cast<std::size_t>(k)], y, yi_grid,
                                   stud.min_part_of_y_for_stud);
            valid(k, l) = ok ? 1 : 0;
        }
    if (!(valid.sum() > 0))
        return {0, 0, 0, 0};

    const XMat<double> pen = Cost + kInvalidPenalty * (1 - valid.array()).matrix();
    // bestL holds, for each class, the 1-based column of its cheapest count.
    const auto [best, bestL] = min_max_c(pen, "min", 2);
    const auto [sorted, order] = sort_mat_with_idx(best);

    // A single class is the stud class and the only colour there is to erase with.
    double studClass = order(1);
    double otherClass = order(1);
    if (nK > 1) {
        const double first = order(1), second = order(2);
        // Costs are mean squared distances, hence the squared threshold: 0.5 gives 0.25, so best
        // costs of 1.0 and 1.1 are close enough for the second class to win when its colour spread
        // W is smaller.
        const double threshold = stud.diff_x_cost_thresh_for_use_rgb_cost * stud.diff_x_cost_thresh_for_use_rgb_cost;
        if (!(threshold <= sorted(2) - sorted(1)) && W(static_cast<Index>(second)) < W(static_cast<Index>(first)))
            studClass = second;
        // With two classes, the other class is the one not chosen; with more, it is the class with
        // the highest best cost.
        otherClass = nK == 2 ? 3 - studClass : order(nK);
    }

    const Index s = static_cast<Index>(studClass);
    const XMat<double>& chosen = S[static_cast<std::size_t>(s - 1 + (static_cast<Index>(bestL(s)) - 1) * nK)];
    const double studs = chosen.size() == 0 ? 0 : static_cast<double>(std::max(chosen.rows(), chosen.cols()));
    XMat<double> countIndex(0, 0);
    // The number of studs found is mapped back to its position in num_studs_at_img.
    for (Index l = 1; l <= stud.num_studs_at_img.size(); ++l)
        if (stud.num_studs_at_img(l) == studs)
            countIndex(countIndex.size() + 1) = static_cast<double>(l);
    const double c = scalar(countIndex);
    // A best cost of 4 with max_stud_std 10 gives 1 - 2/10 = 0.8; a cost of 100 or more gives 0.
    const double confidence = std::max(0.0, 1 - std::sqrt(best(s)) / stud.max_stud_std);
    return {studClass, otherClass, c, confidence};
}
