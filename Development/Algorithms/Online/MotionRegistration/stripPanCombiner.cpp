/*
 * Fuses 3-D complex frame images into a strip of pan sub-images. stripPanCombiner checks the
 * frame, starts the strip on its first frame, finds which sub-images the frame overlaps or needs,
 * marks their states and hands each one to combiner. combiner maps every pan voxel to a fractional
 * position in the frame, samples the frame and its quality cube trilinearly, and blends them into
 * the pan as a quality-weighted running mean. It does this in one fused pass for the usual shapes
 * and through point lists otherwise (gridPoints, scaleGrid, interp3linear, asCube). Both paths
 * share the voxel order and the corner sum.
 */
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "Algorithms/Online/MotionRegistration/PanFrames.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

// Frame values at pan voxels outside the frame image.
constexpr double kOutsideFrame = -1000;

// Labels stored per sub-image in Pan.sub_images_state: new for freshly allocated, updated when an
// old one is overlapped again.
const char* const kNew = "KORVAT_DATA_STATE_NEW";
const char* const kUpdated = "KORVAT_DATA_STATE_UPDATED";
const char* const kOld = "KORVAT_DATA_STATE_OLD";

bool isOutsideSentinel(std::complex<double> v)
{
    // A voxel counts as outside only when it equals the filler exactly, real -1000 and imaginary
    // 0.
    return v.real() == kOutsideFrame && v.imag() == 0;
}

void requireAscending(const XMat<double>& grid)
{
    if (grid.size() == 0)
        throw MatlabError("Expecting an image with x, y and z grids!!!");
    // Only the two ends are compared: a single-value grid passes, and so does any grid whose last
    // entry is not below its first.
    const double first = grid.data()[0], last = grid.data()[grid.size() - 1];
    if (!(last >= first))
        throw MatlabError("Expecting ascending grid!!!");
}

// Widens a real quality cube so it can go through the complex interpolator.
cube3d<std::complex<double>> asComplex(const cube3d<double>& c)
{
    cube3d<std::complex<double>> out;
    out = c;
    return out;
}

// Shapes the fused pass does not take: through the point lists, with their refusals.
void combineThroughPointLists(struct_data& panImage, const struct_data& image, const struct_body_coordinates& pose,
                              const struct_Cfg& Cfg, const std::array<double, 3>& res)
{
    // Rows run x fastest, then y, then z, which is the column-major voxel order of the pan cubes.
    const XMat<double> G = gridPoints(panImage.xi_grid, panImage.yi_grid, panImage.zi_grid);
    const XMat<double> B = convertGlobalGridToBodyGrid(G, pose, Cfg);
    XMat<double> start(1, 3), step(1, 3);
    start << image.xi_grid.data()[0], image.yi_grid.data()[0], image.zi_grid.data()[0];
    step << res[0], res[1], res[2];
    // Each pan voxel becomes a 1-based fractional position in the frame cube.
    const XMat<double> S = scaleGrid(B, start, step, minimumResolution(Cfg));
    for (std::uint64_t i = 1; i <= image.images.size(); ++i) {
        cube3d<std::complex<double>>& pan = panImage.images(i);
        cube3d<double>& quality = panImage.images_quality(i);
        const cube3d<std::complex<double>> v = asCube(interp3linear(image.images(i), S, kOutsideFrame), pan.d1,
                                                      pan.d2, pan.d3);
        // Quality outside the frame samples as 0 and adds nothing. A frame without a quality cube
        // for this image samples an empty cube, so all of its quality is 0.
        const XMat<std::complex<double>> qc =
            interp3linear(asComplex(i <= image.images_quality.size() ? image.images_quality(i) : cube3d<double>()),
                          S, 0);
        cube3d<double> q(pan.d1, pan.d2, pan.d3);
        const cube3d<std::complex<double>> qcube = asCube(qc, pan.d1, pan.d2, pan.d3);
        for (std::size_t k = 0; k < q.size(); ++k)
            q[k] = qcube[k].real();
        // Quality accumulates first, so w = q / (old + q): old quality 3 and new 1 give w = 0.25,
        // a quality-weighted mean over frames. The first contribution to an empty voxel gets w = 1
        // and replaces the value.
        quality = quality + q;
        if (quality.size() != v.size())
            throw MatlabError("cubes must be of same dimentions");
        for (std::size_t k = 0; k < v.size(); ++k) {
            // Zero accumulated quality would divide by zero, so such voxels keep their pan value,
            // and so do outside ones.
            if (quality[k] == 0 || isOutsideSentinel(v[k]))
                continue;
            const double w = q[k] / quality[k];
            pan[k] = pan[k] * (1 - w) + v[k] * w;
        }
    }
}

} // namespace

