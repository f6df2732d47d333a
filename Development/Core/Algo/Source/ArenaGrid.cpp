/*
 * Builds the imaging arena's voxel grid and ties each voxel to its nearest calibration grid node.
 * The arena axes give meshgrid coordinates. The calibration grid gives region points and, through
 * a start-count-spacing description, a 1-based node label for each voxel. Those labels are then
 * inverted into lists of voxel indices per region. The file also provides an angular image taper
 * and a single antenna-pair group.
 */
#include "Core/Algo/Source/ImagingDatabase.h"

#include <cmath>
#include <limits>

#include "Core/Algo/Source/Runtime.h"

namespace Xalgo {

namespace {

XMat<double> Row(const cube3d<double>& cube)
{
    // Elements are taken in the cube's storage order.
    XMat<double> row(1, cube.size());
    for (std::size_t k = 0; k < cube.size(); ++k)
        row(static_cast<Eigen::Index>(k)) = cube[k];
    return row;
}

// The arena's axis vectors by the colon rule; Arena.axis holds [min; max]
// per column x, y, z.
std::tuple<XMat<double>, XMat<double>, XMat<double>> AxisVectors(const struct_Arena& arena)
{
    const XMat<double>& a = arena.axis;
    if (a.size() < 6)
        error("Arena.axis needs six values (minimum and maximum of x, y and z), it has " + std::to_string(a.size()));
    return {XMat<double>(colon(a(0), arena.xi_res, a(1))), XMat<double>(colon(a(2), arena.yi_res, a(3))),
            XMat<double>(colon(a(4), arena.zi_res, a(5)))};
}

const XMat<double>& GridEntry(const struct_SimAntsGain& settings, std::size_t k)
{
    // This errors when fewer than k+1 grid vectors exist or when entry k is empty.
    if (settings.grid.size() <= k || settings.grid[k].size() == 0)
        error("Calib.SimAntsGain.grid needs three non-empty coordinate vectors");
    return settings.grid[k];
}

bool GridAbsent(const struct_SimAntsGain& settings)
{
    for (const XMat<double>& entry : settings.grid)
        if (entry.size() > 0)
            return false;
    return true;
}

}  // namespace

struct_cregion calc_c_grid(const struct_SimAntsGain& simAntsGain)
{
    struct_cregion c;
    double* fields[3][3] = {{&c.xs, &c.xn, &c.dx}, {&c.ys, &c.yn, &c.dy}, {&c.zs, &c.zn, &c.dz}};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const XMat<double>& v = GridEntry(simAntsGain, axis);
        // Only the first two values set the spacing, so the grid is taken as uniform; a single
        // value gives infinite spacing, which maps every coordinate to node 1.
        const Eigen::Index count = std::max(v.rows(), v.cols());
        *fields[axis][0] = v(0);
        *fields[axis][1] = static_cast<double>(count);
        *fields[axis][2] = count > 1 ? v(1) - v(0) : std::numeric_limits<double>::infinity();
    }
    return c;
}

XMat<double> get_calib_grid_inds(const XMat<double>& X, const XMat<double>& Y, const XMat<double>& Z,
                                 const struct_cregion& grid)
{
    auto index = [](double v, double start, double spacing, double count) {
        // This picks the nearest node, clamped into 1..count, so coordinates outside the grid take
        // the edge node.
        return std::clamp(std::round((v - start) / spacing + 1.0), 1.0, std::max(count, 1.0));
    };
    XMat<double> labels(static_cast<std::uint64_t>(X.rows()), static_cast<std::uint64_t>(X.cols()));
    for (Eigen::Index k = 0; k < X.size(); ++k) {
        const double ix = index(X(k), grid.xs, grid.dx, grid.xn);
        const double iy = index(Y(k), grid.ys, grid.dy, grid.yn);
        const double iz = index(Z(k), grid.zs, grid.dz, grid.zn);
        // x runs fastest: with xn 4 and yn 3, indices (2, 3, 2) give 2 + 2*4 + 1*12 = 22.
        labels(k) = ix + (iy - 1) * grid.xn + (iz - 1) * grid.xn * grid.yn;
    }
    return labels;
}

