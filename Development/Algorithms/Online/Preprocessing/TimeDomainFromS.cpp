/*
 * Turns each row of a frequency response into a time signal. The rows are weighted by a frequency
 * window, inverse transformed to Nfft points, and given a time axis derived from the frequency
 * step. time_method 2 returns magnitudes. Methods 1 and 3 shift each sample up by the first
 * frequency's carrier: 3 keeps the complex value and 1 returns twice its real part.
 */
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <utility>

#include "Algorithms/Online/MeasurementPreprocessing.h"
#include "Algorithms/Runtime/Construction.h"
#include "Algorithms/Runtime/MatlabAlgorithms_Eigen.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

using Cx = std::complex<double>;
constexpr double kTimeDomainTwoPi = 6.283185307179586;

// Puts the rejected method into the error text before throwing.
[[noreturn]] void unknownMethod(double method)
{
    char text[64];
    std::snprintf(text, sizeof text, "Unknown time_method = %g.", method);
    throw MatlabError(text);
}

} // namespace

std::tuple<XMat<std::complex<double>>, XMat<double>> TimeDomainFromS(const XMat<std::complex<double>>& S,
                                                                     const XMat<double>& freqs,
                                                                     const struct_BPMWinStrcut& window, double Nfft,
                                                                     double time_method)
{
    // One weight per column of S, and a frequency step to build the time axis on.
    if (freqs.rows() != 1 || freqs.cols() != S.cols() || freqs.cols() < 2)
        throw MatlabError("TimeDomainFromS: the frequencies must be a row of at least two points, one per column of S");
    const Eigen::Index R = S.rows(), F = S.cols();
    // W must hold one weight per entry of S, in the same order, because X multiplies the two entry
    // by entry.
    const XMat<double> W = CreateFreqWindow(freqs, window, static_cast<double>(R));
    if (time_method != 1.0 && time_method != 2.0 && time_method != 3.0)
        unknownMethod(time_method);
    XMat<Cx> X(R, F);
    for (Eigen::Index k = 0; k < R * F; ++k)
        X.data()[k] = S.data()[k] * W.data()[k];

    const double df = freqs.data()[1] - freqs.data()[0];
    // Example: Nfft = 4 and a 1 MHz step give dt = 250 ns and samples at 0, 250, 500 and 750 ns.
    const double dt = (1 / Nfft) / df;
    const double last = (Nfft - 1) * dt;
    // The product is negative only when Nfft is below 1, and then the axis is empty.
    const XMat<double> t = dt * last < 0 ? XMat<double>(1, 0) : colon(0, dt, last);

    XMat<Cx> Y = MatlabAlgorithms_Eigen::ifft(X, Nfft, 2);
    if (time_method == 2.0) {
        for (Eigen::Index k = 0; k < Y.size(); ++k)
            Y.data()[k] = Cx(std::abs(Y.data()[k]), 0);
        return {std::move(Y), t};
    }
    // The transform treats bin k as k * df; the carrier ramp moves it up to its
    // radio frequency freqs(1) + k * df. Without a time axis there is no signal.
    if (t.size() == 0)
        return {XMat<Cx>(), t};
    // Signal columns beyond the time axis are dropped, so each remaining column has its own sample
    // time for the carrier ramp.
    if (t.cols() < Y.cols())
        Y.conservativeResize(Y.rows(), t.cols());
    const double f1 = freqs.data()[0];
    for (Eigen::Index c = 0; c < Y.cols(); ++c) {
        const Cx g = std::exp(Cx(0, kTimeDomainTwoPi * f1 * t.data()[c]));
        Cx* column = Y.data() + c * Y.rows();
        for (Eigen::Index r = 0; r < Y.rows(); ++r) {
            const Cx v = column[r] * g;
            column[r] = time_method == 1.0 ? Cx(2 * v.real(), 0) : v;
        }
    }
    return {std::move(Y), t};
}
