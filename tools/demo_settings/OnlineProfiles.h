#pragma once

#include <map>
#include <string>
#include <vector>

#include "Libraries/KorvatUtils/Impl/AntennaPair.h"

namespace DemoSettings {

// The profiles the online engine runs through the processing algorithms.
const std::vector<std::string>& OnlineProfiles();

// <Profile>_imaging.mat and <Profile>_calib.mat under `folder` for every
// online profile, each holding "Cfg"; `pairsByProfile` holds the pairs each
// profile measures.
void WriteOnlineProfiles(const std::string& folder,
                         const std::map<std::string, std::vector<Korvat::Interface::AntennaPair>>& pairsByProfile);

}  // namespace DemoSettings
