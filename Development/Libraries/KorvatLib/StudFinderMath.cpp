/*
 * Element-wise steps of the stud networks. mapminmax_apply normalises inputs with MATLAB-style
 * broadcasting, and tansig_apply and logsig_apply apply the two sigmoid transfer functions to
 * their by-value argument. In Elementwise, Expanded chooses each output dimension, and an operand
 * dimension of length 1 is read at index 0 for every output position.
 */
#include <cmath>
#include <stdexcept>

#include "Libraries/KorvatLib/StudFinder.h"

namespace Korvat {

namespace {

// Examples: (3,1) gives 3, (1,4) gives 4, (3,3) gives 3, and (3,4) throws.
Eigen::Index Expanded(Eigen::Index a, Eigen::Index b)
{
    if (a == b || b == 1)
        return a;
    if (a == 1)
        return b;
    throw std::invalid_argument("Operand sizes do not match");
}

template <class Op>
Xalgo::XMat<double> Elementwise(const Xalgo::XMat<double>& a, const Xalgo::XMat<double>& b, Op op)
{
    const Eigen::Index rows = Expanded(a.rows(), b.rows());
    const Eigen::Index cols = Expanded(a.cols(), b.cols());
    Xalgo::XMat<double> out(rows, cols);
    for (Eigen::Index r = 0; r < rows; ++r)
        for (Eigen::Index c = 0; c < cols; ++c)
            out(r, c) = op(a(a.rows() == 1 ? 0 : r, a.cols() == 1 ? 0 : c),
                           b(b.rows() == 1 ? 0 : r, b.cols() == 1 ? 0 : c));
    return out;
}

}  // namespace

Xalgo::XMat<double> mapminmax_apply(Xalgo::XMat<double> x, Xalgo::XMat<double> gain, Xalgo::XMat<double> offset,
                                    Xalgo::XMat<double> ymin)
{
    // The check is needed because Expanded(0, 1) returns 0, which would let an empty operand yield
    // an empty result without an error.
    if (x.size() == 0 || gain.size() == 0 || offset.size() == 0 || ymin.size() == 0)
        throw std::invalid_argument("Empty operand");
    // Example: for a 3x1 x, offset and gain and a 1x1 ymin, each output row is (x - offset) * gain
    // + ymin.
    Xalgo::XMat<double> y = Elementwise(x, offset, [](double a, double b) { return a - b; });
    y = Elementwise(y, gain, [](double a, double b) { return a * b; });
    return Elementwise(y, ymin, [](double a, double b) { return a + b; });
}

Xalgo::XMat<double> tansig_apply(Xalgo::XMat<double> n)
{
    for (Eigen::Index i = 0; i < n.size(); ++i)
        n(i) = 2.0 / (1.0 + std::exp(-2.0 * n(i))) - 1.0;
    return n;
}

Xalgo::XMat<double> logsig_apply(Xalgo::XMat<double> n)
{
    for (Eigen::Index i = 0; i < n.size(); ++i)
        n(i) = 1.0 / (1.0 + std::exp(-n(i)));
    return n;
}

}  // namespace Korvat
