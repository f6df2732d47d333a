/*
 * Raises a not-implemented error for board alias lookups through the services' error reporting;
 * control never returns to the caller.
 */
#include "Libraries/Device/Impl/AliasRecords.h"

#include "Libraries/LibraryServices/NotImplementedError.h"
#include "Libraries/LibraryServices/RaiseError.h"

namespace Korvat::Device::Impl {

void RaiseAliasRecordsNotImplemented(const Korvat::Interface::Services& services)
{
    Korvat::Interface::RaiseError(
        services, Korvat::Interface::NotImplementedError(
                      KORVAT_ERROR_SRC_INFO(), "DbDeviceConfigReader::GetBoardAliasRecords not implemented yet"));
}

}  // namespace Korvat::Device::Impl
