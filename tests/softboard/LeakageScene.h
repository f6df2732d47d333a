#pragma once

#include <functional>
#include <utility>

#include "softboard/SoftChip.h"

namespace SoftBoard {

// A chip's LO leakage as its receive port hears it, for the LO calibration:
// the tone's complex amplitude is gain × ((dcI − I*) + i(dcQ − Q*)), with
// - dcI, dcQ the DC-offset registers (signed 16 bit / 32768) of the lineup
//   whose registers the program wrote last in this run (0x2046/0x2047
//   lineup 0, 0x2056/0x2057 lineup 1; neither written: no tone);
// - (I*, Q*) the test's optimum of that lineup at the PLL 0 frequency the
//   program tuned, decoded from its divider registers as
//   2 × reference × (64 + 0x50D0 + fraction / 2^21), the 21-bit fraction
//   being bits 11-15 of 0x50C3 over the 16 bits of 0x50C2.
// The measured power is then an exact paraboloid around the optimum.
struct LeakageSettings {
    double referenceClockGHz = 0.04;
    double gain = 8000;
    // The receive NCO over the stored-sample rate.
    double cyclesPerSample = 0;
    std::function<std::pair<double, double>(int lineup, double pll0GHz)> optimum;
};

double DecodedPll0GHz(const Chip& chip, double referenceClockGHz);
Scene LeakageScene(LeakageSettings settings);

// The optimum the calibration tests choose: distinct for every LO (PLL 0
// runs at twice the LO) and lineup, inside the sanity bounds.
std::pair<double, double> TestLeakageOptimum(int lineup, double pll0GHz);
// The leakage that the calibration database (dbfixtures/CalibrationDb.h) is
// made for: reference 0.04 GHz, the receive NCO at 1/6 of the stored-sample
// rate, gain 8000 and TestLeakageOptimum.
Scene CalibrationLeakageScene();

}  // namespace SoftBoard
