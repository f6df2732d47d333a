#pragma once

#include <cstdint>
#include <string>
#include <thread>

#include "Libraries/Infra/Export.h"

namespace Korvat::Interface {

// Where, when and on which thread a library error arose.
struct SENVARO_EXPORT ErrorSrcInfo {
    ErrorSrcInfo(std::string file, std::string function, int32_t line, double time,
                 std::thread::id thread);

    // The source record of the calling code now: TimeUtils::Now and this thread.
    static ErrorSrcInfo Here(const char* file, const char* function, int32_t line);

    std::string file;
    std::string function;
    int32_t line;
    double time;  // seconds since the Unix epoch, millisecond resolution
    std::thread::id thread;
};

}  // namespace Korvat::Interface

// Source record of the line where it is written.
#define KORVAT_ERROR_SRC_INFO() ::Korvat::Interface::ErrorSrcInfo::Here(__FILE__, __func__, __LINE__)
