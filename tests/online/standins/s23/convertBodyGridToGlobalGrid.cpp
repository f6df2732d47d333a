#include "Algorithms/Online/MotionRegistration.h"
#include "online/standins/StandIns.h"

#include <cmath>

XMat<double> convertBodyGridToGlobalGrid(const XMat<double>& grid, const struct_body_coordinates& pose,
                                         const struct_Cfg& Cfg)
{
    StandIns::record("convertBodyGridToGlobalGrid", &Cfg);
    const double r = pose.RotationAngle_XY;
    XMat<double> out = grid;
    for (Eigen::Index i = 0; i < grid.rows(); ++i) {
        const double x = grid(i, 0), y = grid(i, 1);
        // With angle π/2 and location 0, the row (1, 0, z) maps to (0, 1, z); the grid needs at
        // least three columns.
        out(i, 0) = x * std::cos(r) - y * std::sin(r) + pose.Location.data()[0];
        out(i, 1) = x * std::sin(r) + y * std::cos(r) + pose.Location.data()[1];
        out(i, 2) = grid(i, 2) + pose.Location.data()[2];
    }
    return out;
}
