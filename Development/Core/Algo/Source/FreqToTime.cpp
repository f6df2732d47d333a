/*
 * Performs matrix FFTs along rows or columns using the cached plans, and turns a band spectrum S
 * (rows of signals, one column per frequency) into time signals. TimeDomainFromS weights S by a
 * window held in FreqToTimeBuffers. It then places the band on an N-point frequency grid, directly
 * when f1 is a whole multiple of df and by linear interpolation otherwise, inverts each row, takes
 * the part chosen by the method and may normalise. FreqToTimeBuffers carries the window and the
 * work matrices between calls, so repeated conversions of the same shape reuse them.
 */
#include "Core/Algo/Source/SignalChain.h"

#include <cmath>
#include <vector>

#include "Core/Algo/Source/FftHandler.h"
#include "Core/Algo/Source/Runtime.h"

namespace Xalgo {

namespace {

// Added before truncation so that a count computed a rounding error below a whole number still
// truncates to that number.
constexpr double kEps = 2.220446049250313e-15;

// A whole count from a real one; what is not a finite count of at least 0
// is refused, so no length reaches a conversion it would overflow.
std::uint64_t WholeCount(double v, const char* what)
{
    // !(v >= 0.0) also catches NaN, and the upper bound also catches +infinity. A fraction is
    // dropped, so 4.7 gives 4.
    if (!(v >= 0.0) || v > 1e12)
        error(std::string(what) + " must be a finite count, got " + std::to_string(v));
    return static_cast<std::uint64_t>(std::trunc(v));
}

}  // namespace

void fft(const XMat<std::complex<double>>& input, XMat<std::complex<double>>& output, bool inverse, std::uint64_t n,
         int dim)
{
    const bool columns = dim == 1;
    const Eigen::Index own = columns ? input.rows() : input.cols();
    const Eigen::Index count = columns ? input.cols() : input.rows();
    // n = 0 means the data's own length along the dimension. For example, a 3x4 input with dim 2
    // gives own = 4 and count = 3, and each of the 3 rows is transformed to length 4.
    const auto length = static_cast<Eigen::Index>(n == 0 ? static_cast<std::uint64_t>(own) : n);
    if (columns)
        output.resize(length, count);
    else
        output.resize(count, length);
    if (length == 0 || count == 0)
        return;
    // The plan's own work vectors carry each row or column; nothing is
    // allocated per call once the plan has its length.
    FftHandler* plan = inverse ? FftHandler::get_ptr_iffth(static_cast<int>(length))
                               : FftHandler::get_ptr_ffth(static_cast<int>(length));
    // In column-major storage a column is contiguous, while the elements of one row lie rows()
    // apart. Output strides use the output's rows for the same reason.
    const std::ptrdiff_t inStride = columns ? 1 : input.rows();
    const std::ptrdiff_t outStride = columns ? 1 : output.rows();
    for (Eigen::Index v = 0; v < count; ++v) {
        const std::complex<double>* in = columns ? &input(0, v) : &input(v, 0);
        std::complex<double>* out = columns ? &output(0, v) : &output(v, 0);
        plan->performStrided(in, own, inStride, out, outStride, static_cast<int>(length), inverse);
    }
}

XMat<std::complex<double>> ifft(const XMat<std::complex<double>>& x, double n, int dim)
{
    if (dim == -1)
        dim = x.rows() == 1 ? 2 : 1;
    const std::uint64_t length = std::isnan(n) ? 0 : WholeCount(n, "The transform length");
    XMat<std::complex<double>> result;
    fft(x, result, true, length, dim);
    return result;
}

namespace {

// The first bin of a band starting at f1 = G df on the n-point grid.
Eigen::Index GridOffset(Eigen::Index K, double G, Eigen::Index n)
{
    // The band's last bin, G + K - 1, must lie at or below half the grid. For example, K = 10 and
    // G = 5 need n of at least 28.
    if (static_cast<double>(K) + G - 1 > static_cast<double>(n) * 0.5)
        error("Nfft too small!");
    if (G < 0)
        error("The frequency-to-time transform needs frequencies at or above 0 Hz");
    return static_cast<Eigen::Index>(G);
}

// Row `row` of S placed from bin g of an n-point grid held stride apart at
// `to` (0 elsewhere), with method 1 its conjugate mirror; returns one past
// the last bin it may have written.
std::size_t PlaceOnGrid(const XMat<std::complex<double>>& S, Eigen::Index row, Eigen::Index g, Eigen::Index n,
                        double method, std::complex<double>* to, std::ptrdiff_t stride)
{
    const Eigen::Index K = S.cols();
    // GridOffset keeps g + K - 1 at or below n / 2, so every write here stays inside the n bins.
    for (Eigen::Index i = 0; i < K; ++i)
        to[(g + i) * stride] = S(row, i);
    // Returning g + K tells TransformFilled that nothing was written past the band. With the
    // mirror the whole grid may be touched, so n is returned.
    if (method != 1.0)
        return static_cast<std::size_t>(g + K);
    // Bin g + i mirrors to n - (g + i); the 0 Hz bin has no mirror.
    for (Eigen::Index i = 0; i < K; ++i) {
        // For example, n = 16, g = 2 and K = 3 fill bins 2, 3 and 4 and mirror them to 14, 13 and
        // 12.
        const Eigen::Index column = n - g - i;
        if (column >= 0 && column < n && g + i != 0)
            to[column * stride] = std::conj(S(row, i));
    }
    return static_cast<std::size_t>(n);
}

// The band of S on an n-point grid into B, sized and cleared here.
void ExtrapolateInto(const XMat<std::complex<double>>& S, const XMat<double>& freqs, Eigen::Index n, double method,
                     XMat<std::complex<double>>& B)
{
    const Eigen::Index K = S.cols();
    if (freqs.size() < 2 || freqs.size() < K)
        error("The frequency-to-time transform needs a frequency per column and at least two");
    const double f1 = freqs(0);
    const double df = freqs(1) - freqs(0);
    B.resize(S.rows(), n);
    B.setZero();
    const double r = f1 / df;
    const double G = std::round(r);
    // f1 counts as on the grid when f1 / df is within 1e-8 of a whole number. For example, f1 =
    // 100 and df = 50 place the band from bin 2.
    if (std::abs(r - G) <= 1e-8) {
        const Eigen::Index g = GridOffset(K, G, n);
        for (Eigen::Index row = 0; row < S.rows(); ++row)
            PlaceOnGrid(S, row, g, n, method, B.data() + row, B.rows());
    } else {
        // The off-grid path brackets the band with 0 at 0 Hz and 0 at half the grid, interpolates
        // the real and imaginary parts separately at every bin up to half the grid, and writes no
        // conjugate mirror whatever the method.
        XMat<double> xp(1, static_cast<std::uint64_t>(K + 2));
        xp(0) = 0.0;
        for (Eigen::Index k = 0; k < K; ++k)
            xp(k + 1) = freqs(k);
        xp(K + 1) = (static_cast<double>(n) * 0.5) * df;
        const auto M = static_cast<Eigen::Index>(std::trunc(static_cast<double>(n) * 0.5 + 1 + kEps));
        XMat<double> xi(1, static_cast<std::uint64_t>(M));
        for (Eigen::Index k = 0; k < M; ++k)
            xi(k) = static_cast<double>(k) * df;
        const Eigen::Index filled = std::min(n, static_cast<Eigen::Index>(std::floor(static_cast<double>(n) * 0.5 + 1)));
        XMat<double> re(1, static_cast<std::uint64_t>(K + 2)), im(1, static_cast<std::uint64_t>(K + 2));
        for (Eigen::Index row = 0; row < S.rows(); ++row) {
            re(0) = im(0) = re(K + 1) = im(K + 1) = 0.0;
            for (Eigen::Index k = 0; k < K; ++k) {
                re(k + 1) = S(row, k).real();
                im(k + 1) = S(row, k).imag();
            }
            const XMat<double> a = interp1(xp, re, xi), b = interp1(xp, im, xi);
            for (Eigen::Index c = 0; c < std::min(filled, a.size()); ++c)
                B(row, c) = {a(c), b(c)};
        }
    }
}

// The method's part of the inverse transforms X into signals: 1 twice the
// real part, 2 the magnitude.
void MethodPart(const XMat<std::complex<double>>& X, double m, XMat<std::complex<double>>& signals)
{
    signals.resize(X.rows(), X.cols());
    for (Eigen::Index k = 0; k < X.size(); ++k)
        signals(k) = m == 1.0 ? std::complex<double>(2.0 * X(k).real(), 0.0) : std::complex<double>(std::abs(X(k)), 0.0);
}

}  // namespace

std::pair<XMat<double>, XMat<std::complex<double>>> ExtrapolateFrequencyDomain(const XMat<std::complex<double>>& S,
                                                                                const XMat<double>& freqs, double N,
                                                                                double method, double)
{
    // ExtrapolateInto runs before freqs(1) is read, because it is the step that refuses fewer than
    // two frequencies.
    const auto n = static_cast<Eigen::Index>(WholeCount(N, "Nfft"));
    XMat<std::complex<double>> B;
    ExtrapolateInto(S, freqs, n, method, B);
    const double df = freqs(1) - freqs(0);
    // nf equals n; for example, n = 8 and df = 125 give frequencies 0, 125, ..., 875.
    const auto nf = static_cast<Eigen::Index>(std::trunc(static_cast<double>(n - 1) + 1 + kEps));
    XMat<double> f(1, static_cast<std::uint64_t>(std::max<Eigen::Index>(nf, 0)));
    for (Eigen::Index k = 0; k < f.size(); ++k)
        f(k) = static_cast<double>(k) * df;
    return {std::move(f), std::move(B)};
}

void TimeDomainFromS(const XMat<std::complex<double>>& S, const XMat<double>& freqs, const struct_Window& window,
                     double Nfft, double method, bool normalise, XMat<double>& t, XMat<std::complex<double>>& signals,
                     FreqToTimeBuffers& buffers)
{
    const Eigen::Index P = S.rows();
    if (freqs.size() < 2)
        error("The frequency-to-time transform needs at least two frequencies");
    const XMat<double>& W = buffers.Window(freqs, window, P);
    // The weighting pairs elements by linear index, so W must have at least S's elements in the
    // same layout.
    if (W.size() < S.size())
        error("The frequency window is smaller than the signals it weights");
    XMat<std::complex<double>>& Sw = buffers.weighted;
    Sw.resize(P, S.cols());
    for (Eigen::Index j = 0; j < S.size(); ++j)
        Sw(j) = S(j) * W(j);

    const double f1 = freqs(0);
    const double df = freqs(1) - freqs(0);
    const std::uint64_t N = WholeCount(Nfft, "Nfft");
    // dt is the reciprocal of the grid's total bandwidth. For example, Nfft = 8 and df = 125 give
    // dt = 0.001 and t = 0, 0.001, ..., 0.007; a single sample sits at 0.
    const double dt = (1.0 / Nfft) / df;
    const auto nt = static_cast<Eigen::Index>(std::trunc(((Nfft - 1) * dt + dt + kEps) / dt));
    t.resize(1, std::max<Eigen::Index>(nt, 0));
    for (Eigen::Index k = 0; k < t.size(); ++k)
        t(k) = nt == 1 ? 0.0 : static_cast<double>(k) * ((static_cast<double>(nt - 1) * dt) / static_cast<double>(nt - 1));

    const double m = std::trunc(method);
    const double r = f1 / df, G = std::round(r);
    const auto n = static_cast<Eigen::Index>(N);
    // The band extrapolated to the N-point grid and inverted, rather than
    // the plain inverse of the band shifted back to f1.
    const bool extrapolated = std::fmod(f1, df) < 1e-5 || m != 3.0;
    // This fast path writes the same rows the extrapolation would, without building an N-column
    // band matrix. The mirror is added only when method is exactly 1.0, since PlaceOnGrid is
    // handed the untruncated method.
    if (extrapolated && std::abs(r - G) <= 1e-8 && (m == 1.0 || m == 2.0 || m == 3.0) && n > 0 && P > 0) {
        // The band sits on the transform's own grid: each row is placed
        // straight into the plan's input, so no N-column matrix is filled
        // and cleared per call. The rows are those the extrapolation makes.
        if (freqs.size() < Sw.cols())
            error("The frequency-to-time transform needs a frequency per column and at least two");
        const Eigen::Index g = GridOffset(Sw.cols(), G, n);
        XMat<std::complex<double>>& X = m == 3.0 ? signals : buffers.transformed;
        X.resize(P, n);
        FftHandler* plan = FftHandler::get_ptr_iffth(static_cast<int>(n));
        for (Eigen::Index row = 0; row < P; ++row) {
            std::complex<double>* in = plan->ZeroedInput(static_cast<int>(n), true);
            const std::size_t filled = PlaceOnGrid(Sw, row, g, n, method, in, 1);
            // X has P rows and column-major storage, so row elements lie P apart. Method 3 writes
            // the complex inverse straight into signals.
            plan->TransformFilled(filled, &X(row, 0), P, static_cast<int>(n), true);
        }
        if (m != 3.0)
            MethodPart(X, m, signals);
    } else if (extrapolated) {
        ExtrapolateInto(Sw, freqs, static_cast<Eigen::Index>(N), method, buffers.band);
        const XMat<std::complex<double>>& E = buffers.band;
        if (m == 3.0) {
            fft(E, signals, true, 0, 2);
        } else {
            XMat<std::complex<double>>& X = buffers.transformed;
            fft(E, X, true, 0, 2);
            // A method other than 1, 2 or 3 is refused only after the inverse has already been
            // computed.
            if (m != 1.0 && m != 2.0)
                error("TimeDomainFromS: Method not supported!");
            MethodPart(X, m, signals);
        }
    } else {
        // With method 3 and f1 off the grid, the band is inverted as it stands at length N, and
        // each time column is then multiplied by exp(2 pi i f1 t) to shift the band back up to f1.
        signals = ifft(Sw, static_cast<double>(N), 2);
        const std::complex<double> j(0.0, 1.0);
        for (Eigen::Index c = 0; c < signals.cols() && c < t.size(); ++c)
            signals.col(c) *= std::exp(((t(c) * j) * 3.141592653589793 * f1) * 2.0);
    }

    if (normalise) {
        // Only the window's first row is used, extrapolated to the same grid as the signals.
        const XMat<std::complex<double>> w1 = W.topRows(std::min<Eigen::Index>(1, W.rows())).cast<std::complex<double>>();
        const XMat<std::complex<double>> e = ExtrapolateFrequencyDomain(w1, freqs, Nfft, method, 0.0).second;
        const XMat<std::complex<double>> average = mean(e, 0);
        // More than one mean value throws; no value at all makes the scale NaN, and the signals
        // become NaN.
        if (average.size() > 1)
            throw static_cast<const char*>(Msg::kScalarConversion);
        const std::complex<double> scale =
            average.size() == 1 ? average(0) : std::complex<double>(std::nan(""), 0.0);
        signals /= scale;
    }
}

std::pair<XMat<double>, XMat<std::complex<double>>> TimeDomainFromS(const XMat<std::complex<double>>& S,
                                                                     const XMat<double>& freqs,
                                                                     const struct_Window& window, double Nfft,
                                                                     double method, bool normalise)
{
    // Fresh buffers for each call, so this form recomputes the window every time.
    FreqToTimeBuffers buffers;
    XMat<double> t;
    XMat<std::complex<double>> signals;
    TimeDomainFromS(S, freqs, window, Nfft, method, normalise, t, signals, buffers);
    return {std::move(t), std::move(signals)};
}

const XMat<double>& FreqToTimeBuffers::Window(const XMat<double>& freqs, const struct_Window& window,
                                              Eigen::Index rows)
{
    const bool same = rows == windowRows && window.name == windowName && SameMatrix(freqs, windowFreqs) &&
                      SameMatrix(window.freq, windowCorners);
    if (!same) {
        // The cache is marked invalid before CreateFreqWindow runs, so a call that fails part-way
        // leaves it invalid and the next call recomputes the window instead of reusing stale
        // weights.
        windowRows = -1;
        weights = CreateFreqWindow(freqs, window, static_cast<double>(rows), true);
        windowName = window.name;
        windowFreqs = freqs;
        windowCorners = window.freq;
        windowRows = rows;
    }
    return weights;
}

}  // namespace Xalgo
