#pragma once

// MATLAB bracket expressions: [a, b, ...] is horzcat, [a; b; ...] is vertcat.
// Every operand (number, bool, matrix, view or Eigen expression) becomes a dense
// double matrix first.

#include <complex>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "Algorithms/Runtime/XMat.h"
#include "Algorithms/Runtime/cube3d.h"

namespace ConcatDetail {

template <typename S>
    requires std::is_arithmetic_v<S>
Eigen::MatrixXd toDense(const S& v)
{
    return Eigen::MatrixXd::Constant(1, 1, static_cast<double>(v));
}

template <typename D> Eigen::MatrixXd toDense(const Eigen::DenseBase<D>& e)
{
    if constexpr (std::is_same_v<typename D::Scalar, double>)
        return e.derived().matrix();
    else
        return e.derived().matrix().template cast<double>();
}

XMat<double> horzcatList(const std::vector<Eigen::MatrixXd>& parts);
XMat<double> vertcatList(const std::vector<Eigen::MatrixXd>& parts);
XMat<std::complex<double>> horzcatcList(const std::vector<const Eigen::MatrixXcd*>& parts);

} // namespace ConcatDetail

template <typename... A> XMat<double> horzcat(const A&... operands)
{
    std::vector<Eigen::MatrixXd> parts;
    parts.reserve(sizeof...(A));
    (parts.push_back(ConcatDetail::toDense(operands)), ...);
    return ConcatDetail::horzcatList(parts);
}

template <typename... A> XMat<double> vertcat(const A&... operands)
{
    std::vector<Eigen::MatrixXd> parts;
    parts.reserve(sizeof...(A));
    (parts.push_back(ConcatDetail::toDense(operands)), ...);
    return ConcatDetail::vertcatList(parts);
}

template <typename... A> XMat<std::complex<double>> horzcatc(const XMat<std::complex<double>>& first, const A&... rest)
{
    return ConcatDetail::horzcatcList({&first, static_cast<const Eigen::MatrixXcd*>(&rest)...});
}

// a followed by b along dimension dim (1, 2 or 3).
cube3dD cat(std::uint64_t dim, const cube3dD& a, cube3dD b);
