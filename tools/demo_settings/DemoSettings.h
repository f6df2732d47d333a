#pragma once

#include <string>

namespace DemoSettings {

// Layout written under `folder` (made when missing; files of an earlier run
// are replaced):
//   senvaro.json                 configuration: simulated device and recorder,
//                                zero phasors, logs in Logs/
//   replay-<Profile>.json        the same, replaying Phasors/<Profile>/
//   DB/globals.db, DB/kHome.db   the global and the simulated device's databases
//   Phasors/<Profile>/           a text phasor set of `frames` frames for each
//                                stepped-CW profile
//   Logs/
void Write(const std::string& folder, int frames);

// Name of the main configuration file inside the folder.
extern const char* const CONFIG_FILE_NAME;

}  // namespace DemoSettings
