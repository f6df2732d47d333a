#pragma once

#include "SenvaroAPI.h"

namespace Korvat {
struct DebugDataSavingConfig;
namespace Interface {
struct Services;
}
}  // namespace Korvat

namespace SenvaroApi {

// One INFO line with the saving parameters, when the logger takes INFO.
void LogParams(Korvat::Interface::Services& services, const ::DebugDataSavingConfig& config);
// The application's record as the session's; the path must not be null.
void ConvertParams(const ::DebugDataSavingConfig& from, Korvat::DebugDataSavingConfig& to);

}  // namespace SenvaroApi
