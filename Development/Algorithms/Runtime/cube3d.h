/*
 * A three-dimensional array kept as one flat vector with its extents d1, d2, d3 beside it. It is
 * indexed 1-based with the first dimension fastest, so element (i, j, k) sits at (k-1)*d1*d2 +
 * (j-1)*d1 + (i-1). Member operators build new cubes of the same extents through map or the
 * private compare helpers, and comparisons return 0/1 masks of unsigned char. The free functions
 * declared below give element-wise arithmetic, shape changes and reductions. The same-size ones
 * throw when extents differ. Every index computation uses d1 and d2, so code that resizes the
 * vector must update the extents with it.
 */
#pragma once

// Three-dimensional array of the online engine: flat storage, first dimension
// fastest. Images are cube3d<double> or cube3d<std::complex<double>>, masks
// cube3d<unsigned char> holding 0 and 1.

#include <complex>
#include <cstdint>
#include <tuple>
#include <vector>

#include "Algorithms/Runtime/CellArray.h"
#include "Algorithms/Runtime/XMat.h"

namespace CubeDetail {
// Defined out of line; checkSameSize throws through throwSameSize when any of the three extents
// differ.
[[noreturn]] void throwSameSize();
[[noreturn]] void throwMaskSize();
void checkSameSize(std::uint64_t a1, std::uint64_t a2, std::uint64_t a3, std::uint64_t b1, std::uint64_t b2,
                   std::uint64_t b3);
} // namespace CubeDetail

// Derives from std::vector<T>, so the elements can be read, iterated and resized with vector
// calls; those calls leave d1, d2 and d3 untouched.
template <typename T>
class cube3d : public std::vector<T>
{
public:
    using std::vector<T>::size;

    // Guard words kept for the record layout; every constructor sets them.
    std::int32_t guard1 = -9999;
    std::int32_t guard2 = -99999;
    // The extents default to 0, so a default-constructed cube is 0x0x0 and empty; their product
    // must equal size().
    std::uint64_t d1 = 0;
    std::uint64_t d2 = 0;
    std::uint64_t d3 = 0;

    cube3d() = default;

    // Elements are value-initialised, 0 for numbers; n1 * n2 * n3 is computed in 64 bits before
    // the cast to size_t.
    cube3d(std::uint64_t n1, std::uint64_t n2, std::uint64_t n3)
        : std::vector<T>(static_cast<std::size_t>(n1 * n2 * n3), T()), d1(n1), d2(n2), d3(n3)
    {
    }

    cube3d(std::uint64_t n1, std::uint64_t n2, std::uint64_t n3, const T& value)
        : std::vector<T>(static_cast<std::size_t>(n1 * n2 * n3), value), d1(n1), d2(n2), d3(n3)
    {
    }

    cube3d(const cube3d&) = default;
    cube3d(cube3d&&) noexcept = default;
    cube3d& operator=(const cube3d&) = default;
    cube3d& operator=(cube3d&&) noexcept = default;

    // A real cube assigned to a complex one: imaginary parts 0.
    template <typename U>
        requires(XMatDetail::IsComplex<T>::value && std::is_same_v<U, typename T::value_type>)
    cube3d& operator=(const cube3d<U>& real)
    {
        // The elements are replaced first and the extents copied after, so on return size and
        // extents both match the source.
        this->assign(real.begin(), real.end());
        d1 = real.d1;
        d2 = real.d2;
        d3 = real.d3;
        return *this;
    }

    // The using declaration above keeps vector's size() callable beside this overload. size(2) on
    // a 4x3x2 cube returns 3, and any dim outside 1..3 throws a string literal rather than a
    // MatlabError.
    std::uint64_t size(int dim) const
    {
        switch (dim) {
        case 1: return d1;
        case 2: return d2;
        case 3: return d3;
        default: throw "dim can be 1 to 3";
        }
    }

