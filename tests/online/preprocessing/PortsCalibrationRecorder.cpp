/*
 * Records every call to the ports transfer-function calculation and answers with a transfer
 * function the test picks. Calib_CalcPortsTransferFunction appends its arguments to calls() and
 * returns transfer(), or ones when transfer() is empty, together with the frequencies unchanged.
 * Both are function statics shared across tests, so each test calls reset() first.
 */
#include "online/preprocessing/PortsCalibrationRecorder.h"

#include "Algorithms/Online/ImagingModel.h"

namespace PortsCalibrationRecorder {

std::vector<Call>& calls()
{
    static std::vector<Call> list;
    return list;
}

XMat<std::complex<double>>& transfer()
{
    static XMat<std::complex<double>> chosen;
    return chosen;
}

void reset()
{
    calls().clear();
    transfer() = XMat<std::complex<double>>();
}

} // namespace PortsCalibrationRecorder

std::tuple<XMat<std::complex<double>>, XMat<double>>
Calib_CalcPortsTransferFunction(const std::string& portsCalibFile, const std::string& shortedCalibFile,
                                const XMat<double>& Freqs, bool flag, const XMat<double>& Pairs, double version)
{
    using namespace PortsCalibrationRecorder;
    calls().push_back({portsCalibFile, shortedCalibFile, Freqs, Pairs, flag, version});
    if (transfer().size() != 0)
        return {transfer(), Freqs};
    // Pairs.rows() by Freqs.size(): 2 pairs over 3 frequencies give a 2 x 3 matrix of 1 + 0i.
    return {XMat<std::complex<double>>(Pairs.rows(), Freqs.size(), std::complex<double>(1, 0)), Freqs};
}
