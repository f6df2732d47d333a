/*
 * Collapses every image of a data record along one axis, using the maximum, root mean square or
 * mean of magnitudes as the method keyword selects. It also averages each quality cube along that
 * axis and replaces the collapsed axis's grid with its mean.
 */
#include <cmath>
#include <limits>

#include "Algorithms/Online/EngineOutputs.h"
#include "Algorithms/Online/KeywordTable.h"

namespace {

double meanOfAll(const XMat<double>& grid)
{
    if (grid.size() == 0)
        return std::numeric_limits<double>::quiet_NaN();
    return grid.sum() / static_cast<double>(grid.size());
}

} // namespace

struct_data& compressImageAlongOneAxis(struct_data& img, const struct_Cfg& Cfg)
{
    static const KeywordUser& methods = KeywordTables::user("compressImageAlongOneAxis");
    const double a = Cfg.imgProcessing.compressImageAlongAxis;
    // A zero, negative or NaN axis leaves the image as it is.
    if (!(a > 0))
        return img;
    // Any axis above 3 is refused by the reductions; keep the cast defined.
    const int d = a >= 4 ? 4 : static_cast<int>(a);
    for (std::uint64_t n = 1; n <= img.images.size(); ++n) {
        // Checked inside the loop, so an unknown method throws only when there is at least one
        // image.
        const int method = methods.require(Cfg.imgProcessing.compressImageMethod);
        const cube3dD magnitude = abs(img.images(n));
        cube3dD collapsed;
        if (method == 26)
            collapsed = max(magnitude, XMat<double>(), d);
        else if (method == 27)
            collapsed = sqrt(mean(times(magnitude, magnitude), d));
        else
            collapsed = mean(magnitude, d);
        img.images(n) = collapsed;
        cube3dD& quality = img.images_quality(n);
        quality = mean(quality, d);
    }
    XMat<double>* grids[3] = {&img.xi_grid, &img.yi_grid, &img.zi_grid};
    if (d >= 1 && d <= 3)
        *grids[d - 1] = XMat<double>(meanOfAll(*grids[d - 1]));
    return img;
}