    // 1-based element (i, j, k).
    T& operator()(std::uint64_t i, std::uint64_t j, std::uint64_t k)
    {
        // Example: with d1 = 2 and d2 = 3, element (2, 3, 1) maps to 0*6 + 2*2 + 1 = 5, the last
        // element of the first 2x3 slab.
        return (*this)[static_cast<std::size_t>((k - 1) * d1 * d2 + (j - 1) * d1 + (i - 1))];
    }
    const T& operator()(std::uint64_t i, std::uint64_t j, std::uint64_t k) const
    {
        return (*this)[static_cast<std::size_t>((k - 1) * d1 * d2 + (j - 1) * d1 + (i - 1))];
    }

    // The elements at the 1-based linear positions listed in idx, as a column.
    template <typename D> XMat<T> operator()(const Eigen::DenseBase<D>& idx) const
    {
        const D& ix = idx.derived();
        const Eigen::Index n = ix.size();
        XMat<T> out(n, 1);
        for (Eigen::Index m = 0; m < n; ++m) {
            // idx is walked in column-major order whatever its shape, and each entry passes
            // through double and is shifted down by one. A 2x1 idx holding 3 and 5 yields the
            // elements at storage positions 2 and 4.
            const double v = static_cast<double>(ix.coeff(m % ix.rows(), m / ix.rows()));
            out.data()[m] = (*this)[static_cast<std::size_t>(static_cast<std::uint64_t>(v - 1))];
        }
        return out;
    }

    XMat<T> AsVec() const
    {
        XMat<T> out(static_cast<Eigen::Index>(this->size()), 1);
        // The column keeps storage order, so element (i, j, k) keeps the linear position it had in
        // the cube.
        std::copy(this->begin(), this->end(), out.data());
        return out;
    }

    cube3d<unsigned char> operator>(const cube3d& other) const
    {
        // The mask takes this cube's extents, and element i is compared with other's element i.
        return compare(other.data(), [](const T& a, const T& b) { return a > b; });
    }
    // T is compared with the double directly; the mask holds 1 where the test holds and 0
    // elsewhere.
    cube3d<unsigned char> operator>(double s) const
    {
        return compareScalar([s](const T& a) { return a > s; });
    }
    cube3d<unsigned char> operator>=(double s) const
    {
        return compareScalar([s](const T& a) { return a >= s; });
    }
    cube3d<unsigned char> operator<=(double s) const
    {
        return compareScalar([s](const T& a) { return a <= s; });
    }

    // T(...) converts the promoted result back to the element type, and map keeps the extents.
    cube3d operator-(double s) const
    {
        return map([s](const T& a) { return T(a - s); });
    }
    cube3d operator*(double s) const
    {
        return map([s](const T& a) { return T(a * s); });
    }
    cube3d operator/(double s) const
    {
        return map([s](const T& a) { return T(a / s); });
    }

    cube3d operator&(const cube3d& other) const
    {
        // Extents must match, not just counts: a 2x3x1 and a 3x2x1 mask both hold 6 elements but
        // throw here.
        if (d1 != other.d1 || d2 != other.d2 || d3 != other.d3)
            CubeDetail::throwMaskSize();
        cube3d out(d1, d2, d3);
        for (std::size_t i = 0; i < this->size(); ++i)
            out[i] = ((*this)[i] != 0 && other[i] != 0) ? 1 : 0;
        return out;
    }

    template <typename F> cube3d map(F f) const
    {
        // Built empty and then resized, so the result keeps the default guard words and has this
        // cube's extents.
        cube3d out;
        out.d1 = d1;
        out.d2 = d2;
        out.d3 = d3;
        out.resize(this->size());
        for (std::size_t i = 0; i < this->size(); ++i)
            out[i] = f((*this)[i]);
        return out;
    }

private:
    template <typename F> cube3d<unsigned char> compare(const T* other, F f) const
    {
        // The result is always unsigned char, whatever T is, with this cube's extents.
        cube3d<unsigned char> out(d1, d2, d3);
        for (std::size_t i = 0; i < this->size(); ++i)
            out[i] = f((*this)[i], other[i]) ? 1 : 0;
        return out;
    }
    template <typename F> cube3d<unsigned char> compareScalar(F f) const
    {
        cube3d<unsigned char> out(d1, d2, d3);
        for (std::size_t i = 0; i < this->size(); ++i)
            out[i] = f((*this)[i]) ? 1 : 0;
        return out;
    }
};

