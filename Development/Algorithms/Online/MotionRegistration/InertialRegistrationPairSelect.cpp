/*
 * Chooses, for each movement axis, which measured antenna pairs can be compared with which after
 * the array moves along that axis. Antenna positions are projected on the axis to get candidate
 * displacements. For each displacement, a pair matches another pair (read as given or backwards)
 * when both of its antennas, shifted by that displacement, land on the other pair's antennas and
 * share their antenna axes. The matching sets and their displacements fill slots chosen by mode.
 * OverrideSelectedPairs may then replace slots with pairs named by antenna numbers.
 */
#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "Algorithms/Online/MotionRegistration/RegistrationBlocks.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

// Positions and orientations match within this much, in antenna-position units.
constexpr double kTolerance = 1e-8;

// The axis as it stands in the no-pairs message: its components in brackets.
std::string axisText(const XMat<double>& axes, Eigen::Index a)
{
    std::ostringstream out;
    out << '[';
    for (Eigen::Index j = 0; j < axes.cols(); ++j)
        out << (j ? " " : "") << axes(a, j);
    out << ']';
    return out.str();
}

// Antenna number -> 0-based row, refused unless it names a row of every table.
Eigen::Index antennaRow(double number, Eigen::Index rows)
{
    // The negated test also refuses NaN; with 4 rows, 3 gives row 2, while 0, 4.5 or 5 are
    // refused.
    if (!(number >= 1) || number > static_cast<double>(rows) || number != std::floor(number))
        throw MatlabError("Expecting antenna numbers that are rows of Ants_Locations and of ants_array.xa_vecn, ya_vecn and za_vecn!!!");
    return static_cast<Eigen::Index>(number) - 1;
}

// True when each column of row r lies within kTolerance of row s plus the shift (no shift when it
// is null); a NaN in either row makes it false.
bool near(const XMat<double>& m, Eigen::Index r, Eigen::Index s, const double* shift)
{
    for (Eigen::Index j = 0; j < m.cols(); ++j)
        if (!(std::abs(m(r, j) - (m(s, j) + (shift ? shift[j] : 0))) < kTolerance))
            return false;
    return true;
}

// Distinct positive distances between the antennas' projections on u,
// ascending, near-equal neighbours merged.
std::vector<double> candidateDistances(const XMat<double>& locations, const XMat<double>& u)
{
    std::vector<double> proj;
    for (Eigen::Index r = 0; r < locations.rows(); ++r)
        proj.push_back(locations.row(r).dot(u.row(0)));
    std::sort(proj.begin(), proj.end());
    proj.erase(std::unique(proj.begin(), proj.end()), proj.end());
    std::vector<double> d;
    // Both orders of each pair give the same absolute distance, and the sort and unique below keep
    // one copy.
    for (const double a : proj)
        for (const double b : proj)
            if (std::abs(a - b) > 0)
                d.push_back(std::abs(a - b));
    std::sort(d.begin(), d.end());
    d.erase(std::unique(d.begin(), d.end()), d.end());
    std::vector<double> kept;
    // Each distance is compared with its predecessor in d, not with the last one kept, so a run of
    // near-equal values keeps only its first; a first value within kTolerance of zero is dropped.
    // E.g. projections 0, 1, 1+5e-9 and 3 give 5e-9, 1, 1+5e-9, 2-5e-9, 2, 3, of which 1, 2-5e-9
    // and 3 stay.
    for (std::size_t k = 0; k < d.size(); ++k)
        if (d[k] - (k == 0 ? 0.0 : d[k - 1]) > kTolerance)
            kept.push_back(d[k]);
    return kept;
}

// Smallest pair index measured as [t, r], else as [r, t].
double findPair(const XMat<double>& pairs, double t, double r)
{
    // The stated orientation is searched over all pairs first, so a pair measured both ways
    // returns its [t, r] index; matching is exact. E.g. pairs [2 1; 1 2] with t=1, r=2 give 2.
    for (const bool swapped : {false, true})
        for (Eigen::Index p = 0; p < pairs.rows(); ++p)
            if (pairs(p, 0) == (swapped ? r : t) && pairs(p, 1) == (swapped ? t : r))
                return static_cast<double>(p + 1);
    throw MatlabError("OverrideSelectedPairs names a pair that is not measured!!!");
}

XMat<double> overridePairs(const XMat<double>& pairs, const XMat<double>& O)
{
    // Each row [t1 r1 t2 r2] becomes the 1-based pair indices of [t1 r1] and [t2 r2].
    if (O.cols() != 4)
        throw MatlabError("Expecting OverrideSelectedPairs rows of four antenna numbers!!!");
    XMat<double> S(O.rows(), 2);
    for (Eigen::Index i = 0; i < O.rows(); ++i) {
        S(i, 0) = findPair(pairs, O(i, 0), O(i, 1));
        S(i, 1) = findPair(pairs, O(i, 2), O(i, 3));
    }
    return S;
}

} // namespace

