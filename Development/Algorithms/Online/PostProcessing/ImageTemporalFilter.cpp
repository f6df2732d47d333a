/*
 * Applies a per-frame temporal filter to complex image cubes, chosen by
 * Cfg.imgProcessing.TemporalFilter.Type, and keeps the past frames it needs in
 * tfState.previousImageBuffer between calls. ImageTemporalFilter is the entry point. Its first
 * call only clears that buffer and returns an empty reference. Later calls send the images to a
 * phase-difference step, a sliding FIR derivative (plain or on accumulated phase) or a
 * moving-target canceller. Each step first discards a buffer whose shape no longer fits, so a
 * changed configuration restarts it from empty; the derivative also writes the delayed frame
 * aligned with its peak tap into the returned reference.
 */
#include <cmath>
#include <complex>
#include <limits>
#include <utility>

#include "Algorithms/Online/PostProcessing.h"
#include "Algorithms/Runtime/Construction.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

using C = std::complex<double>;
using CubeC = cube3d<C>;
using History = CellArray<CubeC>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool sameDimensions(const CubeC& a, const CubeC& b)
{
    return a.d1 == b.d1 && a.d2 == b.d2 && a.d3 == b.d3;
}

// Leaves the buffer in the 1-by-0 shape that the filter steps test with empty() to start over.
void emptyHistory(History& history)
{
    history.clear();
    history.rows = 1;
    history.cols = 0;
}

// A history left by another configuration (other rows, other images or other
// cube sizes) cannot be shifted: it starts again as after a reset.
void dropMismatchedHistory(History& history, std::size_t rows, const CellArray<CubeC>& images)
{
    if (history.empty())
        return;
    // The buffer is a rows-by-images grid stored column by column, so element k belongs to image k
    // / rows; e.g. with rows 2 and 3 images, elements 4 and 5 belong to images[2].
    bool fits = history.rows == rows && history.cols == images.size() && history.size() == rows * images.size();
    for (std::size_t k = 0; fits && k < history.size(); ++k)
        fits = sameDimensions(history[k], images[k / rows]);
    if (!fits)
        emptyHistory(history);
}

double derivativeLength(const struct_Cfg& Cfg)
{
    const XMat<double>& window = Cfg.imgProcessing.TemporalFilter.Window;
    // The length in frames is the frame rate times the first Window value; e.g. 20 frames/s over
    // 0.5 s gives 10. A missing Window value gives NaN and the throw below.
    const double frames = Cfg.Common.AssumedFrameRate * (window.size() > 0 ? window.data()[0] : kNaN);
    if (!std::isfinite(frames))
        throw MatlabError("ImageTemporalFilter: AssumedFrameRate x Window(1) must be a finite number of frames");
    const double n0 = std::round(frames);
    // Rounded, with at least two taps, so 1.4 frames becomes 2.
    return n0 >= 2 ? n0 : 2;
}

// Zero-mean, unit-norm taps: the central difference of sinc over the window.
void designDerivative(struct_tfState& tfState, double N, const struct_Cfg& Cfg)
{
    const XMat<double>& window = Cfg.imgProcessing.TemporalFilter.Window;
    // The second Window value divides the tap times, widening or narrowing the sinc; if it is
    // missing, the taps become NaN.
    const double scale = window.size() > 1 ? window.data()[1] : kNaN;
    const auto n = static_cast<Eigen::Index>(N);
    const double dt = 1 / Cfg.Common.AssumedFrameRate;
    XMat<double> h(1, n);
    double tMean = 0;
    // tMean is the centre of the times dt..n*dt, so the taps are placed symmetrically about the
    // middle of the window.
    for (Eigen::Index k = 0; k < n; ++k)
        tMean += static_cast<double>(k + 1) * dt;
    tMean /= static_cast<double>(n);
    auto sinc = [](double u) { return std::sin(u) / u; };
    double hMean = 0;
    for (Eigen::Index k = 0; k < n; ++k) {
        const double u = (static_cast<double>(k + 1) * dt - tMean) / scale;
        // A central difference with a step of 0.1 on each side approximates the derivative of sinc
        // at u.
        h.data()[k] = (sinc(u + 0.1) - sinc(u - 0.1)) / 0.2;
        hMean += h.data()[k];
    }
    hMean /= static_cast<double>(n);
    double energy = 0;
    for (Eigen::Index k = 0; k < n; ++k) {
        // Removing the mean makes the taps cancel a constant signal; dividing by the root energy
        // below gives them unit norm.
        h.data()[k] -= hMean;
        energy += h.data()[k] * h.data()[k];
    }
    const double norm = std::sqrt(energy);
    Eigen::Index delay = 0;
    for (Eigen::Index k = 0; k < n; ++k) {
        h.data()[k] /= norm;
        // delay ends as the 1-based index of the first largest tap, skipping NaN taps; it selects
        // which buffered frame becomes the reference.
        if (!std::isnan(h.data()[k]) && (std::isnan(h.data()[delay]) || h.data()[k] > h.data()[delay]))
            delay = k;
    }
    tfState.doppler_filter = h;
    tfState.doppler_filter_delay_frames = static_cast<double>(delay + 1);
}

