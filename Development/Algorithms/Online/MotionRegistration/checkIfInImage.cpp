#include "Algorithms/Online/MotionRegistration/PanFrames.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

// Slack of the box faces, so points computed onto a face stay inside.
constexpr double kBoxTolerance = 2.220446049250313e-16;

} // namespace

std::tuple<bool, XMat<bool>, XMat<bool>> checkIfInImage(const struct_cur_pan_image_corners& corners,
                                                        const XMat<double>& points, const struct_Cfg&)
{
    requirePointList(points.size() == 0 ? XMat<double>(0, 3) : points);
    if (corners.min.size() != 3 || corners.max.size() != 3)
        throw MatlabError("Expecting box corners of three values each!!!");
    const Eigen::Index n = points.rows();
    XMat<bool> inside(n, 1, false);
    XMat<bool> outside(n, 1, true);
    bool any = false;
    for (Eigen::Index i = 0; i < n; ++i) {
        bool in = true;
        for (int j = 0; j < 3 && in; ++j) {
            const double v = points(i, j);
            // NaN fails both comparisons, so it is never inside.
            in = v <= corners.max.data()[j] + kBoxTolerance && v >= corners.min.data()[j] - kBoxTolerance;
        }
        inside(i, 0) = in;
        outside(i, 0) = !in;
        any = any || in;
    }
    return {any, outside, inside};
}
