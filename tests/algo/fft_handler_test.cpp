/*
 * Checks FftHandler's static fft and ifft against a slow direct transform, for both std::complex
 * and kiss_fft_cpx samples, with padding, cutting, in-place and empty inputs. It also checks the
 * plan caches behind those calls. Each direction keeps up to ten handlers, most recent first, each
 * handler gets its plan on its first transform, and InitStatic drops the plans only on its first
 * call. Tests share the static caches, so the expected cache contents depend on what earlier calls
 * in the same test left there.
 */
#include "Core/Algo/Source/FftHandler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <list>
#include <random>
#include <vector>

using Xalgo::FftHandler;
using Xalgo::kiss_fft_cpx;
using cd = std::complex<double>;

namespace {

// Slow, plainly correct DFT of the input cut or zero-padded to n.
std::vector<cd> NaiveDft(const std::vector<cd>& in, int n, bool inverse)
{
    // Long double keeps the reference's own rounding well below the 1e-12 to 1e-14 tolerances the
    // tests compare against.
    const long double pi = std::acos(-1.0L);
    std::vector<cd> out(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        std::complex<long double> acc = 0;
        // The bound on in.size() treats missing samples as zeros and ignores samples past n, so
        // one reference serves both padded and cut transforms.
        for (int t = 0; t < n && t < static_cast<int>(in.size()); ++t) {
            // Forward uses the negative exponent, inverse the positive one; the sign must match
            // FftHandler's convention or every nonzero bin would come out conjugated.
            const long double angle = (inverse ? 2 : -2) * pi * k * t / n;
            acc += std::complex<long double>(in[t].real(), in[t].imag()) *
                   std::complex<long double>(std::cos(angle), std::sin(angle));
        }
        // Only the inverse is divided by n, so a forward then inverse round trip returns the
        // input, as the first test expects from fft followed by ifft.
        if (inverse)
            acc /= static_cast<long double>(n);
        out[k] = cd(static_cast<double>(acc.real()), static_cast<double>(acc.imag()));
    }
    return out;
}

// A fixed seed makes each vector reproducible; real and imaginary parts are drawn separately,
// uniformly between -1 and 1.
std::vector<cd> RandomVector(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<cd> v(n);
    for (cd& c : v)
        c = cd(dist(gen), dist(gen));
    return v;
}

// ASSERT_EQ returns only from this helper, so a size mismatch skips the element checks but the
// calling test goes on.
void ExpectNear(const std::vector<cd>& got, const std::vector<cd>& want, double tol)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_NEAR(got[k].real(), want[k].real(), tol) << "k=" << k;
        EXPECT_NEAR(got[k].imag(), want[k].imag(), tol) << "k=" << k;
    }
}

}  // namespace

TEST(FftHandler, ForwardMatchesDftAndInverseRestoresInput)
{
    const unsigned seed = 1234;
    SCOPED_TRACE(seed);
    const std::vector<cd> x = RandomVector(64, seed);
    std::vector<cd> spectrum;
    FftHandler::fft(x, spectrum, -1);
    ExpectNear(spectrum, NaiveDft(x, 64, false), 1e-12);  // unscaled forward
    std::vector<cd> back;
    // A length of -1 takes the transform length from the input, here the 64-bin spectrum.
    FftHandler::ifft(spectrum, back, -1);
    ExpectNear(back, x, 1e-14);
    // The exact single-element lists expect each cache to hold only this test's length.
    EXPECT_EQ(FftHandler::CachedLengths(false), std::list<int>{64});
    EXPECT_EQ(FftHandler::CachedLengths(true), std::list<int>{64});
}

TEST(FftHandler, PadsShortInputsAndCutsLongOnes)
{
    // With a length of 8, the 5-sample input gets 3 zeros and the 10-sample input loses its last 2
    // samples, matching NaiveDft's cut or pad.
    for (std::size_t m : {5u, 8u, 10u}) {
        SCOPED_TRACE(m);
        const std::vector<cd> x = RandomVector(m, 7);
        std::vector<cd> out;
        FftHandler::fft(x, out, 8);
        ExpectNear(out, NaiveDft(x, 8, false), 1e-13);
    }
}

TEST(FftHandler, KissSampleOverloadsAgreeWithComplexOnes)
{
    const std::vector<cd> x = RandomVector(12, 99);
    std::vector<kiss_fft_cpx> kx;
    for (const cd& c : x)
        kx.push_back({c.real(), c.imag()});
    std::vector<kiss_fft_cpx> kout;
    // The 12 samples are padded with 4 zeros to a 16-point transform.
    FftHandler::fft(kx, kout, 16);
    const std::vector<cd> want = NaiveDft(x, 16, false);
    ASSERT_EQ(kout.size(), 16u);
    for (int k = 0; k < 16; ++k) {
        EXPECT_NEAR(kout[k].r, want[k].real(), 1e-13);
        EXPECT_NEAR(kout[k].i, want[k].imag(), 1e-13);
    }
    std::vector<kiss_fft_cpx> kback;
    FftHandler::ifft(kout, kback, -1);
    ASSERT_EQ(kback.size(), 16u);
    for (int k = 0; k < 16; ++k) {
        // The inverse of the padded spectrum returns the 12 inputs followed by the 4 padding
        // zeros.
        const cd expected = k < 12 ? x[k] : cd(0, 0);
        EXPECT_NEAR(kback[k].r, expected.real(), 1e-14);
        EXPECT_NEAR(kback[k].i, expected.imag(), 1e-14);
    }
}

