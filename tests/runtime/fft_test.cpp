/*
 * Tests the FFT entry points. The matrix fft and ifft are checked against Octave values, including
 * length and dimension arguments. The vector routines of FftHandler are checked against a long
 * double reference DFT over many lengths. The handler's plan cache is checked as well: separate
 * forward and inverse maps, with a recently-used list whose front is the newest length. The cache
 * is static, so its expected sizes depend on which lengths the calls before it have used.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Algorithms/Runtime/FftHandler.h"
#include "RuntimeTestData.h"

using namespace RuntimeTest;
using C = std::complex<double>;

namespace {

// Builds a 1 x n complex row in the given order.
XMat<C> crow(std::initializer_list<C> v)
{
    XMat<C> m(1, static_cast<Eigen::Index>(v.size()));
    std::copy(v.begin(), v.end(), m.data());
    return m;
}

// Compares shapes exactly, then compares each element in storage order by its complex distance,
// within tol.
void expectNear(const XMat<C>& got, const XMat<C>& want, double tol = 1e-12)
{
    ASSERT_EQ(got.rows(), want.rows());
    ASSERT_EQ(got.cols(), want.cols());
    for (Eigen::Index i = 0; i < got.size(); ++i)
        EXPECT_LT(std::abs(got.data()[i] - want.data()[i]), tol) << "element " << i;
}

// Slow, plainly correct reference.
std::vector<std::complex<long double>> naiveDft(const std::vector<C>& x)
{
    const std::size_t n = x.size();
    const long double pi = 3.141592653589793238462643383279502884L;
    std::vector<std::complex<long double>> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        std::complex<long double> s = 0;
        for (std::size_t j = 0; j < n; ++j) {
            // Reducing j * k modulo n keeps the angle below 2 pi, so cos and sin get small
            // arguments and keep full precision at large n.
            const long double a = -2 * pi * static_cast<long double>((j * k) % n) / static_cast<long double>(n);
            s += std::complex<long double>(x[j].real(), x[j].imag()) * std::complex<long double>(std::cos(a), std::sin(a));
        }
        out[k] = s;
    }
    return out;
}

} // namespace

TEST(FftTest, MatrixTransformsAgainstOctave)
{
    // Octave: fft([1 2 3 4])
    XMat<C> x = crow({1, 2, 3, 4});
    XMat<C> X = MatlabAlgorithms_Eigen::fft(x);
    expectNear(X, crow({10, C(-2, 2), -2, C(-2, -2)}));
    expectNear(MatlabAlgorithms_Eigen::ifft(X), x);
    // Octave: fft([1; 1], 4).'
    expectNear(MatlabAlgorithms_Eigen::fft(XMat<C>(2, 1, C(1, 0)), 4, 1),
               crow({2, C(1, -1), 0, C(1, 1)}).transpose());
    XMat<C> three = crow({1, 2, 3}).transpose();
    expectNear(MatlabAlgorithms_Eigen::fft(three, 2, 1), crow({3, -1}).transpose());

    // Octave: fft(A) (by columns, also the default) and fft(A, [], 2)
    const XMat<C> a = A().cast<C>();
    const double h = 0.8660254037844386, t = 3.4641016151377544;
    XMat<C> byCols(3, 3);
    byCols << 6, 10, -10, C(1.5, h), C(-6.5, h), C(11, t), C(1.5, -h), C(-6.5, -h), C(11, -t);
    // A NaN length means no padding or truncation, so this call matches the default one.
    expectNear(MatlabAlgorithms_Eigen::fft(a, std::nan(""), 1), byCols);
    expectNear(MatlabAlgorithms_Eigen::fft(a), byCols);
    XMat<C> byRows(3, 3);
    byRows << 6, C(1.5, 4.3301270189221928), C(1.5, -4.3301270189221928), -3, C(3, -12.124355652982141),
        C(3, 12.124355652982141), 3, C(1.5, -9.5262794416288248), C(1.5, 9.5262794416288248);
    expectNear(MatlabAlgorithms_Eigen::fft(a, std::nan(""), 2), byRows);

    // Octave: ifft(A(:, 1:2), 5)
    XMat<C> inv = MatlabAlgorithms_Eigen::ifft(XMat<C>(a.leftCols(2)), 5, 1);
    ASSERT_EQ(inv.rows(), 5);
    EXPECT_LT(std::abs(inv(1, 0) - C(0.33819660112501049, 0.42532540417601999)), 1e-12);
    EXPECT_LT(std::abs(inv(4, 1) - C(-0.86180339887498947, -1.6563988190461214)), 1e-12);

    // In place: Y may be X.
    XMat<C> y = x;
    MatlabAlgorithms_Eigen::fft(y, y, false, 0, 2);
    expectNear(y, X);
    XMat<C> empty(0, 3);
    // An empty input keeps its column count. The vector form empties its output rather than
    // leaving the old two elements in place.
    EXPECT_EQ(MatlabAlgorithms_Eigen::fft(empty).cols(), 3);
    std::vector<C> none, noneOut(2);
    FftHandler::fft(none, noneOut);
    EXPECT_TRUE(noneOut.empty());
}

TEST(FftTest, AgreesWithLongDoubleDft)
{
    // A fixed linear congruential generator gives the same inputs on every run, in [-0.5, 0.5).
    std::uint32_t state = 12345; // fixed seed
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state) / 4294967296.0 - 0.5;
    };
    std::vector<int> lengths;
    for (int n = 1; n <= 64; ++n)
        lengths.push_back(n);
    // Lengths 1 to 64 include primes and powers of two. 840 is a larger length with mixed factors.
    lengths.push_back(2 * 3 * 4 * 5 * 7);
    for (int n : lengths) {
        SCOPED_TRACE(n);
        std::vector<C> in(static_cast<std::size_t>(n)), out;
        for (C& v : in)
            v = C(next(), next());
        FftHandler::fft(in, out);
        const auto want = naiveDft(in);
        // The error is measured against the largest reference magnitude, so a tolerance of 1e-12
        // is relative. Each signal must also survive a round trip through ifft.
        long double err = 0, norm = 0;
        for (int k = 0; k < n; ++k) {
            err = std::max(err, std::abs(std::complex<long double>(out[k].real(), out[k].imag()) - want[k]));
            norm = std::max(norm, std::abs(want[k]));
        }
        EXPECT_LT(static_cast<double>(err / norm), 1e-12);
        std::vector<C> back;
        FftHandler::ifft(out, back);
        for (int k = 0; k < n; ++k)
            EXPECT_LT(std::abs(back[k] - in[k]), 1e-12);
    }
}

TEST(FftTest, HandlerPaddingAndPlanCache)
{
    FftHandler::InitStatic();
    std::vector<C> in = {1, 2, 3}, out;
    // A length argument of 4 zero-pads the three-element input, so its result must match a
    // transform of the explicitly padded vector.
    FftHandler::fft(in, out, 4);
    std::vector<C> padded = {1, 2, 3, 0}, want;
    FftHandler::fft(padded, want);
    ASSERT_EQ(out.size(), 4u);
    for (int k = 0; k < 4; ++k)
        EXPECT_LT(std::abs(out[k] - want[k]), 1e-12);

    FftHandler::ifft(in, out, 3);
    const std::size_t inverseBefore = FftHandler::_map_iffts.size();
    // Eleven new forward lengths, 5 to 15, are used. The cache is expected to hold ten entries
    // with the newest at the front, so lengths 5 and earlier are gone while the inverse map is
    // left untouched.
    for (int n = 5; n < 16; ++n) {
        std::vector<C> sig(static_cast<std::size_t>(n), C(1, 0)), res;
        FftHandler::fft(sig, res);
    }
    EXPECT_EQ(FftHandler::_map_ffts.size(), 10u);
    EXPECT_EQ(FftHandler::_map_ffts.count(5), 0u);
    EXPECT_EQ(FftHandler::_map_ffts.count(15), 1u);
    EXPECT_EQ(FftHandler::_last_used_ffts.front(), 15);
    EXPECT_EQ(FftHandler::_map_iffts.size(), inverseBefore);
    EXPECT_EQ(FftHandler::_map_iffts.count(3), 1u);
    // The evicted length comes back with a new handler and no plan yet.
    EXPECT_EQ(FftHandler::get_ptr_ffth(5)->length(), 0);
    EXPECT_EQ(FftHandler::_map_ffts.count(6), 0u);

    const std::list<std::int32_t> before = FftHandler::_last_used_ffts;
    // Length 5 is already at the front, so a second lookup leaves the order unchanged.
    FftHandler::get_ptr_ffth(5);
    EXPECT_EQ(FftHandler::_last_used_ffts, before);

    // The second argument counts extra doublings beyond the next power of two: 100 gives 128 with
    // 0 and 256 with 1. A power of two is kept as is, and a negative count leaves the length
    // unpadded.
    EXPECT_EQ(FftHandler::get_fft_padding_len(100, 0), 128);
    EXPECT_EQ(FftHandler::get_fft_padding_len(100, 1), 256);
    EXPECT_EQ(FftHandler::get_fft_padding_len(64, 0), 64);
    EXPECT_EQ(FftHandler::get_fft_padding_len(100, -1), 100);
}
