/*
 * Turns the configured knock-knock pair sets, or an automatically chosen family when none are
 * configured, into 1-based rows of GeneratedData.Ants_Tx_Rx_Pairs per set and an x y z location
 * per set. A configured couple matches a measured pair in either order, and a set's location is
 * the mean of its couples' midpoints. An automatic family becomes one set per pair, each placed at
 * that pair's midpoint.
 */
#include <sstream>
#include <string>

#include "Algorithms/Online/KnockKnock/KnockKnockChecks.h"
#include "Algorithms/Online/KnockKnock/KnockKnockStages.h"

namespace {

// The couple as it stands in the not-found message: "[3 7]".
std::string coupleText(double a, double b)
{
    std::ostringstream out;
    out << '[' << a << ' ' << b << ']';
    return out.str();
}

// First row measured as (a, b) or as (b, a), -1 when neither.
Eigen::Index firstRowOf(const XMat<double>& pairs, double a, double b)
{
    // Exact comparison; the first match wins.
    for (Eigen::Index r = 0; r < pairs.rows(); ++r)
        if ((pairs(r, 0) == a && pairs(r, 1) == b) || (pairs(r, 0) == b && pairs(r, 1) == a))
            return r;
    return -1;
}

} // namespace

struct_PairSelect Knockknock_SelectPairs(const XMat<double>& pairs, const struct_Cfg& Cfg,
                                         const struct_GeneratedData& GeneratedData)
{
    using KnockKnockChecks::rowOf;
    struct_PairSelect result{EmptyMatrix()};
    const XMat<double>& sets = Cfg.Knockknock.Pairs;
    const XMat<double>& loc = GeneratedData.Ants_Locations;
    if (loc.size() != 0 && loc.cols() != 3)
        throw MatlabError("Expecting GeneratedData.Ants_Locations of three columns");

    if (sets.rows() >= 1 && sets.cols() >= 1) {
        if (pairs.rows() > 0 && pairs.cols() < 2)
            throw MatlabError("Expecting GeneratedData.Ants_Tx_Rx_Pairs of two columns");
        // Each Cfg row lists couples as a b a b ...; an odd last column is ignored, so [1 2 3 4 5]
        // gives couples (1,2) and (3,4).
        const Eigen::Index nS = sets.rows(), nP = sets.cols() / 2;
        result.PairIndexPerSet = XMat<double>(nS, nP, 0.0);
        result.SetLocation = XMat<double>(nS, 3, 0.0);
        for (Eigen::Index s = 0; s < nS; ++s)
            for (Eigen::Index p = 0; p < nP; ++p) {
                const double a = sets(s, 2 * p), b = sets(s, 2 * p + 1);
                const Eigen::Index r = firstRowOf(pairs, a, b);
                // Also reached for every couple when no pairs are measured.
                if (r < 0)
                    throw MatlabError(("Knockknock: Pair " + coupleText(a, b) +
                                       " not found in data (check Cfg.Knockknock.Pairs)")
                                          .c_str());
                result.PairIndexPerSet(s, p) = static_cast<double>(r + 1);
                const char* what = "the antenna numbers of Cfg.Knockknock.Pairs to be rows of Ants_Locations";
                const Eigen::Index ra = rowOf(a, loc.rows(), what), rb = rowOf(b, loc.rows(), what);
                const XMat<double> midpoint = (loc.row(ra) + loc.row(rb)) / 2.0;
                // Averaging midpoints: couples centred at (0,0,0) and (0,2,0) put the set at
                // (0,1,0).
                result.SetLocation.row(s) += midpoint / static_cast<double>(nP);
            }
        return result;
    }

    const XMat<double> B = Knockknock_AutoSelectPairs(pairs, Cfg, GeneratedData);
    const Eigen::Index n = B.size();
    result.PairIndexPerSet = XMat<double>(n, 1);
    result.SetLocation = XMat<double>(n, 3);
    for (Eigen::Index k = 0; k < n; ++k) {
        // Knockknock_AutoSelectPairs has already checked each pair's antennas against the
        // Ants_Locations rows, so these indices are not checked again.
        const Eigen::Index r = static_cast<Eigen::Index>(B.data()[k]) - 1;
        result.PairIndexPerSet(k, 0) = B.data()[k];
        const Eigen::Index tx = static_cast<Eigen::Index>(pairs(r, 0)) - 1, rx = static_cast<Eigen::Index>(pairs(r, 1)) - 1;
        result.SetLocation.row(k) = 0.5 * loc.row(tx) + 0.5 * loc.row(rx);
    }
    return result;
}
