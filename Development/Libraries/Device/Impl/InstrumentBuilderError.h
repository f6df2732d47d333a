#pragma once

#include <memory>
#include <string>

#include "Libraries/LibraryServices/Error.h"
#include "Libraries/LibraryServices/Services.h"

namespace Korvat::Device {

// The instrument builder's own failures (aliases, board names, unknown
// instruments).
class InstrumentBuilderError : public Korvat::Interface::Error {
public:
    using Error::Error;
    std::unique_ptr<Korvat::Interface::Error> Clone() const override;
};

// Its source record names the builder's file, `function` and `line`.
InstrumentBuilderError MakeInstrumentBuilderError(const char* function, int line, const std::string& message);
// Hands the error to the services' error accessor, then throws it.
[[noreturn]] void RaiseReported(const Korvat::Interface::Services& services, const InstrumentBuilderError& error);

}  // namespace Korvat::Device
