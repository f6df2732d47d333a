#include "Algorithms/Online/ImagingModel.h"

// Layered media are not modelled: without layers every point is inside.
XMat<double> isPointInInnerLayer(const XMat<double>& points, const CellArray<EmptyMatrix>& layers, bool)
{
    if (!layers.empty())
        return XMat<double>();
    return XMat<double>(points.rows(), 1, 1.0);
}
