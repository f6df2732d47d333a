#pragma once

#include <vector>

namespace Xalgo {

// Dominant repetition rate of a sampled scalar: the strongest spectral peak
// of the most recent samples within a band of rates. Not thread-safe; it
// shares the process-wide FFT plan cache.
class RateMonitor {
public:
    RateMonitor();
    ~RateMonitor();

    // interval: time since the previous sample (normally seconds).
    void UpdateValue(double value, double interval);
    // A negative minRate or maxRate leaves that side of the band open.
    // Returns the rate (the reciprocal of the interval unit); ratio receives
    // the peak-to-average ratio in the band and peak the peak magnitude.
    double GetRate(double duration, double& ratio, double& peak, double minRate, double maxRate,
                   double resolution);

    double GetMeanInterval() const { return meanInterval; }

private:
    static constexpr int kCapacity = 8192;

    std::vector<double> ring;
    double meanInterval = 0.0;
    int index = 0;
    int capacity = kCapacity;
};

}  // namespace Xalgo