void phaseShift(struct_data& data, History& history)
{
    CubeC& x = data.images(1);
    // The first frame has no predecessor, so it is stored and the output is all zeros.
    if (history.empty()) {
        history(1) = x;
        for (auto& v : x)
            v *= C(0.0, 0.0);
        return;
    }
    // Only the first image is filtered. Its previous frame is taken out, and the current one is
    // stored before x is overwritten.
    CubeC prev = std::move(history[0]);
    history[0] = x;
    for (std::size_t v = 0; v < x.size(); ++v)
        x[v] = C((x[v] * std::conj(prev[v])).imag(), 0.0);
}

void movingTarget(struct_data& data, History& history, const struct_Cfg& Cfg)
{
    const auto& filter = Cfg.imgProcessing.TemporalFilter;
    // alpha is the per-frame weight of the exponential average; e.g. MTI_AvgDurationSec 2 at 10
    // frames/s gives 0.05.
    const double alpha = 1 / (filter.MTI_AvgDurationSec * Cfg.Common.AssumedFrameRate);
    const std::size_t M = data.images.size();
    if (history.empty()) {
        // Seeds each image's running mean with the frame and its running power with |x|², stored
        // as a pair at positions 2t and 2t+1.
        history.assign(2 * M, CubeC());
        history.rows = 2;
        history.cols = M;
        for (std::size_t t = 0; t < M; ++t) {
            const CubeC& x = data.images[t];
            history[2 * t] = x;
            CubeC power(x.d1, x.d2, x.d3);
            for (std::size_t v = 0; v < x.size(); ++v)
                power[v] = C(std::pow(std::abs(x[v]), 2), 0.0);
            history[2 * t + 1] = std::move(power);
        }
    }
    for (std::size_t t = 0; t < M; ++t) {
        CubeC& x = data.images[t];
        CubeC& avg = history[2 * t];
        CubeC& pwr = history[2 * t + 1];
        for (std::size_t v = 0; v < x.size(); ++v) {
            // The mean is updated before it is subtracted, so on the seeding frame the output is
            // exactly zero.
            avg[v] = avg[v] + alpha * (x[v] - avg[v]);
            // Only the real part tracks mean power; the imaginary part is carried over unchanged.
            pwr[v] = C(pwr[v].real() + alpha * (std::pow(std::abs(x[v]), 2) - pwr[v].real()), pwr[v].imag());
            x[v] = x[v] - avg[v];
            // With PhaseFilter on, the residue is rotated by minus the mean's phase, and only its
            // imaginary part is kept, which is the component at right angles to the mean.
            if (filter.PhaseFilter)
                x[v] = C((x[v] * std::exp(-C(0.0, 1.0) * std::arg(avg[v]))).imag(), 0.0);
        }
    }
}

