/*
 * Scalar form of the axis-type conversion: each coordinate is wrapped in a 1x1x1 cube, the cube
 * version converts them, and the first element of each result is returned, with an index error if
 * any result is empty.
 */
#include "Algorithms/Online/Driver/OutputsSupport.h"
#include "Algorithms/Online/PostProcessing.h"

std::tuple<double, double, double> locationConvertAxisType(double fromType, double toType, double a, double b,
                                                           double c)
{
    const auto [A, B, C] = locationConvertAxisType(fromType, toType, cube3d<double>(1, 1, 1, a),
                                                   cube3d<double>(1, 1, 1, b), cube3d<double>(1, 1, 1, c));
    if (A.empty() || B.empty() || C.empty())
        throw MatlabError(OutputText::kIndexExceeds);
    return {A[0], B[0], C[0]};
}