TEST(FftHandler, TransformsInPlaceThroughItsBuffers)
{
    std::vector<cd> x = RandomVector(9, 3);
    const std::vector<cd> want = NaiveDft(x, 9, false);
    // Passing the same vector as input and output must still give the transform of the original
    // values.
    FftHandler::fft(x, x, -1);
    ExpectNear(x, want, 1e-13);
}

TEST(FftHandler, ZeroLengthGivesEmptyResult)
{
    std::vector<cd> out{cd(1, 1)};
    // The stale element in out must be removed, leaving an empty result rather than a one-element
    // one.
    FftHandler::fft(std::vector<cd>{}, out, -1);
    EXPECT_TRUE(out.empty());
}

TEST(FftHandler, KeepsTenPlansPerDirectionEvictingTheLeastRecent)
{
    // Eleven distinct lengths overflow the ten-entry forward cache, so length 1, the least
    // recently used, is evicted.
    for (int n = 1; n <= 11; ++n)
        FftHandler::get_ptr_ffth(n);
    EXPECT_EQ(FftHandler::CachedLengths(false), (std::list<int>{11, 10, 9, 8, 7, 6, 5, 4, 3, 2}));

    FftHandler* again = FftHandler::get_ptr_ffth(11);  // same length twice: order unchanged
    EXPECT_EQ(FftHandler::CachedLengths(false), (std::list<int>{11, 10, 9, 8, 7, 6, 5, 4, 3, 2}));
    EXPECT_EQ(again, FftHandler::get_ptr_ffth(11));

    // Length 1 was evicted, so it comes back as a new handler at the front and pushes out 2, now
    // the oldest.
    FftHandler* one = FftHandler::get_ptr_ffth(1);
    EXPECT_FALSE(one->HasPlan());  // a fresh entry, planned by its first transform
    EXPECT_EQ(FftHandler::CachedLengths(false), (std::list<int>{1, 11, 10, 9, 8, 7, 6, 5, 4, 3}));

    // The inverse direction is a cache of its own.
    EXPECT_TRUE(FftHandler::CachedLengths(true).empty());
    // Requesting an inverse handler leaves the forward cache at its ten entries.
    FftHandler::get_ptr_iffth(2);
    EXPECT_EQ(FftHandler::CachedLengths(true), std::list<int>{2});
    EXPECT_EQ(FftHandler::CachedLengths(false).size(), 10u);
}

TEST(FftHandler, ReusesAPlanOnceMade)
{
    std::vector<cd> out;
    // A transform of 32 creates the handler and its plan, and the later get_ptr_ffth(32) returns
    // that same planned handler.
    FftHandler::fft(RandomVector(32, 5), out, -1);
    FftHandler* h = FftHandler::get_ptr_ffth(32);
    ASSERT_TRUE(h->HasPlan());
    EXPECT_EQ(h->Length(), 32);
}

TEST(FftHandler, PaddingLength)
{
    struct Case { int n; int exponent; int want; };
    // With exponent 0 the length rises to the next power of two, 1000 to 1024 and 100 to 128, and
    // 128 stays 128. Each further exponent doubles it: 1024 times 4 is 4096, 128 times 2 is 256.
    // An exponent of -1 leaves n as it is.
    for (const Case& c : {Case{1000, 0, 1024}, Case{1000, 2, 4096}, Case{1000, -1, 1000}, Case{100, 0, 128},
                          Case{100, 1, 256}, Case{100, -1, 100}, Case{128, 0, 128}}) {
        SCOPED_TRACE(c.n);
        SCOPED_TRACE(c.exponent);
        EXPECT_EQ(FftHandler::get_fft_padding_len(c.n, c.exponent), c.want);
    }
}

TEST(FftHandler, InitStaticDropsEveryPlanOnlyOnce)
{
    std::vector<cd> out;
    FftHandler::fft(RandomVector(16, 1), out, -1);
    FftHandler::ifft(out, out, -1);
    // Plans were made in both directions, so the first InitStatic must clear the forward and the
    // inverse handler of length 16.
    FftHandler::InitStatic();
    EXPECT_FALSE(FftHandler::get_ptr_ffth(16)->HasPlan());
    EXPECT_FALSE(FftHandler::get_ptr_iffth(16)->HasPlan());

    FftHandler::fft(RandomVector(16, 1), out, -1);
    FftHandler::InitStatic();  // no effect the second time
    EXPECT_TRUE(FftHandler::get_ptr_ffth(16)->HasPlan());
}
