/*
 * Searches the listed transmit/receive pairs for the largest family whose members are one antenna
 * pair shifted only along y, and returns that family's 1-based pair numbers as a column. Each pair
 * is tried in both orientations, so a copy listed with transmitter and receiver swapped still
 * joins. Families rank by size, then y span, then shorter pair length, then closeness of their
 * mean midpoint to the origin. A pair number that names no antenna row raises a MatlabError before
 * the search starts.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "Algorithms/Online/KnockKnock/KnockKnockChecks.h"
#include "Algorithms/Online/KnockKnock/KnockKnockStages.h"

namespace {

// Positions, displacements and directions match within this much; NaN never does.
constexpr double kTolerance = 1e-8;

bool same(double a, double b)
{
    // Strictly less, so NaN on either side compares unequal.
    return std::abs(a - b) < kTolerance;
}

bool sameRow(const XMat<double>& m, Eigen::Index r, Eigen::Index s)
{
    for (Eigen::Index j = 0; j < m.cols(); ++j)
        if (!same(m(r, j), m(s, j)))
            return false;
    return true;
}

} // namespace

XMat<double> Knockknock_AutoSelectPairs(const XMat<double>& pairs, const struct_Cfg&,
                                        const struct_GeneratedData& GeneratedData)
{
    const Eigen::Index N = pairs.rows();
    if (N == 0)
        throw MatlabError("No pairs for knockknock found !");
    const XMat<double>& loc = GeneratedData.Ants_Locations;
    const struct_ants_array& aa = GeneratedData.ants_array;
    if (pairs.cols() < 2 || (loc.size() != 0 && loc.cols() != 3))
        throw MatlabError("Expecting GeneratedData.Ants_Tx_Rx_Pairs of two and Ants_Locations of three columns");
    if (aa.xa_vecn.rows() != aa.ya_vecn.rows() || aa.xa_vecn.rows() != aa.za_vecn.rows())
        throw MatlabError("Expecting GeneratedData.ants_array.xa_vecn, ya_vecn and za_vecn of every antenna");
    // Row a holds antenna a's three direction vectors side by side, so sameRow compares all of
    // them at once.
    XMat<double> dir(aa.xa_vecn.rows(), aa.xa_vecn.cols() + aa.ya_vecn.cols() + aa.za_vecn.cols());
    dir << aa.xa_vecn, aa.ya_vecn, aa.za_vecn;

    // Oriented pairs: as listed, then reversed; 0-based antenna rows.
    const Eigen::Index antennas = std::min(loc.rows(), dir.rows());
    const char* what = "the antenna numbers of GeneratedData.Ants_Tx_Rx_Pairs to be rows of Ants_Locations and of "
                       "ants_array.xa_vecn, ya_vecn and za_vecn";
    // Slot p is pair p as listed and slot p + N the same pair swapped; with N = 3 and pair 2 = [4
    // 7], tx[1] = 3, rx[1] = 6, tx[4] = 6, rx[4] = 3.
    std::vector<Eigen::Index> tx(static_cast<std::size_t>(2 * N)), rx(static_cast<std::size_t>(2 * N));
    for (Eigen::Index p = 0; p < N; ++p) {
        const Eigen::Index t = KnockKnockChecks::rowOf(pairs(p, 0), antennas, what);
        const Eigen::Index r = KnockKnockChecks::rowOf(pairs(p, 1), antennas, what);
        tx[static_cast<std::size_t>(p)] = rx[static_cast<std::size_t>(p + N)] = t;
        rx[static_cast<std::size_t>(p)] = tx[static_cast<std::size_t>(p + N)] = r;
    }

    std::vector<double> best, bestScore;
    for (Eigen::Index i = 0; i < N; ++i) {
        const Eigen::Index ti = tx[static_cast<std::size_t>(i)], ri = rx[static_cast<std::size_t>(i)];
        std::vector<double> family;
        double yMin = 0, yMax = 0;
        // Member j must keep ti's transmitter x and z, the same transmitter-to-receiver offset on
        // all three axes and the same antenna directions at both ends, so it differs only by a y
        // shift; pair i matches itself unless a compared value is NaN.
        for (Eigen::Index j = 0; j < 2 * N; ++j) {
            const Eigen::Index tj = tx[static_cast<std::size_t>(j)], rj = rx[static_cast<std::size_t>(j)];
            bool member = same(loc(tj, 0), loc(ti, 0)) && same(loc(tj, 2), loc(ti, 2));
            for (Eigen::Index c = 0; member && c < 3; ++c)
                member = same(loc(tj, c) - loc(rj, c), loc(ti, c) - loc(ri, c));
            if (!member || !sameRow(dir, tj, ti) || !sameRow(dir, rj, ri))
                continue;
            const double y = loc(tj, 1);
            yMin = family.empty() ? y : std::min(yMin, y);
            yMax = family.empty() ? y : std::max(yMax, y);
            // j % N + 1 folds a swapped slot back to its listed pair number: with N = 4, slot j =
            // 6 is pair 3.
            family.push_back(static_cast<double>(j % N + 1));
        }
        // With one member or none there is no copy to rank.
        if (family.size() <= 1)
            continue;

        Eigen::RowVector3d centre = Eigen::RowVector3d::Zero();
        for (const double p : family) {
            const auto r = static_cast<Eigen::Index>(p) - 1;
            centre += loc.row(tx[static_cast<std::size_t>(r)]) + loc.row(rx[static_cast<std::size_t>(r)]);
        }
        centre /= static_cast<double>(2 * family.size());
        const double d = (loc.row(ti) - loc.row(ri)).norm();
        // Compared key by key below; the negated keys make a shorter pair and a centre nearer the
        // origin rank higher.
        const std::vector<double> score = {static_cast<double>(family.size()), yMax - yMin, -d, -centre.norm()};

        bool replace = best.empty();
        // A key within tolerance or NaN passes to the next one; if every key ties, the earlier
        // family stays.
        for (std::size_t k = 0; !replace && k < score.size(); ++k) {
            const double diff = score[k] - bestScore[k];
            if (std::isnan(diff) || std::abs(diff) < kTolerance)
                continue;
            replace = diff > 0;
            break;
        }
        if (replace) {
            best = family;
            bestScore = score;
        }
    }
    if (best.empty())
        throw MatlabError("No pairs for knockknock found !");
    XMat<double> out(static_cast<Eigen::Index>(best.size()), 1);
    std::copy(best.begin(), best.end(), out.data());
    return out;
}