struct_PairSelect InertialRegistrationPairSelect(const XMat<double>& pairs, double mode, const struct_Cfg& Cfg,
                                                 const struct_GeneratedData& gd)
{
    const XMat<double>& axes = Cfg.InertialRegistration.movement_axes;
    const XMat<double>& L = gd.Ants_Locations;
    const struct_ants_array& aa = gd.ants_array;
    const Eigen::Index N = axes.rows(), P = pairs.rows();
    if ((N > 0 && axes.cols() != 3) || (L.size() != 0 && L.cols() != 3) || (P > 0 && pairs.cols() < 2))
        throw MatlabError("Expecting movement axes, antenna locations and pairs of three and two columns!!!");
    if (aa.xa_vecn.rows() != aa.ya_vecn.rows() || aa.xa_vecn.rows() != aa.za_vecn.rows())
        throw MatlabError("Expecting the antenna axes of every antenna!!!");
    // One row per antenna with its x, y and z axis vectors side by side, so near(V, ...) compares
    // the antennas' orientations.
    XMat<double> V(aa.xa_vecn.rows(), aa.xa_vecn.cols() + aa.ya_vecn.cols() + aa.za_vecn.cols());
    V << aa.xa_vecn, aa.ya_vecn, aa.za_vecn;
    // Antenna numbers must be rows of both tables, hence the smaller row count.
    const Eigen::Index antennas = std::min(L.rows(), V.rows());
    // allPairs: the pairs, then the same pairs read backwards; 0-based antenna rows.
    std::vector<std::array<Eigen::Index, 2>> all(static_cast<std::size_t>(2 * P));
    for (Eigen::Index p = 0; p < P; ++p) {
        const Eigen::Index t = antennaRow(pairs(p, 0), antennas), r = antennaRow(pairs(p, 1), antennas);
        all[static_cast<std::size_t>(p)] = {t, r};
        all[static_cast<std::size_t>(p + P)] = {r, t};
    }

    struct_PairSelect ps;
    for (Eigen::Index a = 0; a < N; ++a) {
        const XMat<double> u = axes.row(a);
        const auto A = static_cast<std::uint64_t>(a + 1);
        ps.pairs_delta_values(A) = XMat<double>();
        ps.pairs_to_compare(A) = CellArray<XMat<double>>();
        std::uint64_t slot = 1;
        for (const double delta : candidateDistances(L, u)) {
            const double shift[3] = {delta * u(0, 0), delta * u(0, 1), delta * u(0, 2)};
            std::vector<std::array<double, 2>> S;
            for (Eigen::Index p = 0; p < P; ++p) {
                const auto [t, r] = all[static_cast<std::size_t>(p)];
                // q runs over every pair in both readings; q % P maps a backward entry to its pair
                // number.
                for (Eigen::Index q = 0; q < 2 * P; ++q) {
                    const auto [tq, rq] = all[static_cast<std::size_t>(q)];
                    // Both antennas of the other pair must sit where t and r land after the shift,
                    // with the same antenna axes as t and r.
                    if (near(L, tq, t, shift) && near(L, rq, r, shift) && near(V, tq, t, nullptr) &&
                        near(V, rq, r, nullptr))
                        S.push_back({static_cast<double>(p + 1), static_cast<double>(q % P + 1)});
                }
            }
            if (S.empty())
                continue;
            XMat<double> set(static_cast<Eigen::Index>(S.size()), 2);
            for (std::size_t i = 0; i < S.size(); ++i)
                set.row(static_cast<Eigen::Index>(i)) << S[i][0], S[i][1];
            ps.pairs_delta_values(A)(static_cast<Eigen::Index>(slot)) = delta;
            ps.pairs_to_compare(A)(slot) = set;
            // Mode 0 gives each delta that has a set its own slot; 1 keeps only the first
            // (smallest); 2, and any value not listed, overwrites slot 1 and so keeps the last; 3
            // puts the first in slot 1 and overwrites slot 2 with each later one.
            if (mode == 0)
                ++slot;
            else if (mode == 1)
                break;
            else if (mode == 2)
                slot = 1;
            else if (mode == 3)
                slot = std::min<std::uint64_t>(2, slot + 1);
        }
        if (ps.pairs_delta_values(A).size() == 0)
            throw MatlabError(("No pairs for registration found for movement direction " + axisText(axes, a)).c_str());
    }

    const auto& O = Cfg.InertialRegistration.OverrideSelectedPairs;
    // Overrides need an entry for each axis and each filled slot; an empty entry keeps the
    // computed set.
    if (!O.empty() && !ps.pairs_to_compare.empty())
        for (std::uint64_t a = 1; a <= static_cast<std::uint64_t>(N); ++a) {
            CellArray<XMat<double>>& slots = ps.pairs_to_compare(a);
            for (std::uint64_t k = 1; k <= slots.size(); ++k) {
                if (a > O.size() || k > O(a).size())
                    throw MatlabError("Expecting OverrideSelectedPairs for every movement axis and pair set!!!");
                if (O(a)(k).size() != 0)
                    slots(k) = overridePairs(pairs, O(a)(k));
            }
        }
    return ps;
}
