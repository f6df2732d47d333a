/*
 * Creates the builder's errors with a source record naming a fixed file, and reports them.
 * RaiseReported gives the error to the error accessor, when one is set, and then throws a copy of
 * it.
 */
#include "Libraries/Device/Impl/InstrumentBuilderError.h"

#include "Libraries/LibraryServices/IErrorAccessor.h"

namespace Korvat::Device {

namespace {

constexpr const char* SOURCE_FILE = "Development/Libraries/Device/Impl/InstrumentsBuilder";

}  // namespace

std::unique_ptr<Korvat::Interface::Error> InstrumentBuilderError::Clone() const
{
    return std::make_unique<InstrumentBuilderError>(*this);
}

InstrumentBuilderError MakeInstrumentBuilderError(const char* function, int line, const std::string& message)
{
    return InstrumentBuilderError(Korvat::Interface::ErrorSrcInfo::Here(SOURCE_FILE, function, line), message);
}

void RaiseReported(const Korvat::Interface::Services& services, const InstrumentBuilderError& error)
{
    // Without an error accessor the error is only thrown.
    if (services.errorAccessor)
        services.errorAccessor->AddError(error);
    throw error;
}

}  // namespace Korvat::Device
