#pragma once

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Core/xCore/xCore.Shared/Model/IConnectedInstrument.h"
#include "dbfixtures/CalibrationDb.h"
#include "modules/ChipRig.h"
#include "softboard/LeakageScene.h"
#include "softboard/ManualClock.h"

class MedusanAnalogSynthModule;

namespace CalibrationTest {

// The leakage optimum every board of the rig shows.
inline std::pair<double, double> Optimum(int lineup, double pll0GHz)
{
    return SoftBoard::TestLeakageOptimum(lineup, pll0GHz);
}

// The device database of `chips` boards with the internal tuner and the
// calibration's rows (dbfixtures/CalibrationDb.h), `extra` general
// parameters and `init` rows of M000_MedusanInitTable on top, connected to
// software boards that interpret their pages in front of the leakage scene.
struct CalibrationBoard {
    explicit CalibrationBoard(int chips, DbFixtures::ParameterRows extra = {},
                              std::vector<std::pair<std::string, std::string>> init = {}, bool internalTuner = true);

    MedusanAnalogSynthModule& Synth(int chip);
    // The analog synthesizer's DC table entry of an LO key (all 0 when none).
    std::tuple<double, double, double, double> Stored(int chip, int key);
    SoftBoard::Chip& Board(int chip);

    SoftBoard::ManualClock clock;
    ChipTest::ChipRig rig;
    IConnectedInstrument* instrument = nullptr;
};

// Trace lines of `function` since the object was made, from every thread.
struct Traces {
    Traces();
    std::vector<std::string> Of(const std::string& function) const;
};

}  // namespace CalibrationTest
