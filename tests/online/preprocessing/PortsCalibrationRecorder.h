#pragma once

// The preprocessing tests' own ports calibration: it records every call and
// returns the transfer function a test chooses (ones of the asked size when
// none is chosen). Linked before the stand-in libraries, it takes their place.

#include <complex>
#include <string>
#include <vector>

#include "Algorithms/Records/structs.h"

namespace PortsCalibrationRecorder {

struct Call
{
    std::string portsFile, shortedFile;
    XMat<double> freqs, pairs;
    bool flag = true;
    double version = 0;
};

std::vector<Call>& calls();
XMat<std::complex<double>>& transfer();
void reset();

} // namespace PortsCalibrationRecorder
