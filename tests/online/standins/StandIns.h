#pragma once

// Stand-ins for the online engine's stages that are not built yet: what the
// driver expects of each, with results a test chooses and a log of every call.
// A test links them after the real components, so a real function always wins.

#include <complex>
#include <limits>
#include <string>
#include <vector>

#include "Algorithms/Records/structs.h"

namespace StandIns {

struct Call
{
    std::string name;
    std::string mode;                                          // the mode text, where the function takes one
    double cfg = std::numeric_limits<double>::quiet_NaN();     // Cfg.ConfigVersion of the configuration passed
    long long bufferLength = -1;                               // slots of the buffer passed, -1 without one
    bool flag = false;                                         // the final flag of knock-knock imaging
    XMat<double> index;                                        // the buffer positions passed, where given
};

// Results the stand-ins hand back; every default lets a reset pass.
struct Controls
{
    // Measurement preprocessing: the leakage it "learns", pairs x frequencies.
    XMat<std::complex<double>> learnedLeakage;

    // Imaging model.
    double longestDelay = 2e-9;
    double shortestDelay = 1e-9;
    CellArray<cube3d<std::complex<double>>> dasImages;
    CellArray<cube3d<double>> dasQuality;
    CellArray<struct_groups> dasGroups;
    cube3d<std::complex<double>> radarImage;
    cube3d<double> radarQuality;
    XMat<double> xGrid, yGrid, zGrid;

    // Trackers: with keepTargets set the target tracker keeps these targets.
    bool keepTargets = false;
    struct_Targets targets;

    // Registration: once prepared, a frame leaves this state when it is set.
    bool setRegState = false;
    struct_regState regState;
    struct_data stripImage{EmptyMatrix()};

    // Knock-knock imaging's image.
    struct_data knockImage{EmptyMatrix()};
};

Controls& controls();
std::vector<Call>& calls();
// Clears the log and restores every default.
void reset();

Call& record(const char* name, const struct_Cfg* Cfg = nullptr, const XMat<struct_avgMeasurements>* buffer = nullptr);
std::vector<std::string> names();
std::vector<Call> callsOf(const std::string& name);

} // namespace StandIns
