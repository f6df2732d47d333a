/*
 * Derives the FFT length and the frequency span df*Nfft from a frequency list and the
 * configuration. The step df comes from the first two entries and fmax from the last entry. For
 * example, fmax = 1000, df = 10 and oversampling 2 give log2(400), which is about 8.64; that
 * rounds up to Nfft = 512, and the result is (5120, 512). A one-entry list makes df NaN, so the
 * first result is NaN even when a fixed Nfft is configured.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "Algorithms/Online/PostProcessing.h"
#include "Algorithms/Runtime/MatlabError.h"

std::tuple<double, double> setFreqToTimeParams(const XMat<double>& Freqs, const struct_Cfg& Cfg, bool)
{
    if (Freqs.size() == 0)
        throw MatlabError("setFreqToTimeParams: the frequency list is empty");
    const double fmax = Freqs.data()[Freqs.size() - 1];
    const double df = std::max(Freqs.rows(), Freqs.cols()) > 1 ? Freqs.data()[1] - Freqs.data()[0]
                                                               : std::numeric_limits<double>::quiet_NaN();
    // The smallest power of two that holds the band from 0 to fmax, oversampled.
    const double Nfft = Cfg.FreqToTime.use_nfft
                            ? Cfg.FreqToTime.Nfft
                            : std::pow(2.0, std::ceil(std::log2(2 * fmax / df * Cfg.FreqToTime.Oversampling)));
    return {df * Nfft, Nfft};
}
