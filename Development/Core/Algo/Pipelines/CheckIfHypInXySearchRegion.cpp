/*
 * Sets a hypothesis to 1 if it lies in the rectangle. Otherwise it is 1 if the line through it,
 * perpendicular to its direction from the rectangle's centre, crosses the rectangle, and 0 if not.
 * The result has x's shape.
 */
#include "Core/Algo/Pipelines/PipelineSteps.h"

namespace Xalgo {

XMatD CheckIfHypInXySearchRegion(const XMatD& x, const XMatD& y, const XMatD& region)
{
    if (region.size() < 4)
        error("The XY search region needs four values [xmin xmax ymin ymax], it has " +
              std::to_string(region.size()));
    if (y.size() != x.size())
        error("The hypotheses' x and y differ in size");
    const double xmin = region(0), xmax = region(1), ymin = region(2), ymax = region(3);
    const double cx = (xmin + xmax) / 2, cy = (ymin + ymax) / 2;
    XMatD result = XMatD::Zero(x.rows(), x.cols());
    for (Eigen::Index i = 0; i < x.size(); ++i) {
        const double dx = x(i) - cx, dy = y(i) - cy;
        if (x(i) >= xmin && x(i) <= xmax && y(i) >= ymin && y(i) <= ymax) {
            result(i) = 1.0;
        } else if (dx == 0) {
            result(i) = ymin <= y(i) && y(i) <= ymax ? 1.0 : 0.0;
        } else if (dy == 0) {
            result(i) = xmin <= x(i) && x(i) <= xmax ? 1.0 : 0.0;
        } else {
            // Only the rectangle's left and right edges are tested.
            const double m = -1.0 / (dy / dx);
            const double b = y(i) - m * x(i);
            // m is that perpendicular's slope. Example: region [0 2 0 2] and point (3,2) give m =
            // -2 and b = 8. The line's y is 8 at xmin and 4 at xmax, both above 2, so the result
            // is 0.
            const double y1 = m * xmin + b, y2 = m * xmax + b;
            result(i) = (ymin <= y2 && y2 <= ymax) || (ymin <= y1 && y1 <= ymax) ? 1.0 : 0.0;
        }
    }
    return result;
}

}  // namespace Xalgo
