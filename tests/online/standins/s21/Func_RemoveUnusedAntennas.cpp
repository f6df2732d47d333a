#include "Algorithms/Online/ImagingModel.h"
#include "online/standins/StandIns.h"

XMat<std::complex<double>> Func_RemoveUnusedAntennas(const XMat<std::complex<double>>& X, const XMat<double>&,
                                                     const XMat<double>&, const struct_Cfg& Cfg)
{
    StandIns::record("Func_RemoveUnusedAntennas", &Cfg);
    return X;
}
