#pragma once

// A ports calibration file whose paths are pure delays: receive path of antenna
// a is exp(-i 2 pi f rxDelay(a)), transmit path exp(-i 2 pi f txDelay(a)), so
// the transfer function of every pair is known in closed form at any frequency.

#include <complex>
#include <string>

#include "Algorithms/Runtime/MatFileHandler.h"
#include "Algorithms/Records/structs.h"

namespace ImagingTest {

inline double rxDelay(double a) { return 1e-9 * a; }
inline double txDelay(double a) { return 0.3e-9 * a + 0.1e-9; }

inline std::complex<double> pathResponse(double f, double tau)
{
    return std::polar(1.0, -2 * 3.141592653589793 * f * tau);
}

// T of pair (t, r) at f, with the shorted reference `shorted` dividing both paths.
inline std::complex<double> pairTransfer(double t, double r, double f, double shorted = 1.0)
{
    return pathResponse(f, rxDelay(r)) * pathResponse(f, txDelay(t)) / (shorted * shorted);
}

// Writes the file for `antennas` antennas over the frequencies `sw` (a row).
inline void writePortsFile(const std::string& path, const XMat<double>& sw, int antennas, double shorted = 1.0)
{
    XMat<std::complex<double>> rx(antennas, sw.size()), tx(antennas, sw.size());
    for (int a = 0; a < antennas; ++a)
        for (Eigen::Index k = 0; k < sw.size(); ++k) {
            rx(a, k) = pathResponse(sw.coeff(k), rxDelay(a + 1));
            tx(a, k) = pathResponse(sw.coeff(k), txDelay(a + 1));
        }
    MatFileHandler file;
    file.container.AddObjValue("ants_inds", XMat<double>(1.0));
    file.container.AddObjValue("sw_freqs", sw);
    file.container.AddObjValue("switches_calib_mat_rx", rx);
    file.container.AddObjValue("switches_calib_mat_tx", tx);
    file.container.AddObjValue("switches_shorted_used", XMat<double>(shorted));
    file.Save(path);
}

} // namespace ImagingTest
