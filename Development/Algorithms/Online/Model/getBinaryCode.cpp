/*
 * Returns every pattern of n bits (n truncated, 1 to 3) as rows, most significant bit first, row r
 * spelling r - 1: n = 2 gives 00, 01, 10, 11.
 */
#include <cmath>

#include "Algorithms/Online/ImagingModel.h"
#include "Algorithms/Runtime/MatlabError.h"

XMat<double> getBinaryCode(double n)
{
    const double bits = std::trunc(n);
    if (!(bits >= 1 && bits <= 3))
        throw MatlabError("Invalid case of getBinaryCode");
    const int nb = static_cast<int>(bits);
    XMat<double> code(1 << nb, nb);
    for (int r = 0; r < (1 << nb); ++r)
        for (int c = 0; c < nb; ++c)
            code(r, c) = (r >> (nb - 1 - c)) & 1;
    return code;
}
