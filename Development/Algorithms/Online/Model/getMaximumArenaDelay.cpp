/*
 * Bounds the round-trip delay between the antennas and the arena. With axis_type 1 and an imaging
 * engine other than 3, it uses twice the farthest antenna-to-corner distance and a lower bound of
 * 0. Otherwise it uses twice the antenna aperture plus the farther z limit, and twice the nearer z
 * limit. Both lengths become delays through the inner-medium velocity; the last argument is not
 * read.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "Algorithms/Online/ImagingModel.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

[[noreturn]] void notScalar()
{
    throw MatlabError("Converting matrix to scalar that is not 1x1");
}

double distance(const XMat<double>& a, Eigen::Index i, const XMat<double>& b, Eigen::Index j)
{
    double s = 0;
    for (Eigen::Index c = 0; c < 3; ++c) {
        const double d = a(i, c) - b(j, c);
        s += d * d;
    }
    return std::sqrt(s);
}

// Largest distance between a row of a and a row of b.
double farthest(const XMat<double>& a, const XMat<double>& b)
{
    // Empty sets or rows without three coordinates are refused with the same not-1x1 error as a
    // short axis.
    if (a.rows() == 0 || b.rows() == 0 || a.cols() < 3 || b.cols() < 3)
        notScalar();
    double best = -std::numeric_limits<double>::infinity();
    for (Eigen::Index i = 0; i < a.rows(); ++i)
        for (Eigen::Index j = 0; j < b.rows(); ++j)
            best = std::max(best, distance(a, i, b, j));
    return best;
}

} // namespace

std::tuple<double, double> getMaximumArenaDelay(const struct_Cfg& Cfg, const struct_GeneratedData& GeneratedData,
                                                const struct_C& C, double)
{
    const XMat<double>& axis = Cfg.Arena.axis;
    if (axis.size() < 6)
        notScalar();
    const XMat<double>& ants = GeneratedData.ants_array.locations;
    double Lmax = 0;
    double Lmin = 0;
    if (Cfg.ImagingEngine != 3 && Cfg.Arena.axis_type == 1) {
        const XMat<double> B = getBinaryCode(3);
        XMat<double> corners(8, 3);
        for (Eigen::Index r = 0; r < 8; ++r)
            for (Eigen::Index c = 0; c < 3; ++c) {
                const double lo = axis.coeff(2 * c);
                // Each binary row picks the low or high limit per axis: row 6, bits 101, is (x
                // high, y low, z high).
                corners(r, c) = lo + B(r, c) * (axis.coeff(2 * c + 1) - lo);
            }
        Lmax = 2 * farthest(ants, corners);
    } else {
        const double aperture = farthest(ants, ants);
        // Example: aperture 0.1 and z limits 0.05 and 0.3 give Lmax = 0.8 and Lmin = 0.1.
        Lmax = 2 * (aperture + std::max(axis.coeff(4), axis.coeff(5)));
        Lmin = 2 * std::min(axis.coeff(4), axis.coeff(5));
    }
    const double toDelay = std::sqrt(Cfg.Common.InnerMediumEpsR) / C.Vacuum_Velocity;
    return {Lmax * toDelay, Lmin * toDelay};
}
