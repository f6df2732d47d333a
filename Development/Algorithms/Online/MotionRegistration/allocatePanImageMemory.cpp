/*
 * Adds pan images until each given point lies inside one. Each new image starts as a copy of the
 * first image with its content cleared. It is then moved onto the lattice cell that holds the
 * first point not yet covered, with the cell sized by the template's own box. Points inside its
 * box are dropped, and the step repeats. allocatePanImageMemory checks the input and the
 * allocation keyword and reports the 1-based positions of the appended images.
 */
#include <cmath>

#include "Algorithms/Online/KeywordTable.h"
#include "Algorithms/Online/MotionRegistration/PanFrames.h"
#include "Algorithms/Runtime/Construction.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

// Times zero, as the content of a reused template: finite values become 0,
// NaN and infinite ones NaN.
double timesZero(double v)
{
    // Multiplying rather than assigning 0 keeps NaN markers: 5 gives 0, while NaN and infinities
    // give NaN.
    return v * 0.0;
}

std::complex<double> timesZero(std::complex<double> v)
{
    // The complex product with 0 written out, so a NaN or infinite part spreads to both parts.
    return {v.real() * 0.0 - v.imag() * 0.0, v.real() * 0.0 + v.imag() * 0.0};
}

template <typename T> void clearCube(cube3d<T>& cube)
{
    for (T& v : cube)
        v = timesZero(v);
}

// Only the rows of R outside the box stay; false when none was inside.
bool dropCovered(XMat<double>& R, const struct_cur_pan_image_corners& box, const struct_Cfg& Cfg)
{
    const auto [any, outside, inside] = checkIfInImage(box, R, Cfg);
    const Eigen::Index keep = outside.count();
    XMat<double> rest;
    if (keep > 0) {
        rest = XMat<double>(keep, R.cols());
        Eigen::Index r = 0;
        for (Eigen::Index i = 0; i < R.rows(); ++i)
            if (outside(i, 0))
                rest.row(r++) = R.row(i);
    }
    // With nothing outside, R becomes empty, which ends the caller's loop.
    R = std::move(rest);
    return any;
}

} // namespace

struct_data& allocateNewPanImage(struct_data& image, const XMat<double>& point, const struct_Cfg& Cfg)
{
    for (std::uint64_t i = 1; i <= image.images.size(); ++i) {
        clearCube(image.images(i));
        clearCube(image.images_quality(i));
    }
    const std::array<double, 3> res = arenaResolutions(Cfg, "Expecting poitive resolutions !!!");
    if (point.size() < 3)
        throw MatlabError("Expecting x, y, z coordinates !!!");
    // The cell size on each axis is the extent of the image's own box, taken before its grids
    // move.
    const struct_cur_pan_image_corners c = calcPanImageCorners(CellArray<struct_data>{image}, Cfg);
    const std::array<double, 3> a = arenaLowestCorner(Cfg);
    XMat<double>* grids[3] = {&image.xi_grid, &image.yi_grid, &image.zi_grid};
    const double r = minimumResolution(Cfg);
    for (std::size_t k = 0; k < 3; ++k) {
        const Eigen::Index kk = static_cast<Eigen::Index>(k);
        const double e = c.max(0, kk) - c.min(0, kk);
        // An axis without extent has no lattice: its cell starts at 0.
        const double b = e > 0 ? a[k] + e * std::floor((point.data()[k] - a[k]) / e) : 0.0;
        // Grid lengths are kept, so the cube sizes still fit the grids.
        const Eigen::Index n = gridLength(*grids[k]);
        if (n == 0)
            *grids[k] = XMat<double>(1, 0);
        else if (!std::isfinite(b)) // a point that is not a number: a cell that holds nothing
            *grids[k] = XMat<double>(1, n, std::nan(""));
        else
            *grids[k] = colon(b, res[k], b + res[k] * static_cast<double>(n - 1));
        snapToResolution(*grids[k], r);
    }
    return image;
}

CellArray<struct_data>& allocatePanImageMemoryListFixedSize(CellArray<struct_data>& images,
                                                            const XMat<double>& points, const struct_Cfg& Cfg)
{
    if (images.empty())
        throw MatlabError("Expecting list of at least one image!!!");
    XMat<double> R = points;
    while (R.rows() > 0 && R.cols() > 0) {
        struct_data next = images(1);
        allocateNewPanImage(next, R.row(0), Cfg);
        images(images.size() + 1) = std::move(next);
        const struct_cur_pan_image_corners c = calcPanImageCorners(CellArray<struct_data>{images(images.size())}, Cfg);
        // A box that covers no remaining point would leave R unchanged and the loop would never
        // end, hence the refusal.
        if (!dropCovered(R, c, Cfg))
            throw MatlabError("Expecting at least one point to be included at the image!!!");
    }
    return images;
}

std::tuple<CellArray<struct_data>&, XMat<double>> allocatePanImageMemory(CellArray<struct_data>& images,
                                                                          const XMat<double>& points,
                                                                          const struct_Cfg& Cfg)
{
    // With no points, the images stay unchanged and the list of positions is empty.
    if (points.rows() == 0 || points.cols() == 0)
        return {images, XMat<double>()};
    if (points.cols() != 3)
        throw MatlabError("Expecting x, y, z coordinates !!!");
    const std::uint64_t nOld = images.size();
    // The keyword is only checked; the fixed-size list allocator runs whatever its value.
    KeywordTables::user("allocatePanImageMemory").require(Cfg.PanCombiner.pan_allocation_method);
    allocatePanImageMemoryListFixedSize(images, points, Cfg);
    const std::uint64_t nNew = images.size();
    XMat<double> added;
    // E.g. two images before and three appended give [3 4 5]; with none appended the result is
    // empty.
    if (nNew > nOld) {
        added = XMat<double>(1, static_cast<Eigen::Index>(nNew - nOld));
        for (std::uint64_t k = nOld + 1; k <= nNew; ++k)
            added(0, static_cast<Eigen::Index>(k - nOld - 1)) = static_cast<double>(k);
    }
    return {images, added};
}