void derivative(struct_data& data, struct_data& reference, struct_tfState& tfState, const struct_Cfg& Cfg,
                bool phase)
{
    const double N = derivativeLength(Cfg);
    const auto rows = static_cast<std::size_t>(N);
    History& history = tfState.previousImageBuffer;
    // A changed first Window value changes rows and so resets the buffer; the taps are redesigned
    // only when the buffer starts empty.
    dropMismatchedHistory(history, rows, data.images);
    const std::size_t M = data.images.size();
    if (history.empty()) {
        history.assign(rows * M, CubeC());
        history.rows = rows;
        history.cols = M;
        for (std::size_t i = 0; i < M; ++i)
            for (std::size_t k = 0; k < rows; ++k) {
                const CubeC& x = data.images[i];
                // Slots are seeded with NaN, so outputs stay NaN until rows real frames have
                // entered the column.
                history[i * rows + k] = CubeC(x.d1, x.d2, x.d3, C(kNaN, 0.0));
            }
        designDerivative(tfState, N, Cfg);
    }
    const double* h = tfState.doppler_filter.data();
    const auto delay = static_cast<std::size_t>(tfState.doppler_filter_delay_frames);
    for (std::size_t i = 0; i < M; ++i) {
        CubeC* column = &history[i * rows];
        // Each frame moves one slot older, the newest sits at index 0, and the oldest drops out.
        for (std::size_t k = rows - 1; k > 0; --k)
            column[k] = std::move(column[k - 1]);
        column[0] = data.images[i];
        // The reference for this image is the frame delay-1 slots back, which lines up with the
        // peak tap.
        reference.images(i + 1) = column[delay - 1];
        CubeC& x = data.images[i];
        CubeC y(x.d1, x.d2, x.d3, C(0.0, 0.0));
        if (!phase) {
            for (std::size_t k = 0; k < rows; ++k)
                for (std::size_t v = 0; v < y.size(); ++v)
                    y[v] += h[k] * column[k][v];
        } else {
            cube3d<double> acc(x.d1, x.d2, x.d3, 0.0);
            // In phase mode, acc sums the phase products of neighbouring frames from the newest
            // backwards, and each partial sum is weighted by tap W; tap 0 takes no part.
            for (std::size_t W = 1; W < rows; ++W)
                for (std::size_t v = 0; v < y.size(); ++v) {
                    acc[v] += (column[W][v] * std::conj(column[W - 1][v])).imag();
                    y[v] += h[W] * acc[v];
                }
        }
        x = std::move(y);
    }
}

} // namespace

std::tuple<struct_data&, struct_data, struct_tfState&> ImageTemporalFilter(struct_data& data, struct_tfState& tfState,
                                                                          const struct_Cfg& Cfg,
                                                                          const struct_GeneratedData&,
                                                                          const struct_C&)
{
    // The reference starts as a copy of the input, so types other than the derivatives return the
    // unfiltered images in it.
    struct_data reference = data;
    // First call: the buffer is cleared, the reference is returned empty and data is left
    // untouched; filtering starts with the next call.
    if (tfState.isInit == 0) {
        emptyHistory(tfState.previousImageBuffer);
        reference = struct_data(EmptyMatrix{});
        tfState.isInit = 1;
        return {data, std::move(reference), tfState};
    }
    const std::string& type = Cfg.imgProcessing.TemporalFilter.Type;
    // An empty Type passes the frames through unchanged.
    if (type.empty())
        return {data, std::move(reference), tfState};
    History& history = tfState.previousImageBuffer;
    // Type names are matched ignoring case.
    if (strcmpi(type, "PhaseShift")) {
        // PhaseShift buffers only the first image, so the fit check uses a one-image list.
        dropMismatchedHistory(history, 1, CellArray<CubeC>{std::as_const(data.images)(1)});
        phaseShift(data, history);
    } else if (strcmpi(type, "Derivative")) {
        derivative(data, reference, tfState, Cfg, false);
    } else if (strcmpi(type, "PhaseDerivative")) {
        derivative(data, reference, tfState, Cfg, true);
    } else if (strcmpi(type, "MTI")) {
        dropMismatchedHistory(history, 2, data.images);
        movingTarget(data, history, Cfg);
    } else {
        // An unknown Type throws before the buffer is changed.
        throw MatlabError("Temporal command not supported");
    }
    return {data, std::move(reference), tfState};
}
