#pragma once

#include "Libraries/LibraryServices/ILogger.h"

namespace Korvat::LibraryServices {

// The logger of a library with logging switched off.
class NullLogger : public Korvat::Interface::ILogger {
public:
    void WriteLog(Korvat::Interface::LogSeverity, const std::string&, const char*, const char*, int32_t) override {}
    void flush() override {}
};

}  // namespace Korvat::LibraryServices
