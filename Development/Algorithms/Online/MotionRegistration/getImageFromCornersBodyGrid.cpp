/*
 * Resamples the pan strip onto a box given in the body frame. After checking that the corners are
 * ordered and the filler is not +infinity, it builds per-axis lattices from min to max at the
 * arena resolution. It converts every lattice point to global coordinates with the pose and asks
 * findOverlapImages which strip images hold any of them. Each such image is interpolated at those
 * points, and the samples it covers overwrite the output, so where images overlap the one with the
 * higher strip index wins. Voxels that no image covers keep the filler and zero quality.
 */
#include <cmath>
#include <limits>

#include "Algorithms/Online/MotionRegistration.h"
#include "Algorithms/Online/MotionRegistration/PanFrames.h"
#include "Algorithms/Runtime/Construction.h"
#include "Algorithms/Runtime/MatlabError.h"
#include "Algorithms/Runtime/SortSet.h"

namespace {

// The value interp3linear is asked to return for points off an image; samples equal to it count as
// not covered.
constexpr double kInImageFiller = std::numeric_limits<double>::infinity();

} // namespace

struct_data getImageFromCornersBodyGrid(const struct_cur_pan_image_corners& corners,
                                        const struct_body_coordinates& pose, double filler, const struct_Pan& Pan,
                                        const struct_Cfg& Cfg)
{
    if (corners.min.size() != 3 || corners.max.size() != 3)
        throw MatlabError("Expecting corners of three values each!!!");
    for (int k = 0; k < 3; ++k)
        if (!(corners.max.data()[k] >= corners.min.data()[k]))
            throw MatlabError("Expecting min corners <= max corners!!!");
    if (Pan.strip.empty())
        return struct_data(EmptyMatrix());
    const std::array<double, 3> res = arenaResolutions(Cfg, "Expecting poitive resolutions!!!");
    // +infinity is refused as filler because it is the marker for uncovered samples and could not
    // be told apart from them.
    if (filler > std::numeric_limits<double>::max())
        throw MatlabError("out_of_desired_image_filler_value should be differnt then the in image filler value and "
                          "from 0!!!");
    XMat<double> axes[3];
    for (int k = 0; k < 3; ++k)
        axes[k] = unique(colon(corners.min.data()[k], res[static_cast<std::size_t>(k)], corners.max.data()[k]));
    const auto K1 = static_cast<std::uint64_t>(axes[0].size()), K2 = static_cast<std::uint64_t>(axes[1].size()),
               K3 = static_cast<std::uint64_t>(axes[2].size());
    const XMat<double> G = convertBodyGridToGlobalGrid(gridPoints(axes[0], axes[1], axes[2]), pose, Cfg);

    struct_data out = Pan.strip(1);
    out.xi_grid = axes[0];
    out.yi_grid = axes[1];
    out.zi_grid = axes[2];
    const std::uint64_t cubes = out.images.size();
    for (std::uint64_t i = 1; i <= cubes; ++i) {
        out.images(i) = cube3d<std::complex<double>>(K1, K2, K3, {filler, 0});
        out.images_quality(i) = cube3d<double>(K1, K2, K3, 0.0);
    }
    // Only the image list is used; its indices are 1-based and ascending.
    const auto [A, unused] = findOverlapImages(Pan.strip, G, "global", pose, Cfg);
    XMat<double> step(1, 3);
    step << res[0], res[1], res[2];
    for (Eigen::Index a = 0; a < A.size(); ++a) {
        const struct_data& pan = Pan.strip(static_cast<std::uint64_t>(A.data()[a]));
        XMat<double> start(1, 3);
        start << pan.xi_grid.data()[0], pan.yi_grid.data()[0], pan.zi_grid.data()[0];
        const XMat<double> S = scaleGrid(G, start, step, minimumResolution(Cfg));
        // Only the cube indices the result holds are read out.
        for (std::uint64_t i = 1; i <= std::min<std::uint64_t>(cubes, pan.images.size()); ++i) {
            const cube3d<std::complex<double>> v = asCube(interp3linear(pan.images(i), S, kInImageFiller), K1, K2, K3);
            cube3d<std::complex<double>> qc;
            if (i <= pan.images_quality.size())
                qc = pan.images_quality(i);
            const cube3d<std::complex<double>> q = asCube(interp3linear(qc, S, kInImageFiller), K1, K2, K3);
            for (std::size_t k = 0; k < v.size(); ++k) {
                // Off-image samples carry the marker and leave whatever an earlier image or the
                // filler put there.
                if (v[k].real() == kInImageFiller && v[k].imag() == 0)
                    continue;
                out.images(i)[k] = v[k];
                // Quality is interpolated at the same points, and only its real part is stored.
                out.images_quality(i)[k] = q[k].real();
            }
        }
    }
    return out;
}
