/*
 * Finds which pan images contain the given points and which points no image contains. Points in
 * the body frame ("body", compared case-insensitively) are first moved to global coordinates. Each
 * image's snapped bounding box from calcPanImageCorners is tested with checkIfInImage. The boxes
 * that hold at least one point are returned as a row of 1-based indices in ascending order, and
 * the second result holds the points that fell in no box; with no images, every point is returned.
 */
#include <algorithm>
#include <cctype>

#include "Algorithms/Online/MotionRegistration.h"
#include "Algorithms/Online/MotionRegistration/PanFrames.h"

namespace {

bool isBodyFrame(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name == "body";
}

} // namespace

// Every pan image holding a check point is listed, also one whose points all lie
// in other pan images too: left out, it would keep stale values that read-outs
// still show wherever it is the last one holding a voxel.
std::tuple<XMat<double>, XMat<double>> findOverlapImages(const CellArray<struct_data>& images,
                                                         const XMat<double>& points, const std::string& frameName,
                                                         const struct_body_coordinates& pose, const struct_Cfg& Cfg)
{
    const XMat<double> P = isBodyFrame(frameName) ? convertBodyGridToGlobalGrid(points, pose, Cfg) : points;
    const struct_cur_pan_image_corners boxes = calcPanImageCorners(images, Cfg);
    const Eigen::Index n = boxes.min.rows();
    std::vector<bool> covered(static_cast<std::size_t>(P.rows()), false);
    std::vector<double> listed;
    for (Eigen::Index k = 0; k < n; ++k) {
        struct_cur_pan_image_corners box;
        box.min = boxes.min.row(k);
        box.max = boxes.max.row(k);
        const auto [any, outside, inside] = checkIfInImage(box, P, Cfg);
        if (!any)
            continue;
        // 1-based, so callers can index the image list directly: with three images and a point
        // only in the second, the list is [2].
        listed.push_back(static_cast<double>(k + 1));
        for (Eigen::Index i = 0; i < P.rows(); ++i)
            covered[static_cast<std::size_t>(i)] = covered[static_cast<std::size_t>(i)] || inside(i, 0);
    }
    XMat<double> overlap;
    if (!listed.empty()) {
        overlap = XMat<double>(1, static_cast<Eigen::Index>(listed.size()));
        std::copy(listed.begin(), listed.end(), overlap.data());
    }
    if (n == 0)
        return {overlap, P};
    // Uncovered points keep their original row order in the output.
    const auto remaining = std::count(covered.begin(), covered.end(), false);
    XMat<double> uncovered;
    if (remaining > 0) {
        uncovered = XMat<double>(remaining, P.cols());
        Eigen::Index r = 0;
        for (Eigen::Index i = 0; i < P.rows(); ++i)
            if (!covered[static_cast<std::size_t>(i)])
                uncovered.row(r++) = P.row(i);
    }
    return {overlap, uncovered};
}
