#include "Algorithms/Online/KnockKnock/StudDetection.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "Algorithms/Runtime/MatlabError.h"

// Erases the pixels of the stud colour class with the other class's colour, then paints a vertical
// band of the stud colour at each stud position, channel by channel. Bands are painted after the
// erasing, so they win where both touch. Channel i takes element i of each colour, and yi_grid is
// not read.
CellArray<cube3d<std::complex<double>>>& setStudPixels(CellArray<cube3d<std::complex<double>>>& images,
                                                       const XMat<double>& studPixels, const XMat<double>& xi_grid,
                                                       const XMat<double>&, const XMat<double>& positions,
                                                       const XMat<double>& studColour, double width,
                                                       const XMat<double>& otherColour)
{
    if (static_cast<std::size_t>(otherColour.size()) != images.size())
        throw MatlabError("RGB dimension mismatch the number of images!!!");
    if (studColour.size() != otherColour.size())
        throw MatlabError("RGB dimension mismatch!!!");
    // Every stud pixel must lie within the first d1 by d2 plane of every image before any pixel is
    // written.
    for (const cube3d<std::complex<double>>& image : images) {
        const double plane = static_cast<double>(image.d1 * image.d2);
        bool inside = static_cast<double>(image.size()) >= plane;
        for (Eigen::Index k = 1; k <= studPixels.size(); ++k)
            inside = inside && studPixels(k) >= 1 && studPixels(k) <= plane;
        if (!inside)
            throw MatlabError("Stud pixels must lie in the first plane of every image");
    }

    const Eigen::Index nx = xi_grid.size();
    // Band width in grid columns; a single x value has no grid step, and a band
    // of any positive width is one column there.
    double w = width > 0 ? 1 : 0;
    if (nx >= 2) {
        // The step comes from the first two grid values: a width of 3 over a step of 1 gives 3
        // columns.
        const double columns = width / (xi_grid(2) - xi_grid(1));
        w = std::round(columns); // halves away from zero
    }
    std::vector<double> bands;
    if (w >= 1 && nx >= 1) {
        // Columns run from nearest + 1 - h to nearest + w - h: w 3 gives h 2 and columns 9 to 11
        // around column 10, while w 4 gives 9 to 12.
        const double h = std::ceil(w / 2);
        std::vector<double> nearest;
        for (Eigen::Index j = 1; j <= positions.size(); ++j) {
            Eigen::Index best = 1;
            // Nearest grid column by squared distance, the lower index on ties.
            double bestDist = std::pow(positions(j) - xi_grid(1), 2);
            for (Eigen::Index k = 2; k <= nx; ++k) {
                const double d = std::pow(positions(j) - xi_grid(k), 2);
                if (d < bestDist) {
                    best = k;
                    bestDist = d;
                }
            }
            nearest.push_back(static_cast<double>(best));
        }
        for (double t = 1; t <= w; ++t)
            for (double col : nearest) {
                const double c = col + t - h;
                // Band columns off the grid are dropped, not clamped.
                if (c >= 1 && c <= static_cast<double>(nx))
                    bands.push_back(c);
            }
    }

    for (std::size_t i = 0; i < images.size(); ++i) {
        cube3d<std::complex<double>>& image = images[i];
        const Eigen::Index at = static_cast<Eigen::Index>(i) + 1;
        for (Eigen::Index k = 1; k <= studPixels.size(); ++k)
            image[static_cast<std::size_t>(studPixels(k)) - 1] = otherColour(at);
        for (double c : bands) {
            if (c > static_cast<double>(image.d1))
                continue;
            for (std::uint64_t y = 1; y <= image.d2; ++y)
                image(static_cast<std::uint64_t>(c), y, 1) = studColour(at);
        }
    }
    return images;
}
