#pragma once

#include "algo/standins/PipelineStandIns.h"
#include "Core/Algo/Source/SignalChain.h"

namespace PipelineStandIns {

// What an image pipeline does to the measurements before its stand-in
// answers: remember the leakage record, scribble over every S_mat.
inline void SeeMeasurements(Xalgo::XMat<Xalgo::struct_Measurements>& measurements)
{
    const Xalgo::XMat<double> l = Xalgo::findMeasurementWithTag(measurements, "Leakage", Xalgo::XMat<double>(), false);
    if (l.size() == 1)
        TheLog().leakageSeen = measurements(static_cast<Eigen::Index>(l(0)) - 1).S_mat;
    for (Eigen::Index k = 0; k < measurements.size(); ++k)
        measurements(k).S_mat.setConstant(TheLog().scribble);
}

}  // namespace PipelineStandIns
