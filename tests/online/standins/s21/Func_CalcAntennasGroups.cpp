#include "Algorithms/Online/ImagingModel.h"
#include "online/standins/StandIns.h"

CellArray<struct_groups> Func_CalcAntennasGroups(const struct_GeneratedData& GeneratedData, const XMat<double>&,
                                                 double, double, bool, const struct_Grouping&)
{
    StandIns::record("Func_CalcAntennasGroups");
    struct_groups all;
    all.Tag = "all";
    all.pairs = GeneratedData.Ants_Tx_Rx_Pairs;
    // org_pairs_ind is a 1 x n row of 1-based positions, so for 6 pairs it holds 1 to 6 and group
    // pair k maps to row k of the full list.
    all.org_pairs_ind = XMat<double>(1, GeneratedData.Ants_Tx_Rx_Pairs.rows());
    for (Eigen::Index k = 0; k < all.org_pairs_ind.size(); ++k)
        all.org_pairs_ind.data()[k] = static_cast<double>(k + 1);
    return {all};
}
