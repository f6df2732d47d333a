#include <cmath>

#include "Algorithms/Online/MotionRegistration.h"

namespace {

// A component beyond this magnitude marks a position that is not used.
constexpr double kPositionBound = 1000;

// Three components within the bound; NaN does not exceed it.
bool usablePosition(const XMat<double>& d)
{
    if (d.size() != 3)
        return false;
    for (Eigen::Index k = 0; k < 3; ++k)
        if (std::abs(d.data()[k]) > kPositionBound)
            return false;
    return true;
}

} // namespace

struct_iState& updateCurrentLocation(struct_iState& iState, const struct_online_imaging_input& input,
                                     const struct_Cfg& Cfg)
{
    const struct_changeCoordinates& P = input.Position;
    const XMat<double>& d = P.Displacement_XYZ;
    if (!usablePosition(d)) {
        iState.Delta_XYZ = d;
        return iState;
    }
    struct_body_coordinates& pose = iState.Coordinates;
    // The rotation changes first, so a relative step turns with the new angle.
    pose.RotationAngle_XY = P.RotationAngle_XY;
    // A location of other than three values (never set here) counts as unknown.
    const bool known = pose.Location.size() == 3;
    if (P.isRelative) {
        if (known) {
            const XMat<double> step = d.reshaped(1, 3);
            pose.Location = convertBodyGridToGlobalGrid(step, pose, Cfg);
        } else {
            pose.Location = XMat<double>(1, 3, 0.0);
        }
        iState.Delta_XYZ = d;
        return iState;
    }
    if (known) {
        XMat<double> delta = pose.Location;
        for (Eigen::Index k = 0; k < 3; ++k)
            delta.data()[k] = d.data()[k] - pose.Location.data()[k];
        iState.Delta_XYZ = delta;
    } else {
        iState.Delta_XYZ = d;
    }
    pose.Location = d;
    return iState;
}
