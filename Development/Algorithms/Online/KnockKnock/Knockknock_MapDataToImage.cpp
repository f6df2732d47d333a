#include "Algorithms/Online/KnockKnock/KnockKnockStages.h"

#include <cstdint>
#include <vector>

#include "Algorithms/Runtime/Construction.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

struct MappedVoxel
{
    std::size_t voxel; // 0-based position in the cube
    Eigen::Index row;  // 0-based row of the processed matrix
};

// The voxels that name a row, in storage order, with that row.
std::vector<MappedVoxel> mappedVoxels(const cube3d<std::complex<double>>& map, Eigen::Index rows)
{
    std::vector<MappedVoxel> out;
    for (std::size_t q = 0; q < map.size(); ++q) {
        const double v = map[q].real();
        if (!(v > 0))
            continue;
        // Map values are whole row numbers; a voxel naming no row of the matrix
        // would read past it.
        if (!(v < static_cast<double>(rows) + 1) || v < 1)
            throw MatlabError("Knockknock: the location map names a row that the data matrix does not have");
        out.push_back({q, static_cast<Eigen::Index>(v) - 1});
    }
    return out;
}

} // namespace

struct_data Knockknock_MapDataToImage(const XMat<double>& V, const XMat<double>& t, const XMat<double>&,
                                      const struct_data& M, const struct_Cfg& Cfg, const struct_C& C)
{
    if (M.images.empty())
        throw MatlabError("Knockknock: the location map has no image");
    struct_data R = M;
    const cube3d<std::complex<double>>& map = M.images[0];
    const std::uint64_t d1 = map.d1, d2 = map.d2, d3 = map.d3;
    const Eigen::Index c = V.cols();

    if (!Cfg.Knockknock.MapVectorsDepth2Z) {
        const std::vector<MappedVoxel> voxels = mappedVoxels(map, V.rows());
        for (Eigen::Index i = 0; i < c; ++i) {
            cube3d<std::complex<double>>& image = R.images(static_cast<std::uint64_t>(i) + 1);
            image = cube3d<std::complex<double>>(d1, d2, d3);
            for (const MappedVoxel& p : voxels)
                image[p.voxel] = V(p.row, i);
        }
        return R;
    }

    if (d3 > 1)
        throw MatlabError("Cfg.Knockknock.MapVectorsDepth2Z=true works only if scan has no Z dimension");
    const std::vector<MappedVoxel> voxels = mappedVoxels(map, V.rows());
    // One plane per processed column: the cube's storage order is that of a
    // (d1 * d2) x c matrix.
    cube3d<std::complex<double>> depth(d1, d2, static_cast<std::uint64_t>(c));
    const std::size_t plane = static_cast<std::size_t>(d1 * d2);
    for (const MappedVoxel& p : voxels)
        for (Eigen::Index i = 0; i < c; ++i)
            depth[p.voxel + static_cast<std::size_t>(i) * plane] = V(p.row, i);
    R.images = {depth};

    if (strcmpi(Cfg.Knockknock.ProcessMethod, "none")) {
        R.zi_grid = C.Vacuum_Velocity * t / 2;
        R.axis_names(3) = "Z";
    } else {
        R.zi_grid = colon(1, static_cast<double>(c));
        R.axis_names(3) = "N";
    }
    return R;
}
