/*
 * Applies a frame-to-frame filter to each image, chosen by TemporalFilter.Type, and keeps its
 * history in state.previousImageBuffer across calls. The derivative kinds build a
 * derivative-of-sinc tap vector on first use, shift each new frame into the front of a buffer with
 * that many frames and filter along it. MTI keeps running averages of value and power instead.
 * Both scale the output by a gain |y|²/(|y|²+noise), and init clears the history.
 */
#include "Core/Algo/Pipelines/PipelineSteps.h"

#include <cmath>

#include "Core/Algo/Source/Runtime.h"

namespace Xalgo {

namespace {

enum class Kind { Derivative, PhaseDerivative, Mti };

Kind KindOf(const std::string& type)
{
    if (strcmpi(type, "Derivative"))
        return Kind::Derivative;
    if (strcmpi(type, "MTIPhaseDerivative"))
        return Kind::PhaseDerivative;
    if (strcmpi(type, "MTI"))
        return Kind::Mti;
    error("Temporal command not supported");
}

void StartDerivative(const struct_data& data, struct_tfState& state, const struct_imgProcessing& ip)
{
    if (data.images.size() >= 2)
        error("More than one image is not supported in this zevide2d implementation");
    const XMatD& window = ip.TemporalFilter.Window;
    if (window.size() < 2)
        error("imgProcessing.TemporalFilter.Window needs two values, it has " + std::to_string(window.size()));
    const double taps = std::round(ip.AssumedFrameRate * window(0));
    if (!(taps >= 1.0) || taps > 1e6)
        error("The derivative filter needs at least one frame, not " + std::to_string(taps));
    const auto P = static_cast<Eigen::Index>(taps);
    const CubeC& first = data.images[0];
    for (Eigen::Index k = 1; k <= P; ++k)
        state.previousImageBuffer(static_cast<std::uint64_t>(k)) = CubeC(first.d1, first.d2, first.d3);
    XMatD t(1, static_cast<std::uint64_t>(P));
    for (Eigen::Index k = 0; k < P; ++k)
        t(k) = static_cast<double>(k + 1) * (1 / ip.AssumedFrameRate);
    t.array() -= t.mean();
    // Takes a central difference of sinc(t / Window(1)) with step 0.1. The next two steps make the
    // taps sum to zero and their squares sum to one.
    XMatD h = (sinc(XMatD(t.array() / window(1) + 0.1)) - sinc(XMatD(t.array() / window(1) - 0.1))) / 0.2;
    h.array() -= h.mean();
    h /= std::sqrt(h.squaredNorm());
    state.doppler_filter = h;
    Eigen::Index best = 0;
    for (Eigen::Index k = 1; k < h.size(); ++k)
        if (h(k) > h(best))
            best = k;
    // Stores the 1-based position of the largest tap, which Derivative uses to pick the buffered
    // frame that lines up with the filter output.
    state.doppler_filter_delay_frames = static_cast<double>(best + 1);
}

void Derivative(struct_data& data, struct_data& result, struct_tfState& state, const struct_imgProcessing& ip,
                bool phase)
{
    if (state.previousImageBuffer.empty()) {
        if (data.images.empty())
            data.images(1);
        StartDerivative(data, state, ip);
    }
    CellArray<CubeC>& buffer = state.previousImageBuffer;
    const std::size_t N = buffer.size();
    const XMatD& h = state.doppler_filter;
    const double D = state.doppler_filter_delay_frames;
    const double w = std::pow(10.0, ip.TemporalFilter.WeightSubtractionNoiseLeveldBc / 10);
    // D indexes the buffer, and h needs a tap for every buffered frame.
    if (static_cast<std::size_t>(h.size()) < N || !(D >= 1.0 && D <= static_cast<double>(N)))
        error("The derivative filter state does not match its frame buffer");
    for (std::size_t k = 0; k < data.images.size(); ++k) {
        CubeC& image = data.images[k];
        for (const CubeC& frame : buffer)
            if (frame.size() != image.size())
                error(Msg::kCubeSizes);
        // Shifts the history so index 0 holds the newest frame and N - 1 the oldest; the oldest
        // frame is dropped.
        for (std::size_t j = N - 1; j > 0; --j)
            buffer[j] = std::move(buffer[j - 1]);
        buffer[0] = image;
        // The result carries the frame D - 1 positions back, which is the raw image aligned with
        // the filter delay.
        result.images(k + 1) = buffer[static_cast<std::size_t>(D) - 1];
        double m = 0.0;
        if (phase) {
            for (const std::complex<double>& b : buffer[0])
                m += std::norm(b);
            m /= static_cast<double>(buffer[0].size());
        }
        for (std::size_t i = 0; i < image.size(); ++i) {
            std::complex<double> y{0.0, 0.0};
            double noise = 0.0;
            for (std::size_t j = 0; j < N; ++j)
                noise += std::norm(buffer[j][i]) * w;
            noise /= static_cast<double>(N);
            if (!phase) {
                for (std::size_t j = 0; j < N; ++j)
                    y += h(static_cast<Eigen::Index>(j)) * buffer[j][i];
            } else {
                double c = 0.0, a = 0.0;
                for (std::size_t j = 1; j < N; ++j) {
                    const std::complex<double> prev = buffer[j - 1][i], cur = buffer[j][i];
                    // c sums, along the buffer, the imaginary part of each change times the
                    // conjugate sum of its two samples. a adds the tap-weighted running sums, and
                    // y scales a by the newest power squared over the mean frame power squared.
                    c += ((cur - prev) * std::conj(prev + cur)).imag();
                    a += h(static_cast<Eigen::Index>(j)) * c;
                }
                const double b1 = std::norm(buffer[0][i]);
                y = b1 * b1 * a / m / m;
            }
            // Output near the noise level gives a gain near 0; output far above it gives a gain
            // near 1.
            const double g = std::norm(y) / (std::norm(y) + noise);
            image[i] = y * g;
        }
    }
}

void Mti(struct_data& data, struct_tfState& state, const struct_imgProcessing& ip)
{
    CellArray<CubeC>& buffer = state.previousImageBuffer;
    if (buffer.empty()) {
        buffer.resize(2);
        for (const CubeC& image : data.images) {
            buffer[0] = image;
            buffer[1] = image;
            for (std::complex<double>& x : buffer[1])
                x = std::norm(x);
        }
    }
    // Sets the smoothing factor of the running averages: 2 s at 10 frames/s gives alpha = 0.05.
    const double alpha = 1 / (ip.TemporalFilter.MTI_AvgDurationSec * ip.AssumedFrameRate);
    const double w = std::pow(10.0, ip.TemporalFilter.WeightSubtractionNoiseLeveldBc / 10);
    for (CubeC& image : data.images) {
        if (buffer[0].size() != image.size() || buffer[1].size() != image.size())
            error(Msg::kCubeSizes);
        for (std::size_t i = 0; i < image.size(); ++i) {
            const std::complex<double> x = image[i];
            std::complex<double>& m = buffer[0][i];
            std::complex<double>& p = buffer[1][i];
            m = m + (x - m) * alpha;
            p = p + (std::norm(x) - p) * alpha;
            std::complex<double> y = x - m;
            const double n = std::abs(p * w + 1e-10);
            const double g = std::norm(y) / (std::norm(y) + n);
            y *= g;
            if (ip.TemporalFilter.PhaseFilter != 0.0)
                y = (y * std::polar(1.0, -std::atan2(m.imag(), m.real()))).imag();
            image[i] = y;
        }
    }
}

}  // namespace

XMatD sinc(const XMatD& x)
{
    XMatD r(static_cast<std::uint64_t>(x.rows()), static_cast<std::uint64_t>(x.cols()));
    for (Eigen::Index k = 0; k < x.size(); ++k)
        r(k) = std::sin(x(k)) / x(k);
    return r;
}

struct_data ImageTemporalFilter(struct_data& data, struct_tfState& state, const struct_Cfg& cfg,
                                const struct_GeneratedData&, const struct_C&, bool init)
{
    if (init) {
        state.previousImageBuffer.clear();
        return struct_data();
    }
    // result copies the unfiltered input. Mti leaves it as it is, while Derivative replaces its
    // images with the delayed frames.
    struct_data result = data;
    const struct_imgProcessing& ip = cfg.imgProcessing;
    // An empty type applies no filter and leaves data unchanged.
    if (ip.TemporalFilter.Type.empty())
        return result;
    const Kind kind = KindOf(ip.TemporalFilter.Type);
    if (kind == Kind::Mti)
        Mti(data, state, ip);
    else
        Derivative(data, result, state, ip, kind == Kind::PhaseDerivative);
    return result;
}

}  // namespace Xalgo
