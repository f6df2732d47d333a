/*
 * Estimates the dominant repetition rate of a scalar stream. UpdateValue stores each sample in a
 * fixed ring of kCapacity slots and folds its interval into a smoothed mean interval. GetRate
 * takes the newest samples spanning the requested duration at that mean rate, applies a
 * raised-cosine window and removes their mean. It then transforms them and returns the strongest
 * bin inside the requested band, or 0 unless the duration covers between 10 and kCapacity samples.
 */
#include "Core/Algo/Source/RateMonitor.h"

#include "Core/Algo/Source/FftHandler.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace Xalgo {

RateMonitor::RateMonitor() : ring(kCapacity, 0.0) {}

RateMonitor::~RateMonitor() = default;

void RateMonitor::UpdateValue(double value, double interval)
{
    ring[static_cast<std::size_t>(index)] = value;
    index = (index + 1) % capacity;
    // Exponential average starting from zero, so early values run low: one update with interval
    // 0.01 leaves 0.001, which makes fs read ten times higher.
    meanInterval = 0.9 * meanInterval + 0.1 * interval;
}

double RateMonitor::GetRate(double duration, double& ratio, double& peak, double minRate, double maxRate,
                            double resolution)
{
    ratio = 0.0;
    peak = 0.0;
    const double fs = 1.0 / meanInterval;
    const double samples = std::round(duration * fs);
    // Before any sample fs is infinite; a non-finite count makes no estimate.
    if (!(samples >= 10.0 && samples <= capacity))
        return 0.0;
    const int n = static_cast<int>(samples);

    std::vector<std::complex<double>> x(static_cast<std::size_t>(n));
    // Start of the newest n samples, kept non-negative when index is below n: index 5 with n 200
    // gives 7997.
    int pos = ((index - n) % capacity + capacity) % capacity;
    const double pi = std::acos(-1.0);
    // 1 - 0.54 in double arithmetic, not the double nearest 0.46.
    const double windowSlope = 1.0 - 0.54;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double w = 0.54 - windowSlope * std::cos(2.0 * pi * i / (n - 1));
        const double v = ring[static_cast<std::size_t>(pos)] * w;
        x[static_cast<std::size_t>(i)] = std::complex<double>(v, 0.0);
        sum += v;
        pos = (pos + 1) % capacity;
    }
    const double mean = sum / n;
    for (std::complex<double>& v : x)
        v -= mean;

    const int maxLength = 8 * capacity;
    // Transform length that puts the bin spacing near resolution: fs 100 with resolution 0.1 asks
    // for 1000; an infinite or NaN request falls to the maximum.
    double wanted = std::ceil(fs / resolution);
    if (!(wanted <= maxLength))
        wanted = maxLength;
    const int L = std::min(std::max(n, static_cast<int>(wanted)), maxLength);
    std::vector<std::complex<double>> spectrum;
    FftHandler::fft(x, spectrum, L);
    const int M = L;
    // The bin spacing is fs/(L-1): fs 100 with L 1000 gives about 0.1001 per bin.
    const double d = fs / (L - 1);

    int kmin = 0;
    if (minRate >= 0.0) {
        // Only the lower limit is cut to a whole number before the division.
        const double k = std::trunc(std::trunc(minRate) / d);
        kmin = static_cast<int>(std::min(k, static_cast<double>(M / 2 - 1)));
    }
    int kmax = M - 1;
    if (maxRate >= 0.0) {
        const double k = std::trunc(maxRate / d);
        kmax = static_cast<int>(std::min(k, static_cast<double>(M / 2 - 1)));
    }

    double best = 0.0;
    int bin = 0;
    double total = 0.0;
    for (int k = kmin; k <= kmax; ++k) {
        const double a = std::abs(spectrum[static_cast<std::size_t>(k)]);
        if (a > best) {
            best = a;
            bin = k;
        }
        total += a;
    }
    // With the upper side open the scan reaches bins past L/2, which report negative rates: bin
    // L-3 becomes -3.
    if (bin > L / 2)
        bin -= L;
    if (kmin >= kmax)
        return 0.0;
    if (total > 0.0) {
        // Peak over the band's mean magnitude: magnitudes 1, 4 and 1 give 4/2 = 2.
        ratio = best / (total / (kmax - kmin + 1));
        peak = best;
        return bin * d;
    }
    return -1.0;
}

}  // namespace Xalgo
