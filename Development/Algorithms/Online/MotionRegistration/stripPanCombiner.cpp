#include <cmath>
#include <numbers>

#include "Algorithms/Online/MotionRegistration/PanFrames.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

// Frame values at pan voxels outside the frame image.
constexpr double kOutsideFrame = -1000;

const char* const kNew = "KORVAT_DATA_STATE_NEW";
const char* const kUpdated = "KORVAT_DATA_STATE_UPDATED";
const char* const kOld = "KORVAT_DATA_STATE_OLD";

bool isOutsideSentinel(std::complex<double> v)
{
    return v.real() == kOutsideFrame && v.imag() == 0;
}

void requireAscending(const XMat<double>& grid)
{
    if (grid.size() == 0)
        throw MatlabError("Expecting an image with x, y and z grids!!!");
    const double first = grid.data()[0], last = grid.data()[grid.size() - 1];
    if (!(last >= first))
        throw MatlabError("Expecting ascending grid!!!");
}

cube3d<std::complex<double>> asComplex(const cube3d<double>& c)
{
    cube3d<std::complex<double>> out;
    out = c;
    return out;
}

} // namespace

XMat<double> gridPoints(const XMat<double>& xi, const XMat<double>& yi, const XMat<double>& zi)
{
    XMat<double> G(xi.size() * yi.size() * zi.size(), 3);
    Eigen::Index row = 0;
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
    std::copy(values.data(), values.data() + values.size(), c.begin());
    return c;
}

XMat<std::complex<double>> interp3linear(const cube3d<std::complex<double>>& cube, const XMat<double>& positions,
                                         double filler)
{
    const Eigen::Index n = positions.rows();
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
                    const double w = (cx ? f[0] : 1 - f[0]) * (cy ? f[1] : 1 - f[1]) * (cz ? f[2] : 1 - f[2]);
                    sum += cube[static_cast<std::size_t>(x + cube.d1 * (y + cube.d2 * z))] * w;
                }
        out(k, 0) = sum;
    }
    return out;
}

struct_data& combiner(struct_data& panImage, const struct_data& image, const struct_body_coordinates& pose,
                      const struct_Cfg& Cfg)
{
    const std::array<double, 3> res = arenaResolutions(Cfg, "Expecting poitive resolutions!!!");
    const XMat<double> G = gridPoints(panImage.xi_grid, panImage.yi_grid, panImage.zi_grid);
    const XMat<double> B = convertGlobalGridToBodyGrid(G, pose, Cfg);
    XMat<double> start(1, 3), step(1, 3);
    start << image.xi_grid.data()[0], image.yi_grid.data()[0], image.zi_grid.data()[0];
    step << res[0], res[1], res[2];
    const XMat<double> S = scaleGrid(B, start, step, minimumResolution(Cfg));
    for (std::uint64_t i = 1; i <= image.images.size(); ++i) {
        cube3d<std::complex<double>>& pan = panImage.images(i);
        cube3d<double>& quality = panImage.images_quality(i);
        const cube3d<std::complex<double>> v = asCube(interp3linear(image.images(i), S, kOutsideFrame), pan.d1,
                                                      pan.d2, pan.d3);
        const XMat<std::complex<double>> qc =
            interp3linear(asComplex(i <= image.images_quality.size() ? image.images_quality(i) : cube3d<double>()),
                          S, 0);
        cube3d<double> q(pan.d1, pan.d2, pan.d3);
        const cube3d<std::complex<double>> qcube = asCube(qc, pan.d1, pan.d2, pan.d3);
        for (std::size_t k = 0; k < q.size(); ++k)
            q[k] = qcube[k].real();
        quality = quality + q;
        if (quality.size() != v.size())
            throw MatlabError("cubes must be of same dimentions");
        for (std::size_t k = 0; k < v.size(); ++k) {
            if (quality[k] == 0 || isOutsideSentinel(v[k]))
                continue;
            const double w = q[k] / quality[k];
            pan[k] = pan[k] * (1 - w) + v[k] * w;
        }
    }
    return panImage;
}

struct_Pan& stripPanCombiner(struct_Pan& Pan, const struct_data& image, const struct_body_coordinates& pose,
                             const struct_Cfg& Cfg)
{
    if (isempty(image) || image.images.empty())
        return Pan;
    const double angle = pose.RotationAngle_XY;
    if (!(angle > -std::numbers::pi / 2) || angle > std::numbers::pi / 2)
        throw MatlabError("The rotaion angle should be within (-pi/2, pi/2]!!!");
    for (const XMat<double>* g : {&image.xi_grid, &image.yi_grid, &image.zi_grid})
        requireAscending(*g);
    CellArray<struct_data> sub = Pan.strip;
    Pan.in_image = image;
    Pan.in_image_coordinates = pose;
    if (sub.empty()) {
        sub(1) = image;
        allocate1stPanImage(sub(1), pose, Cfg);
        Pan.sub_images_state = {std::string(kNew)};
        Pan.strip_corners = struct_cur_pan_image_corners();
    }
    Pan.strip_corners = calcStripCorners(Pan, image, pose, Cfg);
    const XMat<double> P = generateMinimumPointsForOverlapCheck(sub(1), image, pose, Cfg);
    const auto [A, U] = findOverlapImages(sub, P, "global", pose, Cfg);
    const auto [same, N] = allocatePanImageMemory(sub, U, Cfg);
    std::vector<bool> touched(sub.size() + 1, false);
    for (Eigen::Index j = 0; j < A.size(); ++j) {
        const auto k = static_cast<std::uint64_t>(A.data()[j]);
        touched[k] = true;
        std::string& state = Pan.sub_images_state(k);
        if (state == kOld)
            state = kUpdated;
    }
    for (Eigen::Index j = 0; j < N.size(); ++j) {
        const auto k = static_cast<std::uint64_t>(N.data()[j]);
        touched[k] = true;
        Pan.sub_images_state(k) = kNew;
    }
    for (std::uint64_t j = 1; j <= sub.size(); ++j)
        if (touched[j])
            combiner(sub(j), image, pose, Cfg);
    Pan.strip = std::move(sub);
    return Pan;
}