XMat<double> gridPoints(const XMat<double>& xi, const XMat<double>& yi, const XMat<double>& zi)
{
    XMat<double> G(xi.size() * yi.size() * zi.size(), 3);
    Eigen::Index row = 0;
    // x varies fastest and z slowest; any empty grid gives zero rows.
    for (Eigen::Index k = 0; k < zi.size(); ++k)
        for (Eigen::Index j = 0; j < yi.size(); ++j)
            for (Eigen::Index i = 0; i < xi.size(); ++i, ++row) {
                G(row, 0) = xi.data()[i];
                G(row, 1) = yi.data()[j];
                G(row, 2) = zi.data()[k];
            }
    return G;
}

cube3d<std::complex<double>> asCube(const XMat<std::complex<double>>& values, std::uint64_t d1, std::uint64_t d2,
                                    std::uint64_t d3)
{
    if (static_cast<std::uint64_t>(values.size()) != d1 * d2 * d3)
        throw MatlabError("Error. reshape must preserve number of elements!");
    cube3d<std::complex<double>> c(d1, d2, d3);
    // Copied in column-major order, the layout that gridPoints and the flat voxel index x + d1*(y
    // + d2*z) share.
    std::copy(values.data(), values.data() + values.size(), c.begin());
    return c;
}

XMat<std::complex<double>> interp3linear(const cube3d<std::complex<double>>& cube, const XMat<double>& positions,
                                         double filler)
{
    const Eigen::Index n = positions.rows();
    // Rows outside the cube keep the filler, and so does every row when positions has fewer than
    // three columns.
    XMat<std::complex<double>> out(n, 1, std::complex<double>(filler, 0));
    if (n == 0 || positions.cols() < 3)
        return out;
    const double d[3] = {static_cast<double>(cube.d1), static_cast<double>(cube.d2), static_cast<double>(cube.d3)};
    for (Eigen::Index k = 0; k < n; ++k) {
        std::uint64_t lo[3], hi[3];
        double f[3];
        bool inside = true;
        for (int a = 0; a < 3 && inside; ++a) {
            const double p = positions(k, a) - 1;
            // Written so that NaN, and any position of an empty cube, fall outside.
            inside = p >= 0 && p <= d[a] - 1;
            if (!inside)
                break;
            const double p0 = std::floor(p);
            lo[a] = static_cast<std::uint64_t>(p0);
            // The upper corner is clamped to the last index, so a position exactly on the last
            // plane has f = 0 and reads that plane alone; position 3.5 on an axis of 4 gives lo 2,
            // hi 3, f 0.5.
            hi[a] = std::min(lo[a] + 1, static_cast<std::uint64_t>(d[a]) - 1);
            f[a] = p - p0;
        }
        if (!inside)
            continue;
        std::complex<double> sum(0, 0);
        for (int cx = 0; cx < 2; ++cx)
            for (int cy = 0; cy < 2; ++cy)
                for (int cz = 0; cz < 2; ++cz) {
                    const std::uint64_t x = cx ? hi[0] : lo[0], y = cy ? hi[1] : lo[1], z = cz ? hi[2] : lo[2];
                    // The eight corner weights of a voxel sum to 1.
                    const double w = (cx ? f[0] : 1 - f[0]) * (cy ? f[1] : 1 - f[1]) * (cz ? f[2] : 1 - f[2]);
                    sum += cube[static_cast<std::size_t>(x + cube.d1 * (y + cube.d2 * z))] * w;
                }
        out(k, 0) = sum;
    }
    return out;
}

