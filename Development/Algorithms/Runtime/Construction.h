#pragma once

// MATLAB constructors and small element-wise helpers over XMat.

#include <cstdint>
#include <string>
#include <tuple>

#include "Algorithms/Runtime/XMat.h"

// Filled matrices; a count given as a double is truncated toward zero.
XMat<double> zeros(double rows, double cols);
XMat<double> ones(double rows, double cols);
XMat<double> nan_mat(double rows, double cols);
XMat<bool> false_mat(double rows, double cols);

// a:step:b and a:b as a 1 x n row.
XMat<double> colon(double a, double step, double b);
XMat<double> colon(double a, double b);

// (X, Y), both numel(x) x numel(y): X(i, j) = x(i), Y(i, j) = y(j).
std::tuple<XMat<double>, XMat<double>> ndgrid(const XMat<double>& x, const XMat<double>& y);

XMat<double> diag(const XMat<double>& m);

XMat<double> reshape(const XMat<double>& m, double rows, double cols);
XMat<float> reshape(const XMat<float>& m, double rows, double cols);
XMat<bool> reshape(const XMat<bool>& m, double rows, double cols);

// Halves away from zero.
XMat<double> round(const XMat<double>& m);
// sin(x) / x without the factor pi and without a special value at 0 (gives NaN).
XMat<double> sinc(const XMat<double>& m);
XMat<bool> x_isnan(const XMat<double>& m);

// 1 where the element equals s, else 0 (NaN never equals).
XMat<double> equalToScalar(const Eigen::Ref<const Eigen::MatrixXd>& m, double s);
template <typename D> XMat<double> operator==(const Eigen::MatrixBase<D>& m, double s)
{
    return equalToScalar(m, s);
}

// The single element of a 1 x 1 matrix.
double scalar(const XMat<double>& m);

// [rows cols] of a matrix.
template <typename T> XMat<unsigned long> xmsize(const XMat<T>& m)
{
    XMat<unsigned long> out(1, 2);
    out.data()[0] = static_cast<unsigned long>(m.rows());
    out.data()[1] = static_cast<unsigned long>(m.cols());
    return out;
}

bool strcmpi(const std::string& a, const std::string& b);
std::string lower(const std::string& s);
