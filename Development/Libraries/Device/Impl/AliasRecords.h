#pragma once

#include "Libraries/LibraryServices/Services.h"

namespace Korvat::Device::Impl {

// Neither configuration reader has alias records: both raise this.
[[noreturn]] void RaiseAliasRecordsNotImplemented(const Korvat::Interface::Services& services);

}  // namespace Korvat::Device::Impl
