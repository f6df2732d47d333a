/*
 * Builds a voxel map over the knock-knock row locations: each voxel holds the 1-based data-matrix
 * row located there, or 0. The grid spans the locations widened by the snap resolution on every
 * side, at the image resolution, and empty voxels near a filled one are then filled from their
 * neighbours. The map is the real part of the single image, which Knockknock_MapDataToImage reads
 * back as row numbers.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "Algorithms/Online/KnockKnock/KnockKnockStages.h"
#include "Algorithms/Runtime/Construction.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

using Index = Eigen::Index;

void checkInput(const XMat<double>& L, const XMat<double>& res, const XMat<double>& snap)
{
    if (L.rows() < 1 || L.cols() != 3)
        throw MatlabError("Expecting the knock-knock locations as rows of x, y and z");
    if (res.size() != 3 || snap.size() != 3)
        throw MatlabError("Expecting Cfg.Knockknock.ImageResolution and SnapResolution of three values each");
    for (Index a = 0; a < 3; ++a) {
        if (!(res.data()[a] > 0) || !std::isfinite(res.data()[a]))
            throw MatlabError("Expecting a positive Cfg.Knockknock.ImageResolution");
        if (!(snap.data()[a] >= 0) || !std::isfinite(snap.data()[a]))
            throw MatlabError("Expecting a non-negative Cfg.Knockknock.SnapResolution");
    }
    if (!L.allFinite())
        throw MatlabError("Expecting finite knock-knock locations");
}

} // namespace

struct_data Knockknock_mapLocationsToImage(const XMat<double>& L, const struct_Cfg& Cfg)
{
    const XMat<double>& res = Cfg.Knockknock.ImageResolution;
    const XMat<double>& snap = Cfg.Knockknock.SnapResolution;
    checkInput(L, res, snap);

    struct_data out;
    double lo[3];
    Index n[3];
    XMat<double>* grids[3] = {&out.xi_grid, &out.yi_grid, &out.zi_grid};
    for (Index a = 0; a < 3; ++a) {
        // With x in [0, 1], snap 0.1 and resolution 0.25, the grid is -0.1, 0.15, 0.4, 0.65, 0.9,
        // since colon stops before passing 1.1.
        lo[a] = L.col(a).minCoeff() - snap.data()[a];
        const double hi = L.col(a).maxCoeff() + snap.data()[a];
        *grids[a] = colon(lo[a], res.data()[a], hi);
        n[a] = grids[a]->size();
    }
    const Index nx = n[0], ny = n[1], nz = n[2], N = nx * ny * nz;

    std::vector<double> map(static_cast<std::size_t>(N), 0.0);
    for (Index k = 0; k < L.rows(); ++k) {
        Index sub[3];
        for (Index a = 0; a < 3; ++a)
            sub[a] = std::min(static_cast<Index>(std::round((L(k, a) - lo[a]) / res.data()[a])) + 1, n[a]);
        // Column-major 1-based index with x fastest, then y, then z.
        const Index lin = ((sub[2] - 1) * ny + sub[1] - 1) * nx + sub[0];
        // Several locations in one voxel: the last written, the largest row, stays.
        map[static_cast<std::size_t>(lin - 1)] = static_cast<double>(k + 1);
    }

    // Fill empty voxels from their neighbours up to the snap distance, one voxel
    // per pass. Neighbours run along the linear index, so a fill at the end of a
    // line reaches into the next line.
    if (nx > 1 && ny > 1) {
        // The stride is 1, then nx, then nx ny, stepping along x, y and z in turn.
        Index stride = 1;
        for (Index a = 0; a < 3; ++a) {
            // With snap 0.1 and resolution 0.25, one pass.
            const double passes = std::ceil(snap.data()[a] / res.data()[a]);
            for (double pass = 0; pass < passes; ++pass) {
                // Neighbours are read from a copy, so a voxel filled in this pass does not feed
                // another in the same pass.
                const std::vector<double> v = map;
                XMat<double> f(1, N);
                for (Index p = 0; p < N; ++p) {
                    const double below = p - stride >= 0 ? v[static_cast<std::size_t>(p - stride)] : 0.0;
                    const double above = p + stride < N ? v[static_cast<std::size_t>(p + stride)] : 0.0;
                    // Where both neighbours hold rows, the larger row number wins.
                    f(0, p) = std::max(below, above);
                }
                // Fails for a map of more than one z layer.
                f = reshape(f, static_cast<double>(nx), static_cast<double>(ny));
                // Only empty voxels take a fill; a voxel that already names a row keeps it.
                for (Index p = 0; p < N; ++p)
                    if (map[static_cast<std::size_t>(p)] == 0)
                        map[static_cast<std::size_t>(p)] = f.data()[p];
            }
            stride *= n[a];
        }
    }

    cube3d<std::complex<double>> cube(static_cast<std::uint64_t>(nx), static_cast<std::uint64_t>(ny),
                                      static_cast<std::uint64_t>(nz));
    // The real part carries the row number and the imaginary part is 0.
    for (Index p = 0; p < N; ++p)
        cube[static_cast<std::size_t>(p)] = std::complex<double>(map[static_cast<std::size_t>(p)], 0);
    out.images = {cube};
    out.image_tags = {std::string("MAP")};
    out.axis_names = {std::string("X"), std::string("Y"), std::string("Z")};
    out.axis_type = 1;
    out.groups = CellArray<struct_groups>();
    out.images_quality = {cube3d<double>(0, 0, 0)};
    return out;
}
