/*
 * Derives axis-aligned bounding boxes of pan images and grows a running strip box from them.
 * calcPanImageCorners reads each image's x, y and z grids, taking the first grid value as that
 * axis's minimum and the last as its maximum, so grids are expected ascending. It then rounds both
 * n×3 tables to the configured minimum resolution. calcStripCorners feeds one image through it,
 * moves the image's box into global coordinates with the body pose, and merges the result with the
 * strip corners already stored in Pan.
 */
#include <algorithm>

#include "Algorithms/Online/MotionRegistration.h"
#include "Algorithms/Online/MotionRegistration/PanFrames.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

void requireGrid(const XMat<double>& grid)
{
    if (grid.size() == 0)
        throw MatlabError("Expecting an image with x, y and z grids!!!");
}

} // namespace

struct_cur_pan_image_corners calcPanImageCorners(const CellArray<struct_data>& images, const struct_Cfg& Cfg)
{
    const double r = minimumResolution(Cfg);
    const Eigen::Index n = static_cast<Eigen::Index>(images.size());
    struct_cur_pan_image_corners c;
    c.min = XMat<double>(n, 3, 0.0);
    c.max = XMat<double>(n, 3, 0.0);
    for (Eigen::Index k = 0; k < n; ++k) {
        const struct_data& im = images[static_cast<std::size_t>(k)];
        const XMat<double>* grids[3] = {&im.xi_grid, &im.yi_grid, &im.zi_grid};
        for (int j = 0; j < 3; ++j) {
            // An empty grid throws before its first or last value is read.
            requireGrid(*grids[j]);
            c.min(k, j) = grids[j]->data()[0];
            c.max(k, j) = grids[j]->data()[grids[j]->size() - 1];
        }
    }
    snapToResolution(c.min, r);
    snapToResolution(c.max, r);
    return c;
}

// The frame box's eight corners are converted and their per-axis extremes kept:
// two opposite corners alone swap or miss extremes once the sensor turns.
struct_cur_pan_image_corners calcStripCorners(const struct_Pan& Pan, const struct_data& data,
                                              const struct_body_coordinates& pose, const struct_Cfg& Cfg)
{
    const struct_cur_pan_image_corners c = calcPanImageCorners(CellArray<struct_data>{data}, Cfg);
    XMat<double> box(8, 3);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 3; ++j)
            box(i, j) = (i >> j) & 1 ? c.max(0, j) : c.min(0, j);
    const XMat<double> G = convertBodyGridToGlobalGrid(box, pose, Cfg);
    struct_cur_pan_image_corners out;
    out.min = G.colwise().minCoeff();
    out.max = G.colwise().maxCoeff();
    // With no stored strip corners, the new frame's box is the whole strip.
    if (isempty(Pan.strip_corners))
        return out;
    const auto& old = Pan.strip_corners;
    if (old.min.size() != 3 || old.max.size() != 3)
        throw MatlabError("Expecting strip corners of three values each!!!");
    // Union with the stored strip box: each axis keeps the smaller minimum and the larger maximum.
    for (int j = 0; j < 3; ++j) {
        out.min(0, j) = std::min(old.min.data()[j], out.min(0, j));
        out.max(0, j) = std::max(old.max.data()[j], out.max(0, j));
    }
    return out;
}
