#include "Algorithms/Online/ImagingModel.h"
#include "online/standins/StandIns.h"

XMat<std::complex<double>> CalibrateAntForRegion(const struct_SimAntsGain&, const XMat<std::complex<double>>& S,
                                                 double, const struct_Ant_sim_calib&,
                                                 const XMat<double>& regionPoints, double, const XMat<double>&,
                                                 const struct_Cfg& Cfg, const struct_GeneratedData&, const struct_C&)
{
    StandIns::record("CalibrateAntForRegion", &Cfg).index = regionPoints;
    // The calibration has S's shape with every entry 1, whatever the region or the other inputs.
    return XMat<std::complex<double>>(S.rows(), S.cols(), std::complex<double>(1, 0));
}
