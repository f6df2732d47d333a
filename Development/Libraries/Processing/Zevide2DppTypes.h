#pragma once

#include <algorithm>
#include <complex>
#include <stdexcept>

#include "Algorithms/Runtime/cube3d.h"
#include "Core/Algo/Source/Matrix3D.h"

namespace Korvat::Processing::Zevide2DppTypes {

// An engine cube into a matrix the caller has sized. Column-major matrices
// share the cube's element order and must hold at least its elements;
// row-major ones are filled element by element within their bounds.
template <typename T>
void Convert(const cube3d<T>& cube, Korvat::Matrix3D<T>& matrix)
{
    if (matrix.Order() != 0) {
        if (matrix.Size1() * matrix.Size2() * matrix.Size3() < cube.size())
            throw std::runtime_error("Out of boundaries");
        std::copy(cube.begin(), cube.end(), matrix.Data());
        return;
    }
    for (std::uint64_t i = 0; i < cube.d1; ++i)
        for (std::uint64_t j = 0; j < cube.d2; ++j)
            for (std::uint64_t k = 0; k < cube.d3; ++k)
                matrix(i, j, k) = cube[i + cube.d1 * (j + cube.d2 * k)];
}

}  // namespace Korvat::Processing::Zevide2DppTypes
