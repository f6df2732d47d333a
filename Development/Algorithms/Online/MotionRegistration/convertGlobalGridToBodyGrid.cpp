/*
 * Inverts the body-to-global mapping. The pose location is subtracted from every point, x and y
 * are rotated by the negative of RotationAngle_XY, z is kept, and the result is snapped to the
 * minimum resolution.
 */
#include <cmath>

#include "Algorithms/Online/MotionRegistration/PanFrames.h"
#include "Algorithms/Runtime/Bsxfun.h"

XMat<double> convertGlobalGridToBodyGrid(const XMat<double>& grid, const struct_body_coordinates& pose,
                                         const struct_Cfg& Cfg)
{
    const double r = minimumResolution(Cfg);
    requirePointList(grid);
    // Without a known location there is no body frame to map into.
    if (pose.Location.size() == 0)
        return XMat<double>();
    const XMat<double> D = bsxfun(bsxfun_minus, grid, pose.Location);
    const double c = std::cos(pose.RotationAngle_XY);
    const double s = std::sin(pose.RotationAngle_XY);
    XMat<double> out(D.rows(), 3);
    for (Eigen::Index i = 0; i < D.rows(); ++i) {
        const double dx = D(i, 0), dy = D(i, 1), dz = D(i, 2);
        // Transposed rotation of the forward map, so a point converted there and back returns to
        // its body coordinates up to snapping.
        out(i, 0) = dx * c + dy * s;
        out(i, 1) = dy * c - dx * s;
        out(i, 2) = dz;
    }
    snapToResolution(out, r);
    return out;
}
