/*
 * Appends a trajectory section, given relative to its start, to the stored trajectory. Rows after
 * lastValidTarjectoryIndex are dropped, the gap is filled with copies of the last kept position,
 * and the new rows are shifted by that position. The index advances only when a motion ends, so
 * until then each call replaces the previous provisional tail.
 */
#include <cmath>

#include "Algorithms/Online/MotionRegistration/RegistrationBlocks.h"
#include "Algorithms/Runtime/MatlabError.h"

std::tuple<struct_regState&, XMat<double>> setTrajectoryVect(const XMat<double>& trajectory, double gap,
                                                             struct_regState& regState)
{
    XMat<double>& T = regState.Trajectory;
    const double last = regState.lastValidTarjectoryIndex;
    if (trajectory.size() != 0 && trajectory.cols() != 3)
        throw MatlabError("Expecting a trajectory of x, y and z columns!!!");
    if (T.size() != 0 && (last < 0 || last > static_cast<double>(T.rows()) || last != std::floor(last) ||
                          T.cols() != 3))
        throw MatlabError("Expecting the last valid trajectory index within the trajectory!!!");
    XMat<double> lastPosition(1, 3, 0.0);
    // keep = 2, gap = 2 and 3 new rows give 7 rows: 2 kept, 2 copies of row 2, and 3 new rows
    // offset by row 2. With no kept rows the offset is zero.
    const auto keep = T.size() == 0 ? Eigen::Index(0) : static_cast<Eigen::Index>(last);
    if (keep > 0)
        lastPosition = T.row(keep - 1);
    // A gap that is no number (a section without a start) counts as none.
    const auto copies = std::isnan(gap) || gap < 1 ? Eigen::Index(0) : static_cast<Eigen::Index>(gap);
    XMat<double> out(keep + copies + trajectory.rows(), 3);
    if (keep > 0)
        out.topRows(keep) = T.topRows(keep);
    for (Eigen::Index r = 0; r < copies; ++r)
        out.row(keep + r) = lastPosition;
    for (Eigen::Index r = 0; r < trajectory.rows(); ++r)
        out.row(keep + copies + r) = trajectory.row(r) + lastPosition;
    T = out;
    if (regState.GlobalMotionDetect.endMotion)
        regState.lastValidTarjectoryIndex = std::max(last, static_cast<double>(T.rows()));
    regState.TrajectoryUpdateFlag = true;
    return {regState, lastPosition};
}
