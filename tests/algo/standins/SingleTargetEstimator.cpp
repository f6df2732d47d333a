#include "algo/standins/PipelineStandIns.h"

namespace Xalgo {

// A rebuild fills a one-hypothesis delay table.
struct_TmpSingleTargetEst SingleTargetEstimator(const XMat<std::complex<double>>&, const XMat<double>&,
                                                const struct_Cfg&, struct_GeneratedData& data, const struct_C&,
                                                bool rebuild)
{
    PipelineStandIns::TheLog().calls[rebuild ? "SingleTargetEstimator.rebuild" : "SingleTargetEstimator"]++;
    if (rebuild) {
        // One zero delay per Tx/Rx pair and a single priority entry.
        data.SingleTargetEst.ts_mat = XMat<double>::Zero(data.Ants_Tx_Rx_Pairs.rows(), 1);
        data.SingleTargetEst.priority_vect = XMat<double>::Ones(1, 1);
    }
    return PipelineStandIns::TheLog().nextPipe;
}

}  // namespace Xalgo
