#include "Algorithms/Online/PostProcessing.h"
#include "online/standins/StandIns.h"

#include <cmath>

#include "Algorithms/Runtime/MatlabError.h"

std::tuple<double, double> setFreqToTimeParams(const XMat<double>& Freqs, const struct_Cfg& Cfg, bool)
{
    StandIns::record("setFreqToTimeParams", &Cfg);
    if (Freqs.size() < 2)
        throw MatlabError("setFreqToTimeParams expects at least two frequencies");
    const double df = Freqs.data()[1] - Freqs.data()[0];
    const double last = Freqs.data()[Freqs.size() - 1];
    // Without use_nfft, Nfft is the next power of two: last 10, df 1 and Oversampling 2 give
    // log2(40) ≈ 5.32, a ceiling of 6, Nfft 64 and a span of 64.
    const double Nfft = Cfg.FreqToTime.use_nfft
                            ? Cfg.FreqToTime.Nfft
                            : std::pow(2.0, std::ceil(std::log2(2 * last / df * Cfg.FreqToTime.Oversampling)));
    return {df * Nfft, Nfft};
}
