/*
 * Joins matrices and cubes the way MATLAB concatenation does. It covers horizontal and vertical
 * joins of real matrix lists, a horizontal join of complex matrices held by pointer, and cat of
 * two real cubes along dimension 1, 2 or 3. Each function derives the result size, checks the
 * shared extent, then copies every operand as a block at a running offset.
 */
#include "Algorithms/Runtime/Concat.h"

namespace {

bool isEmpty(const Eigen::MatrixXd& m)
{
    return m.rows() == 0 || m.cols() == 0;
}

} // namespace

namespace ConcatDetail {

XMat<double> horzcatList(const std::vector<Eigen::MatrixXd>& parts)
{
    // R comes from the first non-empty part; if there is none, the result has 0 rows.
    Eigen::Index R = 0;
    for (const Eigen::MatrixXd& p : parts)
        if (!isEmpty(p)) {
            R = p.rows();
            break;
        }
    // Example: parts 0x3 and 2x2 give R = 2 and K = 2, because the 0x3 part has no rows.
    Eigen::Index K = 0;
    for (const Eigen::MatrixXd& p : parts)
        if (p.rows() > 0)
            K += p.cols();
    // Only operands with R rows can stand side by side; anything else would be
    // written outside the result.
    for (const Eigen::MatrixXd& p : parts)
        if (!isEmpty(p) && p.rows() != R)
            throw MatlabError("Horzcat: all matrix rows must be the same");
    XMat<double> out(R, K);
    Eigen::Index offset = 0;
    for (const Eigen::MatrixXd& p : parts) {
        if (isEmpty(p))
            continue;
        out.block(0, offset, R, p.cols()) = p;
        offset += p.cols();
    }
    return out;
}

XMat<double> vertcatList(const std::vector<Eigen::MatrixXd>& parts)
{
    // R adds every part's rows, even those with no columns, while K is the column count of the
    // last part with both extents.
    Eigen::Index R = 0, K = 0;
    bool rowsWithoutColumns = false;
    for (const Eigen::MatrixXd& p : parts) {
        R += p.rows();
        if (p.rows() >= 1 && p.cols() >= 1)
            K = p.cols();
        if (p.rows() >= 1 && p.cols() == 0)
            rowsWithoutColumns = true;
    }
    XMat<double> out(R, K);
    // Example: 2x0 above 1x3 gives a 3x3 result. The 2x0 part still advances offset, so no copy
    // writes its two rows and they stay zero.
    if (rowsWithoutColumns)
        out.setZero();
    Eigen::Index offset = 0;
    for (const Eigen::MatrixXd& p : parts) {
        if (p.cols() >= 1) {
            if (p.cols() != K)
                throw MatlabError("Horzcat: all matrix columns must be the same");
            out.block(offset, 0, p.rows(), K) = p;
        }
        offset += p.rows();
    }
    return out;
}

XMat<std::complex<double>> horzcatcList(const std::vector<const Eigen::MatrixXcd*>& parts)
{
    // Rows come from the first operand; an empty first operand defers to the
    // first non-empty one so that nothing lands outside the result.
    Eigen::Index R = parts.front()->rows();
    // parts must hold at least one pointer, since front() is read before any check.
    if (parts.front()->size() == 0)
        for (const Eigen::MatrixXcd* p : parts)
            if (p->size() != 0) {
                R = p->rows();
                break;
            }
    Eigen::Index K = 0;
    for (const Eigen::MatrixXcd* p : parts) {
        K += p->cols();
        if (p->size() != 0 && p->rows() != R)
            throw MatlabError("Horzcat: all matrix rows must be the same");
    }
    // The result starts at zero, so any column that no part fills stays zero.
    XMat<std::complex<double>> out(R, K, std::complex<double>(0, 0));
    Eigen::Index offset = 0;
    for (const Eigen::MatrixXcd* p : parts) {
        if (p->size() == 0)
            continue;
        out.block(0, offset, R, p->cols()) = *p;
        offset += p->cols();
    }
    return out;
}

} // namespace ConcatDetail

cube3dD cat(std::uint64_t dim, const cube3dD& a, cube3dD b)
{
    const char* const kSizes = "Invalid cube/mat sizes for function cat";
    std::uint64_t n1 = a.d1, n2 = a.d2, n3 = a.d3;
    // The two dimensions other than dim must match, and only dim grows. Example: 2x3x1 and 2x3x4
    // along 3 give 2x3x5.
    switch (dim) {
    case 1:
        if (a.d2 != b.d2 || a.d3 != b.d3)
            throw MatlabError(kSizes);
        n1 += b.d1;
        break;
    case 2:
        if (a.d1 != b.d1 || a.d3 != b.d3)
            throw MatlabError(kSizes);
        n2 += b.d2;
        break;
    case 3:
        if (a.d1 != b.d1 || a.d2 != b.d2)
            throw MatlabError(kSizes);
        n3 += b.d3;
        break;
    default:
        throw MatlabError("Dimension not supported!");
    }
    cube3dD out(n1, n2, n3);
    // b starts after a along dim only: with dim 2 and a.d2 = 3, b's column j lands at column j +
    // 3.
    const std::uint64_t o1 = dim == 1 ? a.d1 : 0, o2 = dim == 2 ? a.d2 : 0, o3 = dim == 3 ? a.d3 : 0;
    for (std::uint64_t k = 0; k < a.d3; ++k)
        for (std::uint64_t j = 0; j < a.d2; ++j)
            for (std::uint64_t i = 0; i < a.d1; ++i)
                out[i + n1 * (j + n2 * k)] = a[i + a.d1 * (j + a.d2 * k)];
    for (std::uint64_t k = 0; k < b.d3; ++k)
        for (std::uint64_t j = 0; j < b.d2; ++j)
            for (std::uint64_t i = 0; i < b.d1; ++i)
                out[(i + o1) + n1 * ((j + o2) + n2 * (k + o3))] = b[i + b.d1 * (j + b.d2 * k)];
    return out;
}
