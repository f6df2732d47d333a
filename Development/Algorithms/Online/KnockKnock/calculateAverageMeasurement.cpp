/*
 * Averages the real part of S_mat_td over the measurements that positions names, summing from the
 * first and dividing by their count.
 */
#include "Algorithms/Online/KnockKnock/KnockKnockStages.h"

XMat<double> calculateAverageMeasurement(const XMat<struct_avgMeasurements>& measurements,
                                         const XMat<double>& positions)
{
    const Eigen::Index n = positions.size();
    XMat<double> S(measurements(static_cast<Eigen::Index>(positions.data()[0])).S_mat_td.real());
    for (Eigen::Index i = 1; i < n; ++i)
        S += measurements(static_cast<Eigen::Index>(positions.data()[i])).S_mat_td.real();
    return XMat<double>(S / static_cast<double>(n));
}
