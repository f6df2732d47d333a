#include "Algorithms/Online/ImagingModel.h"
#include "online/standins/StandIns.h"

XMat<std::complex<double>> Mex_CalcSignalValueInTime_AllPairs(const XMat<std::complex<double>>& S,
                                                              const XMat<double>& positions)
{
    StandIns::record("Mex_CalcSignalValueInTime_AllPairs");
    return XMat<std::complex<double>>::Zero(S.rows(), positions.cols());
}
