/*
 * Merges three complex polarisation cubes into one image, voxel by voxel, with a formula chosen by
 * a keyword looked up in a table. voxelwise runs one formula over all voxels, and square and sign
 * are the complex helpers those formulas use. Two further cases return one of the inputs
 * unchanged.
 */
#include <cmath>
#include <complex>

#include "Algorithms/Online/KeywordTable.h"
#include "Algorithms/Online/PostProcessing.h"

namespace {

using C = std::complex<double>;
using CubeC = cube3d<C>;

// The output takes a's dimensions; b and c are read at the same linear index, so they need at
// least as many elements.
template <typename F> CubeC voxelwise(const CubeC& a, const CubeC& b, const CubeC& c, F f)
{
    CubeC out(a.d1, a.d2, a.d3);
    for (std::size_t v = 0; v < out.size(); ++v)
        out[v] = f(a[v], b[v], c[v]);
    return out;
}

// The runtime's element-wise power with exponent 2.
C square(const C& z)
{
    // A positive real value is squared directly. Any other value goes through exp(2 log|z|) and a
    // doubled angle; for z = i this gives a value close to -1, and zero gives exp(-inf) = 0.
    if (z.imag() == 0 && z.real() > 0)
        return {z.real() * z.real(), 0.0};
    return std::polar(std::exp(2 * std::log(std::abs(z))), 2 * std::arg(z));
}

C sign(const C& z)
{
    // Returns the unit phase z/|z|, with zero mapped to zero instead of dividing by a zero
    // magnitude.
    return z.real() == 0 && z.imag() == 0 ? C(0.0, 0.0) : z / std::abs(z);
}

} // namespace

CubeC polarizationCombiner(const std::string& type, const CubeC& a, const CubeC& b, const CubeC& c,
                           const struct_Cfg&)
{
    // The table is looked up once and kept for later calls; require turns the type name into a
    // code.
    static const KeywordUser& combiners = KeywordTables::user("polarizationCombiner");
    const C i(0.0, 1.0);
    // Codes in the order of the table: linear, jml, quad, nonomni, span, pol11, pol22, pol12.
    switch (combiners.require(type)) {
    case 26: return voxelwise(a, b, c, [](C x, C y, C) { return x + y; });
    case 27:
        return voxelwise(a, b, c, [i](C x, C y, C z) {
            return (sign(x + y) / 4.0) * (std::abs(x + y) + std::abs(x - y + i * z));
        });
    case 28:
        return voxelwise(a, b, c, [](C x, C y, C z) {
            return sign(x + y) * std::sqrt(square(x) + square(y) + 0.5 * square(x + y) + 0.5 * square(z));
        });
    case 29: return voxelwise(a, b, c, [](C x, C y, C z) { return std::sqrt(square(x - y) + square(z)); });
    // Unlike the formulas above, this one yields a real value: the root of the summed squared
    // magnitudes.
    case 30:
        return voxelwise(a, b, c, [](C x, C y, C) {
            return C(std::sqrt(std::pow(std::abs(x), 2) + std::pow(std::abs(y), 2)), 0.0);
        });
    // These cases return one input cube unchanged.
    case 31: return a;
    case 32: return b;
    default: return c;
    }
}

// Kept for the selection by maximal power, which nothing selects: an empty image.
CubeC selectVhByMaxPowerOverZ(const CubeC&, const CubeC&, const struct_Cfg&)
{
    return CubeC(0, 0, 0);
}