using cube3dD = cube3d<double>;
using cube3dC = cube3d<std::complex<double>>;
using cube3dU8 = cube3d<unsigned char>;

// Element-wise products; sizes must agree ("times - Cube3d should be same size").
cube3dD times(const cube3dD& a, const cube3dD& b);
cube3dC times(const cube3dC& a, const cube3dC& b);
// Each element is multiplied by its mask value, so a 0 clears the element and a 1 keeps it.
cube3dC times(const cube3dC& a, const cube3dU8& mask);
cube3dC times(const cube3dC& a, const cube3dD& b);

// Same-size element-wise operations ("Cube3d should be same size").
cube3dD quotient(const cube3dD& a, const cube3dD& b);
cube3dD cwise_max(const cube3dD& a, const cube3dD& b);
// Adding a real cube to a complex one changes only the real parts.
cube3dC operator+(const cube3dC& a, const cube3dD& b);
cube3dC operator+(const cube3dC& a, const cube3dC& b);
cube3dD operator+(const cube3dD& a, const cube3dD& b);
cube3dD operator-(const cube3dD& a, const cube3dD& b);
cube3dC operator-(const cube3dC& a, const cube3dC& b);

// Scalar and cube.
cube3dD operator/(double s, const cube3dD& c);
cube3dD operator+(double s, const cube3dD& c);
cube3dD operator*(double s, const cube3dD& c);
cube3dC operator*(double s, const cube3dC& c);
cube3dC operator*(const std::complex<double>& s, const cube3dD& c);
// These clamp each element against the scalar; a NaN element stays NaN.
cube3dD max(const cube3dD& c, double s);
cube3dD min(const cube3dD& c, double s);

// Element-wise functions.
cube3dD abs(const cube3dD& c);
cube3dD abs(const cube3dC& c);
cube3dD sqrt(const cube3dD& c);
cube3dC sqrt(const cube3dC& c);
cube3dD pow(const cube3dD& c, double p);
cube3dC pow(const cube3dC& c, double p);
cube3dD cos(const cube3dD& c);
cube3dD sin(const cube3dD& c);
cube3dC exp(const cube3dC& c);
cube3dC conj(const cube3dC& c);
cube3dD real(const cube3dC& c);
cube3dD imag(const cube3dC& c);
cube3dD angle(const cube3dC& c);
cube3dC sign(const cube3dC& c);
cube3dU8 operator!(const cube3dU8& mask);
cube3dU8 x_isnan(const cube3dD& c);

// Shape changes.
cube3dD permute(const XMat<double>& m, const XMat<double>& order);
// Copies m in column-major order, so each value of m keeps its linear position in the cube's
// storage.
cube3dD reshape(const Eigen::Ref<const Eigen::MatrixXd>& m, std::uint64_t n1, std::uint64_t n2, std::uint64_t n3);
// Matrix filled row by row from the cube's storage order.
XMat<double> reshape(const cube3dD& c, std::uint64_t rows, std::uint64_t cols);
CellArray<cube3dC> convertRealCube3dArrayToComplexCube3dArray(const CellArray<cube3dD>& cubes);
XMat<double> xmsize(const cube3dD& c);
XMat<double> xmsize(const cube3dC& c);
// Each result has size numel(x) x numel(y) x numel(z). X varies along dimension 1, Y along 2 and Z
// along 3.
std::tuple<cube3dD, cube3dD, cube3dD> ndgrid(const XMat<double>& x, const XMat<double>& y, const XMat<double>& z);

// Reductions over one dimension; the result has size 1 along it.
// E must be an empty matrix ("You must use an empty matrix in this function").
cube3dD max(const cube3dD& c, const XMat<double>& E, int dim);
// Along an empty dimension, mean gives size 1 there filled with NaN, while max gives size 0.
cube3dD mean(const cube3dD& c, int dim);
// Sums over the third dimension into a d1 x d2 matrix (dim must be 3).
XMat<double> sum(const cube3dD& c, int dim);
