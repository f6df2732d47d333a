#include "Algorithms/Online/ImagingModel.h"

// No antenna or pair is ever excluded in this engine.
XMat<std::complex<double>> Func_RemoveUnusedAntennas(const XMat<std::complex<double>>& X, const XMat<double>&,
                                                     const XMat<double>&, const struct_Cfg&)
{
    return X;
}
