/*
 * Splits the transmit/receive pair table into groups, each holding a Tag, its pairs and their
 * 1-based original row numbers. Func_CalcAntennasGroups dispatches on the truncated
 * flag_grouping_method. Method 0 puts every pair in one "All" group. Methods 5 and 6 group pairs
 * by the polarization class of their antennas, with 5 adding a cross group "Pol12" and 6 leaving
 * cross pairs out. Any other method throws; the medium and symmetry arguments are passed along but
 * not read.
 */
#include <cmath>

#include "Algorithms/Online/ImagingModel.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

// Appends a pair and its row number; the single group keeps its numbers in a
// column, the polarization groups in a row.
void append(struct_groups& g, double k, double tx, double rx, bool asColumn)
{
    // m is the current pair count; conservativeResize keeps the earlier entries while adding one
    // row.
    const Eigen::Index m = g.pairs.rows();
    g.pairs.conservativeResize(m + 1, 2);
    g.pairs(m, 0) = tx;
    g.pairs(m, 1) = rx;
    if (asColumn)
        g.org_pairs_ind.conservativeResize(m + 1, 1);
    else
        g.org_pairs_ind.conservativeResize(1, m + 1);
    // Writing through data()[m] works for both shapes, since a one-row or one-column matrix stores
    // its entries consecutively.
    g.org_pairs_ind.data()[m] = k;
}

struct_groups tagged(const char* tag)
{
    struct_groups g;
    g.Tag = tag;
    return g;
}

} // namespace

CellArray<struct_groups> CalcAllInOneGroup(const struct_GeneratedData& GeneratedData, const XMat<double>&, double,
                                           double, bool)
{
    const XMat<double>& pairs = GeneratedData.Ants_Tx_Rx_Pairs;
    struct_groups all = tagged("All");
    for (Eigen::Index k = 0; k < pairs.rows(); ++k)
        append(all, static_cast<double>(k + 1), pairs(k, 0), pairs(k, 1), true);
    return CellArray<struct_groups>{all};
}

CellArray<struct_groups> CalcAntennasPolarizationGroups(const struct_GeneratedData& GeneratedData,
                                                        const XMat<double>&, double, double, bool crossPolarization,
                                                        bool)
{
    const XMat<double>& xa = GeneratedData.ants_array.xa_vecn;
    std::vector<int> polarization(static_cast<std::size_t>(xa.rows()));
    for (Eigen::Index j = 0; j < xa.rows(); ++j) {
        // Classes are relative to the first antenna's axis; with no columns d is 0 and every
        // antenna falls in class 2.
        const double d = xa.cols() == 0 ? 0.0 : xa.row(j).dot(xa.row(0));
        // The threshold is cos 45 degrees: for unit axes, one at 90 degrees to antenna 1 gives d =
        // 0 (class 2), one at 30 degrees gives about 0.866 (class 1).
        polarization[j] = std::abs(d) < 0.7071067811865476 ? 2 : 1;
    }
    // Pol11 and Pol22 are returned even when no pair falls in them.
    CellArray<struct_groups> groups{tagged("Pol11"), tagged("Pol22")};
    if (crossPolarization)
        groups(3) = tagged("Pol12");
    // Maps (transmit class, receive class) to a group: 1-1 gives 1, 2-2 gives 2, and a mixed pair
    // gives 3.
    static const int table[2][2] = {{1, 3}, {3, 2}};
    const XMat<double>& pairs = GeneratedData.Ants_Tx_Rx_Pairs;
    for (Eigen::Index k = 0; k < pairs.rows(); ++k) {
        // Antenna numbers are truncated, so 2.7 is antenna 2, and the truncated values are what
        // the groups store.
        const double tx = std::trunc(pairs(k, 0));
        const double rx = std::trunc(pairs(k, 1));
        if (!(tx >= 1 && rx >= 1 && tx <= static_cast<double>(xa.rows()) && rx <= static_cast<double>(xa.rows())))
            throw MatlabError("CalcAntennasPolarizationGroups: a pair names an antenna without an x axis in "
                              "ants_array.xa_vecn");
        const int g = table[polarization[static_cast<std::size_t>(tx) - 1] - 1]
                           [polarization[static_cast<std::size_t>(rx) - 1] - 1];
        if (g == 3 && !crossPolarization)
            continue;
        append(groups(static_cast<std::uint64_t>(g)), static_cast<double>(k + 1), tx, rx, false);
    }
    return groups;
}

CellArray<struct_groups> Func_CalcAntennasGroups(const struct_GeneratedData& GeneratedData,
                                                 const XMat<double>& medium_center, double medium_radius,
                                                 double symmetric_antennas_err_frac, bool flag,
                                                 const struct_Grouping& Grouping)
{
    const double method = std::trunc(Grouping.flag_grouping_method);
    if (method == 0)
        return CalcAllInOneGroup(GeneratedData, medium_center, medium_radius, symmetric_antennas_err_frac, flag);
    if (method == 5 || method == 6)
        return CalcAntennasPolarizationGroups(GeneratedData, medium_center, medium_radius,
                                              symmetric_antennas_err_frac, method == 5, flag);
    throw MatlabError("Invalid flag_grouping_method");
}
