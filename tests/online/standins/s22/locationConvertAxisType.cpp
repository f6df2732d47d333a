#include "Algorithms/Online/PostProcessing.h"
#include "online/standins/StandIns.h"

#include <cmath>

#include "Algorithms/Runtime/MatlabError.h"

namespace {

using Cube = cube3d<double>;
using Three = std::tuple<Cube, Cube, Cube>;

// For type 2, a = 0, b = 0, c = 5 gives (0, 0, 5): the range lies along z when both angles are
// zero.
Three toCartesian(double from, const Cube& a, const Cube& b, const Cube& c)
{
    if (from == 1)
        return {a, b, c};
    Cube x = a, y = b, z = c;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (from == 2) {
            x[k] = c[k] * std::sin(a[k]);
            y[k] = c[k] * std::cos(a[k]) * std::sin(b[k]);
            z[k] = c[k] * std::cos(a[k]) * std::cos(b[k]);
        } else {
            x[k] = b[k] * std::cos(a[k]);
            y[k] = b[k] * std::sin(a[k]);
            z[k] = c[k];
        }
    }
    return {x, y, z};
}

// Inverts toCartesian; for type 2, (0, 0, 5) gives r = 5, asin(0) = 0 and atan2(0, 5) = 0, which
// returns (0, 0, 5).
Three fromCartesian(double to, const Cube& x, const Cube& y, const Cube& z)
{
    if (to == 1)
        return {x, y, z};
    Cube a = x, b = y, c = z;
    for (std::size_t k = 0; k < x.size(); ++k) {
        const double rxy = std::hypot(x[k], y[k]);
        if (to == 2) {
            const double r = std::sqrt(x[k] * x[k] + y[k] * y[k] + z[k] * z[k]);
            // A point at the origin would divide by zero, so its first angle is set to 0.
            a[k] = r == 0 ? 0 : std::asin(x[k] / r);
            b[k] = std::atan2(y[k], z[k]);
            c[k] = r;
        } else {
            a[k] = std::atan2(y[k], x[k]);
            b[k] = rxy;
            c[k] = z[k];
        }
    }
    return {a, b, c};
}

} // namespace

std::tuple<cube3d<double>, cube3d<double>, cube3d<double>> locationConvertAxisType(double fromType, double toType,
                                                                                   const cube3d<double>& c1,
                                                                                   const cube3d<double>& c2,
                                                                                   const cube3d<double>& c3)
{
    StandIns::record("locationConvertAxisType");
    // Types above 3 raise; equal types return copies of the cubes without converting.
    if (fromType > 3 || toType > 3)
        throw MatlabError("Unknown axis conversion type.");
    if (fromType == toType)
        return {c1, c2, c3};
    const auto [x, y, z] = toCartesian(fromType, c1, c2, c3);
    return fromCartesian(toType, x, y, z);
}
