/*
 * Assembles every image of the pan strip onto one lattice and crops it to the stored strip
 * corners. The union of the images' snapped boxes is widened outwards to whole multiples of each
 * axis's arena resolution, which gives the canvas axes and sizes. Every cube index of the output
 * starts as the complex filler with zero quality; the output's other fields come from the first
 * strip image. Each strip image is then pasted at its voxel offset, and later images overwrite
 * earlier ones where they overlap. Finally the canvas and its grids are cut to the axis values
 * that lie inside Pan.strip_corners.
 */
#include <cmath>

#include "Algorithms/Online/MotionRegistration/PanFrames.h"
#include "Algorithms/Runtime/Construction.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

// The 0-based positions of the grid values within [lo, hi].
std::vector<std::uint64_t> within(const XMat<double>& grid, double lo, double hi)
{
    std::vector<std::uint64_t> idx;
    for (Eigen::Index k = 0; k < grid.size(); ++k)
        if (grid.data()[k] >= lo && grid.data()[k] <= hi)
            idx.push_back(static_cast<std::uint64_t>(k));
    return idx;
}

// Copies the grid values at the given 0-based positions, in that order, into a row.
XMat<double> pick(const XMat<double>& grid, const std::vector<std::uint64_t>& idx)
{
    XMat<double> out(1, static_cast<Eigen::Index>(idx.size()));
    for (std::size_t k = 0; k < idx.size(); ++k)
        out.data()[k] = grid.data()[idx[k]];
    return out;
}

template <typename T>
cube3d<T> crop(const cube3d<T>& c, const std::vector<std::uint64_t>& ix, const std::vector<std::uint64_t>& iy,
               const std::vector<std::uint64_t>& iz)
{
    cube3d<T> out(ix.size(), iy.size(), iz.size());
    std::size_t n = 0;
    // z runs outermost and x innermost, so the cropped cube is filled in the same x-fastest order
    // as the source index x + d1·(y + d2·z).
    for (std::uint64_t z : iz)
        for (std::uint64_t y : iy)
            for (std::uint64_t x : ix)
                out[n++] = c[static_cast<std::size_t>(x + c.d1 * (y + c.d2 * z))];
    return out;
}

} // namespace

struct_data getFullStrip(double filler, const struct_Pan& Pan, const struct_Cfg& Cfg)
{
    // An empty strip returns a struct built from an empty matrix before the corners are checked.
    if (Pan.strip.empty())
        return struct_data(EmptyMatrix());
    const std::array<double, 3> res = arenaResolutions(Cfg, "Expecting poitive resolutions!!!");
    const double mr = minimumResolution(Cfg);
    const struct_cur_pan_image_corners& strip = Pan.strip_corners;
    if (strip.min.size() != 3 || strip.max.size() != 3)
        throw MatlabError("Expecting strip corners of three values each!!!");
    const struct_cur_pan_image_corners boxes = calcPanImageCorners(Pan.strip, Cfg);
    double cmin[3], cmax[3];
    XMat<double> axes[3];
    std::int64_t n[3];
    for (int k = 0; k < 3; ++k) {
        const double r = res[static_cast<std::size_t>(k)];
        // Example: resolution 0.5, minimum resolution 0.1 and smallest x 1.26 give floor(2.52)·0.5
        // = 1.0. The ceil for the maximum widens outwards the same way, and both are then rounded
        // onto the minimum-resolution lattice.
        cmin[k] = std::round(std::floor(boxes.min.col(k).minCoeff() / r) * r / mr) * mr;
        cmax[k] = std::round(std::ceil(boxes.max.col(k).maxCoeff() / r) * r / mr) * mr;
        axes[k] = colon(cmin[k], r, cmax[k]);
        n[k] = axes[k].size();
    }
    // Non-image fields are taken from the first strip image; its image cubes are replaced just
    // below.
    struct_data out = Pan.strip(1);
    const std::uint64_t cubes = out.images.size();
    const auto nx = static_cast<std::uint64_t>(n[0]), ny = static_cast<std::uint64_t>(n[1]),
               nz = static_cast<std::uint64_t>(n[2]);
    for (std::uint64_t i = 1; i <= cubes; ++i) {
        out.images(i) = cube3d<std::complex<double>>(nx, ny, nz, {filler, 0});
        out.images_quality(i) = cube3d<double>(nx, ny, nz, 0.0);
    }
    for (std::uint64_t g = 1; g <= Pan.strip.size(); ++g) {
        const struct_data& pan = Pan.strip(g);
        const XMat<double>* grids[3] = {&pan.xi_grid, &pan.yi_grid, &pan.zi_grid};
        std::int64_t off[3], len[3];
        for (int k = 0; k < 3; ++k) {
            // Offset in voxels of this image's first grid value from the canvas start: box min
            // 2.0, canvas min 1.0 and resolution 0.5 give 2.
            off[k] = static_cast<std::int64_t>(
                std::round((boxes.min(static_cast<Eigen::Index>(g - 1), k) - cmin[k]) / res[static_cast<std::size_t>(k)]));
            len[k] = gridLength(*grids[k]);
        }
        // Snapping can move the union's corners inwards: voxels placed beyond the
        // assembled grid are dropped, on every axis.
        for (std::uint64_t i = 1; i <= std::min<std::uint64_t>(cubes, pan.images.size()); ++i) {
            const cube3d<std::complex<double>>& v = pan.images(i);
            // An image without a quality cube at this index leaves the canvas quality at 0.
            const cube3d<double>* q = i <= pan.images_quality.size() ? &pan.images_quality(i) : nullptr;
            for (std::int64_t z = 0; z < len[2]; ++z)
                for (std::int64_t y = 0; y < len[1]; ++y)
                    for (std::int64_t x = 0; x < len[0]; ++x) {
                        const std::int64_t X = x + off[0], Y = y + off[1], Z = z + off[2];
                        if (X < 0 || X >= n[0] || Y < 0 || Y >= n[1] || Z < 0 || Z >= n[2])
                            continue;
                        // Source and target are both x-fastest linear indices; the j bounds skip
                        // voxels past a cube that is shorter than its grids.
                        const auto j = static_cast<std::size_t>(x + len[0] * (y + len[1] * z));
                        const auto L = static_cast<std::size_t>(X + n[0] * (Y + n[1] * Z));
                        if (j < v.size())
                            out.images(i)[L] = v[j];
                        if (q && j < q->size())
                            out.images_quality(i)[L] = (*q)[j];
                    }
        }
    }
    // within is inclusive at both ends, so an axis value equal to a strip corner is kept.
    const auto ix = within(axes[0], strip.min.data()[0], strip.max.data()[0]);
    const auto iy = within(axes[1], strip.min.data()[1], strip.max.data()[1]);
    const auto iz = within(axes[2], strip.min.data()[2], strip.max.data()[2]);
    for (std::uint64_t i = 1; i <= cubes; ++i) {
        out.images(i) = crop(out.images(i), ix, iy, iz);
        out.images_quality(i) = crop(out.images_quality(i), ix, iy, iz);
    }
    out.xi_grid = pick(axes[0], ix);
    out.yi_grid = pick(axes[1], iy);
    out.zi_grid = pick(axes[2], iz);
    return out;
}
