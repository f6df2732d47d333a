#pragma once

#include <map>
#include <string>
#include <vector>

#include "Core/Algo/Source/Records.h"
#include "Libraries/KorvatUtils/Impl/AntennaPair.h"

namespace DemoSettings {

// The simulated device's model name, which is also its antenna-array name.
extern const char* const DEVICE_MODEL;

struct Point {
    double x, y, z;
};

// Where antenna `antenna` (0 .. 23) of the demo array lies, in metres.
Point AntennaPosition(int antenna);

// The demo's one simulated antenna pattern: frequency-flat and linearly
// polarised (E_theta = cos(phi), E_phi = -sin(phi)) on a 5 degree grid.
Xalgo::struct_ant_gain_sim_mat DemoAntennaPattern();

// The band a demo profile sweeps, from its row of the profile table.
double ProfileBandwidth_Hz(const std::string& profile);

// The imaging-block profiles, in the order they are written.
const std::vector<std::string>& ImagingBlockProfiles();

// The imaging block's data under `folder`: the array definition, ports
// calibration and antenna simulation of the demo array in XITData/, and one
// configuration file <Profile>.mat per imaging-block profile. The pairs are
// those each profile measures ("Imaging" gives the array's default pairs).
void WriteImagingBlockData(const std::string& folder,
                           const std::map<std::string, std::vector<Korvat::Interface::AntennaPair>>& pairsByProfile);

// Adds a structure array of measurement records to an existing MAT file
// (the value tree writes structures only one by one).
void AppendMeasurements(const std::string& matFile, const std::string& name,
                        std::vector<Xalgo::struct_Measurements> records);

}  // namespace DemoSettings