namespace {

// Where a pan voxel falls in a frame cube, as interp3linear reads a 1-based
// position: lower and upper corner and the fraction, per axis.
struct PanFrameCell
{
    std::uint64_t lo[3], hi[3];
    double f[3];
};

// Same inside test and corners as interp3linear. On false the cell may be partly filled and must
// not be used.
bool panFrameCellAt(const double position[3], const std::uint64_t dims[3], PanFrameCell& cell)
{
    for (int a = 0; a < 3; ++a) {
        const double p = position[a] - 1;
        if (!(p >= 0 && p <= static_cast<double>(dims[a]) - 1))
            return false;
        const double p0 = std::floor(p);
        cell.lo[a] = static_cast<std::uint64_t>(p0);
        cell.hi[a] = std::min(cell.lo[a] + 1, dims[a] - 1);
        cell.f[a] = p - p0;
    }
    return true;
}

// The trilinear sum in interp3linear's order of corners, so the value is the same to the bit.
template <typename T> T panFrameGather(const cube3d<T>& cube, const PanFrameCell& c)
{
    // T must accept 0; it is used both for the complex frame and for the real quality cube.
    T sum(0);
    for (int cx = 0; cx < 2; ++cx)
        for (int cy = 0; cy < 2; ++cy)
            for (int cz = 0; cz < 2; ++cz) {
                const std::uint64_t x = cx ? c.hi[0] : c.lo[0], y = cy ? c.hi[1] : c.lo[1], z = cz ? c.hi[2] : c.lo[2];
                const double w = (cx ? c.f[0] : 1 - c.f[0]) * (cy ? c.f[1] : 1 - c.f[1]) * (cz ? c.f[2] : 1 - c.f[2]);
                sum += cube[static_cast<std::size_t>(x + cube.d1 * (y + cube.d2 * z))] * w;
            }
    return sum;
}

std::uint64_t voxelCount(const cube3d<std::complex<double>>& c)
{
    return c.d1 * c.d2 * c.d3;
}

// The usual shapes: a 1 x 3 location, non-empty frame grids, and pan cubes with
// their quality cubes of one shape holding the pan grid's voxels.
bool combinesInOnePass(const struct_data& panImage, const struct_data& image, const struct_body_coordinates& pose)
{
    if (pose.Location.rows() != 1 || pose.Location.cols() != 3)
        return false;
    if (image.xi_grid.size() == 0 || image.yi_grid.size() == 0 || image.zi_grid.size() == 0)
        return false;
    // n is the pan grid's voxel count, which each pan and quality cube must hold so that the flat
    // voxel index matches.
    const std::uint64_t n = static_cast<std::uint64_t>(panImage.xi_grid.size()) *
                            static_cast<std::uint64_t>(panImage.yi_grid.size()) *
                            static_cast<std::uint64_t>(panImage.zi_grid.size());
    // Every frame image needs a pan cube and a pan quality cube at the same place.
    if (panImage.images.size() < image.images.size() || panImage.images_quality.size() < image.images.size())
        return false;
    for (std::size_t i = 0; i < image.images.size(); ++i) {
        const cube3d<std::complex<double>>& pan = panImage.images[i];
        const cube3d<double>& quality = panImage.images_quality[i];
        if (voxelCount(pan) != n || pan.size() != n || quality.d1 != pan.d1 || quality.d2 != pan.d2 ||
            quality.d3 != pan.d3 || quality.size() != n)
            return false;
    }
    return true;
}

} // namespace

