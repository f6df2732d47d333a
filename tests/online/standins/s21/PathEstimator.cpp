#include "Algorithms/Online/ImagingModel.h"
#include "online/standins/StandIns.h"

// One zero delay per pair and point.
struct_local_pair_to_voxel_path PathEstimator(double, double Npoints, const XMat<double>&, const XMat<double>&,
                                              const XMat<double>&, const struct_Cfg& Cfg,
                                              const struct_GeneratedData& GeneratedData, const struct_C&,
                                              const struct_TargetModel&)
{
    StandIns::record("PathEstimator", &Cfg);
    struct_local_pair_to_voxel_path path;
    // Rows follow the pair list and columns follow Npoints cut to a whole count, so 6 pairs and
    // Npoints 100 give a 6 x 100 matrix.
    path.Ts_pair_to_voxel = XMat<double>::Zero(GeneratedData.Ants_Tx_Rx_Pairs.rows(), static_cast<Eigen::Index>(Npoints));
    return path;
}
