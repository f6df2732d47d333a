/*
 * Narrows the array's symmetric groups to the pairs that were actually measured. For each group,
 * the rows of Pairs whose key matches one of the group's pairs are collected in group order. A
 * group with no measured pair is dropped. The others are copied with org_pairs_ind set to those
 * 1-based rows and pairs taken from the measured rows. The result is a 1 x k cell array.
 */
#include <vector>

#include "Algorithms/Online/MeasurementPreprocessing.h"
#include "Algorithms/Runtime/MatlabError.h"

CellArray<struct_emp_sym_groups> onlineUpdateArraySymmetricGroups(const XMat<double>& Pairs,
                                                                  const CellArray<struct_emp_sym_groups>& groups)
{
    // Pairs must be an R x 2 matrix with at least one row.
    if (Pairs.rows() < 1 || Pairs.cols() != 2)
        throw MatlabError("Expecting at least one valid pair");
    const XMat<double> keys = MapPairsToKey(Pairs);

    CellArray<struct_emp_sym_groups> kept;
    for (const struct_emp_sym_groups& group : groups) {
        const XMat<double> groupKeys = MapPairsToKey(group.pairs);
        // Measured rows in the order of the group's pairs; a pair measured both
        // ways contributes both rows.
        std::vector<Eigen::Index> rows;
        for (Eigen::Index j = 0; j < groupKeys.size(); ++j)
            for (Eigen::Index i = 0; i < keys.size(); ++i)
                if (keys(i, 0) == groupKeys.data()[j])
                    rows.push_back(i);
        if (rows.empty())
            continue;
        // Indexing one past the end appends a new group, which the next line fills from the source
        // group.
        struct_emp_sym_groups& g = kept(kept.size() + 1);
        g = group;
        g.org_pairs_ind = XMat<double>(static_cast<Eigen::Index>(rows.size()), 1);
        g.pairs = XMat<double>(static_cast<Eigen::Index>(rows.size()), 2);
        for (std::size_t k = 0; k < rows.size(); ++k) {
            // Stored 1-based, which is how onlineGroupLeakage and onlineLeakageSubtraction read
            // these rows.
            g.org_pairs_ind(static_cast<Eigen::Index>(k), 0) = static_cast<double>(rows[k] + 1);
            g.pairs.row(static_cast<Eigen::Index>(k)) = Pairs.row(rows[k]);
        }
    }
    kept.rows = 1;
    kept.cols = kept.size();
    return kept;
}
