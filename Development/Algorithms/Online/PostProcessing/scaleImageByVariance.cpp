/*
 * Scales a complex image voxel by voxel using a quality cube. The scaling is chosen through a
 * fixed table of 17 options that scaleOptions builds with add_scale_option. The mode argument is a
 * 1-based position in that table. The option found there supplies a keyword, which the keyword
 * table maps to a formula, and a parameter the formula uses. Every return path also hands back the
 * display names of all options in table order.
 */
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>

#include "Algorithms/Online/KeywordTable.h"
#include "Algorithms/Online/PostProcessing.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

using C = std::complex<double>;
using CubeC = cube3d<C>;

std::string formatted(const char* format, double value)
{
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

XMat<struct_scale_options> scaleOptions()
{
    // The table starts empty and grows by one row per add_scale_option call; the order here fixes
    // which mode value selects which option.
    XMat<struct_scale_options> options;
    add_scale_option(options, "Unbiased", 0, "Unbiased");
    for (double p : {1.0, 0.01, 0.1, 0.25, 0.5, 2.0, 5.0, 10.0, 50.0, 100.0, 1000.0})
        add_scale_option(options, "MMSE", p, formatted("x%g MMSE", p));
    for (double p : {1.0, 3.0})
        add_scale_option(options, "Thresh", p, formatted("Threshold @%g Sigma", p));
    add_scale_option(options, "Unscaled", 0, "Unscaled");
    add_scale_option(options, "SigToErr", 0, "Signal/Error");
    add_scale_option(options, "Stddev", 0, "Estimated Stddev");
    return options;
}

void requireSameDimensions(const CubeC& image, const cube3d<double>& quality)
{
    // Compares only the three dimensions, not the element count.
    if (image.d1 != quality.d1 || image.d2 != quality.d2 || image.d3 != quality.d3)
        throw MatlabError("times - Cube3d should be same size");
}

template <typename F> CubeC scaled(const CubeC& image, const cube3d<double>& quality, F factor)
{
    CubeC out(image.d1, image.d2, image.d3);
    // The factor is computed from the quality voxel and the image voxel, and the image voxel is
    // multiplied by it.
    for (std::size_t v = 0; v < out.size(); ++v)
        out[v] = image[v] * factor(quality[v], image[v]);
    return out;
}

} // namespace

XMat<struct_scale_options>& add_scale_option(XMat<struct_scale_options>& options, const std::string& scale_type,
                                             double params, const std::string& display_name)
{
    // The next position is one past the longer dimension, so the options form a vector; an empty
    // table gets position 1.
    const Eigen::Index position = options.size() == 0 ? 1 : std::max(options.rows(), options.cols()) + 1;
    struct_scale_options& option = options(position);
    option.scale_type = scale_type;
    option.params = params;
    option.display_name = display_name;
    return options;
}

std::pair<CubeC, CellArray<std::string>> scaleImageByVariance(const CubeC& image, const cube3d<double>& quality,
                                                              double mode)
{
    static const KeywordUser& types = KeywordTables::user("scaleImageByVariance");
    const XMat<struct_scale_options> options = scaleOptions();
    CellArray<std::string> names;
    for (Eigen::Index k = 0; k < options.size(); ++k)
        names(static_cast<std::uint64_t>(k + 1)) = options.data()[k].display_name;

    // An empty image returns an empty cube, and an empty quality returns the image as it is;
    // neither case checks mode.
    if (image.empty())
        return {CubeC(0, 0, 0), names};
    if (quality.empty())
        return {image, names};

    // Positions outside the table select no option (one past the end reads as a
    // default option, whose empty type is unknown).
    const double position = std::trunc(mode);
    if (!(position >= 1 && position <= static_cast<double>(options.size())))
        throw MatlabError("Internal error: uknown scaling type");
    const struct_scale_options& option = options.data()[static_cast<Eigen::Index>(position) - 1];
    const double p = option.params;
    // Codes in the order of the table: Unbiased, MMSE, Thresh, Unscaled, SigToErr, Stddev.
    switch (types.require(option.scale_type)) {
    case 27:
        requireSameDimensions(image, quality);
        // The weight is v/(v+p); for v = 3 and p = 1 the voxel is kept at 0.75 of its value.
        return {scaled(image, quality, [p](double v, C) { return v / (v + p); }), names};
    case 28: {
        // This case compares element counts rather than dimensions.
        if (image.size() != quality.size())
            throw MatlabError("Matrix sizes are not aligned");
        // Keeps a voxel when its magnitude reaches p/sqrt(v) and zeroes it otherwise; for p = 3
        // and v = 4, the bar is 1.5.
        return {scaled(image, quality, [p](double v, C x) { return p * std::sqrt(1 / v) <= std::abs(x) ? 1.0 : 0.0; }),
                names};
    }
    case 29:
        requireSameDimensions(image, quality);
        return {scaled(image, quality, [](double v, C) { return v; }), names};
    case 30:
        requireSameDimensions(image, quality);
        // Quality is capped at 100000, so the factor never exceeds sqrt(100000), which is about
        // 316.2.
        return {scaled(image, quality, [](double v, C) { return std::sqrt(100000 < v ? 100000 : v); }), names};
    case 31: {
        // The output is built from quality alone and has quality's dimensions; the image values
        // are not used.
        CubeC out(quality.d1, quality.d2, quality.d3);
        for (std::size_t v = 0; v < out.size(); ++v) {
            // 1/q is clamped to [0, 10] and its root taken: q = 4 gives about 0.707, q = 0.05
            // gives sqrt(10), about 3.16, and q <= 0 gives NaN.
            const double r = 1 / quality[v];
            const double m = 0 > r ? 0 : r;
            const double s = std::sqrt(10 < m ? 10 : m);
            out[v] = quality[v] <= 0 ? C(std::nan(""), 0.0) : C(s, 0.0);
        }
        return {out, names};
    }
    // Any code not handled above returns the image unchanged.
    default: return {image, names};
    }
}
