/*
 * Fills an Arena's region and voxel fields from the simulated gain grid and the arena limits.
 * BuildArenaParams first checks for three non-empty grid vectors and six axis limits. It then
 * expands the grid into region locations, one row per grid point. Next it builds the arena voxel
 * coordinates from the limits and resolutions and converts them by axis_type. Finally it maps each
 * voxel to a calibration cell and turns that map around into, for each region, a row of 1-based
 * voxel numbers. Arena must already carry axis, xi_res, yi_res, zi_res and axis_type.
 */
#include "Algorithms/Online/ImagingModel.h"
#include "Algorithms/Online/Model/VoxelGrid.h"
#include "Algorithms/Online/PostProcessing.h"
#include "Algorithms/Runtime/Construction.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

// Copies the cube into a 1 x n row, keeping the cube's own iteration order.
XMat<double> asRow(const cube3d<double>& c)
{
    XMat<double> row(1, static_cast<Eigen::Index>(c.size()));
    std::copy(c.begin(), c.end(), row.data());
    return row;
}

} // namespace

struct_Arena& BuildArenaParams(const struct_SimAntsGain& SimAntsGain, struct_Arena& Arena)
{
    const CellArray<XMat<double>>& g = SimAntsGain.grid;
    if (g.size() < 3 || g(1).size() == 0 || g(2).size() == 0 || g(3).size() == 0)
        throw MatlabError("BuildArenaParams: Calib.SimAntsGain.grid must hold three vectors of values");
    for (std::uint64_t k = 1; k <= 3; ++k)
        if (g(k).rows() != 1 && g(k).cols() != 1)
            throw MatlabError("Error. input variables must be vectors!");
    if (Arena.axis.size() < 6)
        throw MatlabError("BuildArenaParams: Arena.axis must hold six limits");

    // Each region_loc row is one grid point, so the region count N used below equals the number of
    // grid points.
    const auto [cx, cy, cz] = voxelCubes(g(1), g(2), g(3));
    Arena.region_loc = XMat<double>(static_cast<Eigen::Index>(cx.size()), 3);
    for (std::size_t k = 0; k < cx.size(); ++k) {
        Arena.region_loc(k, 0) = cx[k];
        Arena.region_loc(k, 1) = cy[k];
        Arena.region_loc(k, 2) = cz[k];
    }
    const struct_cgrid cgrid = calc_c_grid(SimAntsGain);

    const XMat<double>& axis = Arena.axis;
    Arena.xi_region = colon(axis.coeff(0), Arena.xi_res, axis.coeff(1));
    Arena.yi_region = colon(axis.coeff(2), Arena.yi_res, axis.coeff(3));
    Arena.zi_region = colon(axis.coeff(4), Arena.zi_res, axis.coeff(5));
    const auto [g1, g2, g3] = voxelCubes(Arena.xi_region, Arena.yi_region, Arena.zi_region);
    const auto [X, Y, Z] = locationConvertAxisType(Arena.axis_type, 1, g1, g2, g3);
    Arena.xi_arena_vec = asRow(X);
    Arena.yi_arena_vec = asRow(Y);
    Arena.zi_arena_vec = asRow(Z);

    const XMat<double> inds = get_calib_grid_inds(Arena.xi_arena_vec, Arena.yi_arena_vec, Arena.zi_arena_vec, cgrid);
    const auto N = static_cast<std::size_t>(Arena.region_loc.rows());
    // One pass over the voxels, in voxel order, so every list comes out ascending.
    std::vector<std::vector<double>> lists(N);
    for (Eigen::Index v = 0; v < inds.size(); ++v) {
        const double k = inds.coeff(v);
        // An index that is not a whole number from 1 to N (NaN, 0, N+1, 2.5) is dropped, so that
        // voxel belongs to no region.
        if (k >= 1 && k <= static_cast<double>(N) && k == std::floor(k))
            lists[static_cast<std::size_t>(k) - 1].push_back(static_cast<double>(v + 1));
    }
    CellArray<XMat<double>> cells;
    for (std::size_t k = 0; k < N; ++k) {
        XMat<double> row;
        // A region with no voxels keeps a default-constructed matrix rather than a 1 x 0 row.
        if (!lists[k].empty()) {
            row.resize(1, static_cast<Eigen::Index>(lists[k].size()));
            std::copy(lists[k].begin(), lists[k].end(), row.data());
        }
        // CellArray indices are 1-based, so region k lands in cell k + 1.
        cells(k + 1) = std::move(row);
    }
    Arena.calib_region_inds = std::move(cells);
    return Arena;
}