struct_data& combiner(struct_data& panImage, const struct_data& image, const struct_body_coordinates& pose,
                      const struct_Cfg& Cfg)
{
    const std::array<double, 3> res = arenaResolutions(Cfg, "Expecting poitive resolutions!!!");
    // r is the snapping step for body coordinates and positions; res is the per-axis frame voxel
    // size.
    const double r = minimumResolution(Cfg);
    if (!combinesInOnePass(panImage, image, pose)) {
        combineThroughPointLists(panImage, image, pose, Cfg, res);
        return panImage;
    }
    // Each pan voxel taken to the body frame and on to the frame image's
    // fractional position, with the arithmetic of the point lists. x and y of
    // the position depend on the voxel's column only, z on its layer only.
    const auto snap = [r](double v) { return std::round(v / r) * r; };
    const double L[3] = {pose.Location.data()[0], pose.Location.data()[1], pose.Location.data()[2]};
    // The offset from the location turns by the pose angle in the XY plane, body x = dx c + dy s
    // and body y = dy c - dx s; z is only shifted.
    const double c = std::cos(pose.RotationAngle_XY), s = std::sin(pose.RotationAngle_XY);
    const double start[3] = {image.xi_grid.data()[0], image.yi_grid.data()[0], image.zi_grid.data()[0]};
    const Eigen::Index nx = panImage.xi_grid.size(), ny = panImage.yi_grid.size(), nz = panImage.zi_grid.size();
    // px and py hold one entry per pan column (i + nx*j) and pz one per layer, so the rotation
    // runs nx*ny times instead of once per voxel.
    std::vector<double> px(static_cast<std::size_t>(nx * ny)), py(px.size()), pz(static_cast<std::size_t>(nz));
    for (Eigen::Index j = 0; j < ny; ++j)
        for (Eigen::Index i = 0; i < nx; ++i) {
            const double dx = panImage.xi_grid.data()[i] - L[0];
            const double dy = panImage.yi_grid.data()[j] - L[1];
            const auto at = static_cast<std::size_t>(i + nx * j);
            px[at] = snap((snap(dx * c + dy * s) - start[0]) / res[0] + 1.0);
            py[at] = snap((snap(dy * c - dx * s) - start[1]) / res[1] + 1.0);
        }
    for (Eigen::Index k = 0; k < nz; ++k)
        pz[static_cast<std::size_t>(k)] = snap((snap(panImage.zi_grid.data()[k] - L[2]) - start[2]) / res[2] + 1.0);

    const cube3d<double> noQuality;
    for (std::uint64_t i = 1; i <= image.images.size(); ++i) {
        cube3d<std::complex<double>>& pan = panImage.images[i - 1];
        cube3d<double>& quality = panImage.images_quality[i - 1];
        const cube3d<std::complex<double>>& frame = image.images[i - 1];
        // A frame without its own quality cube uses an empty one, whose zero dims put every
        // position outside, so q stays 0.
        const cube3d<double>& frameQuality = i <= image.images_quality.size() ? image.images_quality[i - 1] : noQuality;
        const std::uint64_t valueDims[3] = {frame.d1, frame.d2, frame.d3};
        const std::uint64_t qualityDims[3] = {frameQuality.d1, frameQuality.d2, frameQuality.d3};
        // When frame and quality share a shape, one cell serves both; otherwise the quality cube
        // is located on its own dims.
        const bool sameShape = frame.d1 == frameQuality.d1 && frame.d2 == frameQuality.d2 && frame.d3 == frameQuality.d3;
        std::size_t v = 0;
        // v walks layers outermost and columns x-fastest, matching gridPoints' row order and the
        // cube's flat index.
        for (Eigen::Index k = 0; k < nz; ++k)
            for (std::size_t at = 0; at < px.size(); ++at, ++v) {
                const double position[3] = {px[at], py[at], pz[static_cast<std::size_t>(k)]};
                PanFrameCell cell;
                std::complex<double> value(kOutsideFrame, 0);
                double q = 0;
                if (panFrameCellAt(position, valueDims, cell)) {
                    value = panFrameGather(frame, cell);
                    if (sameShape)
                        q = panFrameGather(frameQuality, cell);
                }
                // The value has already been read, so the cell is reused for the quality cube's
                // own dims.
                if (!sameShape && panFrameCellAt(position, qualityDims, cell))
                    q = panFrameGather(frameQuality, cell);
                // This blends as the point-list path does: with q = 0 and earlier quality present,
                // the weight is 0 and the pan keeps its value.
                quality[v] = quality[v] + q;
                if (quality[v] == 0 || isOutsideSentinel(value))
                    continue;
                const double w = q / quality[v];
                pan[v] = pan[v] * (1 - w) + value * w;
            }
    }
    return panImage;
}

