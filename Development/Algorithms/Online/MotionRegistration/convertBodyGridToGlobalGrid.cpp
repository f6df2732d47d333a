/*
 * Holds the helpers for resolution snapping and point-list checks that the other conversions
 * share. It also maps body-frame points to global coordinates by rotating x and y about z by the
 * pose's RotationAngle_XY and then adding the location. Every result is rounded to multiples of
 * the configured minimum resolution.
 */
#include <cmath>

#include "Algorithms/Online/MotionRegistration.h"
#include "Algorithms/Online/MotionRegistration/PanFrames.h"
#include "Algorithms/Runtime/MatlabError.h"

void snapToResolution(XMat<double>& values, double resolution)
{
    if (!(resolution > 0))
        throw MatlabError("Expecting a positive minimum resolution!!!");
    for (Eigen::Index k = 0; k < values.size(); ++k)
        values.data()[k] = std::round(values.data()[k] / resolution) * resolution;
}

double minimumResolution(const struct_Cfg& Cfg)
{
    const double r = Cfg.PanCombiner.minimum_resolution;
    if (!(r > 0))
        throw MatlabError("Expecting a positive minimum resolution!!!");
    return r;
}

void requirePointList(const XMat<double>& grid)
{
    if (grid.cols() < 3)
        throw MatlabError("Expecting a point list with x, y and z columns!!!");
}

XMat<double> convertBodyGridToGlobalGrid(const XMat<double>& grid, const struct_body_coordinates& pose,
                                         const struct_Cfg& Cfg)
{
    const double r = minimumResolution(Cfg);
    requirePointList(grid);
    // A missing location, or missing trailing components, read as 0.
    double L[3] = {0, 0, 0};
    for (Eigen::Index k = 0; k < 3 && k < pose.Location.size(); ++k)
        L[k] = pose.Location.data()[k];
    const double c = std::cos(pose.RotationAngle_XY);
    const double s = std::sin(pose.RotationAngle_XY);
    XMat<double> out(grid.rows(), 3);
    for (Eigen::Index i = 0; i < grid.rows(); ++i) {
        const double x = grid(i, 0), y = grid(i, 1), z = grid(i, 2);
        out(i, 0) = (x * c + L[0]) - y * s;
        out(i, 1) = (x * s + L[1]) + y * c;
        out(i, 2) = z + L[2];
    }
    // Snapping also clears rounding residue: at an angle of π/2, point (1, 0, 0) gives x =
    // cos(π/2) ≈ 6e-17, which becomes 0.
    snapToResolution(out, r);
    return out;
}
