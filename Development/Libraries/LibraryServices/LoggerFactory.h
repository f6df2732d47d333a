#pragma once

#include <memory>

#include "Libraries/LibraryServices/IConfig.h"
#include "Libraries/LibraryServices/ILogger.h"

namespace Korvat::LibraryServices {

// The library's one logger, chosen by section "Log" of the configuration:
// the developer log when developer mode is on and "Log.devLogEnable" is set
// (it then replaces the operational log), else the operational cyclic-file
// log when "Log.enable" is set, else a logger that discards everything. The
// minimum severity comes from "Log.minimumSeverity" (default "INFO").
// Throws on an unknown severity name and when the operational log files
// cannot be made.
std::shared_ptr<Korvat::Interface::ILogger> CreateLogger(const Korvat::Interface::IConfig& config);

}  // namespace Korvat::LibraryServices