struct_Pan& stripPanCombiner(struct_Pan& Pan, const struct_data& image, const struct_body_coordinates& pose,
                             const struct_Cfg& Cfg)
{
    // An empty frame leaves the pan untouched.
    if (isempty(image) || image.images.empty())
        return Pan;
    const double angle = pose.RotationAngle_XY;
    // The negated lower test also rejects NaN; pi/2 itself is allowed.
    if (!(angle > -std::numbers::pi / 2) || angle > std::numbers::pi / 2)
        throw MatlabError("The rotaion angle should be within (-pi/2, pi/2]!!!");
    for (const XMat<double>* g : {&image.xi_grid, &image.yi_grid, &image.zi_grid})
        requireAscending(*g);
    // Work goes on a copy of the strip that is written back only at the end, so an exception
    // before then leaves Pan.strip as it was. in_image, corners and states set before that point
    // stay changed.
    CellArray<struct_data> sub = Pan.strip;
    Pan.in_image = image;
    Pan.in_image_coordinates = pose;
    // The first frame of an empty strip becomes sub-image 1, allocated around its pose and marked
    // new.
    if (sub.empty()) {
        sub(1) = image;
        allocate1stPanImage(sub(1), pose, Cfg);
        Pan.sub_images_state = {std::string(kNew)};
        // Corners from an earlier strip are cleared before calcStripCorners, which receives Pan,
        // recomputes them.
        Pan.strip_corners = struct_cur_pan_image_corners();
    }
    Pan.strip_corners = calcStripCorners(Pan, image, pose, Cfg);
    const XMat<double> P = generateMinimumPointsForOverlapCheck(sub(1), image, pose, Cfg);
    // A holds 1-based indices of overlapped sub-images; N, from allocatePanImageMemory, holds the
    // indices that are marked new below.
    const auto [A, U] = findOverlapImages(sub, P, "global", pose, Cfg);
    const auto [same, N] = allocatePanImageMemory(sub, U, Cfg);
    // Sized after allocation with index 0 unused, so 1-based indices up to sub.size() fit.
    std::vector<bool> touched(sub.size() + 1, false);
    for (Eigen::Index j = 0; j < A.size(); ++j) {
        const auto k = static_cast<std::uint64_t>(A.data()[j]);
        touched[k] = true;
        std::string& state = Pan.sub_images_state(k);
        // Only old sub-images become updated; a sub-image that is already new stays new.
        if (state == kOld)
            state = kUpdated;
    }
    for (Eigen::Index j = 0; j < N.size(); ++j) {
        const auto k = static_cast<std::uint64_t>(N.data()[j]);
        touched[k] = true;
        Pan.sub_images_state(k) = kNew;
    }
    // Each touched sub-image is combined once, even when it is listed in both A and N; untouched
    // ones are left as they were.
    for (std::uint64_t j = 1; j <= sub.size(); ++j)
        if (touched[j])
            combiner(sub(j), image, pose, Cfg);
    Pan.strip = std::move(sub);
    return Pan;
}
