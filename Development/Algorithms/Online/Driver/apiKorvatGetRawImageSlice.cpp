/*
 * Slices a complex image for display. It takes the depth of the first image's strongest voxel,
 * collapses a copy of the image along one axis with the given method, and lays the result out as
 * rows and columns of the two remaining axes. Magnitudes are scaled to 0..255 against their peak,
 * and when the threshold is positive, values at or below it become zero.
 */
#include <cmath>

#include "Algorithms/Online/Driver/OutputsSupport.h"

namespace {

Eigen::Index lengthOf(const XMat<double>& grid)
{
    return grid.size() == 0 ? 0 : std::max(grid.rows(), grid.cols());
}

} // namespace

std::tuple<XMat<double>, double, double, std::string> apiKorvatGetRawImageSlice(const struct_data& img, int axis,
                                                                                std::string method, double threshold)
{
    // Works on a copy, because compressImageAlongOneAxis changes images and grids in place.
    struct_data copy = img;
    const cube3dC& full = copy.images(1);
    // An image without an element has no strongest voxel to take the depth from.
    if (full.empty())
        throw MatlabError("The image to slice holds no element");

    std::size_t peak = 0;
    double best = std::abs(full[0]);
    for (std::size_t p = 1; p < full.size(); ++p) {
        const double m = std::abs(full[p]);
        if (m > best || (std::isnan(best) && !std::isnan(m))) {
            best = m;
            peak = p;
        }
    }
    // This is the slice number of the peak; for example, with d1=4, d2=5 and peak 47 it gives k=2,
    // which selects zi_grid's third value.
    const Eigen::Index k = static_cast<Eigen::Index>(peak / (full.d1 * full.d2));
    if (copy.zi_grid.size() <= k)
        throw MatlabError(OutputText::kIndexExceeds);
    const double depth = copy.zi_grid.data()[k];

    // A default configuration that carries only the axis and the method, the two fields
    // compressImageAlongOneAxis reads.
    struct_Cfg cfg;
    cfg.imgProcessing.compressImageAlongAxis = axis;
    cfg.imgProcessing.compressImageMethod = std::move(method);
    compressImageAlongOneAxis(copy, cfg);

    Eigen::Index columns = 0, rows = 0;
    // The collapsed axis drops out. Any other axis leaves both sizes at zero, so the size check
    // refuses a non-empty result.
    if (axis == 1) {
        columns = lengthOf(copy.yi_grid);
        rows = lengthOf(copy.zi_grid);
    } else if (axis == 2) {
        columns = lengthOf(copy.xi_grid);
        rows = lengthOf(copy.zi_grid);
    } else if (axis == 3) {
        columns = lengthOf(copy.xi_grid);
        rows = lengthOf(copy.yi_grid);
    }
    const cube3dC& collapsed = copy.images(1);
    if (static_cast<std::size_t>(columns * rows) != collapsed.size())
        throw MatlabError("reshape can't change the number of elements");

    XMat<double> magnitude(rows, columns);
    for (Eigen::Index r = 0; r < rows; ++r)
        for (Eigen::Index c = 0; c < columns; ++c)
            magnitude(r, c) = std::abs(collapsed[static_cast<std::size_t>(r * columns + c)]);
    // The 1e-16 keeps the division defined for an all-zero slice.
    const double power = magnitude.maxCoeff() + 1e-16;
    XMat<double> out(rows, columns);
    for (Eigen::Index e = 0; e < magnitude.size(); ++e) {
        const double a = magnitude.data()[e];
        // For example, with peak 10 and no threshold, the value 5 gives floor(0.5*255) = 127.
        const double gate = threshold > 0 ? (a > threshold ? 1.0 : 0.0) : 1.0;
        out.data()[e] = std::floor(((a * gate) / power) * 255);
    }
    return {std::move(out), depth, power, EngineStatus::kSuccess};
}
