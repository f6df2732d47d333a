#pragma once

#include "Libraries/LibraryServices/ILogger.h"

namespace Korvat::LibraryServices {

// The developer log's Android system-log target. Linux builds have no system
// log of that kind, so here it writes nothing.
class AndroidLogger : public Korvat::Interface::ILogger {
public:
    void WriteLog(Korvat::Interface::LogSeverity, const std::string&, const char*, const char*, int32_t) override {}
    void flush() override {}
};

}  // namespace Korvat::LibraryServices
