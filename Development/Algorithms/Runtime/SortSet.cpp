/*
 * Sorts doubles and runs set scans over XMat's column-major storage. sort is an in-place quicksort
 * on a linear range built on partition, and unique sorts a copy with it before dropping repeated
 * neighbours. sort_mat_with_idx sorts each column with std::sort and also returns the 1-based
 * source rows. setdiff, ismember, ismember_local and isequal compare elements pairwise with ==.
 */
#include "Algorithms/Runtime/SortSet.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

using Index = Eigen::Index;

// Lomuto partition around the last element; returns the pivot's final place.
std::int32_t partition(double* v, std::int32_t lo, std::int32_t hi)
{
    // Every element <= pivot ends up left of it. Example: {3, 1, 2} with lo 0 and hi 2 moves only
    // 1, giving {1, 3, 2}; the final swap then gives {1, 2, 3}, and the function returns 1.
    const double pivot = v[hi];
    std::int32_t j = lo - 1;
    for (std::int32_t i = lo; i < hi; ++i)
        if (v[i] <= pivot) {
            ++j;
            std::swap(v[i], v[j]);
        }
    std::swap(v[j + 1], v[hi]);
    return j + 1;
}

} // namespace

void sort(XMat<double>& M, std::int32_t lo, std::int32_t hi)
{
    // The indices are linear, so a whole matrix is sorted in column-major order across its
    // columns.
    double* v = M.data();
    // Both parts are sorted independently, so recursing into the shorter one
    // first gives the same order with a stack depth of log n.
    while (lo < hi) {
        const std::int32_t p = partition(v, lo, hi);
        if (p - lo < hi - p) {
            sort(M, lo, p - 1);
            lo = p + 1;
        } else {
            sort(M, p + 1, hi);
            hi = p - 1;
        }
    }
}

std::tuple<XMat<double>, XMat<double>> sort_mat_with_idx(const XMat<double>& M)
{
    const Index R = M.rows(), K = M.cols();
    XMat<double> values(R, K), positions(R, K);
    std::vector<std::pair<double, double>> pairs(static_cast<std::size_t>(R));
    // NaN placed last so the comparison stays a strict weak order.
    auto less = [](const std::pair<double, double>& a, const std::pair<double, double>& b) {
        if (std::isnan(a.first))
            return false;
        return std::isnan(b.first) || a.first < b.first;
    };
    for (Index c = 0; c < K; ++c) {
        for (Index r = 0; r < R; ++r)
            pairs[static_cast<std::size_t>(r)] = {M(r, c), static_cast<double>(r + 1)};
        // std::sort is not stable, so rows that hold equal values may be reported in either order.
        std::sort(pairs.begin(), pairs.end(), less);
        for (Index r = 0; r < R; ++r) {
            values(r, c) = pairs[static_cast<std::size_t>(r)].first;
            positions(r, c) = pairs[static_cast<std::size_t>(r)].second;
        }
    }
    return {std::move(values), std::move(positions)};
}

XMat<double> unique(const XMat<double>& X)
{
    if (X.size() == 0)
        return XMat<double>();
    XMat<double> S = X;
    sort(S, 0, static_cast<std::int32_t>(S.size() - 1));
    std::vector<double> kept;
    // A value is kept when its successor differs, and the last value is always kept. Example: {2,
    // 1, 2} sorts to {1, 2, 2}, which keeps 1, skips the first 2 and appends the last one, giving
    // {1, 2}. Because !(x == x) holds for NaN, each NaN is kept separately.
    for (Index i = 0; i + 1 < S.size(); ++i)
        if (!(S.data()[i + 1] == S.data()[i]))
            kept.push_back(S.data()[i]);
    kept.push_back(S.data()[S.size() - 1]);
    const Index m = static_cast<Index>(kept.size());
    XMat<double> out = X.rows() == 1 ? XMat<double>(1, m) : XMat<double>(m, 1);
    std::copy(kept.begin(), kept.end(), out.data());
    return out;
}

XMat<double> setdiff(const XMat<double>& a, const XMat<double>& b)
{
    if (a.rows() != 1 || b.rows() != 1)
        throw MatlabError("setdiff only works for vectors for now");
    std::vector<double> kept;
    for (Index i = 0; i < a.size(); ++i) {
        const double v = a.data()[i];
        // Repeated values of a are all kept, and a NaN in a matches nothing, so it is always kept.
        if (std::none_of(b.data(), b.data() + b.size(), [v](double w) { return w == v; }))
            kept.push_back(v);
    }
    XMat<double> out(1, static_cast<Index>(kept.size()));
    std::copy(kept.begin(), kept.end(), out.data());
    return out;
}

XMat<bool> ismember(const XMat<double>& a, const XMat<double>& b)
{
    XMat<bool> out(a.rows(), a.cols());
    for (Index i = 0; i < a.size(); ++i) {
        const double v = a.data()[i];
        out.data()[i] = std::any_of(b.data(), b.data() + b.size(), [v](double w) { return w == v; });
    }
    return out;
}

std::tuple<XMat<double>, XMat<double>> ismember_local(const XMat<double>& a, const XMat<double>& b)
{
    XMat<double> fa(1, a.size(), 0.0), fb(1, b.size(), 0.0);
    // The choice of outer loop only changes the visiting order. Every pair is still compared, and
    // each matching element on either side is flagged.
    const bool outerA = a.size() <= b.size();
    const XMat<double>& outer = outerA ? a : b;
    const XMat<double>& inner = outerA ? b : a;
    XMat<double>& fo = outerA ? fa : fb;
    XMat<double>& fi = outerA ? fb : fa;
    for (Index i = 0; i < outer.size(); ++i)
        for (Index j = 0; j < inner.size(); ++j)
            if (inner.data()[j] == outer.data()[i]) {
                fo.data()[i] = 1;
                fi.data()[j] = 1;
            }
    return {std::move(fa), std::move(fb)};
}

bool isequal(const Eigen::Ref<const Eigen::MatrixXd>& A, const Eigen::Ref<const Eigen::MatrixXd>& B)
{
    // Empty matrices of the same size compare equal, and any NaN element makes the result false.
    if (A.rows() != B.rows() || A.cols() != B.cols())
        return false;
    for (Index c = 0; c < A.cols(); ++c)
        for (Index r = 0; r < A.rows(); ++r)
            if (!(A(r, c) == B(r, c)))
                return false;
    return true;
}
