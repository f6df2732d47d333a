#include "Algorithms/Online/ImagingModel.h"
#include "online/standins/StandIns.h"

std::tuple<XMat<std::complex<double>>, XMat<double>>
Calib_CalcPortsTransferFunction(const std::string&, const std::string&, const XMat<double>& Freqs, bool,
                                const XMat<double>& Pairs, double)
{
    StandIns::record("Calib_CalcPortsTransferFunction").index = Pairs;
    // The response is flat, with one row per pair, one column per frequency and every entry 1; the
    // frequencies are passed back as given.
    return {XMat<std::complex<double>>(Pairs.rows(), Freqs.size(), std::complex<double>(1, 0)), Freqs};
}
