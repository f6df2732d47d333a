#pragma once

#include <vector>

#include "Libraries/LibraryServices/OperationalLogEntry.h"

namespace Korvat::LibraryServices {

// Where a batch of queued operational log entries goes.
class IOperationalLogWriter {
public:
    virtual ~IOperationalLogWriter() = default;
    virtual void write(const std::vector<OperationalLogEntry>& entries) = 0;
};

}  // namespace Korvat::LibraryServices
