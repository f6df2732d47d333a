/*
 * Turns grid coordinates into 1-based fractional cube positions, (grid - origin) / step + 1
 * snapped to resolution: 0.5 with origin 0 and step 0.25 gives 3.
 */
#include "Algorithms/Online/MotionRegistration/PanFrames.h"
#include "Algorithms/Runtime/Bsxfun.h"

XMat<double> scaleGrid(const XMat<double>& grid, const XMat<double>& origin, const XMat<double>& step,
                       double resolution)
{
    XMat<double> T = bsxfun(bsxfun_rdivide, bsxfun(bsxfun_minus, grid, origin), step);
    T.array() += 1.0;
    snapToResolution(T, resolution);
    return T;
}