struct_DASArena BuildArenaParams(const struct_SimAntsGain& simAntsGain, const struct_Arena& arena)
{
    struct_DASArena out;
    out.axis = arena.axis;
    out.xi_res = arena.xi_res;
    out.yi_res = arena.yi_res;
    out.zi_res = arena.zi_res;

    auto [x, y, z] = AxisVectors(arena);
    auto [X, Y, Z] = meshgrid(x, y, z);
    const XMat<double> xv = Row(X), yv = Row(Y), zv = Row(Z);

    // Without any grid there are no calibration points.
    XMat<double> labels;
    out.region_loc.resize(0, 3);
    if (!GridAbsent(simAntsGain)) {
        // ndgrid runs its first coordinate fastest, matching the x-fastest labels, so region row r
        // has label r.
        auto [G1, G2, G3] = ndgrid(GridEntry(simAntsGain, 0), GridEntry(simAntsGain, 1), GridEntry(simAntsGain, 2));
        out.region_loc.resize(static_cast<Eigen::Index>(G1.size()), 3);
        for (std::size_t k = 0; k < G1.size(); ++k) {
            const auto r = static_cast<Eigen::Index>(k);
            out.region_loc(r, 0) = G1[k];
            out.region_loc(r, 1) = G2[k];
            out.region_loc(r, 2) = G3[k];
        }
        labels = get_calib_grid_inds(xv, yv, zv, calc_c_grid(simAntsGain));
    }

    out.calib_region_inds.clear();
    for (Eigen::Index r = 1; r <= out.region_loc.rows(); ++r) {
        std::vector<double> voxels;
        // Voxel indices are stored 1-based; each region scans every label, so the cost is regions
        // times voxels.
        for (Eigen::Index k = 0; k < labels.size(); ++k)
            if (labels(k) == static_cast<double>(r))
                voxels.push_back(static_cast<double>(k + 1));
        XMat<double> row(1, voxels.size());
        for (std::size_t k = 0; k < voxels.size(); ++k)
            row(static_cast<Eigen::Index>(k)) = voxels[k];
        out.calib_region_inds.push_back(std::move(row));
    }
    // The list is marked as a 1-by-N cell with one entry per region.
    out.calib_region_inds.rows = 1;
    out.calib_region_inds.cols = out.calib_region_inds.size();
    out.xi_arena_vec = xv;
    out.yi_arena_vec = yv;
    out.zi_arena_vec = zv;
    out.xi = std::move(X);
    out.yi = std::move(Y);
    out.zi = std::move(Z);
    out.xi_region = x;
    out.yi_region = y;
    out.zi_region = z;
    return out;
}

cube3d<double> generate_image_mask(const struct_Cfg& cfg, const XMat<double>& centre, double a1, double a2)
{
    if (centre.size() < 3)
        error("The image mask needs a centre of three coordinates");
    auto [x, y, z] = AxisVectors(cfg.Arena);
    auto [X, Y, Z] = meshgrid(x, y, z);
    cube3d<double> mask(X.d1, X.d2, X.d3);
    for (std::size_t k = 0; k < X.size(); ++k) {
        // This is the angle between the voxel's x-z offset from the centre and the z axis, in
        // degrees from 0 to 180.
        const double theta = std::abs(std::atan2(X[k] - centre(0), Z[k] - centre(2))) * 180.0 / 3.141592653589793;
        const double p = (theta - a1) / (a2 - a1);
        // The taper is linear: 1 up to a1 and 0 beyond a2; with a1 30 and a2 60, a voxel at 45
        // degrees gets 0.5.
        mask[k] = p > 1 ? 0.0 : (p < 0 ? 1.0 : 1.0 - p);
    }
    return mask;
}

std::vector<struct_groups> Func_CalcAntennasGroups(const struct_GeneratedData& data, const XMat<double>& centre,
                                                   double radius, double errFrac, bool flag,
                                                   const struct_Grouping& grouping)
{
    // Only grouping method 0, after truncation, is supported.
    if (std::trunc(grouping.flag_grouping_method) != 0.0)
        error("Not supported");
    return CalcAllInOneGroup(data, centre, radius, errFrac, flag);
}

std::vector<struct_groups> CalcAllInOneGroup(const struct_GeneratedData& data, const XMat<double>&, double, double,
                                             bool)
{
    // One group holds every pair with its 1-based original row; with no pairs the group keeps its
    // default contents.
    struct_groups group;
    const XMat<double>& pairs = data.Ants_Tx_Rx_Pairs;
    if (pairs.rows() > 0) {
        group.pairs = pairs;
        group.org_pairs_ind.resize(pairs.rows(), 1);
        for (Eigen::Index i = 0; i < pairs.rows(); ++i)
            group.org_pairs_ind(i) = static_cast<double>(i + 1);
    }
    return {group};
}

}  // namespace Xalgo
