/*
 * Sizes and places the first pan image, and holds arena helpers that the pan allocators share.
 * Depending on the allocation keyword, allocate1stPanImage either shifts the image's existing
 * grids by the pose location and takes sizes from the first image cube, or lays new grids on a
 * lattice anchored at the arena's lowest corner plus the location. The grids are then snapped to
 * the minimum resolution, and each image and quality cube is reallocated at the resulting size.
 */
#include <algorithm>

#include "Algorithms/Online/KeywordTable.h"
#include "Algorithms/Online/MotionRegistration/PanFrames.h"
#include "Algorithms/Runtime/Construction.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

enum FirstAllocation { kOneImage = 26, kListFixedSize = 27 };

} // namespace

// A NaN resolution is refused along with zero and negative ones.
std::array<double, 3> arenaResolutions(const struct_Cfg& Cfg, const char* refusal)
{
    const std::array<double, 3> res{Cfg.Arena.xi_res, Cfg.Arena.yi_res, Cfg.Arena.zi_res};
    for (double r : res)
        if (!(r > 0))
            throw MatlabError(refusal);
    return res;
}

std::array<double, 3> arenaLowestCorner(const struct_Cfg& Cfg)
{
    std::array<double, 3> a{0, 0, 0};
    for (Eigen::Index k = 0; k < 3; ++k)
        if (2 * k < Cfg.Arena.axis.size())
            a[static_cast<std::size_t>(k)] = Cfg.Arena.axis.data()[2 * k];
    return a;
}

Eigen::Index gridLength(const XMat<double>& grid)
{
    return grid.size() == 0 ? 0 : std::max(grid.rows(), grid.cols());
}

struct_data& allocate1stPanImage(struct_data& image, const struct_body_coordinates& pose, const struct_Cfg& Cfg)
{
    const std::array<double, 3> res = arenaResolutions(Cfg, "Expecting the resolution to be > 0 !!!");
    double L[3] = {0, 0, 0};
    // Missing location components count as 0.
    for (Eigen::Index k = 0; k < 3 && k < pose.Location.size(); ++k)
        L[k] = pose.Location.data()[k];
    XMat<double>* grids[3] = {&image.xi_grid, &image.yi_grid, &image.zi_grid};
    double s[3] = {0, 0, 0};
    switch (KeywordTables::user("allocate1stPanImage").require(Cfg.PanCombiner.pan_allocation_method)) {
    case kOneImage:
        for (int k = 0; k < 3; ++k)
            grids[k]->array() += L[k];
        // With no image cube, an empty one is made so that there is a first cube to take sizes
        // from.
        if (image.images.empty())
            image.images(1) = cube3d<std::complex<double>>();
        for (int k = 0; k < 3; ++k)
            s[k] = static_cast<double>(image.images(1).size(k + 1));
        break;
    default: {
        const XMat<double>& size = Cfg.PanCombiner.pan_images_size;
        if (size.size() != 0 && size.size() < 3)
            throw MatlabError("Expecting pan_images_size of three values!!!");
        // The lattice is anchored at the arena's lowest corner.
        if (Cfg.Arena.axis.size() < 5)
            throw MatlabError("Expecting Cfg.Arena.axis to hold the arena's lowest x, y and z!!!");
        const std::array<double, 3> a = arenaLowestCorner(Cfg);
        for (int k = 0; k < 3; ++k) {
            // Lengths come from pan_images_size, else from the current grid; e.g. corner -2,
            // location 0.5, step 0.25 and length 4 give -1.5 -1.25 -1 -0.75.
            s[k] = size.size() != 0 ? size.data()[k] : static_cast<double>(gridLength(*grids[k]));
            const double o = a[static_cast<std::size_t>(k)] + L[k];
            *grids[k] = colon(o, res[static_cast<std::size_t>(k)], o + (s[k] - 1) * res[static_cast<std::size_t>(k)]);
        }
        break;
    }
    }
    const double r = minimumResolution(Cfg);
    for (XMat<double>* g : grids)
        snapToResolution(*g, r);
    std::uint64_t dims[3];
    for (int k = 0; k < 3; ++k)
        dims[k] = s[k] > 0 ? static_cast<std::uint64_t>(s[k]) : 0;
    // Earlier cube contents are dropped: each cube is replaced by a new one of the grid size.
    for (std::uint64_t i = 1; i <= image.images.size(); ++i) {
        image.images(i) = cube3d<std::complex<double>>(dims[0], dims[1], dims[2]);
        image.images_quality(i) = cube3d<double>(dims[0], dims[1], dims[2]);
    }
    return image;
}
